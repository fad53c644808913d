/*
 * Tests UserSettings against a fake capture manager that catalogues a back and a front camera.
 * They cover the defaults and derived factors, and the cascade in which setting a resolution,
 * frame rate, camera or timelapse picks a device format and clamps the other values. They also
 * cover validation against the active device, equality with other settings and with stored rows,
 * and building settings from stored rows, including stored sizes and frame rates that no camera
 * offers. The final test reads while another thread writes. range builds the inclusive integer
 * lists that the frame-rate and quick-zoom options are compared with.
 */
#include "app/core/model/UserSettings.h"

#include "ModelFakes.h"

#include <atomic>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// A back camera with HD (a 30 and a 240 frames-per-second format) and UHD, and
// a front camera with HD and 720p.
class UserSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        hd30 = fakeFormat("HD 1-30", 1920, 1080, 1, 30);
        hd240 = fakeFormat("HD 1-240", 1920, 1080, 1, 240);
        // Gives the 240 format a zoom limit of 2.5, so the quick-zoom list shrinks when that
        // format is chosen.
        hd240->maxZoom = 2.5;
        uhd = fakeFormat("UHD 1-30", 3840, 2160, 1, 30);
        frontHD = fakeFormat("front HD", 1920, 1080, 1, 30);
        front720 = fakeFormat("front 720", 1280, 720, 1, 60);
        // back[0] is HD, backed by both hd30 and hd240, and back[1] is UHD; front[0] is HD and
        // front[1] is 720p.
        back = fakes.captureManager->catalogue(CameraDevice::WideAngle, "back", { hd30, hd240, uhd });
        front = fakes.captureManager->catalogue(CameraDevice::Front, "front", { frontHD, front720 });
        // Validation compares the settings against this active device.
        fakes.captureManager->activeDeviceID = "back";
    }

    // Settings on the back camera at 1920x1080 and 30 frames per second.
    std::shared_ptr<UserSettings> backHD()
    {
        // The camera and frame rate are set before the resolution, so the resolution is taken on
        // the back camera and picks hd30 at 30.
        auto settings = UserSettings::create();
        settings->setCameraDevice(CameraDevice::WideAngle);
        settings->setFrameRate(30);
        settings->setResolution(back[0]);
        return settings;
    }

    InstalledFakes fakes;
    std::shared_ptr<FakeDeviceFormat> hd30, hd240, uhd, frontHD, front720;
    std::vector<std::shared_ptr<NativeResolution>> back, front;
};

std::vector<long> range(long first, long last)
{
    // Inclusive on both ends: range(1, 30) has 30 values, and first greater than last gives an
    // empty list.
    std::vector<long> values;
    for (long v = first; v <= last; ++v)
        values.push_back(v);
    return values;
}

}

TEST_F(UserSettingsTest, Defaults)
{
    auto settings = UserSettings::create();
    EXPECT_EQ(settings->cameraDevice(), CameraDevice::WideAngle);
    EXPECT_EQ(settings->resolution(), nullptr);
    EXPECT_EQ(settings->deviceFormat(), nullptr);
    EXPECT_EQ(settings->aspectRatio(), nullptr);
    // A new object has no resolution or format and a frame rate of 0; stabilisation is reported
    // unsupported while there is no format.
    EXPECT_EQ(settings->frameRate(), 0);
    EXPECT_EQ(settings->fileProcessType(), FileProcessType::ApplyAspectRatio);
    EXPECT_TRUE(settings->lockExposureDurationToFrameRate());
    EXPECT_FALSE(settings->timelapse());
    EXPECT_EQ(settings->quickZoomStep1(), 3.0f);
    EXPECT_EQ(settings->quickZoomStep2(), 6.0f);
    EXPECT_EQ(settings->timelapseSecondsPerFrame(), 1.0f);
    EXPECT_EQ(settings->name(), std::nullopt);
    EXPECT_EQ(settings->identifier(), std::nullopt);
    EXPECT_EQ(settings->videoBitRateMultiplier(), 1.0);
    EXPECT_EQ(settings->audioSampleRate(), 44100.0f);
    EXPECT_EQ(settings->aspectRatioValue(), 0);
    EXPECT_FALSE(settings->isStabilisationSupported());

    // A copied default object is a default object.
    auto copy = settings->copy();
    EXPECT_TRUE(copy->isEqual(*settings));
    EXPECT_EQ(copy->deviceFormat(), nullptr);
    EXPECT_EQ(copy->frameRate(), 0);
}

TEST_F(UserSettingsTest, ComputedFactors)
{
    auto settings = UserSettings::create();
    std::pair<VideoBitRateSetting, double> factors[] = { { VideoBitRateSetting::Standard, 1.0 },
        { VideoBitRateSetting::Low, 0.5 }, { VideoBitRateSetting::High, 2.0 }, { VideoBitRateSetting::UltraHigh, 3.0 },
        { VideoBitRateSetting(9), 1.0 } };
    for (auto [setting, factor] : factors) {
        settings->setVideoBitRateSetting(setting);
        EXPECT_EQ(settings->videoBitRateMultiplier(), factor);
    }
    // Setting 4 gives 48000.
    settings->setAudioSampleRateSetting(AudioSampleRateSetting(4));
    EXPECT_EQ(settings->audioSampleRate(), 48000.0f);
}

TEST_F(UserSettingsTest, ResolutionPicksFormatAndClampsFrameRate)
{
    auto settings = UserSettings::create();
    // 60 is above UHD's top of 30, so setting the UHD resolution clamps the frame rate to 30.
    settings->setFrameRate(60);
    settings->setResolution(back[1]); // UHD, 1 to 30
    EXPECT_EQ(settings->resolution(), back[1]);
    EXPECT_EQ(settings->frameRate(), 30);
    EXPECT_EQ(settings->deviceFormat(), uhd);
    EXPECT_EQ(settings->frameRateValuesForCurrentConfiguration(), range(1, 30));

    // HD offers 1 to 240 over its two formats; 30 keeps the 30 format.
    settings->setResolution(back[0]);
    // The HD list is the union of its formats, 1 to 240, and 30 keeps hd30 because that format
    // already runs it.
    EXPECT_EQ(settings->frameRateValuesForCurrentConfiguration(), range(1, 240));
    EXPECT_EQ(settings->deviceFormat(), hd30);
    // 120 is beyond hd30's 30, so the format switches to hd240.
    settings->setFrameRate(120);
    EXPECT_EQ(settings->deviceFormat(), hd240);
    // The capped setter clamps 1000 to the highest rate offered, 240.
    settings->setFrameRateCappedToMaxAvailable(1000);
    EXPECT_EQ(settings->frameRate(), 240);

    // A resolution the camera does not offer is refused.
    settings->setResolution(front[1]);
    EXPECT_EQ(settings->resolution(), back[0]);
    settings->setResolution(nullptr);
    EXPECT_EQ(settings->resolution(), back[0]);
}

TEST_F(UserSettingsTest, TimelapseCascade)
{
    auto settings = backHD();
    settings->setTimelapseSecondsPerFrame(2);
    // Turning timelapse on reports 24 and narrows the frame-rate list to 1 to 60, while the 2
    // seconds per frame set first is kept.
    settings->setTimelapse(true);
    EXPECT_EQ(settings->frameRate(), 24);
    EXPECT_EQ(settings->timelapseSecondsPerFrame(), 2);
    EXPECT_EQ(settings->frameRateValuesForCurrentConfiguration(), range(1, 60));

    // In timelapse this writes 5 seconds per frame and leaves the reported rate at 24.
    settings->setFrameRate(5);
    EXPECT_EQ(settings->timelapseSecondsPerFrame(), 5);
    EXPECT_EQ(settings->frameRate(), 24);

    // Turning timelapse off keeps 24 as the frame rate and restores HD's full 1 to 240 list.
    settings->setTimelapse(false);
    EXPECT_EQ(settings->frameRate(), 24);
    EXPECT_EQ(settings->frameRateValuesForCurrentConfiguration(), range(1, 240));
}

TEST_F(UserSettingsTest, CameraChangeKeepsTheSizeWhenOffered)
{
    auto settings = backHD();
    EXPECT_TRUE(settings->validateSettings());

    // Switching to the front camera picks the front resolution of the same size, front[0], and its
    // format.
    settings->setCameraDevice(CameraDevice::Front);
    EXPECT_EQ(settings->resolution(), front[0]);
    EXPECT_EQ(settings->deviceFormat(), frontHD);

    // The front camera has no UHD: the old resolution stays, and with the back
    // device still active the settings are invalid.
    auto uhdSettings = backHD();
    uhdSettings->setResolution(back[1]);
    uhdSettings->setCameraDevice(CameraDevice::Front);
    EXPECT_EQ(uhdSettings->resolution(), back[1]);
    EXPECT_EQ(uhdSettings->deviceFormat(), uhd);
    // The option list already shows the front camera's resolutions, while the UHD resolution and
    // format stay, so validation fails with the back device still active.
    EXPECT_EQ(uhdSettings->resolutionsForCurrentConfiguration(), front);
    EXPECT_FALSE(uhdSettings->validateSettings());
}

TEST_F(UserSettingsTest, ValidationPairsTheCameraWithItsResolution)
{
    struct Case {
        CameraDevice settingsCamera;
        std::string resolutionDevice;
        CameraDevice activeCamera;
        std::optional<std::string> activeDevice;
        bool valid;
    } cases[] = {
        { CameraDevice::WideAngle, "back", CameraDevice::WideAngle, "back", true },
        { CameraDevice::Front, "front", CameraDevice::WideAngle, "back", true },
        { CameraDevice::Front, "back", CameraDevice::WideAngle, "back", false },
        { CameraDevice::WideAngle, "front", CameraDevice::WideAngle, "back", false },
        { CameraDevice::WideAngle, "back", CameraDevice::WideAngle, std::nullopt, false },
    };
    for (const auto& c : cases) {
        fakes.captureManager->activeCamera = c.activeCamera;
        fakes.captureManager->activeDeviceID = c.activeDevice;
        auto settings = UserSettings::create();
        settings->setCameraDevice(c.settingsCamera);
        // Builds each resolution from stored values with an empty identifier, so only its size and
        // device name count.
        settings->setResolution(
            NativeResolution::createWithRealmNativeResolution({ 1920, 1080, "", c.resolutionDevice }));
        EXPECT_EQ(settings->validateSettings(), c.valid) << long(c.settingsCamera) << " " << c.resolutionDevice;
    }
}

TEST_F(UserSettingsTest, StoredPlaceholderIsAcceptedThenReplaced)
{
    auto settings = UserSettings::create();
    auto placeholder = NativeResolution::createWithRealmNativeResolution({ 1280, 720, "1280x720", "gone" });
    // A stored placeholder for an uncatalogued device is accepted as is, with no format, no frame
    // rates and a maximum of 0.
    settings->setResolution(placeholder);
    EXPECT_EQ(settings->resolution(), placeholder);
    EXPECT_TRUE(settings->frameRateValuesForCurrentConfiguration().empty());
    EXPECT_EQ(settings->deviceFormat(), nullptr);
    EXPECT_EQ(settings->maximumSupportedFrameRate(), 0);

    // Choosing a device format of a catalogued size swaps in the camera's own resolution.
    auto hdPlaceholder = NativeResolution::createWithRealmNativeResolution({ 1920, 1080, "1920x1080", "back" });
    settings->setResolution(hdPlaceholder);
    // Choosing hd30 on an HD placeholder swaps in the catalogued back[0], so the full HD
    // frame-rate list becomes available.
    settings->setDeviceFormat(hd30);
    EXPECT_EQ(settings->resolution(), back[0]);
    EXPECT_EQ(settings->frameRateValuesForCurrentConfiguration(), range(1, 240));
}

TEST_F(UserSettingsTest, QuickZoomCodecAndColorSpaceLists)
{
    auto settings = backHD();
    EXPECT_TRUE(settings->isStabilisationSupported());
    EXPECT_EQ(settings->quickZoomValuesForCurrentConfiguration(), range(1, 15)); // zoom 16, capped at 15
    // 200 needs the 240 format, which narrows quick zoom to 1 and 2.
    settings->setFrameRate(200);
    EXPECT_EQ(settings->deviceFormat(), hd240);
    EXPECT_EQ(settings->quickZoomValuesForCurrentConfiguration(), range(1, 2)); // zoom 2.5
    // Without a format there is no zoom limit to list from, so the list is empty.
    EXPECT_TRUE(UserSettings::create()->quickZoomValuesForCurrentConfiguration().empty());

    EXPECT_EQ(settings->videoCodecsForCurrentConfiguration(),
        (std::vector { VideoCodecType::Automatic, VideoCodecType::H264, VideoCodecType::HEVC }));
    EXPECT_EQ(settings->colorSpacesForCurrentConfiguration(),
        (std::vector { ColorSpaceType::Automatic, ColorSpaceType::SRGB, ColorSpaceType::P3 }));
    EXPECT_EQ(settings->videoBitRateValuesForCurrentConfiguration(),
        (std::vector { VideoBitRateSetting::Low, VideoBitRateSetting::Standard, VideoBitRateSetting::High,
            VideoBitRateSetting::UltraHigh }));
    EXPECT_EQ(settings->cameraDeviceValuesForCurrentConfiguration(),
        (std::vector { CameraDevice::WideAngle, CameraDevice::Front }));

    // Adding ProRes422 to the fake's codecs makes it the last entry for settings created
    // afterwards.
    fakes.captureManager->codecs.insert(VideoCodecType::ProRes422);
    auto fresh = backHD();
    EXPECT_EQ(fresh->videoCodecsForCurrentConfiguration().back(), VideoCodecType::ProRes422);
}

TEST_F(UserSettingsTest, FrameRateListOfUnusableRanges)
{
    // Ranges that are not finite, reversed or absurd list nothing rather than
    // converting them to integers.
    std::vector<CaptureDeviceFormatInfo::FrameRateRange> ranges[] = {
        { { 1, std::numeric_limits<double>::infinity() } },
        { { std::numeric_limits<double>::quiet_NaN(), 30 } },
        { { 1e12, 2e12 } },
        { { -30, 30 } },
    };
    // Each odd resolution is catalogued under back only for its own case and removed at the end of
    // the loop.
    for (const auto& r : ranges) {
        // Its single format carries only the unusable range, so the list can come from nothing
        // else.
        auto odd = NativeResolution::create(640, 480, "back");
        odd->addActiveDeviceFormat(FakeDeviceFormat::make("odd", 640, 480, r));
        fakes.captureManager->resolutionsByDevice["back"].push_back(odd);
        auto settings = UserSettings::create();
        settings->setResolution(odd);
        EXPECT_TRUE(settings->frameRateValuesForCurrentConfiguration().empty()) << r.front().minFrameRate;
        fakes.captureManager->resolutionsByDevice["back"].pop_back();
    }
}

TEST_F(UserSettingsTest, CopiesPassThroughTheCascade)
{
    auto settings = backHD();
    settings->setName("Dusk");
    settings->setIdentifier("preset-1");
    settings->setIsShortcut(true);
    settings->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::CinemaScope));
    settings->setQuickZoomStep1(2);
    settings->setGestureAreaOverlayOn(true);
    settings->setColorSpaceType(ColorSpaceType::P3);
    // The copy drops the name, identifier and shortcut flag but keeps the overlay, resolution and
    // format, and it gets its own aspect ratio object that still compares equal.
    auto copy = settings->copy();
    EXPECT_TRUE(copy->isEqual(*settings));
    EXPECT_EQ(copy->name(), std::nullopt);
    EXPECT_EQ(copy->identifier(), std::nullopt);
    EXPECT_FALSE(copy->isShortcut());
    EXPECT_TRUE(copy->gestureAreaOverlayOn());
    EXPECT_EQ(copy->resolution(), back[0]);
    EXPECT_EQ(copy->deviceFormat(), settings->deviceFormat());
    EXPECT_NE(copy->aspectRatio(), settings->aspectRatio());
    EXPECT_TRUE(copy->aspectRatio()->isEqual(*settings->aspectRatio()));
}

TEST_F(UserSettingsTest, EqualityBetweenSettings)
{
    struct Case {
        const char* title;
        void (*change)(UserSettings&);
        bool equal;
    } cases[] = {
        { "name, identifier, shortcut and overlay do not count",
            [](UserSettings& s) {
                s.setName("x");
                s.setIdentifier("y");
                s.setIsShortcut(true);
                s.setGestureAreaOverlayOn(true);
            },
            true },
        { "frame rate", [](UserSettings& s) { s.setFrameRate(29); }, false },
        { "quick zoom", [](UserSettings& s) { s.setQuickZoomStep2(5.5f); }, false },
        { "codec", [](UserSettings& s) { s.setVideoCodecType(VideoCodecType::H264); }, false },
        { "grid", [](UserSettings& s) { s.setFramingGridOn(true); }, false },
        { "ratio on one side only",
            [](UserSettings& s) {
                s.setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD));
            },
            false },
        { "seconds per frame without timelapse", [](UserSettings& s) { s.setTimelapseSecondsPerFrame(9); }, true },
        { "camera position", [](UserSettings& s) { s.setCameraPosition(2); }, false },
    };
    // Each case compares in both directions, so equality is also checked to be symmetric.
    for (const auto& c : cases) {
        auto base = backHD();
        auto changed = backHD();
        c.change(*changed);
        EXPECT_EQ(changed->isEqual(*base), c.equal) << c.title;
        EXPECT_EQ(base->isEqual(*changed), c.equal) << c.title;
    }

    auto a = backHD();
    auto b = backHD();
    // With timelapse on, setFrameRate writes seconds per frame, so 3 against the default 1 makes
    // them differ until both hold 3.
    a->setTimelapse(true);
    b->setTimelapse(true);
    a->setFrameRate(3);
    EXPECT_FALSE(a->isEqual(*b));
    b->setFrameRate(3);
    EXPECT_TRUE(a->isEqual(*b));
}

TEST_F(UserSettingsTest, EqualityWithStoredRows)
{
    auto rowOf = [](long aspectRatioIdentifier, std::optional<StoredAspectRatioRow> ratio = std::nullopt) {
        StoredUserSettingsRow row;
        row.cameraDevice = CameraDevice::WideAngle;
        // The row names the front device, yet the native case below still compares equal, so in
        // these cases the resolution's device name does not take part.
        row.resolution = StoredNativeResolutionRow { 1920, 1080, "1920x1080", "front" };
        row.frameRate = 30;
        row.fileProcessType = FileProcessType::ApplyAspectRatio;
        row.quickZoomStep1 = 3;
        row.quickZoomStep2 = 6;
        row.lockExposureDurationToFrameRate = true;
        row.timelapseSecondsPerFrame = 1;
        row.aspectRatioIdentifier = aspectRatioIdentifier;
        row.aspectRatio = ratio;
        return row;
    };
    // Custom ratio row with value 2.2; a row differing only by 2.3 must compare unequal.
    StoredAspectRatioRow customRow { AspectRatioIdentifier::Custom, "Mine", 2.2f };

    auto none = backHD();
    auto hd = backHD();
    hd->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD));
    auto custom = backHD();
    custom->setAspectRatio(AspectRatio::createWithRealmAspectRatio(customRow));
    struct Case {
        const char* title;
        std::shared_ptr<UserSettings> settings;
        StoredUserSettingsRow row;
        bool equal;
    } cases[] = {
        { "native and native", none, rowOf(0), true },
        { "native and a stored 16:9", none, rowOf(2), false },
        { "16:9 and a stored identifier 2 without a ratio row", hd, rowOf(2), true },
        { "16:9 and a stored identifier 4", hd, rowOf(4), false },
        { "custom and its stored ratio row", custom, rowOf(7, customRow), true },
        { "custom and another stored ratio row", custom,
            rowOf(7, StoredAspectRatioRow { AspectRatioIdentifier::Custom, "Mine", 2.3f }), false },
        { "native and a row with a ratio row", none, rowOf(0, customRow), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.settings->isEqual(c.row), c.equal) << c.title;

    auto other = rowOf(0);
    // A different width, or no resolution at all, makes the row unequal.
    other.resolution->width = 1280;
    EXPECT_FALSE(none->isEqual(other));
    other = rowOf(0);
    other.resolution.reset();
    EXPECT_FALSE(none->isEqual(other));
}

TEST_F(UserSettingsTest, SettingsFromAStoredRow)
{
    StoredUserSettingsRow row;
    row.isShortcut = true;
    row.name = "Night";
    row.identifier = "night-id";
    row.cameraDevice = CameraDevice::WideAngle;
    row.resolution = StoredNativeResolutionRow { 3840, 2160, "3840x2160", "back" };
    row.frameRate = 25;
    row.videoBitRateSetting = VideoBitRateSetting::High;
    row.quickZoomStep1 = 1;
    row.quickZoomStep2 = 4;
    row.aspectRatioIdentifier = 4;
    row.colorSpaceType = ColorSpaceType::SRGB;
    // The stored UHD size maps to the catalogued back[1], and 25 picks uhd.
    auto settings = UserSettings::createWithRealmUserSettings(row);
    EXPECT_EQ(settings->name(), "Night");
    EXPECT_EQ(settings->identifier(), "night-id");
    EXPECT_TRUE(settings->isShortcut());
    EXPECT_EQ(settings->resolution(), back[1]);
    EXPECT_EQ(settings->frameRate(), 25);
    EXPECT_EQ(settings->deviceFormat(), uhd);
    ASSERT_TRUE(settings->aspectRatio());
    EXPECT_EQ(settings->aspectRatio()->identifier(), AspectRatioIdentifier::CinemaScope);
    // The settings built from a row compare equal to that same row.
    EXPECT_TRUE(settings->isEqual(row));

    struct Case {
        long identifier;
        bool linked;
        std::optional<AspectRatioIdentifier> expected;
    } ratioCases[] = {
        { 0, false, std::nullopt },
        { 7, false, std::nullopt },
        { 7, true, AspectRatioIdentifier::Custom },
        { 9, false, AspectRatioIdentifier::IPhoneX },
    };
    // Identifier 7 yields a custom ratio only with a linked row; without one, and for 0, there is
    // no ratio, while 9 gives a preset without a row.
    for (const auto& c : ratioCases) {
        row.aspectRatioIdentifier = c.identifier;
        if (c.linked)
            row.aspectRatio = StoredAspectRatioRow { AspectRatioIdentifier::Custom, "Mine", 1.5f };
        else
            row.aspectRatio.reset();
        auto ratio = UserSettings::createWithRealmUserSettings(row)->aspectRatio();
        EXPECT_EQ(ratio ? std::optional(ratio->identifier()) : std::nullopt, c.expected) << c.identifier;
    }

    // A size the camera no longer offers stays a placeholder with no frame rates.
    row.resolution = StoredNativeResolutionRow { 1280, 720, "1280x720", "back" };
    // 1280x720 is not catalogued for the back camera, so a placeholder is kept with the stored 25
    // and no frame-rate list.
    auto stale = UserSettings::createWithRealmUserSettings(row);
    EXPECT_TRUE(stale->resolution()->createdFromRealm());
    EXPECT_EQ(stale->frameRate(), 25);
    EXPECT_TRUE(stale->frameRateValuesForCurrentConfiguration().empty());
}

TEST_F(UserSettingsTest, AStoredFrameRateNoCameraRunsGivesTheDefaultRate)
{
    StoredUserSettingsRow row;
    row.identifier = "odd";
    row.cameraDevice = CameraDevice::WideAngle;
    row.resolution = StoredNativeResolutionRow { 3840, 2160, "3840x2160", "back" };
    const struct {
        double stored;
        double taken;
    } cases[] = {
        { 0, 30 }, // also what text in the column reads as
        { -24, 30 },
        { 0.5, 30 },
        { std::nan(""), 30 },
        { -std::numeric_limits<double>::infinity(), 30 },
        { 24, 24 },
    };
    // 0, negative, below 1, NaN and negative infinity are all replaced by 30, while 24 is kept;
    // each case still picks uhd.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        row.frameRate = c.stored;
        auto settings = UserSettings::createWithRealmUserSettings(row);
        EXPECT_EQ(settings->frameRate(), c.taken);
        EXPECT_EQ(settings->deviceFormat(), uhd);
    }
}

TEST_F(UserSettingsTest, ReadsWhileAnotherThreadChanges)
{
    auto settings = backHD();
    std::atomic<bool> done { false };
    // The writer cycles the resolution, frame rate, timelapse, camera and aspect ratio 300 times
    // while the main thread keeps reading lists, descriptions, copies and equality.
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            settings->setResolution(back[i % 2]);
            settings->setFrameRate(1 + i % 200);
            settings->setTimelapse(i % 7 == 0);
            settings->setCameraDevice(i % 5 == 0 ? CameraDevice::Front : CameraDevice::WideAngle);
            settings->setAspectRatio(
                i % 2 ? AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::MoondogLens) : nullptr);
        }
        done = true;
    });
    fakes.settingsManager->resolution = back[0];
    size_t reads = 0;
    while (!done) {
        reads += settings->frameRateValuesForCurrentConfiguration().size();
        reads += settings->resolutionDisplayValue().size() + settings->description().size();
        reads += settings->copy()->isEqual(*settings);
        reads += settings->quickZoomValuesForCurrentConfiguration().size() + size_t(settings->aspectRatioValue());
    }
    writer.join();
    // Passes as long as both sides finish and at least one read returned something.
    EXPECT_GT(reads, 0u);
}
