#pragma once
// ImageNode: one step of an image recipe, as built by FilterImage and read by the
// renderer.  Immutable once made; nodes are shared between recipes.
// Colours inside the recipe are premultiplied red, green, blue, alpha floats
// that may leave [0, 1] between steps; only the rendered result is clamped.

#include "platform/foundation/PixelBuffer.h"
#include "platform/image/ColorCube.h"
#include "platform/image/ImageRect.h"

#include <array>
#include <memory>

struct ImageNode {
    enum class Kind { Source, Constant, Crop, Convolution, SourceOver, Polynomial, Cube };

    Kind kind = Kind::Constant;
    PixelRect extent; // where the image has pixels; transparent outside
    std::shared_ptr<const ImageNode> input; // every kind but Source and Constant
    std::shared_ptr<const ImageNode> background; // SourceOver

    std::shared_ptr<const PixelBuffer> buffer; // Source
    std::array<float, 4> color {}; // Constant, premultiplied
    std::array<float, 9> weights {}; // Convolution, rows from the top down
    float bias = 0; // Convolution, added to all four channels
    std::array<std::array<float, 4>, 4> coefficients {}; // Polynomial: red, green, blue, alpha
    std::shared_ptr<const ColorCube> cube; // Cube
};
