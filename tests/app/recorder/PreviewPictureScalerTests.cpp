// The live picture shows every pixel format a simulated camera offers (ProRes
// records from 10-bit 4:2:2), scaled to the size asked with the frame's
// shape, and the scene comes through.

#include "app/recorder/PreviewPictureScaler.h"
#include "platform/media/capture/CameraProfile.h"
#include "platform/media/capture/SimulatedCameraRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

TEST(PreviewPictureScaler, ShowsEveryFormatOfEveryCameraProfile)
{
    // The error's description is printed if the profiles cannot be loaded.
    auto profiles = CameraProfile::loadDirectory(CameraProfile::defaultDirectory());
    ASSERT_TRUE(profiles) << profiles.error().localizedDescription;

    SimulatedCameraRenderer renderer;
    PreviewPictureScaler scaler;
    std::set<PixelFormat> seen;
    for (const auto& profile : *profiles) {
        for (const auto& format : profile.formats) {
            // Each pixel format is checked only once, however many profiles offer it.
            if (!seen.insert(format->mediaSubType()).second)
                continue;
            SCOPED_TRACE(profile.uniqueID + " " + format->description());
            CaptureDeviceFrameSettings settings;
            settings.format = format;
            settings.colorSpace = format->supportedColorSpaces().front();
            settings.exposureDuration = 1.0 / 60;
            settings.ISO = 100;
            auto frame = PixelBuffer::create(format->mediaSubType(), format->width(), format->height());
            renderer.render(settings, *frame);

            const int maxWidth = 320;
            // Width and height are both limited to 320, so the width fills 320 and the height
            // follows the frame's shape; a 1920x1080 frame gives 320x180.
            auto picture = scaler.scaledPicture(*frame, maxWidth, maxWidth);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->pixelFormat(), PixelFormat::BGRA32);
            EXPECT_EQ(picture->width(), maxWidth);
            EXPECT_NEAR(picture->height(), double(maxWidth) * format->height() / format->width(), 1);

            int lowest = 255, highest = 0, seeThrough = 0;
            // Every seventh row is sampled, 4 bytes per pixel in BGRA: byte 3 is alpha and must be
            // 255, and byte 1 is green, whose spread shows the scene has contrast.
            for (int row = 0; row < picture->height(); row += 7) {
                const std::uint8_t* pixel = picture->row<std::uint8_t>(0, row);
                for (int x = 0; x < picture->width(); ++x, pixel += 4) {
                    seeThrough += pixel[3] != 255;
                    lowest = std::min<int>(lowest, pixel[1]);
                    highest = std::max<int>(highest, pixel[1]);
                }
            }
            EXPECT_EQ(seeThrough, 0);
            EXPECT_GT(highest - lowest, 60) << "the scene did not come through";
        }
    }
    // Fails if no profile offers the 10-bit 4:2:2 format.
    EXPECT_TRUE(seen.count(PixelFormat::YUV422BiPlanar10Video));
}

// A picture the screen let go is drawn again for the next frame, whole: no
// part of the earlier frame shows through, whichever path draws it.
TEST(PreviewPictureScaler, ReusesALetGoPictureAndRedrawsAllOfIt)
{
    for (auto format : { PixelFormat::YUV420BiPlanar8Video, PixelFormat::YUV422BiPlanar10Video }) {
        SCOPED_TRACE(fourCCString(std::uint32_t(format)));
        auto bright = PixelBuffer::create(format, 640, 360);
        auto dark = PixelBuffer::create(format, 640, 360);
        SimulatedCameraRenderer renderer;
        CaptureDeviceFrameSettings settings;
        settings.exposureDuration = 1.0 / 30;
        settings.ISO = 400;
        renderer.render(settings, *bright);
        settings.ISO = 50;
        renderer.render(settings, *dark);

        PreviewPictureScaler scaler;
        auto first = scaler.scaledPicture(*bright, 320, 180);
        ASSERT_TRUE(first);
        // The first picture's memory address is kept and the picture released, so the scaler can
        // hand the same memory back for the next frame.
        const std::uint8_t* memory = first->baseAddress(0);
        first.reset();
        auto second = scaler.scaledPicture(*dark, 320, 180);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->baseAddress(0), memory);

        // A new scaler draws the same dark frame as the reference; each row is compared over 320 x
        // 4 bytes.
        PreviewPictureScaler fresh;
        auto expected = fresh.scaledPicture(*dark, 320, 180);
        ASSERT_TRUE(expected);
        for (int row = 0; row < expected->height(); ++row)
            ASSERT_EQ(0, std::memcmp(second->row<std::uint8_t>(0, row), expected->row<std::uint8_t>(0, row), 320 * 4))
                << "row " << row;
    }
}
