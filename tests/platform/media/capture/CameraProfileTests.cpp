/*
 * Checks CameraProfile loading from JSON: the profiles in the default directory, one hand-written
 * good profile, a table of broken variants of it, and how the simulated scene is chosen from the
 * profile and an environment variable. Each broken case changes kGoodProfile by one text
 * replacement and expects an InvalidProfile capture error. Its description must name the file and
 * the faulty key, so each replaced string has to keep occurring in the good text.
 */
#include "platform/media/capture/CameraProfile.h"
#include "platform/media/capture/CaptureError.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// True when any format matches the size, top frame rate and pixel format and offers the colour
// space. maxRate is compared with ==, so the profile's rate must match exactly.
bool hasFormat(const CameraProfile& profile, int width, int height, double maxRate, PixelFormat pixels, CaptureColorSpace space)
{
    for (auto& format : profile.formats)
        if (format->width() == width && format->height() == height && format->maxFrameRate() == maxRate
            && format->mediaSubType() == pixels && format->supportsColorSpace(space))
            return true;
    return false;
}

// One format entry lists two pixel formats, which parse is expected to split into two formats.
const char* kGoodProfile = R"({
  "uniqueID": "test.camera", "localizedName": "Test", "deviceType": "wideAngle", "position": "back",
  "focusModes": ["locked", "continuous"], "exposureModes": ["continuous", "custom"], "whiteBalanceModes": ["locked"],
  "formats": [ { "width": 640, "height": 480, "pixelFormats": ["420v", "420f"], "frameRates": [[1, 30]],
                 "exposureDuration": [0.0001, 0.5], "iso": [25, 800], "colorSpaces": ["sRGB"], "fieldOfView": 60 } ]
})";

// A static std::string that lives until the program ends, so the Case table in the scene test can
// hold a reference to it.
const std::string& kGoodProfileText()
{
    static const std::string text = kGoodProfile;
    return text;
}

} // namespace

TEST(CameraProfile, ShippedProfilesDescribeEveryCamera)
{
    // Reads every profile in the shipped directory; if any load fails, the error's description is
    // printed.
    auto profiles = CameraProfile::loadDirectory(CameraProfile::defaultDirectory());
    ASSERT_FALSE(profiles.isError()) << profiles.error().description();
    std::set<CaptureDeviceType> types;
    bool front = false;
    for (auto& profile : *profiles) {
        types.insert(profile.deviceType);
        front |= profile.position == CaptureDevicePosition::Front;
    }
    EXPECT_EQ(types.size(), 4u); // wide-angle, telephoto, ultra-wide, dual
    EXPECT_TRUE(front);

    // Relies on loadDirectory returning the wide-angle back camera first.
    auto& wide = profiles->front();
    EXPECT_EQ(wide.deviceType, CaptureDeviceType::BuiltInWideAngleCamera);
    EXPECT_EQ(wide.position, CaptureDevicePosition::Back);
    EXPECT_TRUE(hasFormat(wide, 1280, 720, 30, PixelFormat::YUV420BiPlanar8Video, CaptureColorSpace::SRGB));
    EXPECT_TRUE(hasFormat(wide, 1920, 1080, 60, PixelFormat::YUV420BiPlanar8Full, CaptureColorSpace::P3D65));
    EXPECT_TRUE(hasFormat(wide, 1920, 1080, 120, PixelFormat::YUV420BiPlanar8Video, CaptureColorSpace::SRGB));
    EXPECT_TRUE(hasFormat(wide, 1920, 1080, 240, PixelFormat::YUV420BiPlanar8Video, CaptureColorSpace::SRGB));
    EXPECT_TRUE(hasFormat(wide, 1920, 1080, 30, PixelFormat::YUV420BiPlanar10Video, CaptureColorSpace::HLGBT2020));
    EXPECT_TRUE(hasFormat(wide, 1920, 1080, 30, PixelFormat::YUV422BiPlanar10Video, CaptureColorSpace::HLGBT2020));
    EXPECT_TRUE(hasFormat(wide, 3840, 2160, 60, PixelFormat::YUV420BiPlanar8Video, CaptureColorSpace::P3D65));
    EXPECT_TRUE(hasFormat(wide, 3840, 2160, 30, PixelFormat::YUV422BiPlanar10Video, CaptureColorSpace::SRGB));
    // activeFormatIndex picks the format in effect, expected to be 1920 wide at 30 frames per
    // second.
    auto& active = *wide.formats[wide.activeFormatIndex];
    EXPECT_EQ(active.width(), 1920);
    EXPECT_EQ(active.maxFrameRate(), 30);

    // Descriptions identify formats within a camera.
    std::set<std::string> descriptions;
    for (auto& format : wide.formats)
        descriptions.insert(format->description());
    // Equal set and list sizes mean no two formats share a description.
    EXPECT_EQ(descriptions.size(), wide.formats.size());
}

TEST(CameraProfile, APixelFormatListStandsForOneFormatEach)
{
    auto profile = CameraProfile::parse(kGoodProfile, "good.json");
    ASSERT_FALSE(profile.isError()) << profile.error().description();
    // Two formats from one entry, in list order: 420v becomes the video-range 8-bit format and
    // 420f the full-range one.
    ASSERT_EQ(profile->formats.size(), 2u);
    EXPECT_EQ(profile->formats[0]->mediaSubType(), PixelFormat::YUV420BiPlanar8Video);
    EXPECT_EQ(profile->formats[1]->mediaSubType(), PixelFormat::YUV420BiPlanar8Full);
    // A minimum exposure of 0.0001 s becomes 100000 over a timescale of 1000000000.
    EXPECT_EQ(profile->formats[0]->minExposureDuration(), Time(100000, 1000000000));
}

TEST(CameraProfile, BadProfilesAreRejectedNamingTheFault)
{
    // replace is found and swapped for with, and mentions must appear in the error's description;
    // an empty mentions marks a variant that must parse.
    struct Case {
        const char* replace;
        const char* with;
        const char* mentions;
    } cases[] = {
        { "\"uniqueID\": \"test.camera\", ", "", "\"uniqueID\"" },
        { "\"wideAngle\"", "\"fisheye\"", "deviceType" },
        { "\"back\"", "\"side\"", "position" },
        { "[\"locked\", \"continuous\"]", "[\"locked\", \"macro\"]", "focusModes" },
        { "\"width\": 640", "\"width\": 641", "formats[0].width" },
        { "\"width\": 640", "\"width\": -640", "formats[0].width" },
        { "[[1, 30]]", "[[30, 1]]", "formats[0].frameRates" },
        { "[[1, 30]]", "[]", "formats[0].frameRates" },
        { "[0.0001, 0.5]", "[0.5]", "formats[0].exposureDuration" },
        { "[25, 800]", "[800, 25]", "formats[0].iso" },
        { "[\"sRGB\"]", "[\"AdobeRGB\"]", "formats[0].colorSpaces" },
        { "[\"420v\", \"420f\"]", "[\"420v\", \"420v\"]", "" }, // a repeated entry counts once
        { "[\"420v\", \"420f\"]", "[\"BGRA\"]", "formats[0].pixelFormats" },
        { "\"fieldOfView\": 60", "\"fieldOfView\": \"wide\"", "formats[0].fieldOfView" },
        { "\"fieldOfView\": 60", "\"fieldOfView\": 60, \"maxZoom\": 4, \"upscaleThreshold\": 5", "upscaleThreshold" },
        { "\"position\": \"back\",", "\"position\": \"back\", \"activeFormat\": 7,", "activeFormat" },
        { "\"uniqueID\"", "uniqueID", "not valid JSON" },
        { "\"position\": \"back\",", "\"position\": \"back\", \"simulatedScene\": 1,", "simulatedScene" },
        { "\"position\": \"back\",", "\"position\": \"back\", \"simulatedScene\": {\"sensorNoise\": -1},",
            "simulatedScene.sensorNoise" },
        { "\"position\": \"back\",", "\"position\": \"back\", \"simulatedScene\": {\"motion\": 1},",
            "simulatedScene.motion" },
    };
    for (auto& c : cases) {
        std::string text = kGoodProfile;
        // Only the first occurrence is replaced, and the assertion stops the test if the good text
        // no longer contains it.
        auto at = text.find(c.replace);
        ASSERT_NE(at, std::string::npos) << c.replace;
        text.replace(at, std::string(c.replace).size(), c.with);
        auto profile = CameraProfile::parse(text, "bad.json");
        // The repeated pixel format is the one case with no fault to name.
        if (!*c.mentions) {
            EXPECT_FALSE(profile.isError());
            continue;
        }
        ASSERT_TRUE(profile.isError()) << c.with;
        // Every fault is reported in the capture domain as InvalidProfile, whichever key is wrong.
        EXPECT_EQ(profile.error().domain, CaptureErrorDomain);
        EXPECT_EQ(profile.error().code, int(CaptureErrorCode::InvalidProfile));
        EXPECT_NE(profile.error().localizedDescription.find("bad.json"), std::string::npos);
        EXPECT_NE(profile.error().localizedDescription.find(c.mentions), std::string::npos)
            << profile.error().localizedDescription;
    }
    // A top-level array and a path that cannot be read fail as well.
    EXPECT_TRUE(CameraProfile::parse("[]", "array.json").isError());
    EXPECT_TRUE(CameraProfile::loadFile("/nonexistent/camera.json").isError());
}

TEST(CameraProfile, TheSimulatedSceneIsStillUnlessTheProfileOrTheEnvironmentAsks)
{
    // live is the good profile plus a simulatedScene with sensor noise 0.02 and motion turned on.
    std::string live = kGoodProfile;
    const std::string position = "\"position\": \"back\",";
    live.replace(live.find(position), position.size(),
        "\"position\": \"back\", \"simulatedScene\": {\"sensorNoise\": 0.02, \"motion\": true},");
    // With no variable set, the profile decides: still by default, and as written for live. "live"
    // turns a still profile into kLiveSensorNoise with motion, and "still" turns a live one back
    // into the default scene.
    struct Case {
        const char* environment;
        // A reference, so each case points at kGoodProfileText's static string or at live, and
        // both outlive the loop.
        const std::string& text;
        SimulatedScene expected;
    } cases[] = {
        { nullptr, kGoodProfileText(), {} },
        { nullptr, live, { 0.02f, true } },
        { "live", kGoodProfileText(), { SimulatedScene::kLiveSensorNoise, true } },
        { "still", live, {} },
    };
    for (const auto& c : cases) {
        // The final argument 1 overwrites any value already set.
        if (c.environment)
            setenv("SKELLIPER_SIMULATED_SCENE", c.environment, 1);
        else
            unsetenv("SKELLIPER_SIMULATED_SCENE");
        auto profile = CameraProfile::parse(c.text, "scene.json");
        // Cleared right after parsing, before any assertion can end the test, so the variable
        // never carries over into later tests.
        unsetenv("SKELLIPER_SIMULATED_SCENE");
        ASSERT_FALSE(profile.isError()) << profile.error().description();
        EXPECT_EQ(profile->scene, c.expected) << (c.environment ? c.environment : "no override");
    }
}
