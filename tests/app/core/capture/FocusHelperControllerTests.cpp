// The inspection window's engine: the region it shows, its modes and the
// pictures it draws from frames, shown on a display that writes them down.

#include "app/core/capture/FocusHelperController.h"
#include "platform/foundation/SampleBuffer.h"
#include "tests/app/core/capture/FocusHelperFixture.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using State = FocusHelperController::DrawingState;

// Builds a drawing state with only the fields the region geometry reads.
State window(int width, int height, double magnification, Point point)
{
    State state;
    state.pixelWidth = width;
    state.pixelHeight = height;
    state.magnification = magnification;
    state.focusPoint = point;
    return state;
}

// The region is the image divided by the magnification, shaped like the window: 1920/5 by 1080/5
// is 384 x 216, and a 120 x 90 window keeps 216 rows and takes 216 * 4/3 = 288 columns.
TEST(FocusHelperGeometry, TheRegionFollowsThePointInsideTheImage)
{
    const Rect hd(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        State state;
        Rect expected;
    } cases[] = {
        { "centre", window(160, 90, 5, { 0.5, 0.5 }), Rect(768, 432, 384, 216) },
        { "top left, clamped", window(160, 90, 5, { 0, 0 }), Rect(0, 864, 384, 216) },
        { "bottom right", window(160, 90, 5, { 1, 1 }), Rect(1536, 0, 384, 216) },
        { "a 4:3 window", window(120, 90, 5, { 0.5, 0.5 }), Rect(816, 432, 288, 216) },
        { "full screen at 1", window(1280, 720, 1, { 0.3, 0.8 }), Rect(0, 0, 1920, 1080) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rect r = FocusHelperController::drawingRectForSourceExtent(hd, c.state);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-3);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-3);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-3);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-3);
    }
}

TEST(FocusHelperGeometry, HighFrameRatesAreThinnedToAboutTwentyFour)
{
    // 50/24 = 2.0833, 60/24 = 2.5 and 240/24 = 10, while 30 gives 0.
    EXPECT_NEAR(FocusHelperController::frameThrottleForFrameRate(50), 2.0833, 1e-4);
    EXPECT_EQ(FocusHelperController::frameThrottleForFrameRate(30), 0);
    EXPECT_EQ(FocusHelperController::frameThrottleForFrameRate(60), 2.5);
    EXPECT_EQ(FocusHelperController::frameThrottleForFrameRate(240), 10);
}

// The window at one pixel a point.
struct RecordingDisplay : FocusHelperDisplay {
    std::string modeName;
    Rect frame;
    bool hidden = true;
    std::shared_ptr<PixelBuffer> picture;

    void showModeName(const std::string& name) override { modeName = name; }
    void setDisplayHidden(bool hide) override { hidden = hide; }
    void moveToFrame(const Rect& to) override { frame = to; }
    void turn(CaptureVideoOrientation, bool) override { }
    void setModeNameOffset(Point) override { }
    Size pixelSize() const override { return frame.size; }
    void showPicture(std::shared_ptr<PixelBuffer> shown) override { picture = std::move(shown); }
};

struct FocusHelper : FocusHelperFixture<RecordingDisplay> {
    FocusHelper()
        : FocusHelperFixture(std::make_shared<RecordingDisplay>())
    {
    }

    // Waits until framesShown grows, so the picture read afterwards is the one drawn from this
    // buffer; a fatal failure only leaves this helper.
    void feed(std::shared_ptr<PixelBuffer> pixels)
    {
        long before = helper->framesShown();
        helper->handleSampleBuffer(SampleBuffer::createVideo(std::move(pixels), {}, {}), nullptr);
        ASSERT_TRUE(env.runUntil([&] { return helper->framesShown() > before; }, 5));
    }
    std::shared_ptr<PixelBuffer> picture() const { return display->picture; }
};

TEST_F(FocusHelper, ModesCycleWithinTheFunctionsList)
{
    struct Case {
        long function;
        std::vector<unsigned long> cycle;
    } cases[] = { { 1, { 1, 2, 0, 1 } }, { 2, { 3, 0, 3 } }, { 3, { 0, 0 } } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        helper->setFunctionType(c.function);
        for (std::size_t i = 0; i < c.cycle.size(); ++i) {
            EXPECT_EQ(helper->mode(), c.cycle[i]) << "step " << i;
            helper->nextMode();
        }
    }
    // The same function again keeps the mode.
    helper->setFunctionType(1);
    helper->nextMode();
    helper->setFunctionType(1);
    EXPECT_EQ(helper->mode(), 2u);
    EXPECT_EQ(display->modeName, "Focus lines");
}

TEST_F(FocusHelper, PeakingBrightensEdgesAndFalseColourPaintsClippingRed)
{
    // A dark left half and a light right half: one sharp vertical edge.
    auto edge = makeYUV(
        PixelFormat::YUV420BiPlanar8Video, 128, 72, [](int x, int) { return x < 64 ? 60 : 170; },
        [](int, int) { return std::array<int, 2> { 128, 128 }; });
    helper->setFunctionType(1);
    // Magnification 2 in a 64 x 36 window.
    helper->showAtDevicePoint({ 0.5, 0.5 }, 2, Rect(0, 0, 64, 36));
    env.advance(0.3);
    helper->setMode(FocusHelperController::Magnify);
    feed(edge);
    auto plain = picture();
    helper->setMode(FocusHelperController::FocusPeaking);
    feed(edge);
    auto peaked = picture();
    ASSERT_TRUE(plain && peaked);
    // The window's pixels: here one a point.
    ASSERT_EQ(peaked->width(), plain->width());
    ASSERT_GE(peaked->width(), 64);
    int row = peaked->height() / 2;
    auto brightness = [](Rgba p) { return p.red + p.green + p.blue; };
    // The largest brightening along the middle row; peaking must add more than 60 at the edge.
    int gain = 0;
    for (int x = 0; x < peaked->width(); ++x)
        gain = std::max(gain, brightness(pixelAt(*peaked, x, row)) - brightness(pixelAt(*plain, x, row)));
    EXPECT_GT(gain, 60);
    // Away from the edge the picture is untouched.
    EXPECT_EQ(pixelAt(*peaked, 2, row), pixelAt(*plain, 2, row));

    // Switching to function 2 selects false colour, under which video-range white 235 is painted
    // red.
    helper->setFunctionType(2);
    EXPECT_EQ(helper->mode(), FocusHelperController::FalseColor);
    feed(makeUniformNV12(128, 72, 235));
    EXPECT_EQ(pixelAt(*picture(), 30, 10), (Rgba { 255, 0, 0, 255 }));
}

TEST_F(FocusHelper, PointsMapThroughTheLastDrawnRegionAndNeverLeaveTheImage)
{
    helper->showAtDevicePoint({ 0.25, 0.75 }, 4, Rect(0, 0, 64, 36));
    // Before the first frame the window's own point answers, not NaN.
    Point early = helper->devicePointOfInterestForPoint({ 0.5, 0.5 });
    // No region has been drawn yet, so the answer is the point the window was shown at.
    EXPECT_EQ(early.x, 0.25);
    EXPECT_EQ(early.y, 0.75);
    env.advance(0.3);
    feed(makeNoisyNV12(256, 144));
    Point centre = helper->devicePointOfInterestForPoint({ 0.5, 0.5 });
    EXPECT_NEAR(centre.x, 0.25, 1e-3);
    EXPECT_NEAR(centre.y, 0.75, 1e-3);
    // Points far outside the window clamp to the image's edges, 1 and 0.
    Point far = helper->devicePointOfInterestForPoint({ 40, -40 });
    EXPECT_EQ(far.x, 1);
    EXPECT_EQ(far.y, 0);
}

TEST_F(FocusHelper, AHiddenOrEmptyWindowDrawsNothing)
{
    auto frame = SampleBuffer::createVideo(makeNoisyNV12(64, 36), {}, {});
    helper->handleSampleBuffer(frame, nullptr);
    env.advance(0.5);
    // Before showAtDevicePoint nothing is drawn.
    EXPECT_EQ(helper->framesShown(), 0);
    // A window of zero height draws nothing even when shown.
    helper->showAtDevicePoint({ 0.5, 0.5 }, 5, Rect(0, 0, 64, 0));
    helper->handleSampleBuffer(frame, nullptr);
    env.advance(0.5);
    EXPECT_EQ(helper->framesShown(), 0);
    helper->setHidden(true);
    EXPECT_FALSE(picture());
}

} // namespace
