#pragma once
// ColorCube: a colour lookup table of dimension n (n x n x n entries of
// premultiplied red, green, blue, alpha floats, red index varying fastest,
// then green, then blue), looked up with trilinear interpolation on
// unpremultiplied colours.  Built once and shared by every image that uses
// it: besides the entries it keeps the boxes of colour space where the table
// differs from its most common entry, so that lookups of the (usually many)
// pixels outside them cost a few comparisons.
// Threading: immutable after creation; share it freely.

#include "platform/foundation/Error.h"

#include <array>
#include <memory>
#include <vector>

class ColorCube {
public:
    // Refuses dimensions outside 2...64 and data whose size is not n * n * n * 4.
    static ErrorOr<std::shared_ptr<const ColorCube>> create(int dimension, std::vector<float> data);

    int dimension() const { return m_dimension; }
    const std::vector<float>& data() const { return m_data; }
    // Entry at index r + n * (g + n * b).
    std::array<float, 4> entry(int index) const;

    // Trilinear lookup of an unpremultiplied colour; components are clamped to [0, 1].
    std::array<float, 4> lookup(float r, float g, float b) const;

    // Where lookups differ from `backgroundEntry`: boxes in colour space.
    // Any colour outside every box looks up exactly the background entry.
    struct Box {
        float bounds[6]; // minimum and maximum red, then green, then blue; inclusive
    };
    const std::array<float, 4>& backgroundEntry() const { return m_background; }
    const std::vector<Box>& activeBoxes() const { return m_boxes; }

    // Colours at or beyond a corner of the cube in every channel (clipped
    // highlights and shadows, for one) look up exactly that corner's entry.
    // These are the corners whose entry is not the background.
    struct SolidBox {
        Box box;
        std::array<float, 4> entry;
    };
    const std::vector<SolidBox>& solidBoxes() const { return m_solidBoxes; }

    ColorCube(const ColorCube&) = delete;
    ColorCube& operator=(const ColorCube&) = delete;

private:
    ColorCube(int dimension, std::vector<float> data);
    void findActiveBoxes();

    int m_dimension;
    std::vector<float> m_data;
    std::array<float, 4> m_background {};
    std::vector<Box> m_boxes;
    std::vector<SolidBox> m_solidBoxes;
};
