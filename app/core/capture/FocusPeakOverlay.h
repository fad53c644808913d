#pragma once
// FocusPeakOverlay: focus peaking over the picture — the edges of
// SobelEdgeH (gain 1, bias 0) composited source-over onto the input, so
// sharp edges stand out brighter.
// Threading: see Filter.

#include "platform/image/Filter.h"

#include <memory>

class FocusPeakOverlay : public Filter {
public:
    static std::shared_ptr<FocusPeakOverlay> create();
    static const FilterAttributes& customAttributes();
    const FilterAttributes& attributes() const override { return customAttributes(); }
    std::optional<FilterImage> outputImage() const override;

private:
    FocusPeakOverlay();
};
