#pragma once
// TileRenderer: evaluates an image recipe over one tile (a small rectangle of
// pixels) at a time, keeping every intermediate step in cache-sized float
// planes, and writes the result as premultiplied BGRA bytes.  A step asks its
// inputs only for the pixels it needs (a convolution one pixel more on each
// side), so rendering a crop costs what the crop needs.
// Threading: one thread at a time; render workers each own one.

#include "platform/foundation/PixelBuffer.h"
#include "platform/image/ImageNode.h"
#include "platform/image/ImageRect.h"
#include "platform/image/TileArena.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TileRenderer {
public:
    // Writes `rect` of the image to `pixels`, the BGRA bytes of the rect's top
    // row (the highest y), rows `bytesPerRow` apart going down.
    void renderBGRA(const ImageNode& image, const PixelRect& rect, std::uint8_t* pixels, std::size_t bytesPerRow);

private:
    // A YUV buffer straight to BGRA, without float planes in between.
    void renderYUV(const PixelBuffer& buffer, const PixelRect& rect, std::uint8_t* pixels, std::size_t bytesPerRow);
    // A YUV buffer sharpened by its own edges (an edge kernel of whole
    // weights drawn over the picture it reads, maybe cropped), straight to
    // BGRA from integer sums of the samples.  Says whether the image was of
    // that kind.
    bool renderRingOverYUV(const ImageNode& node, const PixelRect& rect, std::uint8_t* pixels, std::size_t bytesPerRow);

    // A channel of a tile: rows of floats, `stride` apart (0 for a constant
    // channel, whose single row holds `value` throughout).
    struct Channel {
        const float* data = nullptr;
        std::ptrdiff_t stride = 0;
        bool constant = true;
        float value = 0;
        const float* row(int j) const { return data + j * stride; }
    };
    struct Tile {
        PixelRect rect; // row j holds image row rect.y + j
        Channel channels[4]; // red, green, blue, alpha, premultiplied
        bool written = false; // went to the destination instead
    };
    struct Output {
        std::uint8_t* pixels; // the top row, as renderBGRA takes it
        std::size_t bytesPerRow;
    };

    Tile evaluate(const ImageNode& node, const PixelRect& rect);
    Tile evaluateClipped(const ImageNode& node, const PixelRect& rect);
    Tile evaluateInside(const ImageNode& node, const PixelRect& rect);
    Tile evaluateSource(const ImageNode& node, const PixelRect& rect);
    // With a background, tries to composite the result onto it in the same
    // pass and says whether it did.  With an output, writes the result there
    // as BGRA when it can (and says so in the tile).
    Tile evaluateConvolution(const ImageNode& node, const PixelRect& rect, const ImageNode* background,
        bool& composited, const Output* output = nullptr);
    Tile evaluateSourceOver(const ImageNode& node, const PixelRect& rect);
    bool evaluateCubeOverInput(const ImageNode& cubeNode, const PixelRect& rect, Tile& out);
    Tile evaluatePolynomial(const ImageNode& node, const PixelRect& rect);
    Tile evaluateCube(const ImageNode& node, const PixelRect& rect);

    // Results already computed for this tile: a node that several steps read
    // (a convolution and a compositing step reading the same picture) is
    // evaluated once, and a request inside an earlier result is a view into it.
    struct Computed {
        const ImageNode* node;
        Tile tile;
    };
    bool findComputed(const ImageNode& node, const PixelRect& rect, Tile& out) const;

    Channel constantChannel(float value, int width);
    float* newPlane(const PixelRect& rect, std::ptrdiff_t& stride);

    TileArena m_arena;
    std::vector<std::int32_t> m_inside; // scratch of the colour cube step
    std::vector<Computed> m_computed;
};
