// The focus-assist filters: edge detection, the two peaking views and false colour.

#include "app/core/capture/FalseColorFilter.h"
#include "app/core/capture/FalseColorFilter32.h"
#include "app/core/capture/FocusAssistFilters.h"
#include "app/core/capture/FocusPeakBlack.h"
#include "app/core/capture/FocusPeakOverlay.h"
#include "app/core/capture/SobelEdgeH.h"
#include "platform/image/FilterRegistry.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Order matters: the display names in the registration test are matched to these by index.
const char* const kFilterNames[]
    = { "SobelEdgeH", "FocusPeakOverlay", "FocusPeakBlack", "FalseColorFilter32", "FalseColorFilter" };

// Registers the focus-assist filters before each lookup, so any test can build a filter on its
// own.
std::shared_ptr<Filter> makeFilter(const std::string& name)
{
    registerFocusAssistFilters();
    return Filter::filterWithName(name);
}

// The bias is only set when non-zero, so a default call leaves the filter's own default; the whole
// output extent is rendered.
std::shared_ptr<PixelBuffer> applyToWhole(const std::string& name, std::shared_ptr<PixelBuffer> input, double bias = 0)
{
    auto filter = makeFilter(name);
    if (bias != 0)
        filter->setValue("inputBias", bias);
    filter->setInputImage(imageOf(std::move(input)));
    return renderWhole(*filter->outputImage());
}

// Returns a sentinel of -1 in every channel when any pixel differs, which no rendered pixel can
// equal, so a non-uniform result fails any comparison.
Rgba uniformResult(const PixelBuffer& out)
{
    Rgba first = pixelAt(out, 0, 0);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (!(pixelAt(out, x, y) == first))
                return { -1, -1, -1, -1 };
    return first;
}

// Clamps to 0..1 and rounds to the nearest 8-bit level, e.g. 0.5 gives 127.5 + 0.5, truncated to
// 128.
int byte(double v)
{
    return int(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
}

// The filters' formulas in double precision over a small grey picture,
// edges repeating beyond the frame.
struct Reference {
    int width, height;
    std::vector<double> grey; // row y from the bottom

    // Clamping the coordinates makes reads outside the frame repeat the nearest edge pixel.
    double at(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1), y = std::clamp(y, 0, height - 1);
        return grey[std::size_t(y) * width + x];
    }
    // Eight times the centre minus its eight neighbours: a flat area gives 0, and a lone pixel of
    // 1 among zeros gives 8.
    double edge(int x, int y) const
    {
        double s = 8 * at(x, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy)
                    s -= at(x + dx, y + dy);
        return s;
    }
};

} // namespace

TEST(FocusAssistFilters, AreRegisteredWithTheirAttributes)
{
    const char* const displayNames[] = { "Sobel Edge Horizontal", "Focus peaking overlay", "Focus peaking black",
        "False color filter 32", "False color filter" };
    const std::vector<FilterCategory> categories { FilterCategory::Gradient, FilterCategory::Video,
        FilterCategory::Interlaced, FilterCategory::StillImage };
    // All five filters share the same category list.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kFilterNames[i]);
        auto filter = makeFilter(kFilterNames[i]);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->name(), kFilterNames[i]);
        EXPECT_EQ(filter->attributes().displayName, displayNames[i]);
        EXPECT_EQ(filter->attributes().categories, categories);
        EXPECT_EQ(FilterRegistry::shared().attributes(kFilterNames[i])->displayName, displayNames[i]);
        // No input image, no output.
        EXPECT_FALSE(filter->outputImage().has_value());
    }

    auto sobel = makeFilter("SobelEdgeH");
    // scalarInput gives null for an unknown input, which the assertion turns into a failure
    // instead of a crash.
    const auto* gain = sobel->attributes().scalarInput("inputGain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->sliderMinimum, -1);
    EXPECT_EQ(gain->sliderMaximum, 1);
    EXPECT_EQ(gain->defaultValue, 1);
    EXPECT_EQ(sobel->value("inputGain"), 1.0);
    EXPECT_EQ(sobel->value("inputBias"), 0.0);
    // Row-major 3x3: the middle column is -1, 8, -1 and the other six cells take the argument,
    // here -0.25.
    EXPECT_EQ(SobelEdgeH::weights(0.25),
        (std::array<float, 9> { -0.25f, -1, -0.25f, -0.25f, 8, -0.25f, -0.25f, -1, -0.25f }));
}

TEST(FocusAssistFilters, UniformPicturesGiveTheBiasBlackOrTheInput)
{
    auto grey = makeUniformNV12(10, 6, 126);
    // SobelEdgeH: the bias everywhere, edges of the frame included (alpha is the bias too).
    EXPECT_EQ(uniformResult(*applyToWhole("SobelEdgeH", grey)), (Rgba { 0, 0, 0, 0 }));
    // Over a flat picture the edge term is zero, so every channel is the bias: 0.5 gives byte 128.
    EXPECT_EQ(uniformResult(*applyToWhole("SobelEdgeH", grey, 0.5)), (Rgba { 128, 128, 128, 128 }));
    // Focus lines on black: flat means black.
    EXPECT_EQ(uniformResult(*applyToWhole("FocusPeakBlack", grey)), (Rgba { 0, 0, 0, 255 }));
    // Peaking overlay over a flat picture: the picture.
    Rgba plain = uniformResult(*renderWhole(imageOf(grey)));
    // Flat input has no edges, so the overlay must equal a plain render of the same buffer.
    EXPECT_EQ(uniformResult(*applyToWhole("FocusPeakOverlay", grey)), plain);
}

TEST(FocusAssistFilters, FalseColorMarksPureWhiteRedAndPureBlackGreen)
{
    struct Case {
        const char* name;
        std::shared_ptr<PixelBuffer> input;
        Rgba expected; // red/green channels -1: the input unchanged
    };
    const Case cases[] = {
        { "white", makeUniformBGRA(6, 4, { 255, 255, 255, 255 }), { 255, 0, 0, 255 } },
        { "black", makeUniformBGRA(6, 4, { 0, 0, 0, 255 }), { 0, 255, 0, 255 } },
        { "video-range white", makeUniformNV12(6, 4, 235), { 255, 0, 0, 255 } },
        { "video-range black", makeUniformNV12(6, 4, 16), { 0, 255, 0, 255 } },
        { "above video white", makeUniformNV12(6, 4, 245), { 255, 0, 0, 255 } },
        { "full-range white", makeUniformNV12(6, 4, 255, 128, 128, PixelFormat::YUV420BiPlanar8Full),
            { 255, 0, 0, 255 } },
        { "10-bit white", makeUniformNV12(6, 4, 940, 512, 512, PixelFormat::YUV420BiPlanar10Video),
            { 255, 0, 0, 255 } },
        { "mid grey", makeUniformBGRA(6, 4, { 128, 128, 128, 255 }), { -1, -1, -1, -1 } },
        { "dark red", makeUniformBGRA(6, 4, { 90, 10, 12, 255 }), { -1, -1, -1, -1 } },
    };
    for (const char* name : { "FalseColorFilter32", "FalseColorFilter" }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << name << " " << c.name);
            Rgba out = uniformResult(*applyToWhole(name, c.input));
            // A red of -1 means the filter must leave the picture as a plain render shows it.
            Rgba expected = c.expected.red < 0 ? uniformResult(*renderWhole(imageOf(c.input))) : c.expected;
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(FocusAssistFilters, FalseColorTintsTheLastCellPartly)
{
    // 254 of 255 lies in the white corner's cell: weight (1 - 31 / 255)^3 of red, the rest the picture.
    for (auto [name, n] : { std::pair { "FalseColorFilter32", 32 }, std::pair { "FalseColorFilter", 64 } }) {
        SCOPED_TRACE(name);
        Rgba out = uniformResult(*applyToWhole(name, makeUniformBGRA(4, 4, { 254, 254, 254, 255 })));
        // f is the position within the last lookup cell: for n = 32, 31 * 254 / 255 = 30.878, so f
        // = 0.878.
        const double v = 254.0 / 255, f = v * (n - 1) - std::floor(v * (n - 1));
        const double red = f * f * f;
        // Red at weight f cubed over the picture: for n = 32 red is about 0.678, giving 255 red
        // and about 0.321 green, byte 82.
        EXPECT_NEAR(out.red, byte(red + v * (1 - red)), 1);
        EXPECT_NEAR(out.green, byte(v * (1 - red)), 1);
        EXPECT_EQ(out.alpha, 255);
    }
}

TEST(FocusAssistFilters, FalseColorCubeEntries)
{
    // 32 cubed entries of four floats: 32768 * 16 bytes = 524288.
    auto cube32 = FalseColorFilter::makeCubeData(32);
    EXPECT_EQ(cube32.size() * sizeof(float), 524288u);
    // Reads entry i as its four consecutive floats, red, green, blue and alpha.
    auto entry = [&](const std::vector<float>& data, int i) {
        return std::array<float, 4> { data[i * 4], data[i * 4 + 1], data[i * 4 + 2], data[i * 4 + 3] };
    };
    EXPECT_EQ(entry(cube32, 0), (std::array<float, 4> { 0, 1, 0, 1 }));
    EXPECT_EQ(entry(cube32, 32767), (std::array<float, 4> { 1, 0, 0, 1 }));
    EXPECT_EQ(entry(cube32, 1), (std::array<float, 4> { 0, 0, 0, 0 }));
    EXPECT_EQ(entry(cube32, 32766), (std::array<float, 4> { 0, 0, 0, 0 }));
    // Only the first entry (green) and the last (red) are opaque; every other entry is transparent
    // zero.
    int opaque = 0;
    for (std::size_t i = 0; i < cube32.size() / 4; ++i)
        opaque += cube32[i * 4 + 3] != 0;
    EXPECT_EQ(opaque, 2);

    auto cube64 = FalseColorFilter::makeCubeData(64);
    // 64 cubed entries of 16 bytes each: 4194304.
    EXPECT_EQ(cube64.size() * sizeof(float), 4194304u);
    EXPECT_EQ(entry(cube64, 64 * 64 * 64 - 1), (std::array<float, 4> { 1, 0, 0, 1 }));
    EXPECT_EQ(entry(cube64, 0), (std::array<float, 4> { 0, 1, 0, 1 }));

    // Built once and shared.
    EXPECT_EQ(FalseColorFilter::sharedCube(32), FalseColorFilter::sharedCube(32));
    EXPECT_EQ(FalseColorFilter32::create()->cubeDimension(), 32);
    EXPECT_EQ(FalseColorFilter::create()->cubeDimension(), 64);
}

TEST(FocusAssistFilters, PeakingMatchesItsFormulasOnAHandMadePicture)
{
    // A 6 x 5 grey picture with a bright spot, a ramp and a step.
    const int w = 6, h = 5;
    const int levels[h][w] = {
        { 10, 10, 10, 200, 200, 200 },
        { 10, 20, 30, 40, 50, 60 },
        { 90, 90, 250, 90, 90, 90 },
        { 0, 0, 0, 0, 255, 255 },
        { 128, 120, 110, 100, 90, 80 },
    };
    auto buffer = makeBGRA(w, h, [&](int x, int y) {
        int v = levels[y][x];
        return Rgba { v, v, v, 255 };
    });
    // Holds the same levels in the same row order as the buffer, scaled to 0..1.
    Reference ref { w, h, {} };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ref.grey.push_back(levels[y][x] / 255.0);

    auto overlay = applyToWhole("FocusPeakOverlay", buffer);
    auto lines = applyToWhole("FocusPeakBlack", buffer);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const double e = ref.edge(x, y), g = ref.at(x, y);
            // Overlay: edges (alpha 0) over the picture, clamped on output.
            Rgba o = pixelAt(*overlay, x, y);
            EXPECT_NEAR(o.red, byte(g + e), 1);
            EXPECT_EQ(o.alpha, 255);
            // Black: c = edge + 0.5 over opaque black (alpha 0.5 + 0.5), then (1 - 2c)^2.
            const double c = e + 0.5;
            Rgba l = pixelAt(*lines, x, y);
            EXPECT_NEAR(l.green, byte((1 - 2 * c) * (1 - 2 * c)), 1);
            EXPECT_EQ(l.alpha, 255);
        }
}

TEST(FocusAssistFilters, RenderingTheInspectedRegionMatchesTheWholeFrame)
{
    auto frame = makeNoisyNV12(320, 180, 11);
    // One render context is reused to draw every filter's region.
    auto context = ImageContext::create({ 1 });
    for (const char* name : kFilterNames) {
        SCOPED_TRACE(name);
        auto filter = makeFilter(name);
        filter->setInputImage(imageOf(frame));
        FilterImage out = *filter->outputImage();
        auto whole = renderWhole(out);
        // A 64 x 36 region around a point near the top-left corner, as the inspection window takes it.
        const PixelRect region { 0, 144, 64, 36 };
        // Pre-filled with an odd colour so any pixel the render leaves unwritten shows up as a
        // mismatch.
        auto part = makeUniformBGRA(64, 36, { 1, 2, 3, 4 });
        ASSERT_FALSE(context->render(out, *part, region).isError());
        EXPECT_TRUE(samePixels(*part, 0, 0, *whole, region.x, region.y, 64, 36));
    }
}
