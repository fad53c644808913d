/*
 * Blurs a BGRA buffer cheaply. blurred first averages each downscale-by-downscale block into one
 * pixel of a new, smaller buffer. Then, when the radius measured in small pixels rounds to at
 * least one, it runs three rounds of a horizontal and a vertical box pass over that buffer in
 * place. boxPass is a sliding-window mean over one row or column, using a scratch line that
 * blurred shares across all its passes.
 */
#include "platform/image/PixelBufferBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One box pass over `count` pixels of four channels, `step` pixels apart,
// edges repeating the outermost pixel.
void boxPass(std::uint8_t* pixels, int count, std::ptrdiff_t step, int radius, std::vector<std::uint8_t>& line)
{
    // The line is copied first because results are written back into pixels while the window still
    // needs the original values behind it.
    line.resize(std::size_t(count) * 4);
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c)
            line[std::size_t(i) * 4 + c] = pixels[i * step * 4 + c];
    const unsigned width = 2 * unsigned(radius) + 1;
    // Division by the window width becomes a multiply by 2^24 / width and a shift, rounded to
    // nearest by adding 2^23; the product is taken in 64 bits.
    const std::uint32_t reciprocal = (std::uint32_t(1) << 24) / width;
    auto at = [&](int i, int c) { return line[std::size_t(std::clamp(i, 0, count - 1)) * 4 + c]; };
    for (int c = 0; c < 4; ++c) {
        std::uint32_t sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += at(i, c);
        for (int i = 0; i < count; ++i) {
            pixels[i * step * 4 + c] = std::uint8_t((std::uint64_t(sum) * reciprocal + (1u << 23)) >> 24);
            sum += at(i + radius + 1, c);
            sum -= at(i - radius, c);
        }
    }
}

} // namespace

ErrorOr<std::shared_ptr<PixelBuffer>> PixelBufferBlur::blurred(const PixelBuffer& image, double radius, int downscale)
{
    if (image.pixelFormat() != PixelFormat::BGRA32)
        return Error(PlatformErrorDomain, 1, "Only BGRA pixel buffers can be blurred.");
    if (!(radius >= 0) || !std::isfinite(radius))
        return Error(PlatformErrorDomain, 1, "The blur radius must be a positive number.");
    downscale = std::clamp(downscale, 1, 16);
    const int w = image.width(), h = image.height();
    const int sw = (w + downscale - 1) / downscale, sh = (h + downscale - 1) / downscale;
    auto small = PixelBuffer::create(PixelFormat::BGRA32, sw, sh);
    if (!small)
        return Error(PlatformErrorDomain, 1, "The picture to blur is empty.");

    std::vector<std::uint32_t> sums(std::size_t(sw) * 4);
    for (int sy = 0; sy < sh; ++sy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = sy * downscale, y1 = std::min(h, y0 + downscale);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* p = image.row<std::uint8_t>(0, y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    sums[std::size_t(x / downscale) * 4 + c] += p[x * 4 + c];
        }
        std::uint8_t* out = small->row<std::uint8_t>(0, sy);
        for (int sx = 0; sx < sw; ++sx) {
            // Blocks on the right and top edges may be partial: with w = 10 and downscale 4,
            // column 2 covers only x = 8 and 9, so it averages 2 × (y1 - y0) pixels.
            const unsigned count = unsigned((std::min(w, (sx + 1) * downscale) - sx * downscale) * (y1 - y0));
            for (int c = 0; c < 4; ++c)
                out[sx * 4 + c] = std::uint8_t((sums[std::size_t(sx) * 4 + c] + count / 2) / count);
        }
    }

    // Three box passes of radius r give a standard deviation of about r.
    const int boxRadius = int(std::lround(radius / downscale));
    // For example, radius 10 at downscale 4 gives lround(2.5) = 3; below 1 the shrunken picture is
    // returned unblurred.
    if (boxRadius < 1)
        return small;
    std::vector<std::uint8_t> line;
    const std::ptrdiff_t rowStep = std::ptrdiff_t(small->bytesPerRow(0) / 4);
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < sh; ++y)
            boxPass(small->row<std::uint8_t>(0, y), sw, 1, boxRadius, line);
        for (int x = 0; x < sw; ++x)
            boxPass(small->baseAddress(0) + std::size_t(x) * 4, sh, rowStep, boxRadius, line);
    }
    return small;
}
