/*
 * Drives a simulated CaptureDevice through configuration locking, value ranges, format changes,
 * concurrent reads, permission requests and one-shot metering. Each fixture test gets a fresh
 * camera from makeCamera and a TestEnvironment whose runUntil waits for callbacks delivered later.
 * Setters succeed only between lockForConfiguration and unlockForConfiguration, and refused calls
 * report CaptureErrorCode values in the capture domain. The metering test feeds frames by hand
 * through beginFrame and finishFrame, passing the luminance and focus distance each frame
 * measured.
 */
#include "CaptureTestSupport.h"

#include "platform/media/capture/CaptureError.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// env is declared before camera, so it is built first and destroyed last, outliving the camera.
class CaptureDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        camera = makeCamera();
        // A null camera fails SetUp, and gtest then skips the test body.
        ASSERT_TRUE(camera);
    }
    TestEnvironment env;
    std::shared_ptr<CaptureDevice> camera;
};

// True only for an error in the capture domain with exactly this code; a success gives false.
bool isCode(const ErrorOr<void>& result, CaptureErrorCode code)
{
    return result.isError() && result.error().domain == CaptureErrorDomain && result.error().code == int(code);
}

} // namespace

TEST_F(CaptureDeviceTest, ARefusedLockChangesNothing)
{
    int changes = 0;
    auto token = camera->observe("ISO", ObservingOptions::New, [&](const ObservedChange&) { ++changes; });
    // With refusal on, the lock fails and every setter after it must report not locked and leave
    // its value alone, so the ISO counter stays at 0.
    camera->setRefusesConfigurationLock(true);
    EXPECT_TRUE(isCode(camera->lockForConfiguration(), CaptureErrorCode::ConfigurationLockRefused));
    auto iso = camera->ISO();
    auto mode = camera->exposureMode();
    // Asks for double the current ISO at the current duration, a change that would show if it got
    // through.
    EXPECT_TRUE(isCode(camera->setExposureModeCustomWithDuration(ExposureDurationCurrent, iso * 2), CaptureErrorCode::NotLockedForConfiguration));
    EXPECT_TRUE(isCode(camera->setVideoZoomFactor(2), CaptureErrorCode::NotLockedForConfiguration));
    EXPECT_TRUE(isCode(camera->setFocusMode(CaptureFocusMode::Locked), CaptureErrorCode::NotLockedForConfiguration));
    EXPECT_EQ(camera->ISO(), iso);
    EXPECT_EQ(camera->exposureMode(), mode);
    EXPECT_EQ(camera->videoZoomFactor(), 1.0);
    EXPECT_EQ(changes, 0);

    // With refusal off, the same lock and zoom succeed, which ties the earlier failures to the
    // refused lock.
    camera->setRefusesConfigurationLock(false);
    ASSERT_FALSE(camera->lockForConfiguration().isError());
    EXPECT_FALSE(camera->setVideoZoomFactor(2).isError());
    camera->unlockForConfiguration();
    EXPECT_FALSE(camera->isLockedForConfiguration());
}

TEST_F(CaptureDeviceTest, OutOfRangeAndUnsupportedValuesAreRefused)
{
    // Locked first, so every failure below is about the value and not the lock.
    ASSERT_FALSE(camera->lockForConfiguration().isError());
    auto format = camera->activeFormat();
    auto before = camera->exposureDuration();
    // Each call runs while the array is built, in order, against the same locked camera, and each
    // must come back UnsupportedValue.
    struct Case {
        const char* what;
        ErrorOr<void> result;
    } cases[] = {
        { "duration too short", camera->setExposureModeCustomWithDuration(Time(1, 1000000000), ISOCurrent) },
        { "duration too long", camera->setExposureModeCustomWithDuration(Time(5, 1), ISOCurrent) },
        { "ISO too high", camera->setExposureModeCustomWithDuration(ExposureDurationCurrent, format->maxISO() * 2) },
        { "bias too high", camera->setExposureTargetBias(camera->maxExposureTargetBias() + 1) },
        { "lens beyond infinity", camera->setFocusModeLockedWithLensPosition(1.5f) },
        { "gain below one", camera->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains({ 0.5f, 1, 1 }) },
        { "gain above the maximum", camera->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains({ 1, 1, camera->maxWhiteBalanceGain() + 1 }) },
        { "zoom below one", camera->setVideoZoomFactor(0.5) },
        { "zoom above the maximum", camera->rampToVideoZoomFactor(format->videoMaxZoomFactor() * 2, 1) },
        { "foreign format", camera->setActiveFormat(makeCamera("sim.front")->activeFormat()) },
        { "frame rate beyond the format", camera->setActiveVideoMinFrameDuration(Time(1, 240)) },
        { "colour space not offered", camera->setActiveColorSpace(CaptureColorSpace::HLGBT2020) },
        { "point of interest outside", camera->setFocusPointOfInterest({ 1.5, 0.5 }) },
    };
    for (auto& c : cases)
        EXPECT_TRUE(isCode(c.result, CaptureErrorCode::UnsupportedValue)) << c.what;
    // Every call failed, so the duration, the zoom of 1 and the focus mode are unchanged.
    EXPECT_EQ(camera->exposureDuration(), before);
    EXPECT_EQ(camera->videoZoomFactor(), 1.0);
    EXPECT_NE(camera->focusMode(), CaptureFocusMode::Locked);

    auto front = makeCamera("sim.front");
    ASSERT_FALSE(front->lockForConfiguration().isError());
    // The front camera lacks continuous autofocus and refuses a focus point outright.
    EXPECT_FALSE(front->isFocusModeSupported(CaptureFocusMode::ContinuousAutoFocus));
    EXPECT_TRUE(isCode(front->setFocusMode(CaptureFocusMode::ContinuousAutoFocus), CaptureErrorCode::UnsupportedValue));
    EXPECT_TRUE(isCode(front->setFocusPointOfInterest({ 0.2, 0.2 }), CaptureErrorCode::UnsupportedValue));
}

TEST_F(CaptureDeviceTest, CustomExposureKeepsCurrentValuesAndAlwaysCompletes)
{
    ASSERT_FALSE(camera->lockForConfiguration().isError());
    auto duration = camera->exposureDuration();
    std::atomic<int> completions { 0 };
    Time syncTime;
    // ExposureDurationCurrent keeps the duration and sets ISO 400; the completion records its sync
    // time.
    ASSERT_FALSE(camera->setExposureModeCustomWithDuration(ExposureDurationCurrent, 400, [&](Time t) {
                            syncTime = t;
                            ++completions;
                        }).isError());
    EXPECT_EQ(camera->exposureMode(), CaptureExposureMode::Custom);
    EXPECT_EQ(camera->exposureDuration(), duration);
    EXPECT_EQ(camera->ISO(), 400);
    // The reverse: ISOCurrent keeps 400, and only the duration changes, to 1/100 s.
    ASSERT_FALSE(camera->setExposureModeCustomWithDuration(Time(1, 100), ISOCurrent, [&](Time) { ++completions; }).isError());
    EXPECT_EQ(camera->ISO(), 400);
    EXPECT_EQ(camera->exposureDuration(), Time(1, 100));
    // No frames are made: the completions come at once.
    ASSERT_TRUE(env.runUntil([&] { return completions == 2; }, 0.01));
    // The completion was handed a numeric time.
    EXPECT_TRUE(syncTime.isNumeric());
}

TEST_F(CaptureDeviceTest, ChangingTheFormatResetsWhatItLimits)
{
    ASSERT_FALSE(camera->lockForConfiguration().isError());
    // Zoom is set to 10 before the switch, to show whether the new format changes it.
    ASSERT_FALSE(camera->setVideoZoomFactor(10).isError());
    // The assertion stops the test if no format matches these numbers.
    auto slow = findFormat(*camera, 1280, 240);
    ASSERT_TRUE(slow);
    std::vector<std::string> order;
    // The observers record the order of notifications; only activeFormat should fire, since the
    // zoom stays at 10.
    auto t1 = camera->observe("activeFormat", ObservingOptions::New, [&](const ObservedChange&) { order.push_back("format"); });
    auto t2 = camera->observe("videoZoomFactor", ObservingOptions::New, [&](const ObservedChange&) { order.push_back("zoom"); });
    ASSERT_FALSE(camera->setActiveFormat(slow).isError());
    EXPECT_EQ(camera->activeFormat(), slow);
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), Time(1, 30)); // default rate within 1-240
    EXPECT_EQ(camera->activeColorSpace(), CaptureColorSpace::SRGB);
    EXPECT_DOUBLE_EQ(camera->videoZoomFactor(), 10); // within this format's maximum too
    EXPECT_EQ(order, std::vector<std::string>({ "format" }));
    // Raising the top rate to 240 leaves the longest frame duration at 1/30.
    ASSERT_FALSE(camera->setActiveVideoMinFrameDuration(Time(1, 240)).isError());
    EXPECT_EQ(camera->activeVideoMaxFrameDuration(), Time(1, 30));
    // Setting the maximum duration to 1/240 as well pins the rate at 240.
    ASSERT_FALSE(camera->setActiveVideoMaxFrameDuration(Time(1, 240)).isError());
    EXPECT_EQ(1 / camera->activeVideoMinFrameDuration().seconds(), 240);
    // An invalid duration restores the default.
    ASSERT_FALSE(camera->setActiveVideoMinFrameDuration(Time::invalid()).isError());
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), Time(1, 30));
}

TEST_F(CaptureDeviceTest, ValuesReadSafelyWhileAnotherThreadChangesThem)
{
    ASSERT_FALSE(camera->lockForConfiguration().isError());
    std::atomic<bool> done { false };
    const WhiteBalanceGains a { 1, 1.5f, 2 }, b { 2, 1, 1.5f };
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            (void)camera->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(i % 2 ? a : b);
            (void)camera->setVideoZoomFactor(1 + i % 4);
        }
        done = true;
    });
    // A read counts as torn if the gains match neither set nor the grey-world gains while the mode
    // is locked, or if the zoom is fractional.
    int torn = 0;
    while (!done) {
        auto gains = camera->deviceWhiteBalanceGains();
        torn += !(gains == a || gains == b || gains == camera->grayWorldDeviceWhiteBalanceGains()
            || camera->whiteBalanceMode() != CaptureWhiteBalanceMode::Locked);
        auto zoom = camera->videoZoomFactor();
        // The writer sets only whole zooms from 1 to 4, so a fraction means two writes were mixed.
        torn += zoom != std::floor(zoom);
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST(CaptureDevicePermission, RequestsAnswerAndDeniedAccessBlocksInputs)
{
    TestEnvironment env;
    // Process-wide settings: the status is not determined and the next request will be refused.
    CaptureDevice::setAuthorizationStatus(MediaType::Video, CaptureAuthorizationStatus::NotDetermined);
    CaptureDevice::setAccessRequestAnswer(MediaType::Video, false);
    std::atomic<int> answers { 0 };
    bool granted = true;
    CaptureDevice::requestAccessForMediaType(MediaType::Video, [&](bool g) {
        granted = g;
        ++answers;
    });
    // The answer arrives through the callback; runUntil waits for it.
    ASSERT_TRUE(env.runUntil([&] { return answers == 1; }));
    EXPECT_FALSE(granted);
    // A refused request leaves the status Denied.
    EXPECT_EQ(CaptureDevice::authorizationStatusForMediaType(MediaType::Video), CaptureAuthorizationStatus::Denied);
    // Puts back a not-determined status with a granting answer for the tests that follow.
    CaptureDevice::setAuthorizationStatus(MediaType::Video, CaptureAuthorizationStatus::NotDetermined);
    CaptureDevice::setAccessRequestAnswer(MediaType::Video, true);
}

// A one-shot focus or exposure started while a frame is being made must not
// take that frame, metered at the old point, for its own reading: it would
// stop at once where it was instead of at the point asked for.
TEST_F(CaptureDeviceTest, AOneShotPassMetersItsOwnPointNotAFrameBegunBeforeIt)
{
    const double step = 1.0 / 30;
    double now = 0;
    // Each frame advances the clock by 1/30 s on a nanosecond timescale and reports the luminance
    // and focus distance the camera metered.
    auto frame = [&](double luminance, double distance) {
        camera->beginFrame();
        CaptureFrameStatistics statistics;
        statistics.meteredLuminance = luminance;
        statistics.focusDistance = distance;
        camera->finishFrame(statistics, Time::withSeconds(now += step, 1000000000));
    };
    ASSERT_FALSE(camera->lockForConfiguration().isError());
    ASSERT_FALSE(camera->setFocusMode(CaptureFocusMode::ContinuousAutoFocus).isError());
    ASSERT_FALSE(camera->setExposureMode(CaptureExposureMode::ContinuousAutoExposure).isError());
    camera->unlockForConfiguration();
    // The centre: a grey wall 2 m away, followed until settled.
    for (int i = 0; i < 300; ++i)
        frame(0.18, 2);
    // After 300 frames at luminance 0.18 and 2 m, duration times ISO gives the settled total
    // exposure, comparable however it is split between the two.
    double centreExposure = camera->exposureDuration().seconds() * camera->ISO();
    float centreLens = camera->lensPosition();

    // A frame is under way when the passes start at a dark poster 0.5 m away.
    camera->beginFrame();
    ASSERT_FALSE(camera->lockForConfiguration().isError());
    // Within one lock, sets the point and then the one-shot mode, for focus first and exposure
    // second.
    for (bool focus : { true, false }) {
        ASSERT_FALSE((focus ? camera->setFocusPointOfInterest({ 0.2, 0.8 })
                            : camera->setExposurePointOfInterest({ 0.2, 0.8 }))
                .isError());
        ASSERT_FALSE((focus ? camera->setFocusMode(CaptureFocusMode::AutoFocus)
                            : camera->setExposureMode(CaptureExposureMode::AutoExpose))
                .isError());
    }
    camera->unlockForConfiguration();
    CaptureFrameStatistics centre;
    centre.meteredLuminance = 0.18;
    centre.focusDistance = 2;
    // Closes the frame begun before the passes, still reporting the centre's readings.
    camera->finishFrame(centre, Time::withSeconds(now += step, 1000000000));
    // That stale frame must not complete either pass, so both modes are still one-shot.
    EXPECT_EQ(camera->focusMode(), CaptureFocusMode::AutoFocus);
    EXPECT_EQ(camera->exposureMode(), CaptureExposureMode::AutoExpose);

    // Frames at luminance 0.06 and 0.5 m run until exposure locks, for at most 300 frames.
    for (int i = 0; i < 300 && camera->exposureMode() != CaptureExposureMode::Locked; ++i)
        frame(0.06, 0.5);
    EXPECT_EQ(camera->focusMode(), CaptureFocusMode::Locked);
    EXPECT_EQ(camera->exposureMode(), CaptureExposureMode::Locked);
    EXPECT_LT(camera->lensPosition(), centreLens - 0.05);
    // For the poster's distance, the lens should sit at 1 - minimumFocusDistance / 0.5.
    EXPECT_NEAR(camera->lensPosition(), 1 - camera->minimumFocusDistance() / 0.5, 0.01);
    // 0.18 / 0.06 = 3, so a third of the light should need three times the exposure, within 10%.
    EXPECT_NEAR(camera->exposureDuration().seconds() * camera->ISO() / centreExposure, 3, 0.3);
}
