/*
 * Implements the focus-peaking edge filter. It registers the filter's name and two inputs,
 * publishes its display attributes, and sets gain 1 and bias 0 as defaults. The output convolves
 * the input image with a 3x3 kernel built from the gain, then adds the bias.
 */
#include "app/core/capture/SobelEdgeH.h"

std::shared_ptr<SobelEdgeH> SobelEdgeH::create() { return std::shared_ptr<SobelEdgeH>(new SobelEdgeH()); }

SobelEdgeH::SobelEdgeH()
    : Filter("SobelEdgeH", { "inputGain", "inputBias" })
{
}

const FilterAttributes& SobelEdgeH::customAttributes()
{
    static const FilterAttributes attributes {
        "Sobel Edge Horizontal",
        { FilterCategory::Gradient, FilterCategory::Video, FilterCategory::Interlaced, FilterCategory::StillImage },
        { { "inputGain", -1, 1, 1 } },
    };
    return attributes;
}

void SobelEdgeH::setDefaults()
{
    setInputGain(1);
    setInputBias(0);
}

std::array<float, 9> SobelEdgeH::weights(double gain)
{
    const float g = float(gain);
    // With gain 1 the nine weights sum to 8 - 6 - 2 = 0, so a flat area yields only the bias. With
    // gain 0 they sum to 6, which brightens flat areas.
    return { -g, -1, -g, -g, 8, -g, -g, -1, -g };
}

std::optional<FilterImage> SobelEdgeH::outputImage() const
{
    // Without an input image there is no output at all, not an empty image.
    if (!inputImage())
        return std::nullopt;
    return inputImage()->convolved3x3(weights(inputGain()), float(inputBias()));
}
