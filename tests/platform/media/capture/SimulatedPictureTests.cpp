// The simulated camera's picture answers every control.
#include "CaptureTestSupport.h"

#include "platform/media/capture/SimulatedCameraRenderer.h"

#include <gtest/gtest.h>

namespace {

// The checkered card fills the middle of the frame.
constexpr Region kCard { 0.45, 0.42, 0.55, 0.58 };

class SimulatedPicture : public testing::Test {
protected:
    void SetUp() override
    {
        camera = makeCamera();
        ASSERT_TRUE(camera);
        settings.format = findFormat(*camera, 1280, 30);
        ASSERT_TRUE(settings.format);
        settings.exposureDuration = 1.0 / 250;
        settings.ISO = 100;
        settings.lensPosition = 0.75f; // the card, 0.4 m away, is sharp
        settings.minimumFocusDistance = camera->minimumFocusDistance();
        settings.gains = camera->deviceWhiteBalanceGainsForTemperatureAndTintValues({ 4500, 0 });
    }

    std::shared_ptr<PixelBuffer> render(const CaptureDeviceFrameSettings& s)
    {
        auto buffer = PixelBuffer::create(s.format->mediaSubType(), s.format->width(), s.format->height());
        renderer.render(s, *buffer);
        return buffer;
    }

    std::shared_ptr<CaptureDevice> camera;
    CaptureDeviceFrameSettings settings;
    SimulatedCameraRenderer renderer;
};

} // namespace

TEST_F(SimulatedPicture, BrightnessFollowsDurationIsoAndBias)
{
    struct Step {
        double duration;
        float iso;
        float bias;
    } steps[] = {
        { 1.0 / 2000, 100, 0 },
        { 1.0 / 1000, 100, 0 }, // longer
        { 1.0 / 1000, 200, 0 }, // more sensitive
        { 1.0 / 1000, 200, 1 }, // biased up
        { 1.0 / 250, 200, 1 },
    };
    double previous = -1;
    for (auto& step : steps) {
        auto s = settings;
        s.exposureDuration = step.duration;
        s.ISO = step.iso;
        s.exposureTargetBias = step.bias;
        double luma = meanLuma(*render(s));
        EXPECT_GT(luma, previous + 3) << step.duration << " s, ISO " << step.iso << ", bias " << step.bias;
        previous = luma;
    }
    // Equal exposure products give the same picture.
    auto a = settings, b = settings;
    a.exposureDuration = 1.0 / 500, a.ISO = 400;
    b.exposureDuration = 1.0 / 1000, b.ISO = 800;
    EXPECT_NEAR(meanLuma(*render(a)), meanLuma(*render(b)), 0.01);
}

TEST_F(SimulatedPicture, LensFarFromTheCardBlursIt)
{
    double sharp = lumaDeviation(*render(settings), kCard);
    auto far = settings;
    far.lensPosition = 1.0f; // focused at infinity
    double blurred = lumaDeviation(*render(far), kCard);
    EXPECT_GT(sharp, 40);
    EXPECT_LT(blurred, sharp * 0.6);
    // The further from focus, the softer.
    auto middle = settings;
    middle.lensPosition = 0.9f;
    double between = lumaDeviation(*render(middle), kCard);
    EXPECT_LT(between, sharp);
    EXPECT_GT(between, blurred);
}

TEST_F(SimulatedPicture, GainsTintThePicture)
{
    auto [cb, cr] = meanChroma(*render(settings));
    auto redder = settings;
    redder.gains.redGain *= 1.6f;
    auto [cbRed, crRed] = meanChroma(*render(redder));
    EXPECT_GT(crRed, cr + 3);
    auto bluer = settings;
    bluer.gains.blueGain *= 1.6f;
    auto [cbBlue, crBlue] = meanChroma(*render(bluer));
    EXPECT_GT(cbBlue, cb + 3);
    // Gains for the scene's light leave it about neutral.
    EXPECT_NEAR(cb, 128, 6);
    EXPECT_NEAR(cr, 128, 6);
}

TEST_F(SimulatedPicture, ZoomTwoShowsHalfTheField)
{
    auto whole = render(settings);
    auto zoomed = settings;
    zoomed.zoomFactor = 2;
    auto half = render(zoomed);
    // Each pixel of the zoomed frame shows what the whole frame has halfway to the centre.
    double matched = 0, unmatched = 0;
    long count = 0;
    for (int y = 4; y < half->height() - 4; y += 7) {
        for (int x = 4; x < half->width() - 4; x += 7) {
            double z = lumaAt(*half, x, y);
            matched += std::fabs(z - lumaAt(*whole, whole->width() / 4 + x / 2, whole->height() / 4 + y / 2));
            unmatched += std::fabs(z - lumaAt(*whole, x, y));
            ++count;
        }
    }
    EXPECT_LT(matched / count, 4);
    EXPECT_GT(unmatched / count, 4 * (matched / count + 1));
}

TEST_F(SimulatedPicture, FormatsAndColourSpacesAreHonoured)
{
    struct Case {
        int width;
        double rate;
        PixelFormat pixels;
        CaptureColorSpace space;
        TransferFunction transfer;
        ColorPrimaries primaries;
    } cases[] = {
        { 1920, 30, PixelFormat::YUV420BiPlanar8Full, CaptureColorSpace::P3D65, TransferFunction::BT709, ColorPrimaries::P3D65 },
        { 1920, 30, PixelFormat::YUV420BiPlanar10Video, CaptureColorSpace::HLGBT2020, TransferFunction::HLG, ColorPrimaries::BT2020 },
        { 1920, 30, PixelFormat::YUV422BiPlanar10Video, CaptureColorSpace::SRGB, TransferFunction::BT709, ColorPrimaries::BT709 },
    };
    for (auto& c : cases) {
        auto s = settings;
        s.format = findFormat(*camera, c.width, c.rate, c.pixels);
        ASSERT_TRUE(s.format);
        s.colorSpace = c.space;
        auto buffer = render(s);
        EXPECT_EQ(buffer->transferFunction(), c.transfer);
        EXPECT_EQ(buffer->colorPrimaries(), c.primaries);
        EXPECT_GT(lumaDeviation(*buffer, kCard), 20);
        if (buffer->isTenBit()) {
            // Samples sit in the high ten bits; 4:2:2 has chroma on every row.
            auto* luma = buffer->row<std::uint16_t>(0, buffer->height() / 2);
            EXPECT_EQ(luma[buffer->width() / 3] & 0x3f, 0);
            int last = buffer->planeHeight(1) - 1;
            EXPECT_NE(buffer->row<std::uint16_t>(1, last)[0], 0);
        }
    }
}

TEST_F(SimulatedPicture, DepthUnderAPointIsTheNearestObject)
{
    EXPECT_DOUBLE_EQ(SimulatedCameraRenderer::depthAt(settings, { 0.5, 0.5 }), 0.4); // the card
    EXPECT_DOUBLE_EQ(SimulatedCameraRenderer::depthAt(settings, { 0.05, 0.5 }), 6.0); // the wall
}

TEST_F(SimulatedPicture, ALiveSceneHasSensorNoiseAndSwaysWhileAStillOneRepeats)
{
    auto frameAt = [&](const SimulatedScene& scene, double seconds) {
        auto buffer = PixelBuffer::create(settings.format->mediaSubType(), settings.format->width(), settings.format->height());
        renderer.render(settings, *buffer, scene, seconds);
        return buffer;
    };
    // Luma differences between two frames: their deviation in a flat part of
    // the wall, and how many pixels of the whole frame changed a lot.
    struct Difference {
        double flatDeviation;
        double changedShare;
    };
    auto compare = [](const PixelBuffer& a, const PixelBuffer& b) {
        double sum = 0, squares = 0;
        long flat = 0, changed = 0;
        forEachPixel(a, { 0.02, 0.75, 0.12, 0.85 }, [&](int x, int y) {
            double d = lumaAt(a, x, y) - lumaAt(b, x, y);
            sum += d, squares += d * d, ++flat;
        });
        forEachPixel(a, {}, [&](int x, int y) { changed += std::fabs(lumaAt(a, x, y) - lumaAt(b, x, y)) > 40; });
        double mean = sum / flat;
        return Difference { std::sqrt(squares / flat - mean * mean), double(changed) / (a.width() * a.height()) };
    };

    const SimulatedScene still, noisy { 0.02f, false }, moving { 0, true };
    auto s0 = frameAt(still, 0), s1 = frameAt(still, 0.5);
    auto still0 = compare(*s0, *s1);
    EXPECT_EQ(still0.flatDeviation, 0);
    EXPECT_EQ(still0.changedShare, 0);

    // Each sample's own noise: two frames differ by sqrt(2) deviations, and the
    // picture's level does not move.
    auto n0 = frameAt(noisy, 0), n1 = frameAt(noisy, 1.0 / 30);
    EXPECT_NEAR(compare(*n0, *n1).flatDeviation, std::sqrt(2.0) * 0.02 * 255, 1.5);
    EXPECT_NEAR(meanLuma(*n0), meanLuma(*s0), 0.5);
    int differing = 0; // the two rows of a chroma site have noise of their own
    for (int x = 0; x < n0->width(); ++x)
        differing += lumaAt(*n0, x, 100) != lumaAt(*n0, x, 101);
    EXPECT_GT(differing, n0->width() / 2);

    // The sway moves edges without adding noise to flat parts.
    auto m0 = frameAt(moving, 0), m1 = frameAt(moving, 0.3);
    auto sway = compare(*m0, *m1);
    EXPECT_LT(sway.flatDeviation, 0.5);
    EXPECT_GT(sway.changedShare, 0.005);
}
