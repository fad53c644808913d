// The simulated camera streaming on the virtual clock: automatic modes
// converge, ramps keep their rate, completions arrive with their frame.
#include "CaptureTestSupport.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

namespace {

// Streams from a camera that is locked for configuration and set to a 1280-wide, 30 fps format.
// The callback records each frame's presentation time under the mutex and keeps the latest frame;
// the tests then read both under the same lock.
class StreamingCamera : public testing::Test {
protected:
    void SetUp() override
    {
        camera = makeCamera();
        ASSERT_TRUE(camera);
        ASSERT_FALSE(camera->lockForConfiguration().isError());
        // The 30 fps format is what the frame counts, slot arithmetic and one-frame windows below
        // are computed from.
        ASSERT_FALSE(camera->setActiveFormat(findFormat(*camera, 1280, 30)).isError());
    }
    void TearDown() override
    {
        // Stops any stream a test left running; the callback captures this fixture's members.
        if (camera)
            camera->stopStreaming();
    }

    void startStreaming()
    {
        camera->startStreaming([this](const std::shared_ptr<SampleBuffer>& frame) {
            std::lock_guard lock(mutex);
            // A set collapses duplicate times. Seconds are stored exactly as reported, so a
            // completion time can later be looked up in it with count.
            frameTimes.insert(frame->presentationTime().seconds());
            latest = frame;
        });
    }
    // Current virtual time in seconds; env.advance moves it, not the wall clock.
    double now() { return Clock::toSeconds(env.clock().now()); }

    TestEnvironment env;
    std::shared_ptr<CaptureDevice> camera;
    std::mutex mutex;
    std::set<double> frameTimes;
    std::shared_ptr<SampleBuffer> latest;
};

} // namespace

TEST_F(StreamingCamera, FramesFollowTheFrameRateOnTheVirtualClock)
{
    startStreaming();
    env.advance(1.0);
    std::lock_guard lock(mutex);
    // One second at 30 fps has frames at 0, 1/30, … 1.0, which makes 31 when both ends fall
    // inside; the tolerance of one allows either edge to fall on the other side.
    EXPECT_NEAR(double(frameTimes.size()), 31, 1);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->pixelBuffer()->width(), 1280);
    EXPECT_NEAR(latest->duration().seconds(), 1.0 / 30, 1e-6);
}

TEST_F(StreamingCamera, LateFramesKeepTheirSlotOnTheGridOrAreSkipped)
{
    // The third frame is handed on 2.5 frame durations late: within the
    // camera's queue, every slot after it is still made, late, at its own
    // time.  The tenth is 5.5 late: the slots it ran over entirely are
    // skipped, and the one it ran into is made late.
    std::vector<double> times;
    // The callback runs on the camera's delivery path, so advancing the clock inside it makes that
    // delivery late by the amount advanced.
    camera->startStreaming([&](const std::shared_ptr<SampleBuffer>& frame) {
        std::lock_guard lock(mutex);
        times.push_back(frame->presentationTime().seconds());
        if (times.size() == 3)
            env.clock().advance(Clock::fromSeconds(2.5 / 30));
        if (times.size() == 10)
            env.clock().advance(Clock::fromSeconds(5.5 / 30));
    });
    env.advance(0.6);
    camera->stopStreaming();
    std::lock_guard lock(mutex);
    // Thirteen frames are needed to compare against the expected slots; 0.6 s holds 18 frame
    // durations.
    ASSERT_GE(times.size(), 13u);
    std::vector<long> slots;
    for (double t : times) {
        // Slot index is the time after the first frame in frame durations; a value off an integer
        // would mean a late frame was stamped with its delivery time rather than its slot's.
        const double slot = (t - times[0]) * 30;
        EXPECT_NEAR(slot, std::round(slot), 1e-4) << "a frame left the grid at " << t;
        slots.push_back(std::lround(slot));
    }
    // Slot 9's callback starts at 9 durations and moves the clock to 14.5, so slots 10 to 13 lie
    // wholly inside the delay and are skipped, while slot 14 (14 to 15 holds 14.5) is made late.
    const std::vector<long> expected { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 16 };
    EXPECT_EQ(std::vector<long>(slots.begin(), slots.begin() + 13), expected);
}

TEST_F(StreamingCamera, ContinuousAutomaticModesConvergeWithinASecond)
{
    // Throw every function far off, then hand it back to the automatic modes.
    ASSERT_FALSE(camera->setFocusModeLockedWithLensPosition(0).isError());
    // Shortest duration at lowest ISO gives the darkest exposure the format allows.
    ASSERT_FALSE(camera->setExposureModeCustomWithDuration(camera->activeFormat()->minExposureDuration(), camera->activeFormat()->minISO()).isError());
    // A red gain three times the others puts the balance far from neutral.
    ASSERT_FALSE(camera->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains({ 3, 1, 1 }).isError());
    startStreaming();
    env.advance(0.2);
    // Luma of the deliberately dark picture, the baseline the converged exposure must beat by 20.
    auto dark = meanLuma(*latest->pixelBuffer());

    ASSERT_FALSE(camera->setFocusMode(CaptureFocusMode::ContinuousAutoFocus).isError());
    ASSERT_FALSE(camera->setExposureMode(CaptureExposureMode::ContinuousAutoExposure).isError());
    ASSERT_FALSE(camera->setWhiteBalanceMode(CaptureWhiteBalanceMode::ContinuousAutoWhiteBalance).isError());
    env.advance(1.1);
    float lens = camera->lensPosition();
    // Duration times ISO is the exposure product; only its ratio across one more second is checked
    // below.
    double exposure = camera->exposureDuration().seconds() * camera->ISO();
    auto gains = camera->deviceWhiteBalanceGains();
    double luma = meanLuma(*latest->pixelBuffer());

    // Lens position 1 - minimumFocusDistance / distance puts infinity at 1; the card at the centre
    // is 0.4 m away.
    EXPECT_NEAR(lens, 1 - camera->minimumFocusDistance() / 0.4, 0.01); // the card in the centre
    EXPECT_GT(luma, dark + 20);
    auto grey = camera->grayWorldDeviceWhiteBalanceGains();
    EXPECT_NEAR(gains.redGain, grey.redGain, 0.03);
    EXPECT_NEAR(gains.blueGain, grey.blueGain, 0.03);
    // Settled: another second changes little.
    env.advance(1.0);
    EXPECT_NEAR(camera->lensPosition(), lens, 0.003);
    // Within 3% of the product a second earlier counts as settled.
    EXPECT_NEAR(camera->exposureDuration().seconds() * camera->ISO() / exposure, 1, 0.03);
}

TEST_F(StreamingCamera, OneShotModesLockOnceConverged)
{
    // Starting at 1 (infinity) means the one-shot focus must move to reach the wall.
    ASSERT_FALSE(camera->setFocusModeLockedWithLensPosition(1).isError());
    ASSERT_FALSE(camera->setFocusPointOfInterest({ 0.05, 0.5 }).isError()); // the far wall
    ASSERT_FALSE(camera->setFocusMode(CaptureFocusMode::AutoFocus).isError());
    ASSERT_FALSE(camera->setExposureMode(CaptureExposureMode::AutoExpose).isError());
    startStreaming();
    // Each one-shot mode is expected to switch itself to Locked once it has converged; runUntil
    // gives both 1.5 virtual seconds.
    ASSERT_TRUE(env.runUntil([&] {
        return camera->focusMode() == CaptureFocusMode::Locked && camera->exposureMode() == CaptureExposureMode::Locked;
    }, 1.5));
    // The wall is 6 m away, so the lens settles near 1 - minimumFocusDistance / 6.
    EXPECT_NEAR(camera->lensPosition(), 1 - camera->minimumFocusDistance() / 6.0, 0.01);
}

TEST_F(StreamingCamera, ZoomRampsKeepTheirRateInEitherDirection)
{
    startStreaming();
    env.advance(0.1);
    double started = now();
    // The zoom factor grows as 2^(rate × time): from 1 at rate 2, it reaches 2 at 0.5 s and 4 at 1
    // s.
    ASSERT_FALSE(camera->rampToVideoZoomFactor(4, 2).isError()); // two doublings a second
    EXPECT_TRUE(camera->isRampingVideoZoom());
    env.advance(0.5);
    EXPECT_NEAR(camera->videoZoomFactor(), 2, 0.25);
    ASSERT_TRUE(env.runUntil([&] { return !camera->isRampingVideoZoom(); }, 2));
    EXPECT_DOUBLE_EQ(camera->videoZoomFactor(), 4);
    EXPECT_NEAR(now() - started, 1.0, 0.1);

    started = now();
    // Going from 4 to 1 is two halvings; at a rate of magnitude 4 they take 0.5 s.
    ASSERT_FALSE(camera->rampToVideoZoomFactor(1, -4).isError()); // a negative rate still heads for the target
    ASSERT_TRUE(env.runUntil([&] { return !camera->isRampingVideoZoom(); }, 2));
    EXPECT_DOUBLE_EQ(camera->videoZoomFactor(), 1);
    EXPECT_NEAR(now() - started, 0.5, 0.1);

    ASSERT_FALSE(camera->rampToVideoZoomFactor(8, 1).isError());
    env.advance(0.3);
    // Ramping from 1 towards 8 at rate 1 would take 3 s; cancelling after 0.3 s leaves roughly
    // 2^0.3 ≈ 1.23, which must then hold still.
    ASSERT_FALSE(camera->cancelVideoZoomRamp().isError());
    double stopped = camera->videoZoomFactor();
    env.advance(0.3);
    EXPECT_FALSE(camera->isRampingVideoZoom());
    EXPECT_DOUBLE_EQ(camera->videoZoomFactor(), stopped);
    EXPECT_GT(stopped, 1);
}

// Each completion must carry the presentation time of the frame that first shows the change: no
// earlier than the request, within one frame duration after it, and equal to a frame actually
// delivered.
TEST_F(StreamingCamera, CompletionsCarryTheTimeOfTheFrameWithTheChange)
{
    startStreaming();
    env.advance(0.25);
    double requested = now();
    std::atomic<int> done { 0 };
    Time exposureTime, lensTime, gainsTime;
    ASSERT_FALSE(camera->setExposureModeCustomWithDuration(Time(1, 100), 200, [&](Time t) {
                            exposureTime = t;
                            ++done;
                        }).isError());
    ASSERT_FALSE(camera->setFocusModeLockedWithLensPosition(0.3f, [&](Time t) {
                            lensTime = t;
                            ++done;
                        }).isError());
    ASSERT_FALSE(camera->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains({ 1, 1, 1 }, [&](Time t) {
                            gainsTime = t;
                            ++done;
                        }).isError());
    // All three handlers run off the test thread, hence the atomic counter polled by runUntil.
    ASSERT_TRUE(env.runUntil([&] { return done == 3; }, 1));
    std::lock_guard lock(mutex);
    for (auto t : { exposureTime, lensTime, gainsTime }) {
        EXPECT_GE(t.seconds(), requested);
        EXPECT_LE(t.seconds(), requested + 1.0 / 30 + 1e-6);
        // The time must match a delivered frame's seconds exactly, not just fall near one.
        EXPECT_TRUE(frameTimes.count(t.seconds())) << t.description();
    }
}

TEST_F(StreamingCamera, PendingCompletionsFireWhenStreamingStops)
{
    startStreaming();
    env.advance(0.1);
    std::atomic<int> done { 0 };
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(camera->setExposureTargetBias(0.5f * i, [&](Time) { ++done; }).isError());
    camera->stopStreaming();
    // Stopping has to fire every pending completion, within 0.1 s of virtual time.
    ASSERT_TRUE(env.runUntil([&] { return done == 5; }, 0.1));
    auto frames = frameTimes.size();
    env.advance(0.5);
    // Half a second more adds no frame once streaming has stopped.
    EXPECT_EQ(frameTimes.size(), frames); // nothing after stopping
}
