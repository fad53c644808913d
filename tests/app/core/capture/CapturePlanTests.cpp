/*
 * Checks that the capture session manager turns handed-in settings into a CapturePlan, and that
 * applying a plan drives the camera and the movie writer. CapturePlanTest loads a simulated camera
 * with three formats before configuring. Its helpers copy the current settings at a chosen height
 * and rate, then run validate or validateAndApply on the session queue and read the plan once that
 * call returns. Each case compares the plan's status, its one adjusted field, frame duration,
 * colour space, codec and format, then the device and writer state after applying. AutoCodecTest
 * uses the shipped simulated cameras and checks Auto's codec against EncodingSpeed's real-time
 * policy, resetting that shared policy on teardown.
 */
#include "app/core/capture/VideoCaptureSessionManager.h"

#include "CaptureEngineTestSupport.h"
#include "app/core/capture/DeviceFormatInfo.h"
#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/model/AspectRatio.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/movie/EncodingSpeed.h"

namespace {

// 720p up to 60 without HLG; 1080p up to 30 with HLG; a 10-bit 4:2:2 1080p for ProRes.
constexpr const char* PlanCamera = R"({
 "uniqueID": "test.plan", "localizedName": "Plan Camera", "deviceType": "wideAngle", "position": "back",
 "focusModes": ["locked", "auto", "continuous"], "exposureModes": ["locked", "auto", "continuous", "custom"],
 "whiteBalanceModes": ["locked", "auto", "continuous"], "maxWhiteBalanceGain": 4.0, "exposureTargetBias": [-8, 8],
 "minimumFocusDistance": 0.1, "activeFormat": 1,
 "formats": [
  {"width": 1280, "height": 720, "pixelFormats": ["420v"], "frameRates": [[1, 60]],
   "exposureDuration": [0.0005, 0.5], "iso": [25, 1600], "colorSpaces": ["sRGB", "P3"], "stabilization": [],
   "maxZoom": 4, "upscaleThreshold": 2.0, "fieldOfView": 69.4},
  {"width": 1920, "height": 1080, "pixelFormats": ["420v"], "frameRates": [[1, 30]],
   "exposureDuration": [0.0005, 0.5], "iso": [25, 1600], "colorSpaces": ["sRGB", "P3", "HLG"],
   "stabilization": ["standard"], "maxZoom": 4, "upscaleThreshold": 2.0, "fieldOfView": 69.4},
  {"width": 1920, "height": 1080, "pixelFormats": ["x422"], "frameRates": [[1, 30]],
   "exposureDuration": [0.0005, 0.5], "iso": [25, 1600], "colorSpaces": ["sRGB"], "stabilization": [],
   "maxZoom": 4, "upscaleThreshold": 2.0, "fieldOfView": 69.4}
 ]})";

using Field = CapturePlan::Field;

// Fixture whose SetUp leaves a configured engine on PlanCamera, so every plan here is chosen among
// that profile's three formats.
class CapturePlanTest : public CaptureEngineTest {
protected:
    // The profile must be in place before configure(); a failed configure is fatal in SetUp, so no
    // test body runs against an unconfigured manager.
    void SetUp() override
    {
        CaptureEngineTest::SetUp();
        useCameraProfile(PlanCamera);
        ASSERT_TRUE(configure());
    }

    // Settings that differ from the current ones only where a case says.
    std::shared_ptr<UserSettings> settingsAt(long height, double frameRate)
    {
        // A copy, so the settings manager's current settings stay untouched; the first test checks
        // this at its end.
        auto made = settings->currentSettings()->copy();
        // When several resolutions share the height, the last match wins; when none matches, the
        // copy keeps the current resolution.
        for (const auto& resolution :
            manager->uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice::WideAngle))
            if (resolution->height() == height)
                made->setResolution(resolution);
        // The rate is set after the resolution, so it is the last thing each case changes before
        // its own choose step.
        made->setFrameRate(frameRate);
        return made;
    }

    // Validates only, without applying. The plan is captured by reference and read after
    // onSessionQueue returns, so that call must have finished running the block by then.
    CapturePlan validate(const std::shared_ptr<UserSettings>& handed)
    {
        CapturePlan plan;
        onSessionQueue([&](auto done) {
            plan = manager->validate(handed);
            done();
        });
        return plan;
    }

    // done is called from inside validateAndApply's completion, so the wait covers the whole apply
    // and the plan it reports.
    CapturePlan apply(const std::shared_ptr<UserSettings>& handed)
    {
        CapturePlan applied;
        onSessionQueue([&](auto done) {
            manager->validateAndApply(handed, [&applied, done](const CapturePlan& plan) {
                applied = plan;
                done();
            });
        });
        return applied;
    }
};

TEST_F(CapturePlanTest, ThePlanFollowsTheSettingsHandedInAndReportsWhatItHadToChange)
{
    // The current rate is 30, so the first case's expected 1/24 can only come from the handed-in
    // settings.
    ASSERT_EQ(settings->currentSettings()->frameRate(), 30);
    // adjusted names the one field validation is expected to change, or is empty for a Valid plan;
    // frameDuration, colorSpace and codec are the plan's expected values.
    struct Case {
        const char* name;
        long height;
        double frameRate;
        std::function<void(UserSettings&)> choose;
        CapturePlan::Status status;
        std::optional<Field> adjusted;
        Time frameDuration;
        ColorSpaceType colorSpace;
        VideoCodecType codec;
    } cases[] = {
        { "as handed in, not the current rate", 1080, 24, [](UserSettings&) {}, CapturePlan::Status::Valid,
            std::nullopt, Time(1, 24), ColorSpaceType::SRGB, VideoCodecType::HEVC },
        { "a rate above the format's is clamped", 720, 60,
            [](UserSettings& s) {
                // The 720p format is saved first because setting an unsupported rate clears it;
                // putting it back leaves settings asking 240 of a format that tops out at 60, so
                // validation clamps to Time(1, 60).
                auto format = s.deviceFormat();
                s.setFrameRate(240); // no 720p format runs it: the settings drop their format
                s.setDeviceFormat(format);
            },
            CapturePlan::Status::Adjusted, Field::FrameRate, Time(1, 60), ColorSpaceType::SRGB, VideoCodecType::H264 },
        { "BT 2020 at 720p60 becomes Wide P3", 720, 60,
            [](UserSettings& s) { s.setColorSpaceType(ColorSpaceType::HLGBT2020); }, CapturePlan::Status::Adjusted,
            Field::ColorSpace, Time(1, 60), ColorSpaceType::P3, VideoCodecType::H264 },
        { "BT 2020 at 1080p30 is met", 1080, 30,
            [](UserSettings& s) { s.setColorSpaceType(ColorSpaceType::HLGBT2020); }, CapturePlan::Status::Valid,
            std::nullopt, Time(1, 30), ColorSpaceType::HLGBT2020, VideoCodecType::HEVC },
        { "ProRes at 720p60 cannot be carried: the format's first codec takes its place", 720, 60,
            [](UserSettings& s) { s.setVideoCodecType(VideoCodecType::ProRes422); }, CapturePlan::Status::Adjusted,
            Field::Codec, Time(1, 60), ColorSpaceType::SRGB, VideoCodecType::HEVC },
        { "ProRes at 1080p30 takes the 4:2:2 format", 1080, 30,
            [](UserSettings& s) { s.setVideoCodecType(VideoCodecType::ProRes422); }, CapturePlan::Status::Valid,
            std::nullopt, Time(1, 30), ColorSpaceType::SRGB, VideoCodecType::ProRes422 },
    };
    // Each case starts from fresh settings built from the unchanged current ones, so cases do not
    // leak into each other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto handed = settingsAt(c.height, c.frameRate);
        c.choose(*handed);
        auto plan = validate(handed);
        EXPECT_EQ(plan.status, c.status);
        // Only adjusted cases check that the adjustment exists, was made at the Validation stage
        // and carries a note.
        if (c.adjusted) {
            auto adjustment = plan.adjustment(*c.adjusted);
            ASSERT_TRUE(adjustment);
            EXPECT_EQ(adjustment->stage, CapturePlan::Stage::Validation);
            EXPECT_FALSE(adjustment->note.empty());
        }
        // An adjusted case has exactly one adjustment and a valid one none, so a second silent
        // change also fails.
        EXPECT_EQ(plan.adjustments.size(), c.adjusted ? 1u : 0u);
        EXPECT_EQ(plan.frameDuration, c.frameDuration) << plan.frameDuration.description();
        EXPECT_EQ(plan.colorSpace, c.colorSpace);
        EXPECT_EQ(plan.codec, c.codec);
        // The format height must equal the requested one; for ProRes at 1080 this means validation
        // chose the x422 format over the 420v one.
        ASSERT_TRUE(plan.deviceFormat);
        EXPECT_EQ(plan.deviceFormat->height(), c.height);

        // Applied once, the camera and the writer's next file follow the plan.
        auto applied = apply(handed);
        EXPECT_EQ(applied.status, c.status);
        // Minimum and maximum frame durations both equal the plan's, which fixes the camera at
        // exactly that rate.
        EXPECT_EQ(manager->videoDevice()->activeVideoMinFrameDuration(), c.frameDuration);
        EXPECT_EQ(manager->videoDevice()->activeVideoMaxFrameDuration(), c.frameDuration);
        // Compared as the same format object the plan picked.
        EXPECT_EQ(manager->activeFormat(), plan.deviceFormat);
        // A writer of another type fails fatally here rather than at the key lookup below.
        auto writer = std::dynamic_pointer_cast<MovieAssetWriter>(manager->movieWriter());
        ASSERT_TRUE(writer);
        Value video = writer->videoSettings();
        // Maps the expected codec to the writer's key string; every codec other than ProRes422 and
        // H264 maps to HEVC.
        const char* codec = c.codec == VideoCodecType::ProRes422 ? VideoCodecTypeProRes422
            : c.codec == VideoCodecType::H264                    ? VideoCodecTypeH264
                                                                 : VideoCodecTypeHEVC;
        EXPECT_EQ(video[VideoCodecKey].toString(), codec);
    }
    // Run after every case has validated and applied its own settings.
    EXPECT_EQ(settings->currentSettings()->frameRate(), 30) << "the current settings were not consulted or changed";
}

// The codec the settings name is the one the plan records, quiet and beside
// busy programs: a codec chosen by hand that the format cannot carry gives
// way to the format's first whatever the load, and Auto to what this machine
// holds now.
TEST_F(CapturePlanTest, TheSettingsNameTheCodecThePlanRecordsQuietAndBusy)
{
    using C = VideoCodecType;
    // One row for each chosen codec at a size and rate; the load loop runs every row twice.
    struct Case {
        long height;
        double frameRate;
        VideoCodecType chosen;
        VideoCodecType recorded; // Automatic: Auto's, which the load decides
    } cases[] = {
        { 720, 30, C::ProRes422, C::HEVC },
        { 720, 60, C::ProRes422, C::HEVC },
        { 720, 30, C::H264, C::H264 },
        { 720, 60, C::HEVC, C::HEVC },
        { 1080, 30, C::ProRes422, C::ProRes422 },
        { 720, 30, C::Automatic, C::Automatic },
        { 1080, 30, C::Automatic, C::Automatic },
    };
    // Codecs are compared by name so a failure prints readable values.
    auto name = [](VideoCodecType codec) { return UserSettings::nameForCodec(codec); };
    // Auto's answers under the load stay with the policy: the tests after this one see a quiet machine.
    struct Quiet {
        // The destructor runs on any exit from the test, fatal assertions included, so the policy
        // is reset even when a case fails.
        ~Quiet() { EncodingSpeed::shared().resetForTesting(); }
    } quietAfter;
    // 0.0 leaves the machine to this program; 0.9 gives other programs most of it, which can
    // change Auto's choice but never a hand-picked codec's outcome.
    for (double othersShare : { 0.0, 0.9 }) {
        MachineLoad::shared().setOthersShareForTesting(othersShare);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.height) + "p" + std::to_string(int(c.frameRate)) + " " + name(c.chosen)
                + " beside a share of " + std::to_string(othersShare));
            auto handed = settingsAt(c.height, c.frameRate);
            handed->setVideoCodecType(c.chosen);
            auto plan = validate(handed);
            ASSERT_TRUE(plan.isValid());
            // Auto rows have no fixed expectation because the load decides, but the two checks
            // below still tie the settings' reports to the plan.
            if (c.recorded != C::Automatic)
                EXPECT_EQ(name(plan.codec), name(c.recorded));
            EXPECT_EQ(name(handed->actualVideoCodecType()), name(plan.codec));
            // Auto shows as "Auto (" plus the recorded codec's name plus ")", for example "Auto
            // (HEVC)"; a hand-picked codec shows just its name.
            EXPECT_EQ(handed->videoCodecInUseDisplayValue(),
                c.chosen == C::Automatic ? "Auto (" + name(plan.codec) + ")" : name(plan.codec));
        }
    }
}

// What validation decided is taken over; a colour space the format lacks stays the user's choice.
TEST_F(CapturePlanTest, TheSettingsManagerTakesOverOnlyThePlansAdjustments)
{
    // The same setup as the clamped-rate case: 720p with HLG requested, and a rate of 240 forced
    // onto the 720p format by restoring it after the rate change.
    auto current = settingsAt(720, 60);
    current->setColorSpaceType(ColorSpaceType::HLGBT2020);
    auto format = current->deviceFormat();
    current->setFrameRate(240);
    current->setDeviceFormat(format);
    settings->setCurrentSettings(current);
    // Applying runs on the session queue; done is the completion, so the checks below see the
    // finished apply.
    onSessionQueue([&](auto done) { settings->applyCurrentSettingsWithCompletion(done); });
    auto after = settings->currentSettings();
    // The rate adjustment (240 to 60) is written back into the current settings.
    EXPECT_EQ(after->frameRate(), 60) << "the clamped rate";
    // The colour space adjustment is not written back: the stored choice stays HLG while the
    // actual value and the device report P3.
    EXPECT_EQ(after->colorSpaceType(), ColorSpaceType::HLGBT2020);
    EXPECT_EQ(after->actualColorSpaceType(), ColorSpaceType::P3) << "what the camera records";
    EXPECT_EQ(manager->videoDevice()->activeColorSpace(), CaptureColorSpace::P3D65);
}

} // namespace

namespace {

// The simulated cameras as they ship.
class AutoCodecTest : public CaptureEngineTest {
protected:
    // The encoding-speed cache is set before configure(), so the engine is set up with it in
    // place.
    void SetUp() override
    {
        CaptureEngineTest::SetUp();
        EncodingSpeed::shared().useCacheFile({}, {});
        ASSERT_TRUE(configure());
    }
    // The shared policy is reset before the base teardown, so later tests do not inherit this
    // fixture's cache setting.
    void TearDown() override
    {
        EncodingSpeed::shared().resetForTesting();
        CaptureEngineTest::TearDown();
    }

    CapturePlan validate(const std::shared_ptr<UserSettings>& handed)
    {
        CapturePlan plan;
        onSessionQueue([&](auto done) {
            plan = manager->validate(handed);
            done();
        });
        return plan;
    }

    // Asks EncodingSpeed whether a codec keeps up with the plan's format size and frame duration;
    // every codec other than HEVC is asked about as H.264, and the source is described by the
    // platform format's media subtype.
    bool holds(const CapturePlan& plan, VideoCodecType codec)
    {
        VideoOutputSettings video;
        video.codec = codec == VideoCodecType::HEVC ? VideoCodec::HEVC : VideoCodec::H264;
        video.width = int(plan.deviceFormat->width());
        video.height = int(plan.deviceFormat->height());
        video.expectedFrameDuration = plan.frameDuration;
        auto format = DeviceFormatInfo::platformFormat(plan.deviceFormat);
        return EncodingSpeed::shared().holdsInRealTime(video, VideoSourceFormat { format->mediaSubType() });
    }
};

}

// Auto records a codec this machine holds, and the settings show that codec:
// HEVC where it holds the size and rate, else H.264, which is also what is
// left where nothing holds the rate (that take is refused before it starts).
TEST_F(AutoCodecTest, AutoResolvesToACodecThePolicyHoldsAtEverySizeAndRateTheCamerasOffer)
{
    using C = VideoCodecType;
    // The table may list sizes and rates a camera lacks; rows above what the settings support for
    // that size are skipped below.
    struct Case {
        long width, height;
        double rate;
        VideoCodecType codec; // on two processors or more
    } cases[] = {
        { 1280, 720, 30, C::HEVC },
        { 1280, 720, 60, C::H264 },
        { 1280, 720, 120, C::H264 },
        { 1280, 720, 240, C::H264 },
        { 1920, 1080, 24, C::HEVC },
        { 1920, 1080, 30, C::HEVC },
        { 1920, 1080, 60, C::H264 },
        { 1920, 1080, 120, C::H264 },
        { 1920, 1080, 240, C::H264 },
        { 1920, 1440, 30, C::H264 },
        { 3840, 2160, 30, C::H264 },
        { 3840, 2160, 60, C::H264 },
    };
    // The expected codec column only holds with two or more processors, so with fewer only the
    // policy check below is made.
    const bool twoOrMore = WorkerPool::usableProcessors() >= 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.rate));
        auto handed = settings->currentSettings()->copy();
        // Exact width and height matching separates sizes sharing a height, such as 1920x1080 and
        // 1440x1080 if both exist.
        for (const auto& resolution :
            manager->uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice::WideAngle))
            if (resolution->width() == c.width && resolution->height() == c.height)
                handed->setResolution(resolution);
        // Fails here if no camera offers the row's size, rather than validating an unchanged
        // resolution.
        ASSERT_TRUE(handed->resolution());
        // Only what the settings offer for the size.
        if (c.rate > handed->maximumSupportedFrameRate())
            continue;
        handed->setFrameRate(c.rate);
        handed->setVideoCodecType(C::Automatic);
        auto plan = validate(handed);
        ASSERT_TRUE(plan.isValid());
        ASSERT_TRUE(plan.deviceFormat);
        ASSERT_EQ(plan.deviceFormat->height(), c.height);
        // The plan's rate must be the requested one: Auto changes the codec, never the rate.
        ASSERT_EQ(plan.framesPerSecond(), c.rate);
        if (twoOrMore)
            EXPECT_EQ(UserSettings::nameForCodec(plan.codec), UserSettings::nameForCodec(c.codec));
        // The plan's codec must hold in real time, unless neither HEVC nor H.264 holds, in which
        // case it must be H.264.
        const bool anyHolds = holds(plan, C::HEVC) || holds(plan, C::H264);
        EXPECT_TRUE(holds(plan, plan.codec) || (!anyHolds && plan.codec == C::H264));
        // The settings' codec line names what the take records.
        EXPECT_EQ(UserSettings::nameForCodec(handed->actualVideoCodecType()), UserSettings::nameForCodec(plan.codec));
    }
}

// The settings being edited name Auto's codec for the file they crop, not
// for the current settings' file: 1920x1440 cropped to 16:9 records 1080p.
TEST_F(AutoCodecTest, EditedSettingsNameAutosCodecForTheFileTheyCrop)
{
    // With fewer than two processors HEVC at 1080p30 is not expected, so the assertion below would
    // not hold.
    if (WorkerPool::usableProcessors() < 2)
        GTEST_SKIP() << "HEVC 1080p30 needs two processors";
    // The current settings are uncropped, so their file is 1920x1440, the size the first
    // AutoCodecTest table expects at H.264 at 30.
    ASSERT_FALSE(settings->currentSettings()->aspectRatio());
    auto edited = settings->currentSettings()->copy();
    for (const auto& resolution : manager->uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice::WideAngle))
        if (resolution->width() == 1920 && resolution->height() == 1440)
            edited->setResolution(resolution);
    ASSERT_EQ(edited->resolution()->height(), 1440);
    edited->setFrameRate(30);
    edited->setVideoCodecType(VideoCodecType::Automatic);
    // The StandardHD aspect ratio crops 1440 rows to 1080, as the display value checks.
    edited->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD));
    ASSERT_EQ(edited->resolutionDisplayValue(), "1920 x 1080");
    auto plan = validate(edited);
    // HEVC, the 1080p30 row's codec, not the H.264 a 1440p30 file would get.
    EXPECT_EQ(UserSettings::nameForCodec(plan.codec), "HEVC");
    EXPECT_EQ(UserSettings::nameForCodec(edited->actualVideoCodecType()), UserSettings::nameForCodec(plan.codec));
}
