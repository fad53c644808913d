/*
 * Tests that UserSettings turns its settings into the strings shown to the user and sent to
 * analytics. The fixture catalogues two fake formats for a back camera and one for a front camera
 * created with a false flag, and each test builds settings from one of those resolutions through
 * settingsWith, which sets the frame rate before the resolution. Each expectation then reads a
 * display, units or analytics getter, often after changing one setting, and out-of-range enum
 * values are cast in to pin down the fallback text.
 */
#include "app/core/model/UserSettings.h"

#include "ModelFakes.h"

#include <gtest/gtest.h>

namespace {

class UserSettingsTextsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The last two arguments give the 1 to 30 frame-rate range that the bit-rate cases scale
        // over.
        hd = fakeFormat("HD", 1920, 1080, 1, 30);
        hd->fieldOfView = 63.4;
        hd->upscaleThreshold = 1.8;
        // The test expects lossy zoom "15.00" for this format, so a maxZoom of 123 is not shown as
        // is, while photo's 7.25 is.
        hd->maxZoom = 123.0;
        photo = fakeFormat("4:3", 4000, 3000, 1, 30);
        // Binned is what makes isBinnedDisplayValue return "BINNED" for back[1].
        photo->binned = true;
        photo->maxZoom = 7.25;
        // Both codecs get the same average, so the Standard and UltraHigh cases give the same text
        // whichever codec is chosen; UltraHigh shows three times this, 72 Mbps.
        fakes.captureManager->averageBitRates
            = { { VideoCodecType::H264, 24'000'000 }, { VideoCodecType::HEVC, 24'000'000 } };
        // Resolutions come back in the order of the format list: back[0] is the 1920 x 1080 HD
        // format and back[1] is the binned 4000 x 3000 photo format.
        back = fakes.captureManager->catalogue(CameraDevice::WideAngle, "back", { hd, photo });
        // The front camera is catalogued with false, and AudioAndTimelapse expects "No audio" for
        // settings built on it.
        silent = fakes.captureManager->catalogue(
            CameraDevice::Front, "front", { fakeFormat("front", 1280, 720, 1, 30) }, false);
    }

    // Callers that omit frameRate get 30, the top of every fixture format's range.
    std::shared_ptr<UserSettings> settingsWith(std::shared_ptr<NativeResolution> resolution, double frameRate = 30)
    {
        auto settings = UserSettings::create();
        settings->setFrameRate(frameRate);
        settings->setResolution(resolution);
        return settings;
    }

    InstalledFakes fakes;
    std::shared_ptr<FakeDeviceFormat> hd, photo;
    // Indexes into these vectors follow the catalogue order set up in SetUp.
    std::vector<std::shared_ptr<NativeResolution>> back, silent;
};

}

TEST_F(UserSettingsTextsTest, ResolutionAndAspectRatio)
{
    // Without a chosen ratio the native 4000 x 3000 is shown and the original-resolution text is a
    // single space.
    auto settings = settingsWith(back[1]);
    EXPECT_EQ(settings->originalResolutionDisplayValue(), " ");
    EXPECT_EQ(settings->resolutionDisplayValue(), "4000 x 3000");
    EXPECT_EQ(settings->aspectRatioDisplayName(), "Native");
    EXPECT_EQ(settings->aspectRatioDisplayValue(), "4:3");

    // Standard HD keeps the width and crops the height: 4000 * 9 / 16 = 2250.
    settings->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD));
    EXPECT_EQ(settings->originalResolutionDisplayValue(), "4000 x 3000");
    EXPECT_EQ(settings->resolutionDisplayValue(), "4000 x 2250");
    EXPECT_EQ(settings->aspectRatioDisplayName(), "Standard HD");
    EXPECT_EQ(settings->aspectRatioDisplayValue(), "16:9");
    EXPECT_FLOAT_EQ(settings->aspectRatioValue(), 16.0f / 9.0f);

    // A chosen ratio that is no ratio gives way to the native shape.
    settings->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::AddCustomRatio));
    EXPECT_FLOAT_EQ(settings->aspectRatioValue(), 4.0f / 3.0f);
    EXPECT_EQ(settings->resolutionDisplayValue(), "4000 x 3000");

    // Settings with no resolution give a space for the ratio texts and "0 x 0" for the size.
    auto empty = UserSettings::create();
    EXPECT_EQ(empty->aspectRatioDisplayName(), " ");
    EXPECT_EQ(empty->aspectRatioDisplayValue(), " ");
    EXPECT_EQ(empty->resolutionDisplayValue(), "0 x 0");
}

TEST_F(UserSettingsTextsTest, BitRates)
{
    struct Case {
        double frameRate;
        VideoBitRateSetting setting;
        const char* value;
        const char* units;
    } cases[] = {
        // 24,000,000 over 1 to 30: 24 Mbps at 30.
        { 30, VideoBitRateSetting::Standard, "24", "Mbps" },
        { 30, VideoBitRateSetting::UltraHigh, "72", "Mbps" },
        // At 2 fps: 24e6 / 29 = 827,586 bps shown as Kbps.
        { 2, VideoBitRateSetting::Standard, "828", "Kbps" },
        // At 1 fps the lowest frame rate: 0.
        { 1, VideoBitRateSetting::Standard, "0", "bps" },
    };
    // Each case builds fresh settings on back[0] at its own frame rate, and the frame rate is
    // streamed into failure messages so a failing case can be told apart.
    for (const auto& c : cases) {
        auto settings = settingsWith(back[0], c.frameRate);
        settings->setVideoBitRateSetting(c.setting);
        EXPECT_EQ(settings->bitRateDisplayValue(), c.value) << c.frameRate;
        EXPECT_EQ(settings->bitRateDisplayUnits(), c.units) << c.frameRate;
    }

    // Exactly one million shows as 1000 Kbps; 800 as bps.
    fakes.captureManager->averageBitRates = { { VideoCodecType::H264, 1'000'000 }, { VideoCodecType::HEVC, 800 } };
    // The format's frame range is 30 to 30, and the test expects the full average rate here
    // instead of a scaled one.
    auto exact = NativeResolution::create(640, 480, "back");
    exact->addActiveDeviceFormat(fakeFormat("fixed", 640, 480, 30, 30));
    fakes.captureManager->resolutionsByDevice["back"].push_back(exact);
    // Both codec identifiers are listed before the codec is switched between H264 and HEVC below.
    fakes.captureManager->codecIdentifiers = { VideoCodecIdentifierH264, VideoCodecIdentifierHEVC };
    auto settings = settingsWith(exact);
    settings->setVideoCodecType(VideoCodecType::H264);
    // 1,000,000 bps is shown as 1000 Kbps, not 1 Mbps.
    EXPECT_EQ(settings->bitRateDisplayValue(), "1000");
    EXPECT_EQ(settings->bitRateDisplayUnits(), "Kbps");
    settings->setVideoCodecType(VideoCodecType::HEVC);
    EXPECT_EQ(settings->bitRateDisplayValue(), "800");
    EXPECT_EQ(settings->bitRateDisplayUnits(), "bps");

    // VideoBitRateSetting(4) lies outside the named values and has no display name.
    std::pair<VideoBitRateSetting, std::optional<std::string>> names[]
        = { { VideoBitRateSetting::Standard, "Standard" }, { VideoBitRateSetting::Low, "Low" },
              { VideoBitRateSetting::High, "High" }, { VideoBitRateSetting::UltraHigh, "Ultra High" },
              { VideoBitRateSetting(4), std::nullopt } };
    // An unknown setting is reported to analytics as "standard".
    std::pair<VideoBitRateSetting, const char*> analytics[] = { { VideoBitRateSetting::Standard, "standard" },
        { VideoBitRateSetting::Low, "low" }, { VideoBitRateSetting::High, "high" },
        { VideoBitRateSetting::UltraHigh, "ultra high" }, { VideoBitRateSetting(4), "standard" } };
    // names and analytics are walked in step, so both arrays must list the settings in the same
    // order.
    for (size_t i = 0; i < std::size(names); ++i) {
        settings->setVideoBitRateSetting(names[i].first);
        EXPECT_EQ(settings->bitRateDisplayName(), names[i].second);
        EXPECT_EQ(settings->bitRateDisplayNameAnalytics(), analytics[i].second);
    }
}

TEST_F(UserSettingsTextsTest, AudioAndTimelapse)
{
    auto settings = settingsWith(back[0]);
    settings->setAudioSampleRateSetting(AudioSampleRateSetting::Rate48000);
    struct Case {
        AudioFormatSetting format;
        const char* name;
    } formats[] = { { AudioFormatSetting::AAC, "AAC" }, { AudioFormatSetting::LinearPCM, "PCM" },
        { AudioFormatSetting::AppleLossless, "ALAC" }, { AudioFormatSetting(8), "ALAC" } };
    for (const auto& c : formats) {
        settings->setAudioFormatSetting(c.format);
        EXPECT_EQ(settings->audioFormatDisplayName(), c.name);
    }
    // Sample rates show in kHz with one decimal: 48000 gives "48.0" and 44100 gives "44.1".
    EXPECT_EQ(settings->audioSampleRateDisplayValue(), "48.0");
    settings->setAudioSampleRateSetting(AudioSampleRateSetting::Rate44100);
    EXPECT_EQ(settings->audioSampleRateDisplayValue(), "44.1");

    // With timelapse on, the audio texts read as none, the timelapse rate shows the frame rate
    // set, 5, and the frame-rate text reads "24".
    settings->setTimelapse(true);
    settings->setFrameRate(5);
    EXPECT_EQ(settings->audioFormatDisplayName(), "No audio");
    EXPECT_EQ(settings->audioSampleRateDisplayValue(), "0");
    EXPECT_EQ(settings->timelapseRateDisplayValue(), "5");
    EXPECT_EQ(settings->frameRateDisplayValue(), "24");
    EXPECT_EQ(settings->timelapseDisplayValue(), "Timelapse");

    // The WideAngle device is pointed at the front camera's ID, whose catalogue was made without
    // audio.
    fakes.captureManager->deviceIDs[CameraDevice::WideAngle] = "front";
    auto mute = settingsWith(silent[0]);
    EXPECT_EQ(mute->audioFormatDisplayName(), "No audio");
    EXPECT_EQ(mute->audioSampleRateDisplayValue(), "0");
}

TEST_F(UserSettingsTextsTest, CameraOrientationGridAndZoom)
{
    auto settings = settingsWith(back[0]);
    struct CameraCase {
        CameraDevice camera;
        size_t cameras;
        const char* display;
        const char* analytics;
    } cameras[] = {
        { CameraDevice::WideAngle, 2, ": Back", "wide" },
        { CameraDevice::WideAngle, 3, ": Wide", "wide" },
        { CameraDevice::Telephoto, 3, ": Tele", "tele" },
        { CameraDevice::Front, 3, ": Front", "front" },
        { CameraDevice::Dual, 3, ": Zoom", "zoom" },
        { CameraDevice::UltraWide, 3, ": Ultra Wide", "ultra_wide" },
        { CameraDevice::None, 3, " ", "unknown" },
        { CameraDevice(12), 3, " ", "wide" },
    };
    for (const auto& c : cameras) {
        // Only the number of entries in the camera list is varied, because two cameras label
        // WideAngle ": Back" while three label it ": Wide".
        fakes.captureManager->cameras.assign(c.cameras, CameraDevice::WideAngle);
        auto s = UserSettings::create();
        s->setCameraDevice(c.camera);
        EXPECT_EQ(s->cameraDisplayValue(), c.display) << long(c.camera);
        EXPECT_EQ(s->cameraDisplayValueAnalytics(), c.analytics) << long(c.camera);
    }

    std::tuple<CameraOrientation, std::optional<std::string>, const char*> orientations[]
        = { { CameraOrientation::Automatic, ": Auto", "auto" }, { CameraOrientation::Left, ": Left", "left" },
              { CameraOrientation::Right, ": Right", "right" }, { CameraOrientation(3), std::nullopt, "auto" } };
    for (const auto& [orientation, display, analytics] : orientations) {
        settings->setCameraOrientation(orientation);
        EXPECT_EQ(settings->orientationDisplayValue(), display);
        EXPECT_EQ(settings->orientationDisplayValueAnalytics(), analytics);
    }

    EXPECT_EQ(settings->frameGuideDisplayValue(), ": Off");
    settings->setFramingGridOn(true);
    EXPECT_EQ(settings->frameGuideDisplayValue(), ": On");

    // A step of 1.0 means no zoom and shows "Off"; other steps show as "x" plus the factor.
    settings->setQuickZoomStep1(1.0f);
    settings->setQuickZoomStep2(1.5f);
    EXPECT_EQ(settings->quickZoom1DisplayValue(), "Off");
    EXPECT_EQ(settings->quickZoom2DisplayValue(), "x1.5");

    // These read the HD format: field of view 63.4 and upscale threshold 1.8 with two decimals,
    // lossy zoom "15.00", and a space for not binned.
    EXPECT_EQ(settings->fovDisplayValue(), "63.40");
    EXPECT_EQ(settings->losslessZoomDisplayValue(), "1.80");
    EXPECT_EQ(settings->lossyZoomDisplayValue(), "15.00");
    EXPECT_EQ(settings->isBinnedDisplayValue(), " ");
    auto binned = settingsWith(back[1]);
    EXPECT_EQ(binned->lossyZoomDisplayValue(), "7.25");
    EXPECT_EQ(binned->isBinnedDisplayValue(), "BINNED");
}

TEST_F(UserSettingsTextsTest, CodecAndColorSpaceNamesAndDescription)
{
    std::pair<long, const char*> codecs[]
        = { { 0, "Auto" }, { 1, "H264" }, { 2, "HEVC" }, { 3, "ProRes" }, { 7, "HEVC" } };
    for (auto [codec, name] : codecs)
        EXPECT_EQ(UserSettings::nameForCodec(VideoCodecType(codec)), name);
    std::pair<long, const char*> spaces[]
        = { { 0, "Auto" }, { 1, "sRGB" }, { 2, "Wide P3" }, { 3, "BT 2020" }, { 7, "sRGB" } };
    for (auto [space, name] : spaces)
        EXPECT_EQ(UserSettings::nameForColorSpace(ColorSpaceType(space)), name);

    auto settings = settingsWith(back[0]);
    settings->setVideoCodecType(VideoCodecType::ProRes422);
    EXPECT_EQ(settings->videoCodecTypeDisplayValue(), "ProRes");
    // The description is checked only in fragments with find, so other lines may change without
    // failing; the fragments show Camera 0, a QZ1 of 3, codec 3 for ProRes422 and colour space 0.
    std::string description = settings->description();
    EXPECT_NE(description.find("no name \nCamera : 0 \nFormat: HD \nResolution <"), std::string::npos) << description;
    EXPECT_NE(description.find("\nFrame rate: 30.000000 \nQZ1: 3.000000"), std::string::npos) << description;
    EXPECT_NE(description.find("\nStabilisation: NO \nFraming grid: NO"), std::string::npos) << description;
    EXPECT_NE(description.find("\nCodec: 3 \nColorSpace: 0"), std::string::npos) << description;
}
