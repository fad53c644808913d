/*
 * Decodes PNG and JPEG bytes into premultiplied BGRA pixel buffers and encodes such buffers back,
 * through libpng's simplified API and libjpeg's scanline API. decode checks the byte count and
 * picks a decoder by signature. Each decoder reads only the header, runs checkSize on the declared
 * dimensions, and only then allocates the buffer. PNG pixels are premultiplied after decoding and
 * unpremultiplied into a packed copy before encoding, while JPEG rows pass through as they stand.
 * A libjpeg error longjmps through JpegErrorManager back to the setjmp in its function, which
 * destroys the codec state and returns an Error carrying libjpeg's message.
 */
#include "platform/image/ImageCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// Every codec failure shares the platform domain and code 1, so only the text tells them apart.
Error codecError(const std::string& text) { return Error(PlatformErrorDomain, 1, text); }

std::optional<Error> checkSize(long long width, long long height, const PixelDecodeLimits& limits)
{
    if (width <= 0 || height <= 0)
        return codecError("The image has no pixels.");
    // The sides arrive as long long, so the area cannot overflow. With the default limits, 16384 x
    // 16384 passes the side test but its area of 268,435,456 is refused against 50,000,000.
    if (width > limits.maximumSide || height > limits.maximumSide || width * height > limits.maximumPixels)
        return codecError("The image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ").");
    return std::nullopt;
}

void premultiply(PixelBuffer& buffer)
{
    for (int y = 0; y < buffer.height(); ++y) {
        std::uint8_t* p = buffer.row<std::uint8_t>(0, y);
        for (int x = 0; x < buffer.width(); ++x, p += 4) {
            unsigned a = p[3];
            // Opaque pixels are already premultiplied and are left as they are.
            if (a == 255)
                continue;
            // Adding 127 before dividing rounds to nearest: 200 at alpha 128 gives (25,600 + 127)
            // / 255 = 100.
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t((p[c] * a + 127) / 255);
        }
    }
}

// Tightly packed, unpremultiplied copy of a BGRA buffer.
std::vector<std::uint8_t> unpremultiplied(const PixelBuffer& buffer)
{
    const int w = buffer.width(), h = buffer.height();
    // Packed at four bytes a pixel with no row padding, which is the layout encodePNG hands libpng
    // with a stride of zero.
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = buffer.row<std::uint8_t>(0, y);
        std::uint8_t* q = out.data() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x, p += 4, q += 4) {
            unsigned a = p[3];
            q[3] = std::uint8_t(a);
            // Inverse of premultiply, rounding by half of alpha: 100 at alpha 128 gives (25,500 +
            // 64) / 128 = 199. Alpha 0 gives zero colour, and a channel above its alpha is clamped
            // to 255.
            for (int c = 0; c < 3; ++c)
                q[c] = a == 255 ? p[c] : a == 0 ? 0 : std::uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    }
    return out;
}

// manager must stay the first member, because jpegErrorExit casts the pointer libjpeg holds back
// to the whole struct.
struct JpegErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process. It formats the message into
// the struct and jumps back to the caller's setjmp.
void jpegErrorExit(j_common_ptr info)
{
    auto* e = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

// Replaces output_message so that warnings are not printed to stderr.
void jpegSilence(j_common_ptr) { }

} // namespace

ImageCodec::Format ImageCodec::formatOf(const Data& bytes)
{
    static const std::uint8_t png[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0)
        return Format::PNG;
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return Format::JPEG;
    return Format::Unknown;
}

ErrorOr<std::shared_ptr<PixelBuffer>> ImageCodec::decode(const Data& bytes, const PixelDecodeLimits& limits)
{
    // The byte limit is checked before any parsing.
    if (bytes.size() > limits.maximumBytes)
        return codecError("The image file is too large.");
    switch (formatOf(bytes)) {
    case Format::PNG: return decodePNG(bytes, limits);
    case Format::JPEG: return decodeJPEG(bytes, limits);
    case Format::Unknown: break;
    }
    return codecError("The data is not a PNG or JPEG image.");
}

ErrorOr<std::shared_ptr<PixelBuffer>> ImageCodec::decodePNG(const Data& bytes, const PixelDecodeLimits& limits)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the size is known before any pixel memory is spent. Every later
    // failure must call png_image_free to release the reader's state.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return codecError(std::string("The PNG image cannot be read: ") + image.message);
    if (auto e = checkSize(image.width, image.height, limits)) {
        png_image_free(&image);
        return *e;
    }
    // Asking for BGRA makes libpng convert every kind of PNG to this one 8-bit layout, adding
    // opaque alpha where the file has none.
    image.format = PNG_FORMAT_BGRA;
    auto buffer = PixelBuffer::create(PixelFormat::BGRA32, int(image.width), int(image.height));
    if (!buffer) {
        png_image_free(&image);
        return codecError("The PNG image is too large.");
    }
    if (!png_image_finish_read(&image, nullptr, buffer->baseAddress(0), png_int_32(buffer->bytesPerRow(0)), nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return codecError("The PNG image is damaged: " + message);
    }
    // libpng gives straight alpha, while buffers here hold premultiplied values.
    premultiply(*buffer);
    return buffer;
}

ErrorOr<std::shared_ptr<PixelBuffer>> ImageCodec::decodeJPEG(const Data& bytes, const PixelDecodeLimits& limits)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    std::shared_ptr<PixelBuffer> buffer;
    std::optional<Error> failure;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegSilence;
    // Nothing below owns resources that a jump back here would skip: the
    // buffer lives in this frame and is released normally on return.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return codecError(std::string("The JPEG image is damaged: ") + errors.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // The header gives the declared size, which is checked before decompression starts or any
    // buffer exists.
    jpeg_read_header(&info, TRUE);
    failure = checkSize(info.image_width, info.image_height, limits);
    if (failure) {
        jpeg_destroy_decompress(&info);
        return *failure;
    }
    // This libjpeg-turbo colour space writes four bytes a pixel with the fourth byte set to 255,
    // so the result needs no premultiplying.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    buffer = PixelBuffer::create(PixelFormat::BGRA32, int(info.output_width), int(info.output_height));
    if (!buffer) {
        jpeg_destroy_decompress(&info);
        return codecError("The JPEG image is too large.");
    }
    // Scanlines arrive top to bottom, and each one is written straight into the buffer row of the
    // same index.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = buffer->row<std::uint8_t>(0, int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return buffer;
}

ErrorOr<Data> ImageCodec::encodePNG(const PixelBuffer& buffer)
{
    if (buffer.pixelFormat() != PixelFormat::BGRA32)
        return codecError("Only BGRA pixel buffers can be written as PNG.");
    auto pixels = unpremultiplied(buffer);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(buffer.width());
    image.height = png_uint_32(buffer.height());
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // The first pass, with no output memory, only measures the encoded size. The second pass
    // writes into a Data of that size and is then trimmed to the size it reports.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return codecError(std::string("The PNG image cannot be written: ") + image.message);
    Data out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        return codecError(std::string("The PNG image cannot be written: ") + image.message);
    out.resize(size);
    return out;
}

ErrorOr<Data> ImageCodec::encodeJPEG(const PixelBuffer& buffer, int quality)
{
    if (buffer.pixelFormat() != PixelFormat::BGRA32)
        return codecError("Only BGRA pixel buffers can be written as JPEG.");
    // Premultiplied values are what the picture looks like over black.
    jpeg_compress_struct info;
    JpegErrorManager errors;
    // jpeg_mem_dest allocates and grows this memory itself. It is released with free on both the
    // success and the error path.
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegSilence;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(memory);
        return codecError(std::string("The JPEG image cannot be written: ") + errors.message);
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = JDIMENSION(buffer.width());
    info.image_height = JDIMENSION(buffer.height());
    // libjpeg is given all four bytes of each pixel, and the BGRA colour space makes it skip the
    // alpha byte.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRA;
    // jpeg_set_defaults reads in_color_space, so that must be set first, and the quality must be
    // set after the defaults.
    jpeg_set_defaults(&info);
    // Out-of-range quality is clamped, so 0 becomes 1 and 150 becomes 100.
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(buffer.row<std::uint8_t>(0, int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The result is copied into a Data so that the memory libjpeg allocated can be freed here.
    Data out(memory, memory + size);
    std::free(memory);
    return out;
}
