// Rendering regions, drawing scaled and turned, and splitting work across threads.

#include "platform/image/ImageContext.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// A chain with a convolution, so regions need pixels beyond themselves.
FilterImage peakedChain(const std::shared_ptr<PixelBuffer>& buffer)
{
    auto input = imageOf(buffer);
    return input.convolved3x3({ -1, -1, -1, -1, 8, -1, -1, -1, -1 }, 0).compositedOver(input);
}

std::shared_ptr<PixelBuffer> canvas(int width, int height, Rgba fill = { 9, 9, 9, 9 })
{
    return makeUniformBGRA(width, height, fill);
}

} // namespace

TEST(ImageContext, RenderingARegionGivesTheSamePixelsAsTheWholeFrame)
{
    // 300 x 70 spans several tiles; the regions sit at odd places and on the edges.
    auto image = peakedChain(makeNoisyNV12(300, 70));
    auto whole = renderWhole(image);
    auto context = ImageContext::create({ 1 });
    const PixelRect regions[] = { { 37, 11, 101, 41 }, { 0, 0, 5, 3 }, { 295, 66, 5, 4 }, { 255, 31, 2, 2 },
        { 0, 0, 300, 70 } };
    for (const auto& region : regions) {
        SCOPED_TRACE(testing::Message() << region.x << "," << region.y << " " << region.width << "x" << region.height);
        auto out = canvas(region.width, region.height);
        ASSERT_FALSE(context->render(image, *out, region).isError());
        EXPECT_TRUE(samePixels(*out, 0, 0, *whole, region.x, region.y, region.width, region.height));
        // The same through a crop of the recipe.
        auto cropped = renderWhole(image.croppedToRect(region.imageRect()));
        EXPECT_TRUE(samePixels(*cropped, 0, 0, *whole, region.x, region.y, region.width, region.height));
    }
}

TEST(ImageContext, SeveralThreadsGiveTheSamePixelsAsOne)
{
    auto image = peakedChain(makeNoisyNV12(1000, 640, 7));
    auto one = ImageContext::create({ 1 });
    auto four = ImageContext::create({ 4 });
    auto a = canvas(1000, 640), b = canvas(1000, 640);
    ASSERT_FALSE(one->render(image, *a, { 0, 0, 1000, 640 }).isError());
    ASSERT_FALSE(four->render(image, *b, { 0, 0, 1000, 640 }).isError());
    EXPECT_TRUE(samePixels(*a, 0, 0, *b, 0, 0, 1000, 640));

    // Scaled drawing splits into bands.
    auto c = canvas(900, 700), d = canvas(900, 700);
    ASSERT_FALSE(one->drawImage(image, *c, { 0, 0, 900, 700 }, { 100.5, 50.25, 300, 233 }).isError());
    ASSERT_FALSE(four->drawImage(image, *d, { 0, 0, 900, 700 }, { 100.5, 50.25, 300, 233 }).isError());
    EXPECT_TRUE(samePixels(*c, 0, 0, *d, 0, 0, 900, 700));
}

TEST(ImageContext, RenderPlacesTheRegionAndDropsWhatFallsOutside)
{
    auto image = imageOf(makeBGRA(4, 4, [](int x, int y) { return Rgba { x * 50, y * 50, 0, 255 }; }));
    auto context = ImageContext::create({ 1 });
    auto out = canvas(3, 3);
    ASSERT_FALSE(context->render(image, *out, { 1, 1, 3, 3 }, 1, -1).isError());
    EXPECT_EQ(pixelAt(*out, 0, 0), (Rgba { 9, 9, 9, 9 })); // left column untouched
    EXPECT_EQ(pixelAt(*out, 1, 0), (Rgba { 50, 100, 0, 255 })); // image (1, 2)
    EXPECT_EQ(pixelAt(*out, 2, 1), (Rgba { 100, 150, 0, 255 })); // image (2, 3)
    EXPECT_EQ(pixelAt(*out, 1, 2), (Rgba { 9, 9, 9, 9 })); // above the image's top row

    auto yuv = makeUniformNV12(2, 2, 100);
    EXPECT_TRUE(context->render(image, *yuv, { 0, 0, 2, 2 }).isError());
    EXPECT_TRUE(context->drawImage(image, *yuv, { 0, 0, 2, 2 }, { 0, 0, 1, 1 }).isError());
    EXPECT_TRUE(context->createPixelBuffer(FilterImage::withColor({ 1, 1, 1, 1 })).isError());
}

TEST(ImageContext, DrawUsesBottomLeftOriginAndBilinearFiltering)
{
    auto context = ImageContext::create({ 1 });
    // The bottom-left 2 x 2 block of a 4 x 4 picture, drawn 1:1 at the top right of the canvas.
    auto quad = imageOf(makeBGRA(4, 4, [](int x, int y) { return Rgba { x * 60, y * 60, 0, 255 }; }));
    auto out = canvas(4, 4);
    ASSERT_FALSE(context->drawImage(quad, *out, { 2, 2, 2, 2 }, { 0, 0, 2, 2 }).isError());
    EXPECT_EQ(pixelAt(*out, 2, 2), (Rgba { 0, 0, 0, 255 }));
    EXPECT_EQ(pixelAt(*out, 3, 3), (Rgba { 60, 60, 0, 255 }));
    EXPECT_EQ(pixelAt(*out, 1, 1), (Rgba { 9, 9, 9, 9 }));

    // Black and white magnified twice: centres at 0.25, 0.75, 1.25, 1.75 of the source, taps clamped at its edges.
    auto pair = imageOf(makeBGRA(2, 1, [](int x, int) { return x ? Rgba { 255, 255, 255, 255 } : Rgba { 0, 0, 0, 255 }; }));
    auto wide = canvas(4, 1);
    ASSERT_FALSE(context->drawImage(pair, *wide, { 0, 0, 4, 1 }, { 0, 0, 2, 1 }).isError());
    const int expected[4] = { 0, 64, 191, 255 };
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pixelAt(*wide, x, 0).red, expected[x]) << x;

    // Parts of the source rectangle beyond the image are transparent.
    auto beyond = canvas(4, 1);
    ASSERT_FALSE(context->drawImage(pair, *beyond, { 0, 0, 4, 1 }, { 1, 0, 2, 1 }).isError());
    EXPECT_EQ(pixelAt(*beyond, 1, 0), (Rgba { 255, 255, 255, 255 }));
    EXPECT_EQ(pixelAt(*beyond, 2, 0), (Rgba { 0, 0, 0, 0 }));
    EXPECT_EQ(pixelAt(*beyond, 3, 0), (Rgba { 0, 0, 0, 0 }));
}

TEST(ImageContext, DrawTurnsByQuarterTurnsAndMirrors)
{
    // Picture (1 wide, 2 high pixels of a 2 x 1 source): A left, B right.
    const Rgba A { 255, 0, 0, 255 }, B { 0, 0, 255, 255 };
    auto pair = imageOf(makeBGRA(2, 1, [&](int x, int) { return x ? B : A; }));
    auto context = ImageContext::create({ 1 });
    struct Case {
        ImageOrientation orientation;
        int width, height;
        std::vector<std::pair<std::array<int, 2>, Rgba>> expected; // canvas pixel -> colour
    };
    const Case cases[] = {
        { { 0, false }, 2, 1, { { { 0, 0 }, A }, { { 1, 0 }, B } } },
        { { 0, true }, 2, 1, { { { 0, 0 }, B }, { { 1, 0 }, A } } },
        { { 1, false }, 1, 2, { { { 0, 0 }, A }, { { 0, 1 }, B } } }, // counter-clockwise: left goes down
        { { -1, false }, 1, 2, { { { 0, 0 }, B }, { { 0, 1 }, A } } },
        { { 2, false }, 2, 1, { { { 0, 0 }, B }, { { 1, 0 }, A } } },
        { { 2, true }, 2, 1, { { { 0, 0 }, A }, { { 1, 0 }, B } } },
        { { 1, true }, 1, 2, { { { 0, 0 }, A }, { { 0, 1 }, B } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation.quarterTurns << (c.orientation.mirrored ? " mirrored" : ""));
        auto out = canvas(c.width, c.height);
        ASSERT_FALSE(context->drawImage(pair, *out, { 0, 0, double(c.width), double(c.height) }, { 0, 0, 2, 1 },
                               c.orientation)
                         .isError());
        for (const auto& [at, colour] : c.expected)
            EXPECT_EQ(pixelAt(*out, at[0], at[1]), colour) << at[0] << "," << at[1];
    }
}

TEST(ImageContext, MagnifiedRegionMatchesScalingTheRenderedRegion)
{
    // The inspection window: a crop of a filtered frame drawn larger.  The
    // renderer filters only the region; the result must not depend on that.
    auto image = peakedChain(makeNoisyNV12(192, 108, 3));
    auto whole = renderWhole(image);
    auto context = ImageContext::create({ 1 });
    const ImageRect from { 76.8, 43.2, 38.4, 21.6 };
    auto direct = canvas(128, 72), viaWhole = canvas(128, 72);
    ASSERT_FALSE(context->drawImage(image, *direct, { 0, 0, 128, 72 }, from).isError());
    ASSERT_FALSE(context->drawImage(imageOf(whole), *viaWhole, { 0, 0, 128, 72 }, from).isError());
    EXPECT_TRUE(samePixels(*direct, 0, 0, *viaWhole, 0, 0, 128, 72));
}
