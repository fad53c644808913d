/*
 * Builds focus peaking over the picture itself. The horizontal Sobel edges, at their default gain
 * and bias, are composited source-over onto the input frame. Without an input image it returns
 * nothing.
 */
#include "app/core/capture/FocusPeakOverlay.h"

#include "app/core/capture/SobelEdgeH.h"

std::shared_ptr<FocusPeakOverlay> FocusPeakOverlay::create()
{
    return std::shared_ptr<FocusPeakOverlay>(new FocusPeakOverlay());
}

FocusPeakOverlay::FocusPeakOverlay()
    : Filter("FocusPeakOverlay", {})
{
}

const FilterAttributes& FocusPeakOverlay::customAttributes()
{
    static const FilterAttributes attributes {
        "Focus peaking overlay",
        { FilterCategory::Gradient, FilterCategory::Video, FilterCategory::Interlaced, FilterCategory::StillImage },
        {},
    };
    return attributes;
}

std::optional<FilterImage> FocusPeakOverlay::outputImage() const
{
    if (!inputImage())
        return std::nullopt;
    auto edges = SobelEdgeH::create();
    edges->setDefaults();
    edges->setInputImage(inputImage());
    // The edges sit on top of the unchanged input, so the input's own colours show wherever the
    // edge layer lets them through.
    return edges->outputImage()->compositedOver(*inputImage());
}
