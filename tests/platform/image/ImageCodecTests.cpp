/*
 * Checks that PNG and JPEG encoding round-trips BGRA pixel buffers. Decode must identify the
 * format and reject empty, foreign, truncated, corrupted or oversized input under
 * PixelDecodeLimits. Both encoders must refuse a YUV buffer.
 */
#include "platform/image/ImageCodec.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<PixelBuffer> gradient(int width, int height)
{
    return makeBGRA(width, height, [](int x, int y) {
        // Colours are premultiplied by a, so the left strip's alpha of 128 makes the PNG round
        // trip go through premultiplying and back.
        int a = x < 4 ? 128 : 255; // a translucent strip on the left
        return Rgba { x * 3 * a / 255, y * 5 * a / 255, 100 * a / 255, a };
    });
}

} // namespace

TEST(ImageCodec, PNGRoundTripKeepsPixels)
{
    auto original = gradient(40, 30);
    auto png = ImageCodec::encodePNG(*original);
    ASSERT_FALSE(png.isError()) << png.error().description();
    EXPECT_EQ(ImageCodec::formatOf(*png), ImageCodec::Format::PNG);
    auto decoded = ImageCodec::decode(*png);
    ASSERT_FALSE(decoded.isError()) << decoded.error().description();
    ASSERT_EQ((*decoded)->width(), 40);
    ASSERT_EQ((*decoded)->height(), 30);
    // Opaque pixels come back exactly; translucent ones within the rounding of (un)premultiplying.
    EXPECT_TRUE(samePixels(**decoded, 4, 0, *original, 4, 0, 36, 30));
    EXPECT_TRUE(samePixels(**decoded, 0, 0, *original, 0, 0, 4, 30, 1));
}

TEST(ImageCodec, JPEGRoundTripStaysClose)
{
    auto original = makeBGRA(64, 48, [](int x, int y) { return Rgba { x * 4, y * 5, 128, 255 }; });
    auto jpeg = ImageCodec::encodeJPEG(*original, 95);
    ASSERT_FALSE(jpeg.isError()) << jpeg.error().description();
    EXPECT_EQ(ImageCodec::formatOf(*jpeg), ImageCodec::Format::JPEG);
    auto decoded = ImageCodec::decode(*jpeg);
    ASSERT_FALSE(decoded.isError()) << decoded.error().description();
    // JPEG is lossy, so even quality 95 is only checked to within 6 levels per channel.
    EXPECT_TRUE(samePixels(**decoded, 0, 0, *original, 0, 0, 64, 48, 6));
}

TEST(ImageCodec, BadInputGivesErrors)
{
    auto original = gradient(100, 20);
    Data png = ImageCodec::encodePNG(*original).value();
    Data jpeg = ImageCodec::encodeJPEG(*original).value();

    struct Case {
        const char* name;
        Data bytes;
        PixelDecodeLimits limits;
    };
    // The 100 x 20 gradient breaks each limit. Its side of 100 exceeds 50, its 2000 pixels exceed
    // 1999 by one, and the PNG is longer than 16 bytes.
    PixelDecodeLimits narrow;
    narrow.maximumSide = 50;
    PixelDecodeLimits few;
    few.maximumPixels = 1999;
    PixelDecodeLimits small;
    small.maximumBytes = 16;
    const Case cases[] = {
        { "empty", {}, {} },
        { "not an image", Data { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0 }, {} },
        { "truncated PNG", Data(png.begin(), png.begin() + png.size() / 2), {} },
        { "truncated JPEG", Data(jpeg.begin(), jpeg.begin() + 20), {} },
        { "PNG wider than allowed", png, narrow },
        { "JPEG wider than allowed", jpeg, narrow },
        { "PNG with too many pixels", png, few },
        { "JPEG with too many pixels", jpeg, few },
        { "file too large", png, small },
    };
    for (const auto& c : cases) {
        auto result = ImageCodec::decode(c.bytes, c.limits);
        EXPECT_TRUE(result.isError()) << c.name;
    }
    // A damaged middle: flip bytes of the compressed data.
    Data damaged = png;
    // Every seventh byte from offset 60 up to 20 before the end is XORed with 0x5a, leaving the
    // start and end intact. The failure must therefore come from the damaged middle.
    for (std::size_t i = 60; i < damaged.size() - 20; i += 7)
        damaged[i] ^= 0x5a;
    EXPECT_TRUE(ImageCodec::decode(damaged).isError());

    // Both encoders refuse a 4 x 4 NV12 buffer.
    auto yuv = makeUniformNV12(4, 4, 100);
    EXPECT_TRUE(ImageCodec::encodePNG(*yuv).isError());
    EXPECT_TRUE(ImageCodec::encodeJPEG(*yuv).isError());
}
