#pragma once
// FocusPeakBlack: focus lines on black — the edges of SobelEdgeH with bias
// 0.5 composited onto opaque black, each colour channel c then mapped to
// (1 - 2c)^2, so flat areas turn black and edges of either sign bright.
// Threading: see Filter.

#include "platform/image/Filter.h"

#include <memory>

class FocusPeakBlack : public Filter {
public:
    static std::shared_ptr<FocusPeakBlack> create();
    static const FilterAttributes& customAttributes();
    const FilterAttributes& attributes() const override { return customAttributes(); }
    std::optional<FilterImage> outputImage() const override;

private:
    FocusPeakBlack();
};
