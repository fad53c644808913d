/*
 * Builds small test buffers and reads them back in bottom-left image coordinates. makeBGRA and
 * makeYUV fill buffers pixel by pixel through callbacks, flipping rows so that the callback's y
 * counts up from the bottom; the uniform and noisy makers are built on them. pixelAt and
 * samePixels read BGRA buffers back with the same flip, and imageOf and renderWhole carry buffers
 * into and out of the renderer.
 */
#pragma once
// Small hand-made pictures and pixel reads for image tests.  Coordinates are
// image coordinates (origin bottom left), like the renderer's.

#include "platform/foundation/PixelBuffer.h"
#include "platform/image/FilterImage.h"
#include "platform/image/ImageContext.h"

#include <array>
#include <functional>
#include <memory>
#include <random>

// Channels are ints, so the difference of two reads can go negative without wrapping.
struct Rgba {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    // Defaulted equality compares all four channels, for the gtest equality checks.
    bool operator==(const Rgba&) const = default;
};

// Lets gtest print an Rgba in failure messages.
inline std::ostream& operator<<(std::ostream& os, const Rgba& p)
{
    return os << "(" << p.red << ", " << p.green << ", " << p.blue << ", " << p.alpha << ")";
}

// A BGRA buffer filled by `color(x, y)` (premultiplied bytes).
inline std::shared_ptr<PixelBuffer> makeBGRA(int width, int height, const std::function<Rgba(int x, int y)>& color)
{
    auto buffer = PixelBuffer::create(PixelFormat::BGRA32, width, height);
    for (int y = 0; y < height; ++y) {
        // Buffer rows run top down and image y runs bottom up, so y = 0 fills the last row.
        std::uint8_t* row = buffer->row<std::uint8_t>(0, height - 1 - y);
        for (int x = 0; x < width; ++x) {
            Rgba c = color(x, y);
            // Bytes are stored in B, G, R, A order; values outside 0..255 wrap, as the cast to
            // uint8_t does.
            row[4 * x] = std::uint8_t(c.blue);
            row[4 * x + 1] = std::uint8_t(c.green);
            row[4 * x + 2] = std::uint8_t(c.red);
            row[4 * x + 3] = std::uint8_t(c.alpha);
        }
    }
    return buffer;
}

inline std::shared_ptr<PixelBuffer> makeUniformBGRA(int width, int height, Rgba color)
{
    return makeBGRA(width, height, [color](int, int) { return color; });
}

// A YUV buffer: luma from `luma(x, y)`, chroma of each block from `chroma(x, y)`
// at the block's first pixel.  Values are samples of the format's bit depth.
inline std::shared_ptr<PixelBuffer> makeYUV(PixelFormat format, int width, int height,
    const std::function<int(int x, int y)>& luma, const std::function<std::array<int, 2>(int x, int y)>& chroma)
{
    auto buffer = PixelBuffer::create(format, width, height);
    const auto info = PixelFormatInfo::of(format);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
            // The callback receives image y, hence the flip of memory row r.
            int v = luma(x, height - 1 - r);
            // Sixteen-bit formats hold the sample in the top bits, so 1023 is stored as 1023 << 6
            // = 65472.
            if (info.bytesPerSample == 1)
                buffer->row<std::uint8_t>(0, r)[x] = std::uint8_t(v);
            else
                buffer->row<std::uint16_t>(0, r)[x] = std::uint16_t(v << 6);
        }
    // Plane 1 holds interleaved pairs, so 2 * p + k addresses the first callback value (k = 0) and
    // the second (k = 1) at chroma position p.
    for (int r = 0; r < buffer->planeHeight(1); ++r)
        for (int p = 0; p < buffer->planeWidth(1); ++p) {
            // Shifting back by the format's shifts finds the block's first memory column and row:
            // p = 3 with a shift of 1 is column 6.
            int x = p << info.chromaShiftX, br = r << info.chromaShiftY;
            // br is converted to image y in the same way as the luma above.
            auto c = chroma(x, height - 1 - br);
            for (int k = 0; k < 2; ++k) {
                if (info.bytesPerSample == 1)
                    buffer->row<std::uint8_t>(1, r)[2 * p + k] = std::uint8_t(c[k]);
                else
                    buffer->row<std::uint16_t>(1, r)[2 * p + k] = std::uint16_t(c[k] << 6);
            }
        }
    return buffer;
}

inline std::shared_ptr<PixelBuffer> makeUniformNV12(int width, int height, int y, int cb = 128, int cr = 128,
    PixelFormat format = PixelFormat::YUV420BiPlanar8Video)
{
    return makeYUV(format, width, height, [y](int, int) { return y; },
        [cb, cr](int, int) { return std::array<int, 2> { cb, cr }; });
}

// Noise with some structure, in 8-bit NV12 (video range).
inline std::shared_ptr<PixelBuffer> makeNoisyNV12(int width, int height, unsigned seed = 1)
{
    // The seeded generator makes a given seed always yield the same frame.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-40, 40);
    // Luma is a ramp of 16..235 from x * 7 + y * 3, plus noise of ±40, clamped to a byte. The C++
    // remainder keeps the sign of x - y, so the second chroma value runs from 89 to 167.
    return makeYUV(PixelFormat::YUV420BiPlanar8Video, width, height,
        [&](int x, int y) { return std::clamp(16 + (x * 7 + y * 3) % 220 + noise(random), 0, 255); },
        [&](int x, int y) { return std::array<int, 2> { 128 + noise(random), 128 + (x - y) % 40 }; });
}

inline Rgba pixelAt(const PixelBuffer& buffer, int x, int y)
{
    // Same flip as makeBGRA; it reads four bytes at 4 * x, so the buffer must use a BGRA layout.
    const std::uint8_t* p = buffer.row<std::uint8_t>(0, buffer.height() - 1 - y) + 4 * x;
    return { p[2], p[1], p[0], p[3] };
}

// Dereferences the result of withPixelBuffer without checking it, so the buffer must be one that
// withPixelBuffer accepts.
inline FilterImage imageOf(std::shared_ptr<PixelBuffer> buffer) { return *FilterImage::withPixelBuffer(std::move(buffer)); }

// The whole (finite) image rendered by a one-thread context.
inline std::shared_ptr<PixelBuffer> renderWhole(const FilterImage& image)
{
    // One static single-thread context, created on the first call and shared by every later call
    // in the process.
    static auto context = ImageContext::create({ 1 });
    // value() takes the rendered buffer without checking for an error.
    return context->createPixelBuffer(image).value();
}

inline bool samePixels(const PixelBuffer& a, int ax, int ay, const PixelBuffer& b, int bx, int by, int width,
    int height, int tolerance = 0)
{
    // Returns false at the first channel that differs by more than tolerance; a tolerance of 1
    // lets each channel be one level apart.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba p = pixelAt(a, ax + x, ay + y), q = pixelAt(b, bx + x, by + y);
            if (std::abs(p.red - q.red) > tolerance || std::abs(p.green - q.green) > tolerance
                || std::abs(p.blue - q.blue) > tolerance || std::abs(p.alpha - q.alpha) > tolerance)
                return false;
        }
    return true;
}
