/*
 * Checks the hand-written image kernels against slower paths that must give the same pixels.
 * Whole-frame renders built by renderings() are compared across instruction sets, after
 * limitInstructionSet narrows what the kernels may use. The straight YUV-to-BGRA and integer-sum
 * sharpen paths are compared with the float-plane path, which is reached by cropping to the full
 * extent. The ring-row and ring-YUV kernels are checked sample by sample against the nine-weight
 * row kernels and against a double-precision reference. limitInstructionSet is process-wide state,
 * so each test that changes it sets it back to AVX512 before returning.
 */
#include "platform/image/ColorCube.h"
#include "platform/image/ImageKernels.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// Renders a few recipes that pass through every hand-written loop.
std::vector<std::shared_ptr<PixelBuffer>> renderings()
{
    // Both sides are odd, and 131 is prime, so no row length is a multiple of a vector width and
    // every loop runs its tail.
    auto frame8 = makeNoisyNV12(131, 37, 5);
    // Luma 64 + (x * 13 + y * 29) % 876 stays within 64..939, inside ten-bit video range, and the
    // chroma pairs vary along both axes.
    auto frame10 = makeYUV(PixelFormat::YUV422BiPlanar10Video, 131, 37, [](int x, int y) { return 64 + (x * 13 + y * 29) % 876; },
        [](int x, int y) { return std::array<int, 2> { 300 + x % 400, 700 - y % 300 }; });
    // A cube of two entries per axis: eight entries of four floats, all zero except entry 7, whose
    // first and fourth floats are set to 1.
    std::vector<float> data(2 * 2 * 2 * 4, 0.f);
    data[7 * 4] = 1, data[7 * 4 + 3] = 1;
    // value() takes the created cube without checking for an error.
    auto cube = ColorCube::create(2, data).value();
    std::vector<std::shared_ptr<PixelBuffer>> out;
    // Six renderings per frame, appended in the same order on every call, so index i names the
    // same recipe each time renderings() runs.
    for (const auto& frame : { frame8, frame10 }) {
        auto input = imageOf(frame);
        out.push_back(renderWhole(input)); // straight to BGRA
        // The sharpen weights sum to 1 (5 - 4), so flat areas keep their value.
        out.push_back(renderWhole(input.convolved3x3({ 0, -1, 0, -1, 5, -1, 0, -1, 0 }, 0).compositedOver(input)));
        // The edge weights sum to 0, so flat areas give only the bias: 0.1 here and 0 in the next
        // recipe. The pair covers the kernel with and without a bias.
        out.push_back(renderWhole(input.convolved3x3({ -1, -1, -1, -1, 8, -1, -1, -1, -1 }, 0.1f).compositedOver(input)));
        out.push_back(renderWhole(input.convolved3x3({ -1, -1, -1, -1, 8, -1, -1, -1, -1 }, 0).compositedOver(input)));
        // Runs the cube lookup over the frame and composites the result back over the input.
        out.push_back(renderWhole(input.colorCube(cube).compositedOver(input)));
        // A fresh transparent 200 by 90 target for each frame, since drawImage writes into a
        // buffer instead of returning one.
        auto view = makeUniformBGRA(200, 90, { 0, 0, 0, 0 });
        auto context = ImageContext::create({ 1 });
        // The first rectangle lies inside the 200 by 90 view and the second, with fractional
        // corners, inside the 131 by 37 frame, so the two differ in size and one starts between
        // pixels.
        EXPECT_FALSE(context->drawImage(input, *view, { 3, 2, 190, 85 }, { 10.5, 4.25, 60, 27 }).isError());
        out.push_back(view);
    }
    return out;
}

} // namespace

TEST(ImageKernels, EveryInstructionSetGivesThePixelsOfTheBaseline)
{
    using ImageKernels::InstructionSet;
    // The baseline pass runs first, with the wider kernels turned off, to give the pixels that
    // every other set is held to.
    ImageKernels::limitInstructionSet(InstructionSet::Baseline);
    auto baseline = renderings();
    for (auto set : { InstructionSet::AVX2, InstructionSet::AVX512 }) {
        ImageKernels::limitInstructionSet(set);
        if (ImageKernels::instructionSet() != set)
            continue; // not on this processor
        // Labels any failure below with the instruction set's enum value.
        SCOPED_TRACE(int(set));
        // Same recipes and same seeds, so results[i] and baseline[i] come from identical input.
        auto results = renderings();
        for (std::size_t i = 0; i < results.size(); ++i) {
            const auto& a = *results[i];
            const auto& b = *baseline[i];
            // Multiply-add rounds once instead of twice: one level apart at most.
            EXPECT_TRUE(samePixels(a, 0, 0, b, 0, 0, a.width(), a.height(), 1)) << "rendering " << i;
        }
    }
    // The limit is process-wide; lifting it back to the widest set keeps later tests from running
    // on whatever narrower kernels this loop left selected.
    ImageKernels::limitInstructionSet(InstructionSet::AVX512);
}

TEST(ImageKernels, StraightConversionGivesThePixelsOfTheFloatPath)
{
    // A crop keeps the picture but takes the general path through float planes.
    for (auto format : { PixelFormat::YUV420BiPlanar8Video, PixelFormat::YUV420BiPlanar10Video }) {
        // A 141 by 9 frame with luma 20..219 and chroma steps that differ in x and y; the same
        // numbers serve as small samples in the ten-bit frame.
        auto frame = makeYUV(format, 141, 9, [](int x, int y) { return 20 + (x * 37 + y * 11) % 200; },
            [](int x, int y) { return std::array<int, 2> { 60 + (x * 5) % 140, 200 - (y * 7 + x) % 150 }; });
        auto input = imageOf(frame);
        auto straight = renderWhole(input);
        auto planes = renderWhole(input.croppedToRect(input.extent()));
        // No tolerance is passed, so every channel of every pixel must match exactly.
        EXPECT_TRUE(samePixels(*straight, 0, 0, *planes, 0, 0, 141, 9)) << fourCCString(std::uint32_t(format));
    }
}

TEST(ImageKernels, SharpenedYUVGivesThePixelsOfTheFloatPath)
{
    // Whole weights drawn over their own YUV picture take integer sums; over
    // a crop of it, float planes.  The second kernel's sums at a bright dot
    // on black outgrow 16 bits at ten bits a sample: it must fall back
    // rather than wrap.
    const std::array<float, 9> kernels[] = { { -1, -1, -1, -1, 8, -1, -1, -1, -1 }, { -4, -4, -4, -4, 32, -4, -4, -4, -4 } };
    // Both eight-bit ranges and both ten-bit chroma layouts, so the integer path meets each sample
    // size and range it takes.
    for (auto format : { PixelFormat::YUV420BiPlanar8Video, PixelFormat::YUV420BiPlanar8Full,
             PixelFormat::YUV420BiPlanar10Video, PixelFormat::YUV422BiPlanar10Video }) {
        // top is the brightest sample, 255 or 1023, and the dots take it.
        const int top = PixelFormatInfo::of(format).bytesPerSample == 1 ? 255 : 1023;
        // Seeded afresh for each format. The luma and chroma lambdas draw from this one stream, so
        // their values depend on the order in which makeYUV calls them.
        std::mt19937 random(4);
        std::uniform_int_distribution<int> sample(0, top);
        auto frame = makeYUV(format, 75, 21,
            [&](int x, int y) {
                // Each 8 by 5 tile has a dot at (3, 2), ringed by its eight neighbours set to 0.
                // The kernel's centre weight therefore meets the peak with nothing taken away: 8 ×
                // 255 or 32 × 1023 before any scaling.
                const bool dot = x % 8 == 3 && y % 5 == 2, around = x % 8 >= 2 && x % 8 <= 4 && y % 5 >= 1 && y % 5 <= 3;
                return dot ? top : around ? 0 : sample(random);
            },
            [&](int, int) { return std::array<int, 2> { sample(random), sample(random) }; });
        auto input = imageOf(frame);
        for (const auto& kernel : kernels) {
            SCOPED_TRACE(testing::Message() << fourCCString(std::uint32_t(format)) << ", centre " << kernel[4]);
            // The same edge image feeds both renders; only what it is composited over differs.
            auto edges = input.convolved3x3(kernel, 0);
            auto sums = renderWhole(edges.compositedOver(input));
            auto planes = renderWhole(edges.compositedOver(input.croppedToRect(input.extent())));
            // Allows one level per channel between the integer-sum and float-plane results.
            EXPECT_TRUE(samePixels(*sums, 0, 0, *planes, 0, 0, 75, 21, 1));
        }
    }
}

TEST(ImageKernels, RingKernelMatchesTheNineWeights)
{
    // Rows long and short enough for the column sums, the plain vector loop and the tail.
    std::mt19937 random(3);
    // Values reach beyond 0..1 on both sides, so samples outside the unit range are compared too.
    std::uniform_real_distribution<float> value(-0.5f, 1.5f);
    // A centre of 8 and a ring of -1 are the edge weights below, written as the two numbers the
    // ring kernel takes.
    const float centre = 8, ring = -1, bias = 0.25f, keep = 0.75f;
    const float weights[9] = { ring, ring, ring, ring, centre, ring, ring, ring, ring };
    // Counts sit on and around 16, 32 and 48, plus 1, 100 and 257, so each length reaches a
    // different mix of whole blocks and tail.
    for (int count : { 1, 15, 16, 31, 32, 33, 47, 48, 64, 100, 257 }) {
        std::vector<float> rows[4];
        for (auto& r : rows) {
            // Two extra samples per row, and the pointers below start one in, so index -1 and
            // index count exist as the left and right neighbours.
            r.resize(std::size_t(count) + 2);
            for (auto& v : r)
                v = value(random);
        }
        const float* above = rows[0].data() + 1;
        const float* row = rows[1].data() + 1;
        const float* below = rows[2].data() + 1;
        // The fourth row is read only as the picture drawn under.
        const float* other = rows[3].data() + 1;
        // under chooses the reference. Null means plain convolveRow; otherwise convolveRowOver
        // runs with under and keep. The "over itself" case passes row as under, so reads of under
        // alias the centre row.
        struct Case {
            const char* name;
            const float* under;
        } cases[] = { { "alone", nullptr }, { "over another row", other }, { "over itself", row } };
        for (const auto& c : cases) {
            std::vector<float> expected(static_cast<std::size_t>(count)), got(static_cast<std::size_t>(count));
            // convolveRingRow receives the same under pointer, with null meaning alone, so one
            // call covers all three cases.
            if (c.under)
                ImageKernels::convolveRowOver(above, row, below, count, weights, bias, c.under, keep, expected.data());
            else
                ImageKernels::convolveRow(above, row, below, count, weights, bias, expected.data());
            ImageKernels::convolveRingRow(above, row, below, count, centre, ring, bias, c.under, keep, got.data());
            // A small absolute tolerance instead of equality, since the two kernels need not add
            // their terms in the same order.
            for (int i = 0; i < count; ++i)
                ASSERT_NEAR(got[std::size_t(i)], expected[std::size_t(i)], 1e-5f) << c.name << ", " << count << " samples, at " << i;
        }
    }
}

namespace {

// The ring kernel over YUV rows in double precision: the samples to
// colours first, then the kernel, columns beyond the row read as its edge.
struct RingReference {
    // Three luma rows and three interleaved chroma rows (above, centre and below), held by
    // reference, so a RingReference must not outlive those vectors.
    const std::vector<int> (&luma)[3];
    const std::vector<int> (&cbcr)[3];
    // Bounds the clamp in colour().
    int width;
    ImageKernels::YUVCoefficients k;
    ImageKernels::RingWeights w;

    // Columns past either end clamp to the edge: x = -1 reads column 0. Chroma comes as cb, cr
    // pairs, one pair per two columns, so x = 5 reads cb at 4 and cr at 5, and x = 4 reads the
    // same pair.
    std::array<double, 3> colour(int r, int x) const
    {
        x = std::clamp(x, 0, width - 1);
        const double y = (luma[r][x] - k.lumaBlack) * double(k.lumaScale);
        const double cb = (cbcr[r][x & ~1] - k.chromaZero) * double(k.chromaScale);
        const double cr = (cbcr[r][x | 1] - k.chromaZero) * double(k.chromaScale);
        // Green takes both chroma terms, red only Cr and blue only Cb, with offsets and scales
        // from k.
        return { y + k.redFromCr * cr, y + k.greenFromCb * cb + k.greenFromCr * cr, y + k.blueFromCb * cb };
    }
    Rgba pixel(int x) const
    {
        std::array<double, 3> c {};
        // All nine samples, the centre included, get w.ring, so the centre's net weight is w.own +
        // w.ring.
        for (int r = 0; r < 3; ++r)
            for (int d = -1; d <= 1; ++d)
                for (int i = 0; i < 3; ++i)
                    c[i] += w.ring * colour(r, x + d)[i];
        // The sum is clamped to 0..1, then 255 times it plus 0.5 is truncated, which rounds: 0.5
        // gives 128.
        auto byte = [&](int i) { return int(std::clamp(w.bias + w.own * colour(1, x)[i] + c[i], 0.0, 1.0) * 255 + 0.5); };
        // Alpha is always 255.
        return { byte(0), byte(1), byte(2), 255 };
    }
};

} // namespace

TEST(ImageKernels, RingKernelOverYUVFollowsItsFormula)
{
    // Noisy rows, so that a sample taken from the wrong column or pair shows;
    // runs at both edges, from odd columns, and shorter than a vector block.
    struct Geometry {
        // The geometries start at column 0 and at odd columns, end at the right edge (70 + 61 =
        // 131), and include widths of 5 and 1, shorter than any vector block.
        int width, x, count;
    } geometries[] = { { 131, 0, 131 }, { 131, 1, 40 }, { 131, 70, 61 }, { 200, 33, 100 }, { 5, 0, 5 }, { 1, 0, 1 } };
    // Coefficients per depth. The first row matches BT.601 at eight-bit video range, the second
    // BT.709 at full range, and the third BT.601 at ten-bit video range.
    struct Depth {
        int bits;
        ImageKernels::YUVCoefficients k;
        ImageKernels::RingWeights w;
    } depths[] = {
        { 8, { 16, 1.f / 219, 128, 1.f / 224, 1.402f, -0.344136f, -0.714136f, 1.772f }, { 10, -1, 0 } },
        { 8, { 0, 1.f / 255, 128, 1.f / 255, 1.5748f, -0.187324f, -0.468124f, 1.8556f }, { 21, -2, -2 } },
        { 10, { 64, 1.f / 876, 512, 1.f / 896, 1.402f, -0.344136f, -0.714136f, 1.772f }, { 10, -1, 0 } },
    };
    // One generator serves every set, depth and geometry. Skipped sets draw nothing, so the values
    // differ from one processor to another but repeat run to run on one machine.
    std::mt19937 random(9);
    for (auto set : { ImageKernels::InstructionSet::Baseline, ImageKernels::InstructionSet::AVX2,
             ImageKernels::InstructionSet::AVX512 }) {
        ImageKernels::limitInstructionSet(set);
        if (ImageKernels::instructionSet() != set)
            continue;
        for (const auto& d : depths)
            for (const auto& g : geometries) {
                SCOPED_TRACE(testing::Message() << "set " << int(set) << ", " << d.bits << " bits, width " << g.width
                                                << " from " << g.x << ", " << g.count << " pixels");
                // Guards the table: each weight set must pass ringFitsSamples at its depth before
                // the kernel is called with it.
                ASSERT_TRUE(ImageKernels::ringFitsSamples(d.w, d.bits));
                std::uniform_int_distribution<int> sample(0, (1 << d.bits) - 1);
                std::vector<int> luma[3], cbcr[3];
                std::vector<std::uint8_t> bytes[6];
                std::vector<std::uint16_t> words[6];
                const std::uint8_t* byteRows[6];
                const std::uint16_t* wordRows[6];
                for (int r = 0; r < 6; ++r) {
                    auto& values = r < 3 ? luma[r] : cbcr[r - 3];
                    // Rounded up to an even count so the last chroma pair is whole: width 5 gives
                    // 6 values and width 1 gives 2. Luma rows get the same padded length.
                    for (int i = 0; i < (g.width + 1) / 2 * 2; ++i)
                        values.push_back(sample(random));
                    for (int v : values) {
                        // For ten-bit depths the byte rows are filled too, but only the word rows
                        // reach the kernel.
                        bytes[r].push_back(std::uint8_t(v));
                        // Ten bits in the high bits, noise in the padding below.
                        words[r].push_back(std::uint16_t(v << 6 | (sample(random) & 63)));
                    }
                    byteRows[r] = bytes[r].data();
                    wordRows[r] = words[r].data();
                }
                // Four bytes per output pixel.
                std::vector<std::uint8_t> out(std::size_t(4 * g.count));
                // Eight-bit rows take the overload without a shift; ten-bit rows pass 6, the width
                // of the padding below each sample.
                if (d.bits == 8)
                    ImageKernels::ringYUVToBGRA(byteRows, byteRows + 3, g.width, g.x, g.count, d.k, d.w, out.data());
                else
                    ImageKernels::ringYUVToBGRA(wordRows, wordRows + 3, g.width, g.x, g.count, 6, d.k, d.w, out.data());
                // The reference reads the unpacked integer samples, not the rows the kernel saw.
                const RingReference reference { luma, cbcr, g.width, d.k, d.w };
                for (int i = 0; i < g.count; ++i) {
                    const std::uint8_t* p = out.data() + 4 * i;
                    // The output lies in memory as B, G, R, A, so bytes 2, 1, 0 and 3 make the
                    // Rgba.
                    const Rgba got { p[2], p[1], p[0], p[3] }, expected = reference.pixel(g.x + i);
                    // Floats round where doubles do not, rarely a level apart.
                    ASSERT_NEAR(got.red, expected.red, 1) << "at " << g.x + i;
                    ASSERT_NEAR(got.green, expected.green, 1) << "at " << g.x + i;
                    ASSERT_NEAR(got.blue, expected.blue, 1) << "at " << g.x + i;
                    ASSERT_EQ(got.alpha, 255);
                }
            }
    }
    // Restores the widest limit for later tests.
    ImageKernels::limitInstructionSet(ImageKernels::InstructionSet::AVX512);
}
