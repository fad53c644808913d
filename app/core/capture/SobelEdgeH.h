#pragma once
// SobelEdgeH: the edge detector behind focus peaking — a 3x3 convolution
// whose centre weight 8 is ringed by -1 above and below and -inputGain
// elsewhere, plus inputBias on every channel.  Flat areas give the bias;
// edges give values above or below it.
// Threading: see Filter.

#include "platform/image/Filter.h"

#include <array>
#include <memory>

class SobelEdgeH : public Filter {
public:
    static std::shared_ptr<SobelEdgeH> create();
    static const FilterAttributes& customAttributes();
    const FilterAttributes& attributes() const override { return customAttributes(); }

    double inputGain() const { return number("inputGain"); }
    void setInputGain(double gain) { setValue("inputGain", gain); }
    double inputBias() const { return number("inputBias"); }
    void setInputBias(double bias) { setValue("inputBias", bias); }

    // Gain 1, bias 0.
    void setDefaults() override;
    std::optional<FilterImage> outputImage() const override;

    // The kernel for a gain, row by row from the top.
    static std::array<float, 9> weights(double gain);

private:
    SobelEdgeH();
};
