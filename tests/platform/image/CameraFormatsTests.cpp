// Every pixel format and colour space a simulated camera offers reaches a
// picture through the one YUV to BGRA path: a frame of the camera's own
// scene, in each format the shipped profiles list, comes out as the
// double-precision conversion of its samples says.

#include "platform/image/ImageContext.h"
#include "platform/media/capture/CameraProfile.h"
#include "platform/media/capture/SimulatedCameraRenderer.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

namespace {

int toByte(double v) { return int(std::clamp(v, 0.0, 1.0) * 255 + 0.5); }

// The samples of pixel (x, row) of a YUV buffer (row counted from the top).
Rgba referencePixel(const PixelBuffer& buffer, int x, int row)
{
    const auto info = PixelFormatInfo::of(buffer.pixelFormat());
    const bool wide = info.bytesPerSample == 2;
    auto sample = [&](int plane, int r, int i) {
        return wide ? double(buffer.row<std::uint16_t>(plane, r)[i] >> 6) : double(buffer.row<std::uint8_t>(plane, r)[i]);
    };
    const int chromaRow = row >> info.chromaShiftY, pair = (x >> info.chromaShiftX) * 2;
    const double unit = wide ? 4 : 1;
    double y = sample(0, row, x), cb = sample(1, chromaRow, pair), cr = sample(1, chromaRow, pair + 1);
    if (info.fullRange) {
        const double max = wide ? 1023 : 255;
        y /= max, cb = (cb - 128 * unit) / max, cr = (cr - 128 * unit) / max;
    } else {
        y = (y - 16 * unit) / (219 * unit), cb = (cb - 128 * unit) / (224 * unit), cr = (cr - 128 * unit) / (224 * unit);
    }
    double kr = 0.2126, kb = 0.0722;
    if (buffer.yCbCrMatrix() == YCbCrMatrix::BT2020)
        kr = 0.2627, kb = 0.0593;
    else if (buffer.yCbCrMatrix() == YCbCrMatrix::BT601)
        kr = 0.299, kb = 0.114;
    const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb;
    const double g = (y - kr * r - kb * b) / (1 - kr - kb);
    return { toByte(r), toByte(g), toByte(b), 255 };
}

} // namespace

TEST(CameraFormats, EveryFormatOfEveryProfileConvertsThroughTheOneImagePath)
{
    auto profiles = CameraProfile::loadDirectory(CameraProfile::defaultDirectory());
    ASSERT_TRUE(profiles) << profiles.error().localizedDescription;
    ASSERT_FALSE(profiles->empty());

    auto context = ImageContext::create({ 2 });
    SimulatedCameraRenderer renderer;
    // Formats of several profiles share size, pixel format and colour space: each is converted once.
    std::set<std::tuple<int, int, PixelFormat, CaptureColorSpace>> seen;
    std::set<PixelFormat> pixelFormats;
    for (const auto& profile : *profiles) {
        for (const auto& format : profile.formats) {
            for (auto space : format->supportedColorSpaces()) {
                if (!seen.insert({ format->width(), format->height(), format->mediaSubType(), space }).second)
                    continue;
                pixelFormats.insert(format->mediaSubType());
                SCOPED_TRACE(profile.uniqueID + " " + format->description() + " colour space "
                    + std::to_string(int(space)));
                CaptureDeviceFrameSettings settings;
                settings.format = format;
                settings.colorSpace = space;
                settings.exposureDuration = 1.0 / 60;
                settings.ISO = 100;
                auto frame = PixelBuffer::create(format->mediaSubType(), format->width(), format->height());
                renderer.render(settings, *frame);

                auto image = FilterImage::withPixelBuffer(frame);
                ASSERT_TRUE(image);
                auto picture = context->createPixelBuffer(*image);
                ASSERT_TRUE(picture) << picture.error().localizedDescription;
                ASSERT_EQ((*picture)->width(), format->width());
                ASSERT_EQ((*picture)->height(), format->height());

                // Whole rows spread over the frame (odd and even, so both halves of a
                // chroma pair and of a 4:2:0 block): every pixel as the reference says,
                // and the scene's structure present, not a flat fill.
                int mismatches = 0, lowest = 255, highest = 0;
                const int height = format->height();
                for (int row : { 0, 1, height / 3, height / 3 + 1, height / 2 + 1, height - 2, height - 1 }) {
                    for (int x = 0; x < format->width(); ++x) {
                        Rgba expected = referencePixel(*frame, x, row);
                        Rgba got = pixelAt(**picture, x, height - 1 - row);
                        const bool near = std::abs(got.red - expected.red) <= 1
                            && std::abs(got.green - expected.green) <= 1 && std::abs(got.blue - expected.blue) <= 1
                            && got.alpha == 255;
                        if (!near && mismatches++ < 3)
                            ADD_FAILURE() << "pixel " << x << " of row " << row << ": " << got << ", expected "
                                          << expected;
                        lowest = std::min(lowest, got.green);
                        highest = std::max(highest, got.green);
                    }
                }
                EXPECT_EQ(mismatches, 0);
                EXPECT_GT(highest - lowest, 60) << "the scene did not come through";
            }
        }
    }
    // The shipped profiles do offer the 10-bit formats, the 4:2:2 one of ProRes among them.
    EXPECT_TRUE(pixelFormats.count(PixelFormat::YUV422BiPlanar10Video));
    EXPECT_TRUE(pixelFormats.count(PixelFormat::YUV420BiPlanar10Video));
}
