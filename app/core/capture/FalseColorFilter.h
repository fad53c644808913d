#pragma once
// FalseColorFilter: clipped highlights in red and crushed shadows in green
// over the unchanged picture.  A colour cube maps pure white to opaque red,
// pure black to opaque green and every other colour to transparent; its
// lookup, interpolated, is composited source-over onto the input, so colours
// within the last cube cell of white or black come out partly tinted.
// This class uses a cube of dimension 64; FalseColorFilter32 one of 32.
// The cubes are built once per dimension and shared by every filter.
// Threading: see Filter; the shared cubes are immutable.

#include "platform/image/ColorCube.h"
#include "platform/image/Filter.h"

#include <memory>
#include <vector>

class FalseColorFilter : public Filter {
public:
    static std::shared_ptr<FalseColorFilter> create();
    static const FilterAttributes& customAttributes();
    const FilterAttributes& attributes() const override { return customAttributes(); }
    std::optional<FilterImage> outputImage() const override;

    int cubeDimension() const { return m_dimension; }
    // n x n x n entries of red, green, blue, alpha; red index fastest.
    static std::vector<float> makeCubeData(int dimension);
    static std::shared_ptr<const ColorCube> sharedCube(int dimension);

protected:
    FalseColorFilter(std::string name, int dimension);

private:
    int m_dimension;
};
