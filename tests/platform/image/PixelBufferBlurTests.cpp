/*
 * Checks PixelBufferBlur::blurred on BGRA input: a uniform buffer keeps its colour and a
 * black-to-white step becomes a ramp, while a negative argument or an NV12 buffer gives an error.
 */
#include "platform/image/PixelBufferBlur.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

TEST(PixelBufferBlur, ShrinksAndSoftensButKeepsUniformAreas)
{
    auto uniform = makeUniformBGRA(37, 21, { 10, 200, 30, 255 });
    auto blurred = PixelBufferBlur::blurred(*uniform, 8, 4);
    ASSERT_FALSE(blurred.isError());
    // With a third argument of 4, 37 by 21 is expected to become 10 by 6, the sizes divided by 4
    // and rounded up.
    EXPECT_EQ((*blurred)->width(), 10);
    EXPECT_EQ((*blurred)->height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(pixelAt(**blurred, x, y), (Rgba { 10, 200, 30, 255 }));

    // A hard black-to-white step turns into a ramp.
    auto step = makeBGRA(64, 8, [](int x, int) { return x < 32 ? Rgba { 0, 0, 0, 255 } : Rgba { 255, 255, 255, 255 }; });
    // Halved to 32 columns, the edge at column 32 lands at 16, so column 0 stays black, column 31
    // stays white and column 16 sits on the ramp.
    auto soft = PixelBufferBlur::blurred(*step, 8, 2).value();
    EXPECT_EQ(pixelAt(*soft, 0, 2).red, 0);
    EXPECT_EQ(pixelAt(*soft, 31, 2).red, 255);
    int middle = pixelAt(*soft, 16, 2).red;
    EXPECT_GT(middle, 60);
    EXPECT_LT(middle, 200);
    EXPECT_LT(pixelAt(*soft, 14, 2).red, middle);

    EXPECT_TRUE(PixelBufferBlur::blurred(*step, -1).isError());
    EXPECT_TRUE(PixelBufferBlur::blurred(*makeUniformNV12(4, 4, 50), 2).isError());
}
