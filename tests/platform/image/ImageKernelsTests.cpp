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
