/*
 * Builds the black focus-peaking picture from a horizontal Sobel edge image. The edges are taken
 * with bias 0.5 and laid over opaque black that is cropped to the input frame. A per-channel
 * polynomial then turns mid-grey (flat areas) dark and both extremes bright. With no input image
 * there is no output.
 */
#include "app/core/capture/FocusPeakBlack.h"

#include "app/core/capture/SobelEdgeH.h"

// The constructor is private, so the object is built with new inside this class rather than
// through make_shared.
std::shared_ptr<FocusPeakBlack> FocusPeakBlack::create()
{
    return std::shared_ptr<FocusPeakBlack>(new FocusPeakBlack());
}

FocusPeakBlack::FocusPeakBlack()
    : Filter("FocusPeakBlack", {})
{
}

const FilterAttributes& FocusPeakBlack::customAttributes()
{
    static const FilterAttributes attributes {
        "Focus peaking black",
        { FilterCategory::Gradient, FilterCategory::Video, FilterCategory::Interlaced, FilterCategory::StillImage },
        {},
    };
    return attributes;
}

std::optional<FilterImage> FocusPeakBlack::outputImage() const
{
    if (!inputImage())
        return std::nullopt;
    // Each call builds a fresh edge filter, so filters never share state between frames.
    auto edges = SobelEdgeH::create();
    edges->setDefaults();
    edges->setInputBias(0.5);
    edges->setInputImage(inputImage());
    // The black backing covers the frame only, so the result keeps the frame's extent.
    FilterImage black = FilterImage::withColor({ 0, 0, 0, 1 }).croppedToRect(inputImage()->extent());
    // Coefficients of 1 - 4c + 4c² = (1 - 2c)²: c = 0.5 gives 0 (black), while c = 0 or c = 1
    // gives 1 (bright).
    const std::array<float, 4> lines { 1, -4, 4, 0 };
    return edges->outputImage()->compositedOver(black).colorPolynomial(lines, lines, lines);
}
