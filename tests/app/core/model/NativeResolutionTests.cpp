/*
 * Tests NativeResolution with the fake capture manager installed as the model environment. The
 * tests cover bit rates scaled by frame rate, codec and colour space answers taken from the format
 * that fits a frame rate, a frame-rate range that stays fixed after it is first read, placeholder
 * resolutions built from stored rows, and identity and text output. Resolutions are mostly built
 * through the fake's catalogue, so their formats and device IDs match what the queries later look
 * up.
 */
#include "app/core/model/NativeResolution.h"

#include "ModelFakes.h"
#include "platform/foundation/Breadcrumbs.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(NativeResolution, BitRateGrowsWithTheFrameRate)
{
    InstalledFakes fakes;
    fakes.captureManager->averageBitRates
        = { { VideoCodecType::H264, 10'000'000 }, { VideoCodecType::HEVC, 6'000'000 } };
    auto& list
        = fakes.captureManager->catalogue(CameraDevice::WideAngle, "wide", { fakeFormat("F", 1920, 1080, 1, 30) });
    ASSERT_EQ(list.size(), 1u);
    auto hd = list.front();
    // The format spans 1 to 30 fps and H264 peaks at 10,000,000, and the expected value equals
    // 10,000,000 × (10 − 1) / (30 − 1) ≈ 3,103,448.3.
    EXPECT_NEAR(hd->videoBitRateForFrameRate(10, VideoCodecType::H264, ColorSpaceType::Automatic), 3'103'448.3, 0.1);
    EXPECT_NEAR(hd->videoBitRateForFrameRate(30, VideoCodecType::H264, ColorSpaceType::Automatic), 10'000'000, 1e-6);
    EXPECT_NEAR(hd->videoBitRateForFrameRate(30, VideoCodecType::HEVC, ColorSpaceType::Automatic), 6'000'000, 1e-6);
    // No recommended ProRes rate: the HEVC maximum stands in.
    EXPECT_NEAR(
        hd->videoBitRateForFrameRate(30, VideoCodecType::ProRes422, ColorSpaceType::Automatic), 6'000'000, 1e-6);
    // No format reaches 60.
    EXPECT_EQ(hd->videoBitRateForFrameRate(60, VideoCodecType::H264, ColorSpaceType::Automatic), 0);

    auto description = hd->supportedFormatDescriptions().front();
    // The description's fields come from the single format: its name, its 1 to 30 fps range, and a
    // zero H264 base rate.
    EXPECT_EQ(description->identifier, "F");
    EXPECT_EQ(description->baseFrameRate, 1);
    EXPECT_EQ(description->maxFrameRate, 30);
    EXPECT_EQ(description->videoH264BitRateBase, 0);
    // The codec fields repeat the fake manager's answers, with the identifiers turned into types
    // in their listed order, HEVC then H264.
    EXPECT_EQ(description->preferredVideoCodec, VideoCodecType::HEVC);
    EXPECT_TRUE(description->supportsMultipleVideoCodecs);
    EXPECT_EQ(description->availableCodecs, (std::vector { VideoCodecType::HEVC, VideoCodecType::H264 }));
}

TEST(NativeResolution, SingleFrameRateFormatUsesTheMaximumBitRate)
{
    InstalledFakes fakes;
    auto& list
        = fakes.captureManager->catalogue(CameraDevice::WideAngle, "wide", { fakeFormat("F", 3840, 2160, 30, 30) });
    // With a 30-to-30 range there is no span to scale over, and the expected answer is the full
    // maximum rate.
    double bitRate = list.front()->videoBitRateForFrameRate(30, VideoCodecType::H264, ColorSpaceType::Automatic);
    EXPECT_EQ(bitRate, 10'000'000);
    // A single-rate format is expected to have no per-frame increment.
    EXPECT_EQ(list.front()->supportedFormatDescriptions().front()->videoH264BitRatePerFrame, 0);
}

TEST(NativeResolution, CodecsAndColorSpacesOfTheFittingFormat)
{
    InstalledFakes fakes;
    fakes.captureManager->codecIdentifiers = { "jpeg", VideoCodecIdentifierH264, VideoCodecIdentifierAppleProRes422 };
    fakes.captureManager->preferredCodec = VideoCodecType::H264;
    auto srgbP3 = fakeFormat("sRGB+P3", 1920, 1080, 1, 30);
    // The unknown code 7 sits between two known ones, and the expectation below shows it dropped
    // without losing the P3 after it.
    srgbP3->colorSpaces = { PlatformColorSpaceSRGB, 7, PlatformColorSpaceP3D65 };
    auto srgbOnly = fakeFormat("sRGB", 1920, 1080, 1, 60);
    auto& list = fakes.captureManager->catalogue(CameraDevice::WideAngle, "wide", { srgbP3, srgbOnly });
    ASSERT_EQ(list.size(), 1u);
    auto hd = list.front();
    // At 30 fps the sRGB+P3 format is the fit, since its top speed of 30 is lower than the other
    // format's 60.
    auto at30 = hd->formatDescriptionForFrameRate(30, VideoCodecType::Automatic, ColorSpaceType::Automatic);
    ASSERT_TRUE(at30);
    // Unknown codec identifiers and colour spaces are skipped.
    EXPECT_EQ(at30->availableCodecs, (std::vector { VideoCodecType::H264, VideoCodecType::ProRes422 }));
    EXPECT_EQ(at30->availableColorSpaces, (std::vector { ColorSpaceType::SRGB, ColorSpaceType::P3 }));

    struct Case {
        float frameRate;
        ColorSpaceType requested;
        ColorSpaceType actual;
    } colorCases[] = {
        { 30, ColorSpaceType::HLGBT2020, ColorSpaceType::P3 },
        { 30, ColorSpaceType::P3, ColorSpaceType::P3 },
        { 60, ColorSpaceType::P3, ColorSpaceType::SRGB },
        { 60, ColorSpaceType::HLGBT2020, ColorSpaceType::SRGB },
        { 120, ColorSpaceType::P3, ColorSpaceType::Automatic },
    };
    for (const auto& c : colorCases) {
        EXPECT_EQ(hd->actualColorSpaceForFrameRate(c.frameRate, VideoCodecType::Automatic, c.requested), c.actual)
            << c.frameRate << " " << long(c.requested);
    }
    EXPECT_EQ(hd->preferredColorSpaceForFrameRate(30, VideoCodecType::Automatic, ColorSpaceType::Automatic),
        ColorSpaceType::SRGB);
    // HEVC is not offered by the fitting format, and the answer is H264, which here is both the
    // first offered codec and the manager's preferred one.
    EXPECT_EQ(
        hd->actualVideoCodecForFrameRate(30, VideoCodecType::HEVC, ColorSpaceType::Automatic), VideoCodecType::H264);
    EXPECT_EQ(hd->actualVideoCodecForFrameRate(30, VideoCodecType::ProRes422, ColorSpaceType::Automatic),
        VideoCodecType::ProRes422);
    EXPECT_EQ(hd->preferredVideoCodecForFrameRate(30, VideoCodecType::Automatic, ColorSpaceType::Automatic),
        VideoCodecType::H264);
}

TEST(NativeResolution, FrameRateRangeIsKeptAfterTheFirstRead)
{
    // Built directly with no fakes installed, because only stored formats are read here.
    auto hd = NativeResolution::create(1920, 1080, "wide");
    hd->addActiveDeviceFormat(fakeFormat("slow", 1920, 1080, 3, 30));
    // A format of another size is not added.
    hd->addActiveDeviceFormat(fakeFormat("4k", 3840, 2160, 1, 60));
    EXPECT_EQ(hd->supportedFormats().size(), 1u);
    // The range comes from the first format added: 3 to 30 fps.
    EXPECT_EQ(hd->maxSupportedFrameRate(), 30);
    EXPECT_EQ(hd->minSupportedFrameRate(), 3);
    hd->addActiveDeviceFormat(fakeFormat("fast", 1920, 1080, 1, 240));
    EXPECT_EQ(hd->supportedFormats().size(), 2u);
    // The 1 to 240 fps format is stored, yet the range stays at 3 to 30 because it was already
    // read once.
    EXPECT_EQ(hd->maxSupportedFrameRate(), 30);
    EXPECT_EQ(hd->minSupportedFrameRate(), 3);

    auto noRanges = FakeDeviceFormat::make("none", 1920, 1080, {});
    EXPECT_EQ(NativeResolution::maximumFrameRateForFormat(*noRanges), 0);
    // NativeResolution's per-format minimum for a format with no ranges is the largest double,
    // unlike FormatFinder's 0.
    EXPECT_EQ(NativeResolution::minimumFrameRateForFormat(*noRanges), std::numeric_limits<double>::max());
}

TEST(NativeResolution, PlaceholdersFromStoredRows)
{
    InstalledFakes fakes;
    auto& list = fakes.captureManager->catalogue(
        CameraDevice::WideAngle, "wide", { fakeFormat("HD", 1920, 1080, 1, 30), fakeFormat("UHD", 3840, 2160, 1, 30) });

    // A stored row whose size and device are catalogued returns the catalogued object itself, the
    // UHD entry at list[1].
    auto catalogued = NativeResolution::nativeResolutionWithRealmNativeResolution({ 3840, 2160, "3840x2160", "wide" });
    EXPECT_EQ(catalogued, list[1]);

    // Cleared so the single expected breadcrumb can only be the placeholder's message.
    Breadcrumbs::clear();
    // 1280x720 is not catalogued on "wide", so a placeholder is returned, flagged as created from
    // a stored row, and its lookup finds nothing.
    auto placeholder = NativeResolution::nativeResolutionWithRealmNativeResolution({ 1280, 720, "1280x720", "wide" });
    EXPECT_TRUE(placeholder->createdFromRealm());
    EXPECT_EQ(placeholder->deviceID(), "wide");
    EXPECT_EQ(placeholder->nativeResolutionFromPlaceholder(), nullptr);
    ASSERT_EQ(Breadcrumbs::recent().size(), 1u);
    EXPECT_NE(Breadcrumbs::recent().front().find(
                  "No native resolution found for placeholder 1280x720 resolution on device wide"),
        std::string::npos);

    // A placeholder has no formats: range 0 to +infinity, no format, every query 0.
    EXPECT_EQ(placeholder->maxSupportedFrameRate(), 0);
    // This is the placeholder's own minimum with no formats, which is infinite rather than the
    // largest double that the per-format helper gives.
    EXPECT_TRUE(std::isinf(placeholder->minSupportedFrameRate()));
    EXPECT_EQ(placeholder->deviceFormatForFrameRate(30, VideoCodecType::Automatic, ColorSpaceType::Automatic), nullptr);
    EXPECT_EQ(placeholder->videoBitRateForFrameRate(30, VideoCodecType::H264, ColorSpaceType::Automatic), 0);
    EXPECT_EQ(placeholder->actualVideoCodecForFrameRate(30, VideoCodecType::H264, ColorSpaceType::Automatic),
        VideoCodecType::Automatic);
    EXPECT_EQ(placeholder->preferredColorSpaceForFrameRate(30, VideoCodecType::H264, ColorSpaceType::Automatic),
        ColorSpaceType::Automatic);

    // A row built with createWithRealmNativeResolution can still be resolved later, and its size
    // is catalogued, so the lookup finds the HD entry.
    auto stored = NativeResolution::createWithRealmNativeResolution({ 1920, 1080, "1920x1080", "wide" });
    EXPECT_EQ(stored->nativeResolutionFromPlaceholder(), list[0]);
}

TEST(NativeResolution, IdentityAndTexts)
{
    auto back = NativeResolution::create(1920, 1080, "back");
    auto front = NativeResolution::create(1920, 1080, "front");
    // Equality ignores the device ID, so back and front at 1920x1080 are equal, while 1920x1440 is
    // not.
    EXPECT_TRUE(back->isEqual(*front));
    EXPECT_FALSE(back->isEqual(*NativeResolution::create(1920, 1440)));
    // The stored identifier is the width and height joined by "x".
    EXPECT_EQ(NativeResolution::create(3840, 2160)->realmIdentifier(), "3840x2160");
    EXPECT_NE(back->description().find("width: 1920 height: 1080"), std::string::npos);
    // The native shape is made once and kept.
    EXPECT_EQ(back->aspectRatio(), back->aspectRatio());
    // The kept shape is a native aspect ratio whose ratio is the width divided by the height in
    // single precision.
    EXPECT_EQ(back->aspectRatio()->identifier(), AspectRatioIdentifier::Native);
    EXPECT_FLOAT_EQ(back->aspectRatio()->ratio(), 1920.0f / 1080.0f);
}
