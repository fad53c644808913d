#pragma once
// ImageCodec: PNG and JPEG files to and from BGRA pixel buffers
// (premultiplied alpha, like everything the renderer produces).  Decoding
// checks the declared size against limits before allocating anything, so a
// hostile or broken file gives an Error, never a crash or a huge allocation.
// Threading: pure functions; call from any thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <memory>

struct PixelDecodeLimits {
    std::size_t maximumBytes = std::size_t(64) << 20;
    int maximumSide = 16384;
    long long maximumPixels = 50'000'000;
};

class ImageCodec {
public:
    enum class Format { Unknown, PNG, JPEG };
    static Format formatOf(const Data& bytes); // by signature

    static ErrorOr<std::shared_ptr<PixelBuffer>> decode(const Data& bytes, const PixelDecodeLimits& limits = {});
    // `image` must be a BGRA buffer.
    static ErrorOr<Data> encodePNG(const PixelBuffer& image);
    // Quality 1...100; transparent parts come out black.
    static ErrorOr<Data> encodeJPEG(const PixelBuffer& image, int quality = 90);

private:
    static ErrorOr<std::shared_ptr<PixelBuffer>> decodePNG(const Data& bytes, const PixelDecodeLimits& limits);
    static ErrorOr<std::shared_ptr<PixelBuffer>> decodeJPEG(const Data& bytes, const PixelDecodeLimits& limits);
};
