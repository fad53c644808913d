/*
 * Drives the capture session manager against simulated cameras described in JSON, checking how it
 * maps slider positions to exposure durations, clamps zoom, lens, bias, gains and ISO to the
 * device's limits, snaps frame rates to the active format's ranges and reports refusals. Each
 * CameraControlTest starts from the TestCamera profile with a configured session, format 0 active
 * and 30 fps set; tests switch formats through useFormat, which takes and releases the device's
 * configuration lock. RefusingDeviceTest instead picks its profile per case and makes the device
 * refuse, checking that the error reaches the caller, leaves a breadcrumb and never leaves the
 * device locked.
 */
#include "app/core/capture/VideoCaptureSessionManager.h"

#include "CaptureEngineTestSupport.h"
#include "app/core/capture/DeviceFormatInfo.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/media/capture/CaptureError.h"

#include <cmath>

namespace {

// One back camera: 720p with two separate rate ranges and exposures from
// 0.5 ms, and 1080p with a shorter longest exposure and HLG.
constexpr const char* TestCamera = R"({
 "uniqueID": "test.back", "localizedName": "Test Camera", "deviceType": "wideAngle", "position": "back",
 "focusModes": ["locked", "auto", "continuous"], "exposureModes": ["locked", "auto", "continuous", "custom"],
 "whiteBalanceModes": ["locked", "auto", "continuous"], "focusPointOfInterest": true, "exposurePointOfInterest": true,
 "maxWhiteBalanceGain": 4.0, "exposureTargetBias": [-8, 8], "minimumFocusDistance": 0.1, "activeFormat": 0,
 "formats": [
  {"width": 1280, "height": 720, "pixelFormats": ["420v"], "frameRates": [[1, 30], [60, 60]],
   "exposureDuration": [0.0005, 0.5], "iso": [25, 1600], "colorSpaces": ["sRGB"], "stabilization": ["standard"],
   "maxZoom": 16, "upscaleThreshold": 3.0, "fieldOfView": 69.4},
  {"width": 1920, "height": 1080, "pixelFormats": ["420v"], "frameRates": [[1, 30]],
   "exposureDuration": [0.002, 0.25], "iso": [50, 3200], "colorSpaces": ["sRGB", "HLG"], "stabilization": [],
   "maxZoom": 8, "upscaleThreshold": 2.0, "fieldOfView": 69.4}
 ]})";

class CameraControlTest : public CaptureEngineTest {
protected:
    // The profile must be loaded before configure() so the session picks up the test camera, and
    // the delegate must report no errors before the device is used.
    void SetUp() override
    {
        CaptureEngineTest::SetUp();
        useCameraProfile(TestCamera);
        ASSERT_TRUE(configure());
        ASSERT_TRUE(delegate->errors().empty());
        device = manager->videoDevice();
        ASSERT_TRUE(device);
        // Format 0 at 30 fps gives the 1/30 s frame duration that the locked exposure cases below
        // expect as the slider's upper end.
        useFormat(0);
        ASSERT_FALSE(manager->setFrameRate(30).isError());
    }

    // An ASSERT failing here returns from this helper only, so the calling test carries on after
    // it.
    void useFormat(size_t index)
    {
        ASSERT_FALSE(device->lockForConfiguration().isError());
        ASSERT_FALSE(device->setActiveFormat(device->formats()[index]).isError());
        device->unlockForConfiguration();
    }

    std::shared_ptr<CaptureDevice> device;
};

TEST_F(CameraControlTest, ExposureSliderMapsCubicallyBetweenTheLimitsAndBack)
{
    // This is 0.001 held as a float and widened to double, so the expected values agree with the
    // manager's result to within 1e-9.
    constexpr double Minimum = 0.0010000000474974513; // 0.5 ms raised to the slider's shortest
    struct Case {
        bool lockedToFrameRate;
        float slider;
        double seconds;
    };
    // The slider is cubic: 0.5 gives 0.5³ = 0.125 of the span above Minimum. Locked to 30 fps, the
    // span ends at 1/30 s, so 0.5 maps to 0.001 + 0.125 × 0.0323 ≈ 0.00504 s; unlocked, it ends at
    // format 0's 0.5 s longest exposure.
    const Case cases[] = {
        { true, 0, Minimum },
        { true, 1, 1.0 / 30 },
        { true, 0.5f, Minimum + 0.125 * (1.0 / 30 - Minimum) },
        { false, 1, 0.5 },
        { false, 0.5f, Minimum + 0.125 * (0.5 - Minimum) },
    };
    for (const auto& c : cases) {
        settings->currentSettings()->setLockExposureDurationToFrameRate(c.lockedToFrameRate);
        double seconds = manager->exposureDurationSecondsFromSliderValue(c.slider);
        EXPECT_NEAR(seconds, c.seconds, 1e-9) << c.slider << " locked " << c.lockedToFrameRate;
        // Feeding each duration back must return the same slider value, which checks the inverse
        // mapping.
        EXPECT_NEAR(manager->exposureSliderValueFromExposureDuration(seconds), c.slider, 1e-6);
    }

    // Durations outside the slider's span stay on the slider instead of giving NaN.
    settings->currentSettings()->setLockExposureDurationToFrameRate(true);
    // 0.1 ms lies below Minimum and 2 s above 1/30 s, so they pin to 0 and 1; NaN also pins to 0.
    EXPECT_EQ(manager->exposureSliderValueFromExposureDuration(0.0001), 0.0f);
    EXPECT_EQ(manager->exposureSliderValueFromExposureDuration(2.0), 1.0f);
    EXPECT_EQ(manager->exposureSliderValueFromExposureDuration(std::nan("")), 0.0f);
}

TEST_F(CameraControlTest, ValuesAreClampedToWhatTheDeviceTakes)
{
    // Gains below 1 are raised to 1, and gains above the profile's maxWhiteBalanceGain of 4 are
    // lowered to it.
    auto gains = manager->normalizedGains({ 0.5f, 1.7f, 9.0f });
    EXPECT_EQ(gains, (WhiteBalanceGains { 1.0f, 1.7f, 4.0f }));

    struct ZoomCase {
        float factor;
        float rate;
        double expected;
        bool ramps;
    };
    // A zero rate sets the factor at once, clamped between 1 and format 0's maxZoom of 16; a
    // positive rate starts a ramp instead, so the factor is checked only when nothing ramps.
    for (auto [factor, rate, expected, ramps] : { ZoomCase { 0.5f, 0, 1, false }, ZoomCase { 100, 0, 16, false },
             ZoomCase { 2.5f, 0, 2.5, false }, ZoomCase { 100, 2, 16, true } }) {
        EXPECT_FALSE(manager->changeZoomFactorRampRate(factor, rate).isError()) << factor;
        EXPECT_EQ(device->isRampingVideoZoom(), ramps) << factor << " at " << rate;
        if (!ramps)
            EXPECT_DOUBLE_EQ(device->videoZoomFactor(), expected) << factor;
        // Cancelling under the lock after each case means the next case never starts while a ramp
        // is still running.
        ASSERT_FALSE(device->lockForConfiguration().isError());
        (void)device->cancelVideoZoomRamp();
        device->unlockForConfiguration();
    }

    struct LensCase {
        float asked;
        float expected;
    };
    // Lens positions clamp to 0..1; the bias loop below clamps to the profile's exposureTargetBias
    // range of -8 to 8.
    for (auto [asked, expected] : { LensCase { 1.5f, 1.0f }, LensCase { -0.25f, 0.0f }, LensCase { 0.3f, 0.3f } }) {
        EXPECT_TRUE(manager->changeLensPosition(asked)) << asked;
        EXPECT_FLOAT_EQ(device->lensPosition(), expected) << asked;
    }
    for (auto [asked, expected] : { LensCase { 20, 8 }, LensCase { -20, -8 }, LensCase { 1.5f, 1.5f } }) {
        EXPECT_TRUE(manager->changeExposureTargetBias(asked)) << asked;
        EXPECT_FLOAT_EQ(device->exposureTargetBias(), expected) << asked;
    }
    // The change calls take and release the configuration lock themselves, so none of them may
    // leave it held.
    EXPECT_FALSE(device->isLockedForConfiguration());
}

TEST_F(CameraControlTest, FrameRatesAreCappedTruncatedAndSnappedToASupportedRange)
{
    struct Case {
        double asked;
        double expected;
    };
    // 240 is capped at the top of the highest range, 60; 29.97 is truncated to 29, inside [1, 30];
    // 50 and 40 fall between the ranges and snap to the nearer end, 60 and 30; 0.2 rises to the
    // lowest supported rate, 1.
    for (auto [asked, expected] :
        { Case { 240, 60 }, Case { 29.97, 29 }, Case { 50, 60 }, Case { 40, 30 }, Case { 0.2, 1 }, Case { 24, 24 } }) {
        EXPECT_FALSE(manager->setFrameRate(asked).isError()) << asked;
        // Min and max both equal the chosen rate, so the rate ends up fixed rather than varying.
        EXPECT_DOUBLE_EQ(manager->currentMaxFrameRate(), expected) << asked;
        EXPECT_DOUBLE_EQ(manager->currentMinFrameRate(), expected) << asked;
    }
}

TEST_F(CameraControlTest, ExposureModeFixesAVariableFrameRateOnlyWhenItVaries)
{
    // Sets frame durations of 1/30 to 1/10 s directly on the device, a rate that varies from 10 to
    // 30 fps and that the manager did not choose.
    ASSERT_FALSE(device->lockForConfiguration().isError());
    ASSERT_FALSE(device->setActiveVideoMinFrameDuration(Time(1, 30)).isError());
    ASSERT_FALSE(device->setActiveVideoMaxFrameDuration(Time(1, 10)).isError());
    device->unlockForConfiguration();
    // Changing the exposure mode fixes the rate at the fast end of that range, 30 fps at both
    // ends.
    EXPECT_TRUE(manager->changeExposureMode(CaptureExposureMode::ContinuousAutoExposure));
    EXPECT_DOUBLE_EQ(manager->currentMinFrameRate(), 30);
    EXPECT_DOUBLE_EQ(manager->currentMaxFrameRate(), 30);
}

TEST_F(CameraControlTest, IsoKeepsADurationTheNewFormatCanTake)
{
    EXPECT_TRUE(manager->changeExposureDuration(1));
    // Unlocking the duration from the frame rate lets the next change go past 1/30 s; the kept
    // duration must exceed format 1's 0.25 s longest exposure for the check after the switch to
    // mean anything.
    settings->currentSettings()->setLockExposureDurationToFrameRate(false);
    EXPECT_TRUE(manager->changeExposureDuration(0.95f));
    Time kept = manager->currentExposureDuration();
    EXPECT_GT(kept.seconds(), 0.25);

    // Another format whose longest exposure is shorter than the one kept.
    useFormat(1);
    // Setting ISO also sets a custom exposure, and the duration kept from format 0 is too long for
    // format 1, so it must be brought within 0.25 s.
    EXPECT_TRUE(manager->changeISO(800));
    EXPECT_FLOAT_EQ(device->ISO(), 800);
    EXPECT_LE(device->exposureDuration().seconds(), 0.25);
    EXPECT_EQ(device->exposureMode(), CaptureExposureMode::Custom);

    // An ISO far above the format's range clamps to format 1's top value of 3200.
    EXPECT_TRUE(manager->changeISO(1e6f));
    EXPECT_FLOAT_EQ(device->ISO(), 3200);
}

TEST_F(CameraControlTest, ColourSpaceChangesOnlyWhatTheFormatOffers)
{
    // Format 0 offers only sRGB, so asking for HLG returns an error and leaves both the colour
    // space and the configuration lock as they were.
    EXPECT_TRUE(manager->setColorSpace(ColorSpaceType::HLGBT2020).isError()) << "the format lacks it: the caller hears so";
    EXPECT_EQ(device->activeColorSpace(), CaptureColorSpace::SRGB);
    EXPECT_FALSE(device->isLockedForConfiguration());
    useFormat(1);
    EXPECT_FALSE(manager->setColorSpace(ColorSpaceType::HLGBT2020).isError());
    EXPECT_EQ(device->activeColorSpace(), CaptureColorSpace::HLGBT2020);
    // Automatic keeps the HLG space that is already active rather than going back to sRGB.
    EXPECT_FALSE(manager->setColorSpace(ColorSpaceType::Automatic).isError());
    EXPECT_EQ(device->activeColorSpace(), CaptureColorSpace::HLGBT2020);
}

TEST_F(CameraControlTest, NoIdentifiedCameraIsRefusedAndTheCurrentOneStays)
{
    auto input = manager->videoDeviceInput();
    // CameraDevice::None maps to no capture device, so the switch must keep the current device and
    // input, both in the manager and in its session.
    onSessionQueue([&](auto done) { manager->changeToCamera(CameraDevice::None, done); });
    EXPECT_EQ(manager->videoDevice(), device);
    EXPECT_EQ(manager->videoDeviceInput(), input);
    EXPECT_EQ(manager->session()->videoDevice(), device);
    EXPECT_EQ(manager->captureDeviceForCamera(CameraDevice::None), nullptr);
}

TEST_F(CameraControlTest, AFormatOfAnotherCameraIsNotApplied)
{
    // The format built below has the same size and rates as format 0 but belongs to no device, so
    // setDeviceFormat must still call the completion while leaving the active format unchanged.
    bool completed = false;
    auto before = device->activeFormat();
    CaptureDeviceFormat::Properties properties;
    properties.width = 1280;
    properties.height = 720;
    properties.frameRateRanges = { { 1, 30 } };
    auto stranger = DeviceFormatInfo::forFormat(CaptureDeviceFormat::create(properties));
    manager->setDeviceFormat(stranger, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(device->activeFormat(), before);
}

// The scene: a card 0.4 m away in the centre, a poster at 1.5 m to the right,
// a wall at 6 m with a bright window at its top right.
TEST_F(CameraControlTest, AOneShotLockMetersThePressedPointNotTheCentre)
{
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }));
    // Queues an empty task on the session queue after the lock request so that the request has
    // been handled, then waits up to 5 s for the mode to read Locked.
    auto lockAt = [&](Point point, bool focus) {
        focus ? manager->lockFocusAtDevicePoint(point) : manager->lockExposureAtDevicePoint(point);
        onSessionQueue([](auto done) { done(); });
        EXPECT_TRUE(env.runUntil(
            [&] {
                return focus ? device->focusMode() == CaptureFocusMode::Locked
                             : device->exposureMode() == CaptureExposureMode::Locked;
            },
            5));
    };
    // Maps a distance to a lens position as 1 − minimumFocusDistance / distance; with the
    // profile's 0.1 m, 1.5 m gives about 0.933 and 6 m about 0.983, while the card at 0.4 m in the
    // centre would give 0.75.
    auto lensFor = [&](double metres) { return 1 - device->minimumFocusDistance() / metres; };

    lockAt({ 0.82, 0.6 }, true);
    EXPECT_NEAR(device->lensPosition(), lensFor(1.5), 0.01) << "the poster";
    lockAt({ 0.05, 0.5 }, true);
    EXPECT_NEAR(device->lensPosition(), lensFor(6.0), 0.01) << "the far wall";
    EXPECT_EQ(device->focusPointOfInterest(), (Point { 0.5, 0.5 })) << "the next automatic pass meters the centre";

    lockAt({ 0.9, 0.1 }, false);
    // Duration times ISO measures how much light an exposure takes in, so metering the bright
    // window must give less than half of what the wall needs.
    double onTheWindow = device->exposureDuration().seconds() * device->ISO();
    lockAt({ 0.15, 0.35 }, false);
    double onTheWall = device->exposureDuration().seconds() * device->ISO();
    EXPECT_GT(onTheWall, 2 * onTheWindow) << "the bright window needs less light";
    EXPECT_EQ(device->exposurePointOfInterest(), (Point { 0.5, 0.5 }));
}

// A camera whose only rate is the fractional 23.976: asked for 24, the engine
// can only offer it a whole-number frame duration, which it refuses.
constexpr const char* FractionalRateCamera = R"({
 "uniqueID": "test.cine", "localizedName": "Cine Camera", "deviceType": "wideAngle", "position": "back",
 "focusModes": ["locked", "auto", "continuous"], "exposureModes": ["locked", "auto", "continuous", "custom"],
 "whiteBalanceModes": ["locked", "auto", "continuous"], "maxWhiteBalanceGain": 4.0, "exposureTargetBias": [-8, 8],
 "minimumFocusDistance": 0.1, "activeFormat": 0,
 "formats": [
  {"width": 1920, "height": 1080, "pixelFormats": ["420v"], "frameRates": [[23.976, 23.976]],
   "exposureDuration": [0.0005, 0.04], "iso": [25, 1600], "colorSpaces": ["sRGB"], "stabilization": [],
   "maxZoom": 4, "upscaleThreshold": 2.0, "fieldOfView": 69.4}
 ]})";

// Each case names itself, its profile, whether the device refuses its configuration lock, and text
// that some breadcrumb must contain; the name becomes the suffix of the instance's test name.
struct RefusalCase {
    const char* name;
    const char* profile;
    bool refuseLock;
    const char* breadcrumb;
};

class RefusingDeviceTest : public CaptureEngineTest, public testing::WithParamInterface<RefusalCase> { };

TEST_P(RefusingDeviceTest, ARefusedChangeWhileApplyingSettingsIsReportedAndLeftAsABreadcrumb)
{
    // Unlike CameraControlTest, this fixture loads the case's profile and configures the session
    // itself.
    useCameraProfile(GetParam().profile);
    ASSERT_TRUE(configure());
    auto device = manager->videoDevice();
    ASSERT_TRUE(device);
    auto applied = settings->currentSettings()->copy();
    // 24 fps is inside TestCamera's [1, 30] range but cannot be reached on the 23.976-only camera,
    // which gives that case its refusal.
    applied->setFrameRate(24);
    // Refusal is turned on only after configure(), so only applying the copied settings meets it.
    device->setRefusesConfigurationLock(GetParam().refuseLock);
    // Clearing first means any matching breadcrumb found below came from this application of
    // settings.
    Breadcrumbs::clear();

    std::vector<Error> refused;
    onSessionQueue([&](auto done) {
        manager->applyUserSettingsReportingErrors(applied, [&refused, done](std::vector<Error> errors) {
            refused = std::move(errors);
            done();
        });
    });
    // Refusal ends before any ASSERT can return early, so TearDown stops a device that locks
    // normally.
    device->setRefusesConfigurationLock(false);

    ASSERT_FALSE(refused.empty()) << "the refusal reaches the caller";
    EXPECT_EQ(refused.front().domain, CaptureErrorDomain);
    auto trail = Breadcrumbs::recent();
    EXPECT_TRUE(std::any_of(trail.begin(), trail.end(),
        [](const std::string& line) { return line.find(GetParam().breadcrumb) != std::string::npos; }));
    EXPECT_FALSE(device->isLockedForConfiguration()) << "no path leaves the device locked";

    // A lens position meets the same refusal: false for the design operation, the Error from the device control.
    if (GetParam().refuseLock) {
        device->setRefusesConfigurationLock(true);
        EXPECT_FALSE(manager->changeLensPosition(0.5f));
        EXPECT_TRUE(manager->deviceControl().changeLensPosition(0.5f).isError());
        device->setRefusesConfigurationLock(false);
    }
    // Once the refusal is lifted, the same lens change succeeds, showing that the refusal left
    // nothing behind.
    EXPECT_TRUE(manager->changeLensPosition(0.5f));
}

// The name generator turns each case's name into the instance suffix, for example
// Refusals/RefusingDeviceTest.ARefusedChange…/ConfigurationLock.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusingDeviceTest,
    testing::Values(RefusalCase { "UnreachableFrameRate", FractionalRateCamera, false, "device refused" },
        RefusalCase { "ConfigurationLock", TestCamera, true, "lock for configuration error" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
