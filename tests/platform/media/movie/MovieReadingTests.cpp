/*
 * Checks that movies are read correctly and that damaged or misleading files are refused. Test
 * movies come from the project's writer (writeTestMovie) or from the ffmpeg program; damaged
 * variants are then made by overwriting 32-bit fields in the raw atom bytes with payloadOf and
 * put32, or by adding atoms built with atom and fullAtom. The MovieAsset tests cover reported
 * track facts, error codes and loading in the background. The FrameGrabber and MovieDecodingTurn
 * tests cover which frame a time picks, orientation and scaling, and how a grab gives way to a
 * player of the same clip. The last tests check that inflated sample counts are refused and, in a
 * child process, that reading them keeps memory growth under 64 MiB.
 */
#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieDecodingTurn.h"
#include "platform/media/movie/MovieError.h"

#include "platform/media/movie/AssetWriter.h"
#include "platform/media/movie/FFmpegSupport.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes, so the atom offsets found later match the file exactly.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream truncates the file and is closed at the end of this statement, so the
    // bytes are on disk before the caller reopens the path.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A small movie made by the ffmpeg program: a fifth of a second of pictures and sound.
std::string makeSmallMovie(const std::filesystem::path& path, const std::string& arguments)
{
    // The path is wrapped in single quotes so a home folder with spaces still works, and -y lets a
    // second call overwrite the file. With -t 0.2 the output holds 6 pictures at 30 per second and
    // 1600 sound samples at 8000 Hz. `arguments` sits after the inputs, so it chooses codecs and
    // flags for the output.
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=s=64x48:r=30 -f lavfi -i "
                          "sine=f=440:r=8000 -t 0.2 "
        + arguments + " '" + path.string() + "'";
    // EXPECT rather than ASSERT: the path is still returned, and a failed run shows up when the
    // caller reads or opens the file.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path.string();
}

void put32(std::string& into, std::size_t at, std::uint32_t value)
{
    // Writes most significant byte first, as atom fields are stored: 50'000'000 (0x02FAF080)
    // becomes 02 FA F0 80. The bytes at `at` to `at + 3` must already exist.
    for (int i = 0; i < 4; ++i)
        into[at + std::size_t(i)] = char(value >> (24 - 8 * i));
}

// The first atom of that name at or after `from`: where its payload starts.
std::size_t payloadOf(const std::string& in, const char* name, std::size_t from = 0)
{
    // A plain text search, not an atom walk, so it finds the first place the four characters
    // appear, even inside other data. The name follows the 4-byte size field, so the payload
    // starts 4 bytes after the name; in a full atom that is the version-and-flags word, which
    // callers skip with +4.
    auto at = in.find(name, from);
    EXPECT_NE(at, std::string::npos) << name;
    // Returning 0 after recording the failure keeps a following put32 inside the string.
    return at == std::string::npos ? 0 : at + 4;
}

std::string bigEndian32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    put32(bytes, 0, value);
    return bytes;
}

std::string atom(const char* type, const std::string& payload)
{
    // The size counts the 8-byte header (size and 4-character type) plus the payload: a trun full
    // atom holding one count is 8 + 4 + 4 = 16 bytes.
    return bigEndian32(std::uint32_t(8 + payload.size())) + type + payload;
}

// A full atom: version and flags, then `payload`.
std::string fullAtom(const char* type, std::uint32_t versionAndFlags, const std::string& payload)
{
    return atom(type, bigEndian32(versionAndFlags) + payload);
}

// A flat grey frame whose level tells its index, with a white top-left
// quarter that tells its orientation.
std::shared_ptr<PixelBuffer> levelFrame(int width, int height, int index)
{
    // The luma level 20 + 20 * index makes frame 3 level 80 and frame 9 level 200, and 235 is
    // video-range white.
    auto buffer = PixelBuffer::create(PixelFormat::YUV420BiPlanar8Video, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer->row<std::uint8_t>(0, y)[x] = x < width / 2 && y < height / 2 ? 235 : std::uint8_t(20 + 20 * index);
    // Plane 1 holds Cb and Cr interleaved, so each row has twice planeWidth bytes. Setting all of
    // them to 128 makes the picture neutral grey, so R, G and B come out equal.
    for (int y = 0; y < buffer->planeHeight(1); ++y)
        for (int x = 0; x < buffer->planeWidth(1) * 2; ++x)
            buffer->row<std::uint8_t>(1, y)[x] = 128;
    return buffer;
}

int greenAt(const PixelBuffer& image, int x, int y)
{
    // Assumes BGRA32 (4 bytes per pixel, green at offset 1); the callers check the format or use
    // pictures of the same kind.
    return image.row<std::uint8_t>(0, y)[4 * x + 1];
}
// What a grey luma level becomes in full-range RGB.
int rgbOfLevel(int luma)
{
    // Maps video-range luma 16..235 onto 0..255: level 80 gives 64 * 255 / 219 ≈ 74.5, rounded to
    // 75; level 160 gives 168.
    return int(std::lround((luma - 16) * 255.0 / 219.0));
}

}

// One table row: the movie to write and what the reader must report for it, including the
// preferred transform.
struct FactsCase {
    const char* name;
    TestMovie movie;
    const char* videoCodec;
    const char* audioCodec;
    ColorPrimaries primaries;
    AffineTransform transform;
};

class MovieAssetFacts : public ::testing::TestWithParam<FactsCase> { };

TEST_P(MovieAssetFacts, AreReadFromTheFilesTheWriterMakes)
{
    TestEnvironment env;
    const FactsCase& c = GetParam();
    std::string path = (env.home() / "facts.mov").string();
    // writeTestMovie returns a message only on failure, so an empty result means the file was
    // written.
    auto failure = writeTestMovie(env, path, c.movie);
    ASSERT_FALSE(failure) << *failure;

    auto opened = MovieAsset::open(path);
    ASSERT_FALSE(opened.isError()) << opened.error().description();
    auto asset = opened.value();
    // Every case adds audio settings, so the asset must list exactly one video and one audio
    // track.
    ASSERT_EQ(asset->tracks().size(), 2u);
    // Frames divided by rate: 15 frames at 30 per second gives 0.5 s, matched within 0.05 s.
    double seconds = double(c.movie.frameCount) / c.movie.frameRate;
    ASSERT_TRUE(asset->duration());
    EXPECT_NEAR(asset->duration()->seconds(), seconds, 0.05);

    auto video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    const AssetTrack& v = video[0];
    ASSERT_TRUE(v.codecType);
    EXPECT_EQ(fourCCString(*v.codecType), c.videoCodec);
    EXPECT_EQ(v.width, c.movie.video.width);
    EXPECT_EQ(v.height, c.movie.video.height);
    ASSERT_TRUE(v.nominalFrameRate);
    EXPECT_NEAR(*v.nominalFrameRate, c.movie.frameRate, 0.5);
    EXPECT_EQ(v.colorPrimaries, c.primaries);
    ASSERT_TRUE(v.estimatedDataRate);
    EXPECT_GT(*v.estimatedDataRate, 0);
    // Only the four matrix entries are compared, each within 1e-4, since a rotation read back in
    // floating point is not exact.
    EXPECT_NEAR(v.preferredTransform.a, c.transform.a, 1e-4);
    EXPECT_NEAR(v.preferredTransform.b, c.transform.b, 1e-4);
    EXPECT_NEAR(v.preferredTransform.c, c.transform.c, 1e-4);
    EXPECT_NEAR(v.preferredTransform.d, c.transform.d, 1e-4);

    auto audio = asset->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    ASSERT_TRUE(audio[0].codecType);
    EXPECT_EQ(fourCCString(*audio[0].codecType), c.audioCodec);
    EXPECT_EQ(audio[0].sampleRate, c.movie.audio->sampleRate);
    EXPECT_EQ(audio[0].channelCount, c.movie.audio->channelCount);
}

std::vector<FactsCase> factsCases()
{
    std::vector<FactsCase> cases;
    auto h264 = makeTestMovie(VideoCodec::H264, 320, 240, 30, 15);
    h264.audio = AudioOutputSettings { AudioCodec::AAC, 48000, 2 };
    // A quarter turn must come back from the file as the same matrix in the track's preferred
    // transform.
    h264.transform = AffineTransform::rotation(M_PI / 2);
    cases.push_back({ "H264_AAC_rotated", h264, "avc1", "mp4a", ColorPrimaries::BT709, h264.transform });
    auto hevc = makeTestMovie(VideoCodec::HEVC, 256, 144, 25, 10);
    hevc.sourceFormat = PixelFormat::YUV420BiPlanar10Video;
    hevc.primaries = ColorPrimaries::BT2020;
    hevc.transfer = TransferFunction::HLG;
    hevc.matrix = YCbCrMatrix::BT2020;
    hevc.audio = AudioOutputSettings { AudioCodec::AppleLossless, 44100, 2 };
    // No transform is set for this case, so the reader must report the default-constructed one.
    cases.push_back({ "HEVC_ALAC_HLG", hevc, "hvc1", "alac", ColorPrimaries::BT2020, {} });
    auto prores = makeTestMovie(VideoCodec::AppleProRes422, 320, 180, 24, 8);
    prores.sourceFormat = PixelFormat::YUV422BiPlanar10Video;
    prores.primaries = ColorPrimaries::P3D65;
    prores.audio = AudioOutputSettings { AudioCodec::LinearPCM, 48000, 1 };
    prores.transform = AffineTransform::scale(-1, 1);
    // The reader must report ProRes 422 as apcn and linear PCM as sowt.
    cases.push_back({ "ProRes_PCM_P3_mirrored", prores, "apcn", "sowt", ColorPrimaries::P3D65, prores.transform });
    return cases;
}

// The name lambda turns each row's name into the test's suffix, for example
// Table/MovieAssetFacts.AreReadFromTheFilesTheWriterMakes/H264_AAC_rotated.
INSTANTIATE_TEST_SUITE_P(Table, MovieAssetFacts, ::testing::ValuesIn(factsCases()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MovieAsset, CorruptTruncatedAndDisguisedFilesGiveAnError)
{
    TestEnvironment env;
    std::string good = (env.home() / "good.mov").string();
    auto failure = writeTestMovie(env, good, makeTestMovie(VideoCodec::H264, 160, 120, 10, 10));
    ASSERT_FALSE(failure) << *failure;
    std::string bytes = readFile(good);
    auto at = [&](const char* box) { return bytes.find(box); };
    // The lambda is used below for an offset, so the atom must be present first, or npos plus 8
    // would go out of range.
    ASSERT_NE(at("stsd"), std::string::npos);

    struct Bad {
        const char* name;
        std::string content;
    };
    std::string corrupt = bytes;
    // Starting 8 bytes after the name skips the name and the version and flags, so the entry count
    // and the start of the first sample description become 0xff.
    std::fill_n(corrupt.begin() + at("stsd") + 8, 48, '\xff');
    std::string secret = (env.home() / "secret.mov").string();
    // A genuine, readable movie is named by the playlist, so the playlist case fails even though
    // the file it points to would open.
    writeFile(secret, bytes);
    std::vector<Bad> bad {
        { "truncated", bytes.substr(0, bytes.size() / 2) },
        { "corrupt", corrupt },
        { "playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile:" + secret + "\n#EXT-X-ENDLIST\n" },
        { "picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(64, '\0') },
        { "empty", "" },
    };
    for (const auto& b : bad) {
        std::string path = (env.home() / (std::string(b.name) + ".mov")).string();
        writeFile(path, b.content);
        auto asset = MovieAsset::open(path);
        // Every bad input must fail in the movie error domain with DamagedMovie, and the grabber
        // must also refuse it.
        ASSERT_TRUE(asset.isError()) << b.name;
        EXPECT_EQ(asset.error().domain, MovieErrorDomain) << b.name;
        EXPECT_EQ(asset.error().code, int(MovieErrorCode::DamagedMovie)) << b.name;
        EXPECT_TRUE(FrameGrabber::create(path).isError()) << b.name;
    }
    // A missing path, a folder and a device only need to fail; their codes are not checked.
    // /dev/zero never ends, so open has to return without reading it to the end.
    EXPECT_TRUE(MovieAsset::open((env.home() / "missing.mov").string()).isError());
    EXPECT_TRUE(MovieAsset::open(env.home().string()).isError()) << "a folder";
    EXPECT_TRUE(MovieAsset::open("/dev/zero").isError()) << "an endless device";
}

// Contains no expectations: the test passes if reading the damaged files neither crashes nor
// hangs.
TEST(MovieAsset, DamagedTablesNeverCrashTheGrabber)
{
    TestEnvironment env;
    std::string good = (env.home() / "good.mov").string();
    auto failure = writeTestMovie(env, good, makeTestMovie(VideoCodec::H264, 160, 120, 10, 10));
    ASSERT_FALSE(failure) << *failure;
    std::string bytes = readFile(good);
    std::string sizes = bytes, scrambled = bytes;
    // From 8 bytes past the name, the 32 bytes cover the uniform sample size, the sample count and
    // the first table entries.
    std::fill_n(sizes.begin() + sizes.find("stsz") + 8, 32, '\xff');
    // Every seventh byte from inside the header to the end of the file becomes 0xff, damaging
    // offsets, sizes and tables alike.
    for (size_t i = bytes.find("moov") + 8; i < scrambled.size(); i += 7)
        scrambled[i] = '\xff';
    for (const auto& [name, content] : { std::pair { "sizes", sizes }, std::pair { "scrambled", scrambled } }) {
        std::string path = (env.home() / (std::string(name) + ".mov")).string();
        writeFile(path, content);
        (void)MovieAsset::open(path);
        auto grabber = FrameGrabber::create(path);
        // Either outcome of create is acceptable; a grab is tried only when one exists, at half a
        // second and 60 high.
        if (!grabber.isError())
            (void)grabber.value()->copyFrameAtTime(Time(1, 2), 60);
    }
}

TEST(MovieAsset, LoadsAsynchronously)
{
    TestEnvironment env;
    std::string good = (env.home() / "good.mov").string();
    auto failure = writeTestMovie(env, good, makeTestMovie(VideoCodec::H264, 160, 120, 10, 5));
    ASSERT_FALSE(failure) << *failure;
    std::atomic<int> answers { 0 };
    std::atomic<bool> goodLoaded { false }, badFailed { false };
    MovieAsset::load(good, [&](ErrorOr<std::shared_ptr<MovieAsset>> asset) {
        // The movie is made without audio settings, so success here means a single track.
        goodLoaded = !asset.isError() && asset.value()->tracks().size() == 1;
        ++answers;
    });
    MovieAsset::load((env.home() / "missing.mov").string(), [&](ErrorOr<std::shared_ptr<MovieAsset>> asset) {
        badFailed = asset.isError();
        ++answers;
    });
    // The callbacks may run on other threads, so the counters are atomic, and runUntil keeps the
    // environment running until both have answered.
    ASSERT_TRUE(env.runUntil([&] { return answers == 2; }));
    EXPECT_TRUE(goodLoaded);
    EXPECT_TRUE(badFailed);
}

// A grabber of one second of ten pictures, each a level brighter, written at `path`.
std::unique_ptr<FrameGrabber> grabberOfLevels(TestEnvironment& env, const std::string& path)
{
    // Ten frames at 10 per second: frame i is shown from i/10 s, so the levels run from 20 to 200.
    auto movie = makeTestMovie(VideoCodec::H264, 160, 120, 10, 10);
    // A high bit rate keeps each flat level close to its value, within the tolerance of 8 that
    // callers use.
    movie.video.averageBitRate = 4'000'000;
    movie.makeFrame = [](int index) { return levelFrame(160, 120, index); };
    // Failures are recorded with ADD_FAILURE and nullptr is returned, so callers stop with
    // ASSERT_TRUE.
    if (auto failure = writeTestMovie(env, path, movie)) {
        ADD_FAILURE() << *failure;
        return nullptr;
    }
    auto grabber = FrameGrabber::create(path);
    if (grabber.isError()) {
        ADD_FAILURE() << grabber.error().description();
        return nullptr;
    }
    return std::move(grabber.value());
}

TEST(FrameGrabber, TakesTheFirstFrameAtOrAfterTheTime)
{
    TestEnvironment env;
    std::string path = (env.home() / "levels.mov").string();
    auto grabber = grabberOfLevels(env, path);
    ASSERT_TRUE(grabber);

    struct Grab {
        Time time;
        int frame;
    };
    // 0.25 s lies between frames 2 and 3; past the end the last frame stands in.
    for (auto [time, frame] : { Grab { Time::zero(), 0 }, Grab { Time(1, 10), 1 }, Grab { Time(1, 4), 3 },
             Grab { Time(5, 1), 9 }, Grab { Time(1, 10), 1 } }) {
        // A height of 0 keeps the stored size, 160 by 120.
        auto image = grabber->copyFrameAtTime(time, 0);
        ASSERT_FALSE(image.isError()) << image.error().description();
        ASSERT_EQ(image.value()->pixelFormat(), PixelFormat::BGRA32);
        EXPECT_EQ(image.value()->width(), 160);
        EXPECT_EQ(image.value()->height(), 120);
        // (120, 90) lies outside the white top-left quarter, so green there is the frame's grey
        // level: at 0.25 s frame 3 is chosen, level 80, which is about 75.
        EXPECT_NEAR(greenAt(*image.value(), 120, 90), rgbOfLevel(20 + 20 * frame), 8) << time.description();
    }
}

// A player of the clip comes first: the grab lets go of its decoder at its
// next packet, waits for the player to let go of the clip, then makes the
// picture asked for all the same.
TEST(FrameGrabber, AGrabGivesWayToAPlayerOfItsClipAndThenFinishes)
{
    TestEnvironment env;
    std::string path = (env.home() / "levels.mov").string();
    auto grabber = grabberOfLevels(env, path);
    ASSERT_TRUE(grabber);

    // Not waiting for the grab to let go: it has not begun decoding.
    auto player = MovieDecodingTurn::play(path, 0);
    // The player's turn must be granted before the grab thread starts.
    ASSERT_TRUE(player);
    std::atomic<bool> done = false;
    std::optional<ErrorOr<std::shared_ptr<PixelBuffer>>> image;
    // The grab runs on its own thread so this thread can watch whether it finishes while the
    // player holds the clip.
    std::thread grabbing([&] {
        image = grabber->copyFrameAtTime(Time(7, 10), 0);
        done = true;
    });
    // Whatever the wait, the grab must not finish while the player has the clip.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    // One begun while the clip plays is not held up: waiting on a player could wait on its own thread.
    auto during = FrameGrabber::create(path);
    ASSERT_FALSE(during.isError()) << during.error().description();
    auto picture = during.value()->copyFrameAtTime(Time(3, 10), 0);
    ASSERT_FALSE(picture.isError()) << picture.error().description();
    EXPECT_NEAR(greenAt(*picture.value(), 120, 90), rgbOfLevel(20 + 20 * 3), 8);
    // The second grabber is released before checking `done` again, so its finished grab cannot be
    // what let the first one through.
    during.value().reset();
    EXPECT_FALSE(done);
    // Releasing the player frees the clip, so the first grab may finish; join waits for it before
    // `image` is read.
    player.reset();
    grabbing.join();
    ASSERT_TRUE(image);
    ASSERT_FALSE(image->isError()) << image->error().description();
    // 0.7 s is frame 7, level 160, about 168 in RGB.
    EXPECT_NEAR(greenAt(*image->value(), 120, 90), rgbOfLevel(20 + 20 * 7), 8);
}

// The player's decoder opens once the grab in progress has let go of its
// own, never beside it, and the grab resumes once the player lets go.
TEST(MovieDecodingTurn, APlayerOpensOnceTheGrabInProgressHasLetGo)
{
    TestEnvironment env;
    auto path = (env.home() / "clip.mov").string();
    // The turns are keyed only by path and nothing is decoded, so any small file will do.
    std::ofstream(path) << "a clip";
    std::atomic<bool> holding = false, letGo = false, playing = true, resumedWhilePlaying = false;
    std::thread grab([&] {
        auto turn = MovieDecodingTurn::grab(path);
        holding = true;
        // Decoding packet after packet until asked, then the packet in hand.
        while (!turn->askedToGiveWay())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The pause stands for finishing the packet in hand. Because `letGo` is set only after it,
        // the check after play shows that play waited for the release.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        letGo = true;
        turn.reset();
        // resume waits while a player holds the clip. `playing` is cleared before the player is
        // released, so a resume that returns early records true.
        auto resumed = MovieDecodingTurn::resume(path);
        resumedWhilePlaying = playing.load();
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto player = MovieDecodingTurn::play(path, 600);
    ASSERT_TRUE(player);
    // play must not return while the grab still holds its turn.
    EXPECT_TRUE(letGo);
    // A grab begun while the clip plays is neither held up nor waited for.
    auto during = MovieDecodingTurn::grab(path);
    EXPECT_TRUE(during);
    during.reset();
    playing = false;
    // Releasing the player lets the grab thread's resume return, so join can finish.
    player.reset();
    grab.join();
    EXPECT_FALSE(resumedWhilePlaying);

    // A player being closed stops waiting for a grab that never lets go.
    auto stuck = MovieDecodingTurn::grab(path);
    // The stop flag is already set, so play must give up waiting at once, while `stuck` still
    // holds its turn to the end of the test.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(MovieDecodingTurn::play(path, 600, stop));
}

TEST(FrameGrabber, ShowsThePictureTurnedAndScaledAsTheTrackMatrixSays)
{
    TestEnvironment env;
    struct Case {
        const char* name;
        AffineTransform transform;
        // Scaled to height 80, 160 by 120 becomes 106.7, rounded to 107, wide; a quarter turn
        // shows 120 by 160, which becomes 60 by 80.
        int width, height; // at height 80
        int brightX, brightY, darkX, darkY;
    };
    // The white quarter starts top left in the stored picture.
    for (const auto& c : { Case { "plain", {}, 107, 80, 20, 20, 80, 60 },
             Case { "quarter turn", AffineTransform::rotation(M_PI / 2), 60, 80, 45, 20, 15, 20 },
             Case { "mirrored", AffineTransform::scale(-1, 1), 107, 80, 85, 20, 20, 20 },
             Case { "half turn", AffineTransform::rotation(M_PI), 107, 80, 85, 60, 20, 20 } }) {
        std::string path = (env.home() / (std::string(c.name) + ".mov")).string();
        auto movie = makeTestMovie(VideoCodec::H264, 160, 120, 10, 2);
        movie.transform = c.transform;
        movie.makeFrame = [](int index) { return levelFrame(160, 120, index); };
        auto failure = writeTestMovie(env, path, movie);
        ASSERT_FALSE(failure) << *failure;
        auto grabber = FrameGrabber::create(path);
        ASSERT_FALSE(grabber.isError()) << grabber.error().description();
        // Frame 1 has level 40, well under the dark limit of 80, while white stays above 200.
        auto image = grabber.value()->copyFrameAtTime(Time(1, 10), 80);
        ASSERT_FALSE(image.isError()) << image.error().description();
        EXPECT_EQ(image.value()->width(), c.width) << c.name;
        EXPECT_EQ(image.value()->height(), c.height) << c.name;
        EXPECT_GT(greenAt(*image.value(), c.brightX, c.brightY), 200) << c.name;
        EXPECT_LT(greenAt(*image.value(), c.darkX, c.darkY), 80) << c.name;
    }
}

TEST(FrameGrabber, AMovieWithoutPicturesIsAnError)
{
    TestEnvironment env;
    std::string path = (env.home() / "sound.mov").string();
    auto created = AssetWriter::create(path);
    ASSERT_FALSE(created.isError());
    auto writer = created.value();
    auto sound = AssetWriterInput::createAudio(AudioOutputSettings { AudioCodec::AAC, 48000, 1 });
    writer->addInput(sound);
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(Time::zero());
    AudioStreamFormat format { 48000, 1, AudioSampleFormat::Float32 };
    // 4800 samples at 48000 per second: a tenth of a second of tone.
    ASSERT_TRUE(sound->appendSampleBuffer(makeToneBlock(format, 4800, 0, Time::zero())));
    ASSERT_TRUE(finishAndWait(env, *writer));
    ASSERT_EQ(writer->status(), AssetWriterStatus::Completed);

    auto asset = MovieAsset::open(path);
    ASSERT_FALSE(asset.isError());
    // A movie with only sound is not damaged: it opens, and only the grabber refuses it, with
    // NoVideoTrack.
    EXPECT_TRUE(asset.value()->tracksWithMediaType(MediaType::Video).empty());
    auto grabber = FrameGrabber::create(path);
    ASSERT_TRUE(grabber.isError());
    EXPECT_EQ(grabber.error().code, int(MovieErrorCode::NoVideoTrack));
}

// A few bytes of header may claim tens of millions of samples, each of
// which would cost the demuxer an index entry: such a header is refused
// before it is read, while real movies of every shape still open.
TEST(MovieAsset, HeadersClaimingMoreSamplesThanTheFileHoldsAreRefused)
{
    TestEnvironment env;
    auto make = [&](const std::string& name, const std::string& arguments) {
        return makeSmallMovie(env.home() / name, arguments);
    };
    // The plain file keeps its sample tables in the header; the fragmented one has an empty header
    // and keeps its samples in fragments.
    std::string plain = make("plain.mov", "-c:v libx264 -pix_fmt yuv420p -c:a pcm_u8 -ac 1");
    std::string fragmented
        = make("fragmented.mov", "-c:v libx264 -pix_fmt yuv420p -c:a aac -movflags frag_keyframe+empty_moov");
    // Both unaltered files must open, so each refusal below comes from the altered field and not
    // from the ffmpeg output.
    for (auto& path : { plain, fragmented }) {
        auto asset = MovieAsset::open(path);
        ASSERT_FALSE(asset.isError()) << path << ": " << asset.error().description();
        EXPECT_EQ(asset.value()->tracks().size(), 2u) << path;
    }
    std::string bytes = readFile(plain), fragments = readFile(fragmented);
    // The file is under 6000 bytes, so a claim of millions of samples is far more than it can
    // hold.
    ASSERT_LT(bytes.size(), 6000u);
    auto table = [](const std::string& in, const char* name) { return payloadOf(in, name); };
    struct Case {
        const char* name;
        std::function<std::string()> damage;
    };
    std::vector<Case> cases {
        { "fifty million samples of one byte",
            [&] {
                std::string d = bytes;
                // +8 skips the version and flags and the entry count, landing on the first entry's
                // sample count.
                put32(d, table(d, "stts") + 8, 50'000'000);
                // +4 is the uniform sample size; setting it to 1 means no per-sample size table is
                // expected, so only the count at +8 makes the claim.
                put32(d, table(d, "stsz") + 4, 1);
                put32(d, table(d, "stsz") + 8, 50'000'000);
                return d;
            } },
        { "decoding times for fifty million samples",
            [&] {
                std::string d = bytes;
                put32(d, table(d, "stts") + 8, 50'000'000);
                return d;
            } },
        { "more sizes than the table holds",
            [&] {
                std::string d = bytes;
                // Only the count changes, so the size table that follows is far shorter than the
                // count claims.
                put32(d, table(d, "stsz") + 8, 1'000'000);
                return d;
            } },
        { "a chunk of fifty million samples",
            [&] {
                // The sound track's table (the second one) gives each chunk's sample count.
                std::string d = bytes;
                // The search starts inside the first table, finding the second one; +12 past its
                // payload skips the version and flags, the entry count and the first chunk number,
                // landing on the first entry's samples per chunk.
                auto at = d.find("stsc", table(d, "stsc")) + 4;
                put32(d, at + 12, 50'000'000);
                return d;
            } },
        { "a fragment run of fifty million samples",
            [&] {
                std::string d = fragments;
                // +4 skips the version and flags, landing on the run's sample count.
                put32(d, table(d, "trun") + 4, 50'000'000);
                put32(d, table(d, "trun"), 0x000001); // data offset only: no per-sample fields
                return d;
            } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = (env.home() / "damaged.mov").string();
        // Each case overwrites the same file before it is opened.
        writeFile(path, c.damage());
        auto asset = MovieAsset::open(path);
        ASSERT_TRUE(asset.isError());
        EXPECT_EQ(asset.error().code, int(MovieErrorCode::DamagedMovie));
        // The message must say the header is damaged, not just give the code.
        EXPECT_NE(asset.error().localizedDescription.find("header is damaged"), std::string::npos)
            << asset.error().description();
        EXPECT_TRUE(FrameGrabber::create(path).isError());
    }
}

// The movie reader takes a track, a fragment or a sample table wherever it
// stands, the top level too: there a few bytes claiming millions of samples
// cost it seconds and hundreds of megabytes as they would inside the header.
// A cut-short take (its `ftyp` and `moov`) followed by such an atom is
// refused as damaged, and reading it costs the process next to nothing.
TEST(MovieAsset, SampleClaimsAtTheTopLevelAreCountedAsInsideTheHeader)
{
    // The thread-safe style re-runs the test binary for the child of EXPECT_EXIT instead of only
    // forking, which matters because the environment may run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestEnvironment env;
    // No audio, so the plain movie has exactly one track atom to copy.
    std::string plain = readFile(makeSmallMovie(env.home() / "plain.mov", "-c:v libx264 -pix_fmt yuv420p -an"));
    std::string take = readFile(makeSmallMovie(
        env.home() / "take.mov", "-c:v libx264 -pix_fmt yuv420p -c:a aac -movflags frag_keyframe+empty_moov"));
    // What a take cut short keeps: everything before its first fragment.
    std::string cutShort = take.substr(0, take.find("moof") - 4);
    // The plain movie's track, claiming fifty million samples of one byte.
    auto trackAt = plain.find("trak") - 4;
    std::size_t trackSize = 0;
    // Reads the track atom's 32-bit size, most significant byte first, so the copy below ends
    // where the track does.
    for (int i = 0; i < 4; ++i)
        trackSize = trackSize << 8 | std::uint8_t(plain[trackAt + std::size_t(i)]);
    std::string track = plain.substr(trackAt, trackSize);
    put32(track, payloadOf(track, "stts") + 12, 50'000'000);
    put32(track, payloadOf(track, "stsz") + 4, 1);
    put32(track, payloadOf(track, "stsz") + 8, 50'000'000);
    // The payload after the version and flags is the fragment's track ID, 1.
    std::string trackHeader = fullAtom("tfhd", 0x020000, bigEndian32(1));
    // With flags 0 the run lists no per-sample fields, so a large count costs the file only 4
    // bytes.
    std::string run = fullAtom("trun", 0, bigEndian32(83'886'080));
    // Builds a version-0 full atom holding `before` and then a 32-bit count, so a few bytes can
    // claim tens of millions of entries.
    auto claim = [](const char* type, const std::string& before, std::uint32_t count) {
        return fullAtom(type, 0, before + bigEndian32(count));
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases {
        { "a track fragment whose run claims 83 million samples", cutShort + atom("traf", trackHeader + run) },
        { "a fragment run standing alone", cutShort + trackHeader + run },
        { "a whole track", cutShort + track },
        { "sync samples", cutShort + claim("stss", "", 80'000'000) },
        { "partial sync samples", cutShort + claim("stps", "", 80'000'000) },
        { "a sample group", cutShort + claim("sbgp", "rap ", 80'000'000) },
        { "composition offsets", cutShort + claim("ctts", "", 80'000'000) },
        { "compact sizes", cutShort + claim("stz2", bigEndian32(16), 80'000'000) },
    };
    // Sync samples claimed inside the header set aside as much.
    std::string syncInside = plain;
    // +4 skips the version and flags, landing on the sync table's entry count.
    put32(syncInside, payloadOf(syncInside, "stss") + 4, 80'000'000);
    cases.push_back({ "sync samples inside the header", syncInside });
    // A header put aside as free space is read as the header, its claims too.
    std::string claiming = plain;
    put32(claiming, payloadOf(claiming, "stts") + 12, 50'000'000);
    put32(claiming, payloadOf(claiming, "stsz") + 4, 1);
    put32(claiming, payloadOf(claiming, "stsz") + 8, 50'000'000);
    auto headerAt = claiming.find("moov");
    cases.push_back({ "a header as free space", std::string(claiming).replace(headerAt, 4, "free") });
    cases.push_back({ "a header as a put-aside header", std::string(claiming).replace(headerAt, 4, "hoov") });
    // The track fragment is 8 bytes of header, a 16-byte tfhd and a 16-byte trun: 40 bytes
    // claiming millions of samples.
    ASSERT_EQ(cases[0].bytes.size() - cutShort.size(), 40u);

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = (env.home() / "damaged.mov").string();
        writeFile(path, c.bytes);
        auto asset = MovieAsset::open(path);
        // EXPECT rather than ASSERT, so the memory check below still runs when a case is wrongly
        // accepted.
        EXPECT_TRUE(asset.isError());
        if (asset.isError()) {
            EXPECT_NE(asset.error().localizedDescription.find("header is damaged"), std::string::npos)
                << asset.error().description();
        }
        // Measured in a process of its own, so that only the reader's cost counts.
        EXPECT_EXIT(
            {
                std::uint64_t before = statusKiB("VmRSS");
                (void)MovieAsset::open(path);
                (void)FrameGrabber::create(path);
                std::uint64_t grown = (statusKiB("VmHWM") - before) / 1024;
                std::fprintf(stderr, "reading grew the process by %llu MiB\n", (unsigned long long)grown);
                std::_Exit(grown < 64 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    // The cut-short take itself still opens.
    writeFile((env.home() / "cut.mov").string(), cutShort);
    // The cut-short take opens alone, so each refusal above comes from the atom appended to it.
    EXPECT_FALSE(MovieAsset::open((env.home() / "cut.mov").string()).isError());
}
