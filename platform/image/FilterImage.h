#pragma once
// FilterImage: a lazy recipe for a picture — a pixel buffer or a constant colour,
// followed by any chain of crops, 3x3 convolutions, source-over compositing,
// colour polynomials and colour cubes.  Building an image computes nothing;
// ImageContext renders a region of it into a buffer, fusing the steps and
// touching only the pixels that region needs.
//
// Coordinates are those of ImageRect.h: origin at the bottom left.  Colours
// are premultiplied; there is no colour management, steps work on the
// buffer's own values.  Edges: a convolution reads pixels beyond its input's
// extent as the nearest edge pixel, so a uniform image stays uniform.
//
// A plain value: cheap to copy, safe to share between threads (the pixel
// buffer it reads must not change while an image of it is rendered).

#include "platform/foundation/PixelBuffer.h"
#include "platform/image/ColorCube.h"
#include "platform/image/ImageNode.h"
#include "platform/image/ImageRect.h"

#include <array>
#include <memory>
#include <optional>

// An unpremultiplied colour.
struct ImageColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;
};

class FilterImage {
public:
    // YUV buffers are read through their matrix (BT.601, BT.709 or BT.2020)
    // and range; BGRA buffers are taken as premultiplied.  Absent without a buffer.
    static std::optional<FilterImage> withPixelBuffer(std::shared_ptr<const PixelBuffer> buffer);
    // An image of one colour and infinite extent.
    static FilterImage withColor(ImageColor color);

    ImageRect extent() const { return m_node->extent.imageRect(); }
    bool isInfinite() const { return m_node->extent.isInfinite(); }

    // Whole pixels only: the crop keeps the pixels the rectangle touches.
    FilterImage croppedToRect(const ImageRect& rect) const;
    // `weights` row by row from the top: {above-left, above, above-right, left, centre, ...}.
    // `bias` is added to every channel, alpha included.
    FilterImage convolved3x3(const std::array<float, 9>& weights, float bias) const;
    // This image drawn source-over onto `background`: this + background * (1 - this.alpha).
    FilterImage compositedOver(const FilterImage& background) const;
    // Each unpremultiplied channel c becomes k0 + k1 c + k2 c^2 + k3 c^3.
    static constexpr std::array<float, 4> kIdentityCoefficients { 0, 1, 0, 0 };
    FilterImage colorPolynomial(const std::array<float, 4>& red, const std::array<float, 4>& green,
        const std::array<float, 4>& blue, const std::array<float, 4>& alpha = kIdentityCoefficients) const;
    // Each pixel looked up in the cube by its unpremultiplied colour; the
    // entry, premultiplied, is scaled by the pixel's alpha.
    FilterImage colorCube(std::shared_ptr<const ColorCube> cube) const;

    const std::shared_ptr<const ImageNode>& node() const { return m_node; }

private:
    explicit FilterImage(std::shared_ptr<const ImageNode> node) : m_node(std::move(node)) { }
    std::shared_ptr<const ImageNode> m_node;
};
