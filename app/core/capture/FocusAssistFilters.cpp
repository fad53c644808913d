/*
 * Adds the focus-assist filters to the shared `FilterRegistry`, each under its name, with its
 * attributes and a factory that calls the class's `create`.
 */
#include "app/core/capture/FocusAssistFilters.h"

#include "app/core/capture/FalseColorFilter.h"
#include "app/core/capture/FalseColorFilter32.h"
#include "app/core/capture/FocusPeakBlack.h"
#include "app/core/capture/FocusPeakOverlay.h"
#include "app/core/capture/SobelEdgeH.h"
#include "platform/image/FilterRegistry.h"

#include <mutex>

void registerFocusAssistFilters()
{
    static std::once_flag once;
    // `std::call_once` makes repeated or concurrent calls register the five names once only; a
    // caller that races the first call waits until registration has finished.
    std::call_once(once, [] {
        auto& registry = FilterRegistry::shared();
        registry.registerFilter("SobelEdgeH", SobelEdgeH::customAttributes(), [] { return SobelEdgeH::create(); });
        registry.registerFilter(
            "FocusPeakOverlay", FocusPeakOverlay::customAttributes(), [] { return FocusPeakOverlay::create(); });
        registry.registerFilter(
            "FocusPeakBlack", FocusPeakBlack::customAttributes(), [] { return FocusPeakBlack::create(); });
        registry.registerFilter(
            "FalseColorFilter32", FalseColorFilter32::customAttributes(), [] { return FalseColorFilter32::create(); });
        registry.registerFilter(
            "FalseColorFilter", FalseColorFilter::customAttributes(), [] { return FalseColorFilter::create(); });
    });
}
