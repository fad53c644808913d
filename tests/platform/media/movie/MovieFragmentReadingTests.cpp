#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieHeaderBudget.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/internal/PlayerDecoder.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string bigEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char(value >> (8 * i));
    return out;
}

std::uint64_t readBigEndian(const std::string& from, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | std::uint8_t(from[at + std::size_t(i)]);
    return value;
}

std::string atom(const char* type, const std::string& payload)
{
    return bigEndian(8 + payload.size(), 4) + type + payload;
}

std::string fullAtom(const char* type, std::uint32_t versionAndFlags, const std::string& payload)
{
    return atom(type, bigEndian(versionAndFlags, 4) + payload);
}

struct TopLevelAtom {
    std::string type;
    std::size_t at = 0, size = 0;
};

std::vector<TopLevelAtom> topLevelAtoms(const std::string& file)
{
    std::vector<TopLevelAtom> atoms;
    for (std::size_t at = 0; at + 8 <= file.size();) {
        std::size_t size = std::size_t(readBigEndian(file, at, 4));
        if (size < 8)
            break;
        atoms.push_back({ file.substr(at + 4, 4), at, size });
        at += size;
    }
    return atoms;
}

// 2^25 samples of track 1, one byte each: the run is 20 bytes, the index
// FFmpeg makes of it over a gigabyte.  Its media data follow as a hole.
constexpr std::uint64_t ClaimedSamples = std::uint64_t(1) << 25;

// A fragment whose run claims ClaimedSamples from `decodeTime`: its `moof`
// and its `mdat`'s header, the data themselves left to a hole.
std::string hostileFragment(std::uint32_t sequence, std::uint64_t decodeTime)
{
    auto moofWith = [&](std::uint32_t dataOffset) {
        // Default duration (512 of the track's 15,360 a second), default size 1, offsets from the moof.
        std::string header = fullAtom("tfhd", 0x020018, bigEndian(1, 4) + bigEndian(512, 4) + bigEndian(1, 4));
        std::string time = fullAtom("tfdt", 0x01000000, bigEndian(decodeTime, 8));
        std::string run = fullAtom("trun", 0x000001, bigEndian(ClaimedSamples, 4) + bigEndian(dataOffset, 4));
        return atom("moof", fullAtom("mfhd", 0, bigEndian(sequence, 4)) + atom("traf", header + time + run));
    };
    std::string moof = moofWith(0);
    moof = moofWith(std::uint32_t(moof.size() + 16));
    return moof + bigEndian(1, 4) + "mdat" + bigEndian(16 + ClaimedSamples, 8);
}

// A sound two-second H.264 clip of fragments of half a second, with a
// `sidx` at its start that covers every fragment, so FFmpeg reads its
// fragments one at a time as play reaches them.  Empty when ffmpeg failed.
std::string makeIndexedFragmentedClip(const fs::path& folder)
{
    auto path = folder / "indexed-fragments.mp4";
    auto made
        = runProgram({ "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240:r=30",
                         "-t", "2", "-c:v", "libx264", "-g", "15", "-pix_fmt", "yuv420p", "-movflags",
                         "frag_keyframe+empty_moov+default_base_moof+global_sidx", path.string() },
            60);
    if (made.status != 0)
        return "";
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Sets the size of the last subsegment of the `sidx` at `sidxAt`.
void setLastSubsegmentSize(std::string& file, std::size_t sidxAt, std::uint64_t size)
{
    bool wide = file[sidxAt + 8] == 1;
    std::size_t count = std::size_t(readBigEndian(file, sidxAt + (wide ? 38 : 30), 2));
    std::size_t last = sidxAt + (wide ? 40 : 32) + 12 * (count - 1);
    file.replace(last, 4, bigEndian(size, 4));
}

bool writeSparse(const fs::path& path, const std::string& bytes, std::uint64_t size)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out)
            return false;
    }
    return ::truncate(path.c_str(), off_t(size)) == 0;
}

// Where the atom `type` starts inside [from, to) of `file`; npos without one.
std::size_t atomWithin(const std::string& file, const char* type, std::size_t from, std::size_t to)
{
    std::size_t at = file.find(type, from + 4);
    return at == std::string::npos || at >= to ? std::string::npos : at - 4;
}

// A clip of one small picture a fragment, `fragments` of them, as a camera
// streaming live writes it: ffmpeg's first fragment (the keyframe), then
// its second over and over, numbered and timed on.  Its header is every
// fragment's index.  Empty when ffmpeg failed.
std::string makeFragmentPerPictureClip(const fs::path& folder, int fragments)
{
    auto path = folder / "picture-fragments.mp4";
    auto made = runProgram({ "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "color=c=gray:s=64x64:r=30", "-frames:v", "3", "-c:v", "libx264", "-bf", "0", "-pix_fmt",
                               "yuv420p", "-movflags", "frag_every_frame+empty_moov+default_base_moof", path.string() },
        60);
    if (made.status != 0)
        return "";
    std::ifstream in(path, std::ios::binary);
    std::string clip { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::vector<std::size_t> moofs;
    std::size_t end = 0;
    for (const auto& a : topLevelAtoms(clip)) {
        if (a.type == "moof")
            moofs.push_back(a.at);
        if (a.type == "mdat")
            end = a.at + a.size;
    }
    if (moofs.size() != 3)
        return "";
    auto decodeTime = [&](std::size_t moof) {
        std::size_t tfdt = atomWithin(clip, "tfdt", moof, end);
        return clip[tfdt + 8] == 1 ? readBigEndian(clip, tfdt + 12, 8) : readBigEndian(clip, tfdt + 12, 4);
    };
    const std::uint64_t start = decodeTime(moofs[1]), step = decodeTime(moofs[2]) - start;
    std::string repeated = clip.substr(moofs[1], moofs[2] - moofs[1]);
    const std::size_t sequence = atomWithin(repeated, "mfhd", 0, repeated.size()) + 12;
    const std::size_t tfdt = atomWithin(repeated, "tfdt", 0, repeated.size());
    const bool wide = repeated[tfdt + 8] == 1;
    std::string bytes = clip.substr(0, moofs[1]);
    bytes.reserve(bytes.size() + std::size_t(fragments) * repeated.size());
    for (int i = 1; i < fragments; ++i) {
        repeated.replace(sequence, 4, bigEndian(std::uint64_t(i) + 1, 4));
        repeated.replace(tfdt + 12, wide ? 8 : 4, bigEndian(start + std::uint64_t(i - 1) * step, wide ? 8 : 4));
        bytes += repeated;
    }
    return bytes;
}

struct Played {
    int pictures = 0;
    std::uint64_t riseMiB = 0; // how far this process's resident memory rose meanwhile
};

// Plays what `player` has to its end (or its failure); `meanwhile` runs once the first step is done.
Played playToTheEnd(PlayerDecoder& player, const std::function<void()>& meanwhile = {})
{
    Played played;
    played.riseMiB = residentRiseMiB([&] {
        std::deque<PlayerVideoFrame> frames;
        std::deque<PlayerAudioBlock> sound;
        for (int step = 0; step < 2000 && player.decodeStep(frames, sound); ++step) {
            played.pictures += int(frames.size());
            frames.clear();
            if (step == 0 && meanwhile)
                meanwhile();
        }
        played.pictures += int(frames.size());
    });
    return played;
}

} // namespace

// A fragmented clip whose `sidx` covers every fragment, its last fragment's
// run claiming 2^25 samples in 20 bytes: the judge reads every fragment's
// index as play will, so it is refused as damaged, or, if it plays, it
// costs this process less than the reader's limit.
TEST(MovieFragmentReading, ALateFragmentClaimingMillionsOfSamplesIsJudged)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    std::string clip = makeIndexedFragmentedClip(env.home());
    ASSERT_FALSE(clip.empty());
    auto atoms = topLevelAtoms(clip);
    std::size_t sidx = 0, lastMoof = 0;
    for (const auto& a : atoms) {
        if (a.type == "sidx" && !sidx)
            sidx = a.at;
        if (a.type == "moof")
            lastMoof = a.at;
    }
    ASSERT_TRUE(sidx && lastMoof) << "no sidx or no fragment";
    std::size_t time = clip.find("tfdt", lastMoof) - 4;
    std::uint64_t decodeTime
        = clip[time + 8] == 1 ? readBigEndian(clip, time + 12, 8) : readBigEndian(clip, time + 12, 4);
    // The last fragment (and the `mfra` after it) becomes the hostile one, still covered by the `sidx`.
    std::string fragment = hostileFragment(4, decodeTime);
    std::string bytes = clip.substr(0, lastMoof) + fragment;
    setLastSubsegmentSize(bytes, sidx, fragment.size() + ClaimedSamples);
    auto path = env.home() / "late-fragment.mp4";
    ASSERT_TRUE(writeSparse(path, bytes, bytes.size() + ClaimedSamples));

    auto asset = MovieAsset::open(path.string());
    if (asset.isError()) {
        EXPECT_EQ(asset.error().code, int(MovieErrorCode::DamagedMovie)) << asset.error().description();
        return;
    }
    auto player = PlayerDecoder::open(path.string());
    ASSERT_FALSE(player.isError()) << player.error().description();
    auto played = playToTheEnd(*player.value());
    EXPECT_LT(played.riseMiB, MovieReadingGate::Limits {}.memoryBytes >> 20)
        << "judged sound, played " << played.pictures << " pictures";
}

// A sound fragmented clip appended to while it plays, as a recorder still
// writing it would: the player reads no further than the bytes it was
// judged by, so a fragment claiming 2^25 samples appended meanwhile costs
// nothing; opened again, the file that grew is judged again, fragment and all.
TEST(MovieFragmentReading, AClipAppendedToWhileItPlaysIsReadOnlyAsFarAsItWasJudged)
{
    TestEnvironment env;
    auto& gate = MovieReadingGate::shared();
    gate.forgetVerdictsForTesting();
    std::string clip = makeIndexedFragmentedClip(env.home());
    ASSERT_FALSE(clip.empty());
    auto path = env.home() / "growing.mp4";
    ASSERT_TRUE(writeSparse(path, clip, clip.size()));

    auto player = PlayerDecoder::open(path.string());
    ASSERT_FALSE(player.isError()) << player.error().description();
    auto played = playToTheEnd(*player.value(), [&] {
        // Two seconds of pictures at 15,360 a second: the next fragment starts there.
        std::string fragment = hostileFragment(5, 2 * 15360);
        std::ofstream(path, std::ios::binary | std::ios::app) << fragment;
        ASSERT_EQ(::truncate(path.c_str(), off_t(clip.size() + fragment.size() + ClaimedSamples)), 0);
    });
    EXPECT_EQ(played.pictures, 60) << "what was appended was played";
    EXPECT_LT(played.riseMiB, MovieReadingGate::Limits {}.memoryBytes >> 20);
    EXPECT_FALSE(player.value()->failure()) << player.value()->failure()->description();

    int probes = gate.probesRun();
    auto again = MovieAsset::open(path.string());
    EXPECT_EQ(gate.probesRun(), probes + 1) << "the file that grew was not judged again";
    ASSERT_TRUE(again.isError()) << "the appended fragment was judged sound";
    EXPECT_EQ(again.error().code, int(MovieErrorCode::DamagedMovie)) << again.error().description();
}

// A clip of one picture a fragment, 400,000 of them (49 MB, as a camera
// streaming live writes it): its header, every fragment's index, takes a
// reading over a second of processor time, within the limits it is judged
// by.  What the judge read, the app reads within the same limits: play
// opens it and shows its first picture, rather than refusing it as "not
// checked" for a header reading of its own.
TEST(MovieFragmentReading, AClipOfAFragmentAPictureJudgedSoundIsPlayed)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    std::string clip = makeFragmentPerPictureClip(env.home(), 400'000);
    ASSERT_FALSE(clip.empty());
    auto path = env.home() / "live.mp4";
    ASSERT_TRUE(writeSparse(path, clip, clip.size()));

    auto player = PlayerDecoder::open(path.string());
    ASSERT_FALSE(player.isError()) << player.error().description();
    std::deque<PlayerVideoFrame> frames;
    std::deque<PlayerAudioBlock> sound;
    for (int step = 0; step < 20 && frames.empty() && player.value()->decodeStep(frames, sound); ++step) { }
    EXPECT_FALSE(frames.empty()) << "no picture was shown";
    EXPECT_FALSE(player.value()->failure()) << player.value()->failure()->description();
}

// A clip past what this app reads — more top-level atoms than it walks, or
// a longer index than each of its readers may hold (the limits lowered, so
// that a clip of 100,000 fragments stands for one of millions) — is too
// large for the app, in words that name the ceiling: neither damaged, nor
// left "not checked" to be judged again at every opening.
TEST(MovieFragmentReading, AClipPastACeilingIsTooLargeNamingIt)
{
    TestEnvironment env;
    auto& gate = MovieReadingGate::shared();
    GateLimits limits { {} };
    std::string clip = makeFragmentPerPictureClip(env.home(), 100'000);
    ASSERT_FALSE(clip.empty());
    std::string spaced = makeFragmentPerPictureClip(env.home(), 3);
    for (std::uint64_t i = 0; i < MovieHeaderBudget::MaximumTopLevelAtoms; ++i)
        spaced += atom("free", "");
    MovieReadingGate::Limits smallIndex;
    smallIndex.memoryBytes = 16u << 20;
    struct Case {
        const char* name;
        const std::string& bytes;
        std::optional<MovieReadingGate::Limits> limits;
        const char* named;
    };
    for (const auto& c : { Case { "atoms", spaced, std::nullopt, "more than 1048576 atoms" },
             Case { "index", clip, smallIndex, "its index of " } }) {
        SCOPED_TRACE(c.name);
        gate.forgetVerdictsForTesting();
        gate.setLimitsForTesting(c.limits);
        auto path = env.home() / (std::string(c.name) + ".mp4");
        ASSERT_TRUE(writeSparse(path, c.bytes, c.bytes.size()));
        auto asset = MovieAsset::open(path.string());
        ASSERT_TRUE(asset.isError());
        EXPECT_EQ(asset.error().code, int(MovieErrorCode::TooLargeMovie)) << asset.error().description();
        EXPECT_NE(asset.error().localizedDescription.find(c.named), std::string::npos) << asset.error().description();
        int probes = gate.probesRun();
        auto again = MovieAsset::open(path.string());
        ASSERT_TRUE(again.isError());
        EXPECT_EQ(again.error().code, int(MovieErrorCode::TooLargeMovie)) << again.error().description();
        EXPECT_EQ(gate.probesRun(), probes) << "the verdict was not kept";
    }
}

// A reading slowed by busy programs that share its processor — the serving
// reader pinned to one processor with seven busy loops, which leave it an
// eighth of it — is working, not stuck: it is judged sound however far its
// wall clock runs past the limits' one second, which its header alone (a
// hundred thousand fragments' index) takes several times over there.
TEST(MovieFragmentReading, AReadingSlowedByBusyProgramsOnItsProcessorIsStillJudged)
{
    TestEnvironment env;
    auto& gate = MovieReadingGate::shared();
    GateLimits limits { { .wallSeconds = 1 } };
    std::string small = makeFragmentPerPictureClip(env.home(), 3);
    std::string clip = makeFragmentPerPictureClip(env.home(), 50'000);
    ASSERT_FALSE(small.empty() || clip.empty());
    auto smallPath = env.home() / "small.mp4", path = env.home() / "live.mp4";
    ASSERT_TRUE(writeSparse(smallPath, small, small.size()) && writeSparse(path, clip, clip.size()));
    // A first judgement starts the serving reader, whose children keep its processors.
    auto started = MovieAsset::open(smallPath.string());
    ASSERT_FALSE(started.isError()) << started.error().description();
    pid_t reader = gate.readerProcessForTesting();
    ASSERT_GT(reader, 0);
    BusyProcessors busy(1);
    ASSERT_TRUE(busy.enough());
    busy.start(7);
    // This thread is on the loops' processor now: the reader joins it.
    cpu_set_t one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof one, &one), 0);
    ASSERT_EQ(::sched_setaffinity(reader, sizeof one, &one), 0);

    // The judge alone: this thread only waits for it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto asked = std::chrono::steady_clock::now();
    auto judged = gate.probe(fd);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    ::close(fd);
    EXPECT_EQ(judged.verdict, MovieVerdict::Sound) << judged.reason << ", after " << took << " s";
}
