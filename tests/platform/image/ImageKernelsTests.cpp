#include "platform/image/ColorCube.h"
#include "platform/image/ImageKernels.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// Renders a few recipes that pass through every hand-written loop.
std::vector<std::shared_ptr<PixelBuffer>> renderings()
{
    auto frame8 = makeNoisyNV12(131, 37, 5);
    auto frame10 = makeYUV(PixelFormat::YUV422BiPlanar10Video, 131, 37, [](int x, int y) { return 64 + (x * 13 + y * 29) % 876; },
        [](int x, int y) { return std::array<int, 2> { 300 + x % 400, 700 - y % 300 }; });
    std::vector<float> data(2 * 2 * 2 * 4, 0.f);
    data[7 * 4] = 1, data[7 * 4 + 3] = 1;
    auto cube = ColorCube::create(2, data).value();
    std::vector<std::shared_ptr<PixelBuffer>> out;
    for (const auto& frame : { frame8, frame10 }) {
        auto input = imageOf(frame);
        out.push_back(renderWhole(input)); // straight to BGRA
        out.push_back(renderWhole(input.convolved3x3({ 0, -1, 0, -1, 5, -1, 0, -1, 0 }, 0).compositedOver(input)));
        out.push_back(renderWhole(input.convolved3x3({ -1, -1, -1, -1, 8, -1, -1, -1, -1 }, 0.1f).compositedOver(input)));
        out.push_back(renderWhole(input.colorCube(cube).compositedOver(input)));
        auto view = makeUniformBGRA(200, 90, { 0, 0, 0, 0 });
        auto context = ImageContext::create({ 1 });
        EXPECT_FALSE(context->drawImage(input, *view, { 3, 2, 190, 85 }, { 10.5, 4.25, 60, 27 }).isError());
        out.push_back(view);
    }
    return out;
}

} // namespace

TEST(ImageKernels, EveryInstructionSetGivesThePixelsOfTheBaseline)
{
    using ImageKernels::InstructionSet;
    ImageKernels::limitInstructionSet(InstructionSet::Baseline);
    auto baseline = renderings();
    for (auto set : { InstructionSet::AVX2, InstructionSet::AVX512 }) {
        ImageKernels::limitInstructionSet(set);
        if (ImageKernels::instructionSet() != set)
            continue; // not on this processor
        SCOPED_TRACE(int(set));
        auto results = renderings();
        for (std::size_t i = 0; i < results.size(); ++i) {
            const auto& a = *results[i];
            const auto& b = *baseline[i];
            // Multiply-add rounds once instead of twice: one level apart at most.
            EXPECT_TRUE(samePixels(a, 0, 0, b, 0, 0, a.width(), a.height(), 1)) << "rendering " << i;
        }
    }
    ImageKernels::limitInstructionSet(InstructionSet::AVX512);
}

TEST(ImageKernels, StraightConversionGivesThePixelsOfTheFloatPath)
{
    // A crop keeps the picture but takes the general path through float planes.
    for (auto format : { PixelFormat::YUV420BiPlanar8Video, PixelFormat::YUV420BiPlanar10Video }) {
        auto frame = makeYUV(format, 141, 9, [](int x, int y) { return 20 + (x * 37 + y * 11) % 200; },
            [](int x, int y) { return std::array<int, 2> { 60 + (x * 5) % 140, 200 - (y * 7 + x) % 150 }; });
        auto input = imageOf(frame);
        auto straight = renderWhole(input);
        auto planes = renderWhole(input.croppedToRect(input.extent()));
        EXPECT_TRUE(samePixels(*straight, 0, 0, *planes, 0, 0, 141, 9)) << fourCCString(std::uint32_t(format));
    }
}

TEST(ImageKernels, RingKernelMatchesTheNineWeights)
{
    // Rows long and short enough for the column sums, the plain vector loop and the tail.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    const float centre = 8, ring = -1, bias = 0.25f, keep = 0.75f;
    const float weights[9] = { ring, ring, ring, ring, centre, ring, ring, ring, ring };
    for (int count : { 1, 15, 16, 31, 32, 33, 47, 48, 64, 100, 257 }) {
        std::vector<float> rows[4];
        for (auto& r : rows) {
            r.resize(std::size_t(count) + 2);
            for (auto& v : r)
                v = value(random);
        }
        const float* above = rows[0].data() + 1;
        const float* row = rows[1].data() + 1;
        const float* below = rows[2].data() + 1;
        const float* other = rows[3].data() + 1;
        struct Case {
            const char* name;
            const float* under;
        } cases[] = { { "alone", nullptr }, { "over another row", other }, { "over itself", row } };
        for (const auto& c : cases) {
            std::vector<float> expected(static_cast<std::size_t>(count)), got(static_cast<std::size_t>(count));
            if (c.under)
                ImageKernels::convolveRowOver(above, row, below, count, weights, bias, c.under, keep, expected.data());
            else
                ImageKernels::convolveRow(above, row, below, count, weights, bias, expected.data());
            ImageKernels::convolveRingRow(above, row, below, count, centre, ring, bias, c.under, keep, got.data());
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR(got[std::size_t(i)], expected[std::size_t(i)], 1e-5f) << c.name << ", " << count << " samples, at " << i;
        }
    }
}
