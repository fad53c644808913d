/*
 * Checks that the pixels a take decodes to match the scene the camera saw after the writer crops
 * or stretches it. scene() paints a 3x3 grid of flat colours into a two-plane YUV buffer using
 * BT.709 coefficients, and the feed sends that same buffer as every frame. expectedPicture()
 * builds, in BGRA at the size the file reports, the centred crop or the full stretched source. The
 * first decoded frame is compared with it, and the difference must stay below 6.
 */
#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/model/AspectRatio.h"
#include "tests/app/core/capture/WriterTestSupport.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

// What a take decodes to: the picture the camera saw, cropped or stretched to
// the aspect ratio, for every codec.  The scene is nine flat patches of known
// colours, so a picture that lost its colour (or its place) shows at once.

namespace {

namespace fs = std::filesystem;

// Colour components on a 0 to 255 scale.
struct Rgb {
    double r, g, b;
};

// Three columns by three rows.
constexpr std::array<Rgb, 9> SceneColours { {
    { 200, 40, 40 },
    { 40, 180, 40 },
    { 40, 40, 200 },
    { 220, 200, 40 },
    { 128, 128, 128 },
    { 40, 200, 200 },
    { 200, 40, 200 },
    { 230, 230, 230 },
    { 30, 30, 30 },
} };

// Maps a position in a width x height frame to one of the nine patches. 3 * x / width picks the
// column: x = 700 in 1920 gives int(1.09) = 1, the middle column. The clamp keeps x == width or y
// == height in the last patch.
const Rgb& sceneColourAt(double x, double y, int width, int height)
{
    int column = std::clamp(int(3 * x / width), 0, 2);
    int row = std::clamp(int(3 * y / height), 0, 2);
    return SceneColours[std::size_t(row * 3 + column)];
}

// The scene in a camera's two-plane format, BT.709, video or full range.
std::shared_ptr<PixelBuffer> scene(PixelFormat format, int width, int height)
{
    auto pixels = PixelBuffer::create(format, width, height);
    auto info = PixelFormatInfo::of(format);
    // Video range puts luma in 16 to 235 (219 steps above the floor of 16) and chroma 224 wide
    // around 128. Full range uses all 0 to 255 for both.
    const double top = info.fullRange ? 255 : 219, chroma = info.fullRange ? 255 : 224;
    const double floor = info.fullRange ? 0 : 16;
    auto store = [&](int plane, int y, int x, double value) {
        int v = std::clamp(int(std::lround(value)), 0, 255);
        // For 2-byte samples, the 8-bit level becomes a 10-bit level (<< 2) stored in the high
        // bits (<< 6). For example, 128 becomes 512, stored as 32768.
        if (info.bytesPerSample == 2)
            pixels->row<std::uint16_t>(plane, y)[x] = std::uint16_t((v << 2) << 6);
        else
            pixels->row<std::uint8_t>(plane, y)[x] = std::uint8_t(v);
    };
    // BT.709 luma weights, giving 0 to 1.
    auto luma = [](const Rgb& c) { return (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            store(0, y, x, floor + top * luma(sceneColourAt(x, y, width, height)));
    // Plane 1 interleaves Cb and Cr. Each chroma sample takes its colour from the centre of the
    // first luma pixel it covers, found by shifting by the format's subsampling, so every sample
    // falls inside a single patch.
    for (int y = 0; y < pixels->planeHeight(1); ++y) {
        for (int x = 0; x < pixels->planeWidth(1); ++x) {
            const Rgb& c = sceneColourAt((x << info.chromaShiftX) + 0.5, (y << info.chromaShiftY) + 0.5, width, height);
            double l = luma(c);
            // Dividing by 1.8556 and 1.5748 (twice one minus the blue and red luma weights) scales
            // B - Y and R - Y into plus or minus 0.5, which is then spread over the chroma range
            // around 128.
            store(1, y, 2 * x, 128 + chroma * (c.b / 255 - l) / 1.8556);
            store(1, y, 2 * x + 1, 128 + chroma * (c.r / 255 - l) / 1.5748);
        }
    }
    // Tags the buffer BT.709 so the matrix used above is the one the writer and the decoder apply.
    pixels->setColorPrimaries(ColorPrimaries::BT709);
    pixels->setTransferFunction(TransferFunction::BT709);
    pixels->setYCbCrMatrix(YCbCrMatrix::BT709);
    return pixels;
}

// The scene as a file of `width`x`height` should show it: the centred part
// of the output's shape, or (stretch) all of it.
std::vector<unsigned char> expectedPicture(int sourceWidth, int sourceHeight, int width, int height, bool stretch)
{
    // Without stretch, the source is cut to the output's shape: a relatively wider source loses
    // width, a taller one loses height. Example: 1920x1080 into 1920x804. 1920 * 804 > 1920 * 1080
    // is false, so cropHeight = 1920 * 804 / 1920 = 804, and top = (1080 - 804) / 2 = 138.
    double cropWidth = sourceWidth, cropHeight = sourceHeight;
    if (!stretch) {
        if (double(sourceWidth) * height > double(width) * sourceHeight)
            cropWidth = double(sourceHeight) * width / height;
        else
            cropHeight = double(sourceWidth) * height / width;
    }
    const double left = (sourceWidth - cropWidth) / 2, top = (sourceHeight - cropHeight) / 2;
    std::vector<unsigned char> bgra(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each output pixel samples the source at its own centre mapped through the crop, so
            // patch edges land where scaling puts them.
            const Rgb& c = sceneColourAt(
                left + (x + 0.5) * cropWidth / width, top + (y + 0.5) * cropHeight / height, sourceWidth, sourceHeight);
            unsigned char* p = &bgra[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // BGRA byte order with opaque alpha, matching the width * 4 row stride passed to the
            // comparison.
            p[0] = static_cast<unsigned char>(c.b);
            p[1] = static_cast<unsigned char>(c.g);
            p[2] = static_cast<unsigned char>(c.r);
            p[3] = 255;
        }
    }
    return bgra;
}

std::shared_ptr<AspectRatio> preset(AspectRatioIdentifier identifier)
{
    return AspectRatio::aspectRatioWithIdentifier(identifier);
}

std::shared_ptr<AspectRatio> custom(float value, long gravity)
{
    // Custom shapes set their identifier explicitly; presets come from aspectRatioWithIdentifier.
    auto shape = AspectRatio::create();
    shape->setIdentifier(AspectRatioIdentifier::Custom);
    shape->setRatio(value);
    shape->setGravity(gravity);
    return shape;
}

struct PictureCase {
    std::string name;
    VideoCodecType codec;
    PixelFormat pixels;
    int width, height;
    std::shared_ptr<AspectRatio> shape; // none: the whole frame
};

// Every codec with every shape at 1080p gives 3 x 9 = 27 cases. Then come CinemaScope at three
// more sizes and one full-range Cinerama case, 31 in all.
std::vector<PictureCase> pictureCases()
{
    const auto nv12 = PixelFormat::YUV420BiPlanar8Video, x422 = PixelFormat::YUV422BiPlanar10Video;
    const std::pair<const char*, std::shared_ptr<AspectRatio>> shapes[] = {
        { "CinemaScope", preset(AspectRatioIdentifier::CinemaScope) },
        { "SuperScope", preset(AspectRatioIdentifier::SuperScope) },
        { "Wide217", preset(AspectRatioIdentifier::IPhoneX) },
        { "Cinerama", preset(AspectRatioIdentifier::Cinerama) },
        { "StandardTV", preset(AspectRatioIdentifier::StandardTV) },
        { "AnamorphicPreset", preset(AspectRatioIdentifier::MoondogLens) },
        { "CustomSquare", custom(1.0f, 0) },
        { "CustomAnamorphic", custom(2.2f, 1) },
        { "WholeFrame", nullptr },
    };
    const std::tuple<const char*, VideoCodecType, PixelFormat> codecs[] = {
        { "H264", VideoCodecType::H264, nv12 },
        { "HEVC", VideoCodecType::HEVC, nv12 },
        { "ProRes", VideoCodecType::ProRes422, x422 },
    };
    std::vector<PictureCase> cases;
    for (const auto& [codecName, codec, pixels] : codecs)
        for (const auto& [shapeName, shape] : shapes)
            cases.push_back({ std::string(codecName) + "_" + shapeName + "_1080p", codec, pixels, 1920, 1080, shape });
    // The other sizes the cameras offer, and full-range frames.
    for (auto [width, height] : { std::pair { 1280, 720 }, { 1920, 1440 }, { 3840, 2160 } })
        cases.push_back({ "H264_CinemaScope_" + std::to_string(height) + "p", VideoCodecType::H264, nv12, width, height,
            preset(AspectRatioIdentifier::CinemaScope) });
    cases.push_back({ "H264_Cinerama_1080p_full_range", VideoCodecType::H264, PixelFormat::YUV420BiPlanar8Full, 1920,
        1080, preset(AspectRatioIdentifier::Cinerama) });
    return cases;
}

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CroppedTakes : public ::testing::TestWithParam<PictureCase> {
protected:
    EveryFormatHeld held;
};

TEST_P(CroppedTakes, DecodeToThePictureTheCameraSaw)
{
    const PictureCase& c = GetParam();
    TestEnvironment env;
    const fs::path clips = env.home() / "Documents";
    fs::create_directories(clips);
    auto host = std::make_shared<FakeWriterHost>();
    auto delegate = std::make_shared<RecordingDelegate>();
    host->directory = clips.string();
    host->format = makeFormat(c.width, c.height, c.pixels);
    host->settings->setVideoCodecType(c.codec);
    host->settings->setAspectRatio(c.shape);
    auto writer = MovieAssetWriter::create(delegate, host);
    // Landscape as the sensor sees it: the file carries no turn.
    writer->setVideoOrientation(3);

    writer->startWriting();
    // Stops at once on a refused start instead of feeding a writer with no file open.
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("willStart") + delegate->count("failed") > 0; }));
    ASSERT_EQ(delegate->count("failed"), 0);
    CaptureFeed feed(writer, c.width, c.height, c.pixels);
    // One still picture, made once: the camera looks at a still scene.
    auto still = scene(c.pixels, c.width, c.height);
    // The callback ignores the format and size it is given and returns the same buffer for every
    // frame.
    feed.picture = [still](PixelFormat, int, int) { return still; };
    feed.withSound = false;
    // 0.1 s is about 3 frames, with no sound; only frame 0 is compared.
    feed.run(env, 0.1);
    writer->stopWriting();
    ASSERT_TRUE(env.waitUntilReal([&] { return delegate->count("didStop") > 0; }));
    auto stopped = delegate->last("didStop");
    ASSERT_FALSE(stopped->error) << stopped->error->description();

    auto video = probeStream(stopped->path, "v:0", "stream=width,height");
    const int width = std::atoi(video["width"].c_str()), height = std::atoi(video["height"].c_str());
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    // Gravity 1 is treated as stretching the whole source, and anything else, or no shape, as
    // cropping. The expectation is built at the size the file reports rather than at a size
    // recomputed here.
    const bool stretch = c.shape && c.shape->gravity() == 1;
    auto expected = expectedPicture(c.width, c.height, width, height, stretch);
    // Flat patches come back within a few levels; only their edges soften.
    double difference = differenceFromFFmpegPicture(stopped->path, 0, width, height, expected.data(), width * 4);
    // A negative result means no frame could be decoded.
    EXPECT_GE(difference, 0) << "ffmpeg gave no picture";
    EXPECT_LT(difference, 6) << width << "x" << height;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CroppedTakes, ::testing::ValuesIn(pictureCases()), [](const auto& info) { return info.param.name; });

}
