// The recipe steps of FilterImage, rendered through ImageContext.

#include "platform/image/ColorCube.h"
#include "platform/image/FilterImage.h"
#include "platform/image/ImageContext.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int byte(double v) { return int(std::clamp(v, 0.0, 1.0) * 255 + 0.5); }

struct YUVCase {
    const char* name;
    PixelFormat format;
    YCbCrMatrix matrix;
    int y, cb, cr;
};

// Reference conversion in double precision.
Rgba referenceRGB(const YUVCase& c)
{
    const auto info = PixelFormatInfo::of(c.format);
    const int bits = info.bytesPerSample == 2 ? 10 : 8;
    const double unit = 1 << (bits - 8);
    double y, cb, cr;
    if (info.fullRange) {
        double max = (1 << bits) - 1;
        y = c.y / max, cb = (c.cb - 128 * unit) / max, cr = (c.cr - 128 * unit) / max;
    } else {
        y = (c.y - 16 * unit) / (219 * unit), cb = (c.cb - 128 * unit) / (224 * unit), cr = (c.cr - 128 * unit) / (224 * unit);
    }
    double kr = 0.2126, kb = 0.0722;
    if (c.matrix == YCbCrMatrix::BT2020)
        kr = 0.2627, kb = 0.0593;
    if (c.matrix == YCbCrMatrix::BT601)
        kr = 0.299, kb = 0.114;
    double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb;
    double g = (y - kr * r - kb * b) / (1 - kr - kb);
    return { byte(r), byte(g), byte(b), 255 };
}

} // namespace

TEST(ImageSource, YUVReadsThroughMatrixAndRange)
{
    const YUVCase cases[] = {
        { "video white", PixelFormat::YUV420BiPlanar8Video, YCbCrMatrix::BT709, 235, 128, 128 },
        { "video black", PixelFormat::YUV420BiPlanar8Video, YCbCrMatrix::BT709, 16, 128, 128 },
        { "video above white", PixelFormat::YUV420BiPlanar8Video, YCbCrMatrix::BT709, 250, 128, 128 },
        { "full white", PixelFormat::YUV420BiPlanar8Full, YCbCrMatrix::BT709, 255, 128, 128 },
        { "full mid", PixelFormat::YUV420BiPlanar8Full, YCbCrMatrix::BT709, 128, 128, 128 },
        { "10-bit white", PixelFormat::YUV420BiPlanar10Video, YCbCrMatrix::BT2020, 940, 512, 512 },
        { "10-bit 4:2:2 black", PixelFormat::YUV422BiPlanar10Video, YCbCrMatrix::BT2020, 64, 512, 512 },
        { "709 orange", PixelFormat::YUV420BiPlanar8Video, YCbCrMatrix::BT709, 150, 90, 180 },
        { "2020 orange", PixelFormat::YUV420BiPlanar10Video, YCbCrMatrix::BT2020, 600, 360, 720 },
        { "601 teal", PixelFormat::YUV420BiPlanar8Full, YCbCrMatrix::BT601, 120, 160, 90 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = makeUniformNV12(6, 4, c.y, c.cb, c.cr, c.format);
        buffer->setYCbCrMatrix(c.matrix);
        auto out = renderWhole(imageOf(buffer));
        Rgba expected = referenceRGB(c);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                Rgba p = pixelAt(*out, x, y);
                EXPECT_NEAR(p.red, expected.red, 1);
                EXPECT_NEAR(p.green, expected.green, 1);
                EXPECT_NEAR(p.blue, expected.blue, 1);
                EXPECT_EQ(p.alpha, 255);
            }
    }
}

TEST(ImageSource, VideoRangeWhiteReadsExactlyOne)
{
    // Exactly 1.0, not merely close: a cube of dimension 2 whose white corner
    // alone is red shows any shortfall as a mix of red and the other corners.
    std::vector<float> data(2 * 2 * 2 * 4, 0.f);
    data[7 * 4 + 0] = 1, data[7 * 4 + 3] = 1;
    auto cube = ColorCube::create(2, data).value();
    for (auto format : { PixelFormat::YUV420BiPlanar8Video, PixelFormat::YUV420BiPlanar10Video }) {
        int white = format == PixelFormat::YUV420BiPlanar8Video ? 235 : 940;
        int zero = format == PixelFormat::YUV420BiPlanar8Video ? 128 : 512;
        auto out = renderWhole(imageOf(makeUniformNV12(2, 2, white, zero, zero, format)).colorCube(cube));
        EXPECT_EQ(pixelAt(*out, 0, 0), (Rgba { 255, 0, 0, 255 }));
    }
}

TEST(ImageSource, ChromaFollowsItsPixelsAndRowsRunUpwards)
{
    // Left half red-ish chroma, right half blue-ish, top row brighter: checks
    // chroma pairing (odd widths and offsets too) and the bottom-left origin.
    auto buffer = makeYUV(PixelFormat::YUV420BiPlanar8Video, 7, 4, [](int, int y) { return y == 3 ? 200 : 100; },
        [](int x, int) { return x < 4 ? std::array<int, 2> { 100, 200 } : std::array<int, 2> { 200, 100 }; });
    auto image = imageOf(buffer);
    auto whole = renderWhole(image);
    EXPECT_GT(pixelAt(*whole, 0, 3).green, pixelAt(*whole, 0, 0).green);
    EXPECT_GT(pixelAt(*whole, 3, 0).red, pixelAt(*whole, 3, 0).blue);
    EXPECT_GT(pixelAt(*whole, 4, 0).blue, pixelAt(*whole, 4, 0).red);
    EXPECT_EQ(pixelAt(*whole, 6, 1), pixelAt(*whole, 4, 1));
    // An odd-aligned part reads the same pixels.
    auto part = renderWhole(image.croppedToRect({ 3, 1, 3, 2 }));
    EXPECT_TRUE(samePixels(*part, 0, 0, *whole, 3, 1, 3, 2));
}

TEST(ImageConvolution, UniformImageGivesWeightSumTimesValuePlusBias)
{
    struct Case {
        std::array<float, 9> weights;
        float bias;
        int value; // grey level of the input
        int expected;
    };
    const Case cases[] = {
        { { -1, -1, -1, -1, 8, -1, -1, -1, -1 }, 0.5f, 200, 128 }, // zero-sum kernel: the bias alone
        { { 0, 0, 0, 0, 1, 0, 0, 0, 0 }, 0, 77, 77 },
        { { 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f }, 0.1f, 102, byte(0.4 + 0.1) },
    };
    for (const auto& c : cases) {
        // Opaque black underneath keeps the result opaque whatever the kernel does to alpha.
        auto input = imageOf(makeUniformBGRA(9, 5, { c.value, c.value, c.value, 255 }));
        auto black = FilterImage::withColor({ 0, 0, 0, 1 }).croppedToRect(input.extent());
        auto out = renderWhole(input.convolved3x3(c.weights, c.bias).compositedOver(black));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_NEAR(pixelAt(*out, x, y).green, c.expected, 1) << x << "," << y;
    }
}

TEST(ImageConvolution, StepEdgeGivesHandComputedValues)
{
    // Columns 0, 0, s, s, s with s = 25/255; kernel 8 in the middle, -1 around; bias 0.5.
    // Edge pixels repeat, so: x0 0, x1 -3s, x2 +3s, x3 0, x4 0, each plus 0.5.
    auto input = imageOf(makeBGRA(5, 5, [](int x, int) { return x < 2 ? Rgba { 0, 0, 0, 255 } : Rgba { 25, 25, 25, 255 }; }));
    auto black = FilterImage::withColor({ 0, 0, 0, 1 }).croppedToRect(input.extent());
    auto out = renderWhole(input.convolved3x3({ -1, -1, -1, -1, 8, -1, -1, -1, -1 }, 0.5f).compositedOver(black));
    const double s = 25.0 / 255;
    const int expected[5] = { byte(0.5), byte(0.5 - 3 * s), byte(0.5 + 3 * s), byte(0.5), byte(0.5) };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            Rgba p = pixelAt(*out, x, y);
            EXPECT_NEAR(p.red, expected[x], 1) << x << "," << y;
            EXPECT_EQ(p.alpha, 255);
        }
}

TEST(ImageConvolution, FirstRowOfWeightsReadsThePixelAbove)
{
    // Row y holds grey 10 * (y + 1); weight 1 on "above" copies the row above, the top row repeating itself.
    auto input = imageOf(makeBGRA(3, 4, [](int, int y) { int v = 10 * (y + 1); return Rgba { v, v, v, 255 }; }));
    auto out = renderWhole(input.convolved3x3({ 0, 1, 0, 0, 0, 0, 0, 0, 0 }, 0));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(pixelAt(*out, 1, y).red, 10 * (std::min(y + 1, 3) + 1)) << y;
}

TEST(ImageCompositing, SourceOverAndPolynomialFollowTheirFormulas)
{
    // Premultiplied foreground of alpha 0.5 over an opaque background.
    auto fg = imageOf(makeUniformBGRA(4, 2, { 60, 20, 100, 128 }));
    auto bg = imageOf(makeUniformBGRA(4, 2, { 200, 40, 10, 255 }));
    auto over = renderWhole(fg.compositedOver(bg));
    const double keep = 1 - 128.0 / 255;
    EXPECT_EQ(pixelAt(*over, 2, 1), (Rgba { int(60 + 200 * keep + 0.5), int(20 + 40 * keep + 0.5),
                                        int(100 + 10 * keep + 0.5), 255 }));

    // The polynomial sees unpremultiplied values: 60/128 in, (c^2) out, premultiplied again.
    auto curved = renderWhole(fg.colorPolynomial({ 0, 0, 1, 0 }, { 0.1f, 0, 0, 0 }, { 0, 1, 0, 0 }));
    const double a = 128.0 / 255;
    const double u = (60.0 / 255) / a;
    Rgba p = pixelAt(*curved, 0, 0);
    EXPECT_NEAR(p.red, byte(u * u * a), 1);
    EXPECT_NEAR(p.green, byte(0.1 * a), 1);
    EXPECT_NEAR(p.blue, 100, 1);
    EXPECT_EQ(p.alpha, 128);
}

TEST(ImageColor, ConstantColorsAndCropsHaveTheirExtents)
{
    auto red = FilterImage::withColor({ 1, 0, 0, 0.5f });
    EXPECT_TRUE(red.isInfinite());
    auto cropped = red.croppedToRect({ 1.5, 2, 3, 1 });
    EXPECT_EQ(cropped.extent(), (ImageRect { 1, 2, 4, 1 })); // the pixels the rectangle touches
    auto out = renderWhole(cropped);
    EXPECT_EQ(pixelAt(*out, 0, 0), (Rgba { 128, 0, 0, 128 }));

    // Drawn over a larger picture, the crop leaves the rest alone.
    auto bg = imageOf(makeUniformBGRA(8, 4, { 0, 0, 255, 255 }));
    auto composed = renderWhole(cropped.compositedOver(bg));
    EXPECT_EQ(pixelAt(*composed, 0, 0), (Rgba { 0, 0, 255, 255 }));
    EXPECT_EQ(pixelAt(*composed, 2, 2), (Rgba { 128, 0, 128, 255 }));
}

TEST(ImageColorCube, RejectsBadTablesAndInterpolatesTrilinearly)
{
    EXPECT_TRUE(ColorCube::create(1, std::vector<float>(4)).isError());
    EXPECT_TRUE(ColorCube::create(2, std::vector<float>(31)).isError());
    EXPECT_TRUE(ColorCube::create(65, std::vector<float>(65 * 65 * 65 * 4)).isError());

    // The identity cube of dimension 2 is linear, so trilinear lookup gives the input back.
    std::vector<float> identity;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                identity.insert(identity.end(), { float(r), float(g), float(b), 1.f });
    auto cube = ColorCube::create(2, identity).value();
    auto e = cube->lookup(0.3f, 0.6f, 0.9f);
    EXPECT_FLOAT_EQ(e[0], 0.3f);
    EXPECT_FLOAT_EQ(e[1], 0.6f);
    EXPECT_FLOAT_EQ(e[2], 0.9f);
    e = cube->lookup(-1, 2, 0.5f); // clamped into the cube
    EXPECT_FLOAT_EQ(e[0], 0);
    EXPECT_FLOAT_EQ(e[1], 1);
}

TEST(ImageColorCube, RenderingMatchesLookupInsideAndOutsideActiveBoxes)
{
    // A sparse cube: two separate blobs on a transparent background.
    const int n = 8;
    std::vector<float> data(n * n * n * 4, 0.f);
    auto set = [&](int r, int g, int b, std::array<float, 4> v) {
        std::copy(v.begin(), v.end(), data.begin() + (r + n * (g + n * b)) * 4);
    };
    set(1, 1, 1, { 0.5f, 0, 0, 0.5f });
    set(6, 2, 5, { 0, 0, 1, 1 });
    set(7, 7, 0, { 0, 0.25f, 0, 0.5f }); // a corner: colours clipped towards it take it whole
    auto cube = ColorCube::create(n, data).value();
    EXPECT_EQ(cube->activeBoxes().size(), 3u);
    EXPECT_EQ(cube->solidBoxes().size(), 1u);

    // Colours everywhere, clipped ones included, alone and composited over themselves.
    auto buffer = makeBGRA(48, 40, [](int x, int y) {
        return Rgba { std::min(255, x * 7), std::min(255, y * 8), (x * y) % 5 == 0 ? 0 : (x * y) % 256, 255 };
    });
    auto input = imageOf(buffer);
    auto alone = renderWhole(input.colorCube(cube));
    auto over = renderWhole(input.colorCube(cube).compositedOver(input));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            Rgba in = pixelAt(*buffer, x, y);
            auto e = cube->lookup(in.red / 255.f, in.green / 255.f, in.blue / 255.f);
            Rgba p = pixelAt(*alone, x, y);
            ASSERT_NEAR(p.red, byte(e[0]), 1) << x << "," << y;
            ASSERT_NEAR(p.green, byte(e[1]), 1) << x << "," << y;
            ASSERT_NEAR(p.blue, byte(e[2]), 1) << x << "," << y;
            ASSERT_NEAR(p.alpha, byte(e[3]), 1) << x << "," << y;
            Rgba q = pixelAt(*over, x, y);
            ASSERT_NEAR(q.red, byte(e[0] + in.red / 255.0 * (1 - e[3])), 1) << x << "," << y;
            ASSERT_NEAR(q.green, byte(e[1] + in.green / 255.0 * (1 - e[3])), 1) << x << "," << y;
            ASSERT_NEAR(q.blue, byte(e[2] + in.blue / 255.0 * (1 - e[3])), 1) << x << "," << y;
            ASSERT_EQ(q.alpha, 255);
        }
}
