#pragma once
// Box blurs over premultiplied ARGB32 and 8-bit alpha pixels: three passes of
// a box approximate a Gaussian.  Used for layer shadows and the backdrop of
// blur views.
// Threading: pure functions over the caller's pixels.

#include <cstddef>
#include <cstdint>

namespace ImageBlur {
// Blurs `channels` interleaved 8-bit channels per pixel (4 for ARGB32, 1 for A8) in place.
void boxBlur(std::uint8_t* pixels, int width, int height, std::size_t stride, int channels, int radius, int passes = 3);
}
