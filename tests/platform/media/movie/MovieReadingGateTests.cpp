#include "platform/media/movie/MovieReadingGate.h"

#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// How far this process's resident memory rose above where it stood while `read` ran, in MiB.
std::uint64_t residentRiseMiB(const std::function<void()>& read)
{
    // Writing 5 to clear_refs starts the peak (VmHWM) afresh from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    std::uint64_t before = statusKiB("VmRSS");
    read();
    std::uint64_t peak = statusKiB("VmHWM");
    return peak > before ? (peak - before) / 1024 : 0;
}

// Puts the gate back as the app has it, whatever a test changed.
struct GateScope {
    GateScope() { MovieReadingGate::shared().forgetVerdictsForTesting(); }
    ~GateScope()
    {
        auto& gate = MovieReadingGate::shared();
        gate.setLimitsForTesting(std::nullopt);
        gate.setReaderProgramForTesting(std::nullopt);
        gate.setKeepsVerdictsForTesting(true);
        gate.useVerdictFile("");
    }
};

} // namespace

// Clips whose headers make FFmpeg's demuxer take gigabytes (or seconds),
// each in places a list of harmless atoms would miss: read apart, each is
// told damaged, the readers refuse it, and this process's memory barely moves.
TEST(MovieReadingGate, CraftedClipsAreToldDamagedAtLittleCost)
{
    TestEnvironment env;
    GateScope gate;
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    for (const auto& movie : craftedMovies(*sources)) {
        SCOPED_TRACE(movie.name);
        // A name of its own, so that no verdict of a file before it could stand for it.
        auto path = (env.home() / (std::to_string(std::hash<std::string> {}(movie.name)) + ".mov")).string();
        writeFile(path, movie.bytes);
        std::optional<Error> refused;
        bool grabbed = true;
        auto rise = residentRiseMiB([&] {
            auto asset = MovieAsset::open(path);
            if (asset.isError())
                refused = asset.error();
            grabbed = !FrameGrabber::create(path).isError();
        });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, int(MovieErrorCode::DamagedMovie)) << refused->description();
        EXPECT_NE(refused->localizedDescription.find("is damaged"), std::string::npos) << refused->description();
        EXPECT_FALSE(grabbed);
        EXPECT_LT(rise, 250u);
    }
}

// Clips from elsewhere that read well (ProRes, HEVC, a fragmented take)
// pass and read as before; what the app wrote itself is never probed, and a
// file judged once is not judged again until it changes.
TEST(MovieReadingGate, SoundClipsPassOnceAndTheAppsOwnNeedNoProbe)
{
    TestEnvironment env;
    GateScope gate;
    struct Case {
        const char* name;
        std::vector<std::string> codec;
    };
    for (const auto& c : { Case { "prores.mov", { "-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le" } },
             Case { "hevc.mov", { "-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1" } },
             Case { "take.mov", { "-c:v", "libx264", "-movflags", "frag_keyframe+empty_moov" } } }) {
        SCOPED_TRACE(c.name);
        auto path = (env.home() / c.name).string();
        std::vector<std::string> arguments { "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc=s=320x240:r=25", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t", "0.4" };
        arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
        arguments.insert(arguments.end(), { "-c:a", "aac", path });
        auto made = runProgram(arguments, 60);
        ASSERT_EQ(made.status, 0) << made.standardError;

        int probes = MovieReadingGate::shared().probesRun();
        auto asset = MovieAsset::open(path);
        ASSERT_FALSE(asset.isError()) << asset.error().description();
        EXPECT_EQ(asset.value()->tracksWithMediaType(MediaType::Video).size(), 1u);
        auto grabber = FrameGrabber::create(path);
        ASSERT_FALSE(grabber.isError()) << grabber.error().description();
        auto picture = grabber.value()->copyFrameAtTime(Time(1, 25), 0);
        ASSERT_FALSE(picture.isError()) << picture.error().description();
        EXPECT_EQ(picture.value()->width(), 320);
        EXPECT_EQ(MovieReadingGate::shared().probesRun(), probes + 1) << "judged once for both readers";

        // Touched: another modification time, judged again.
        timespec times[2] = { { 0, UTIME_OMIT }, { 1'600'000'000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        EXPECT_FALSE(MovieAsset::open(path).isError());
        EXPECT_EQ(MovieReadingGate::shared().probesRun(), probes + 2);
    }

    auto own = (env.home() / "own.mov").string();
    int probes = MovieReadingGate::shared().probesRun();
    auto failure = writeTestMovie(env, own, makeTestMovie(VideoCodec::H264, 160, 120, 10, 10));
    ASSERT_FALSE(failure) << *failure;
    EXPECT_FALSE(MovieAsset::open(own).isError());
    EXPECT_FALSE(FrameGrabber::create(own).isError());
    EXPECT_EQ(MovieReadingGate::shared().probesRun(), probes) << "the writer vouched for its own file";
}

// One reader program judges file after file; one that went away (killed,
// say, by the system when memory ran short) is started again for the next.
TEST(MovieReadingGate, AReaderThatWentAwayIsStartedAgain)
{
    TestEnvironment env;
    GateScope gate;
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    auto& shared = MovieReadingGate::shared();
    for (int i = 0; i < 3; ++i)
        writeFile(env.home() / ("clip" + std::to_string(i) + ".mov"), sources->plainMovie);
    EXPECT_FALSE(MovieAsset::open((env.home() / "clip0.mov").string()).isError());
    pid_t reader = shared.readerProcessForTesting();
    ASSERT_GT(reader, 0);
    EXPECT_FALSE(MovieAsset::open((env.home() / "clip1.mov").string()).isError());
    EXPECT_EQ(shared.readerProcessForTesting(), reader) << "the same reader judged the second clip";

    ASSERT_EQ(::kill(reader, SIGKILL), 0);
    int probes = shared.probesRun();
    auto asset = MovieAsset::open((env.home() / "clip2.mov").string());
    EXPECT_FALSE(asset.isError()) << asset.error().description();
    EXPECT_EQ(shared.probesRun(), probes + 1);
    EXPECT_NE(shared.readerProcessForTesting(), reader);
}

// Verdicts outlive the process in the verdict file: a later run that finds
// the same file reads it without a probe, a damaged one stays refused.
TEST(MovieReadingGate, VerdictsAreKeptInTheVerdictFile)
{
    TestEnvironment env;
    GateScope gate;
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    auto verdicts = (env.home() / "verdicts").string();
    auto sound = (env.home() / "sound.mov").string(), damaged = (env.home() / "damaged.mov").string();
    writeFile(sound, sources->plainMovie);
    writeFile(damaged, trackFragmentInsideMovieExtends(*sources));
    auto& shared = MovieReadingGate::shared();
    shared.useVerdictFile(verdicts);
    EXPECT_FALSE(MovieAsset::open(sound).isError());
    EXPECT_TRUE(MovieAsset::open(damaged).isError());
    int probes = shared.probesRun();

    // What a new run starts with: nothing in memory, the file on disk.
    shared.useVerdictFile(verdicts);
    EXPECT_FALSE(MovieAsset::open(sound).isError());
    auto refused = MovieAsset::open(damaged);
    ASSERT_TRUE(refused.isError());
    EXPECT_EQ(refused.error().code, int(MovieErrorCode::DamagedMovie));
    EXPECT_EQ(shared.probesRun(), probes);

    // A damaged or foreign verdict file is a cache that starts over.
    writeFile(verdicts, "not verdicts\n1 2 3\n");
    shared.useVerdictFile(verdicts);
    EXPECT_FALSE(MovieAsset::open(sound).isError());
    EXPECT_EQ(shared.probesRun(), probes + 1);
}

// A reader that hangs is killed at the wall-clock limit, one that crashes or
// cannot be started says damaged: the file is refused, and the verdicts that
// a slow machine or a missing program gave are not kept for the next run.
TEST(MovieReadingGate, AReaderThatHangsCrashesOrIsMissingMeansDamaged)
{
    TestEnvironment env;
    GateScope gate;
    auto movie = (env.home() / "plain.mov").string();
    auto made = runProgram({ "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=30",
                               "-t", "0.2", "-c:v", "libx264", movie },
        60);
    ASSERT_EQ(made.status, 0) << made.standardError;
    struct Case {
        const char* name;
        const char* script; // empty: no program there
        const char* reason;
    };
    auto& shared = MovieReadingGate::shared();
    shared.setLimitsForTesting(MovieReadingGate::Limits { 64u << 20, 1, 0.5 });
    for (const auto& c :
        { Case { "hangs", "exec sleep 30", "took longer than" }, Case { "crashes", "kill -SEGV $$", "crashed" },
            Case { "says nothing", "exit 0", "status 0" }, Case { "is missing", nullptr, "could not be started" } }) {
        SCOPED_TRACE(c.name);
        auto reader = env.home() / (std::string("reader-") + c.name);
        if (c.script) {
            writeFile(reader, std::string("#!/bin/sh\n") + c.script + "\n");
            fs::permissions(reader, fs::perms::owner_all);
        }
        shared.setReaderProgramForTesting(reader.string());
        shared.forgetVerdictsForTesting();
        auto asset = MovieAsset::open(movie);
        ASSERT_TRUE(asset.isError());
        EXPECT_EQ(asset.error().code, int(MovieErrorCode::DamagedMovie));
        EXPECT_NE(asset.error().localizedDescription.find(c.reason), std::string::npos) << asset.error().description();
    }
    // Those verdicts stay in memory for this run only: the next run, which
    // starts from the verdict file, judges the file afresh and passes it.
    shared.setReaderProgramForTesting(std::nullopt);
    shared.setLimitsForTesting(std::nullopt);
    auto verdicts = (env.home() / "verdicts").string();
    shared.useVerdictFile(verdicts);
    shared.setReaderProgramForTesting((env.home() / "reader-hangs").string());
    shared.setLimitsForTesting(MovieReadingGate::Limits { 64u << 20, 1, 0.5 });
    EXPECT_TRUE(MovieAsset::open(movie).isError());
    shared.setReaderProgramForTesting(std::nullopt);
    shared.setLimitsForTesting(std::nullopt);
    shared.useVerdictFile(verdicts);
    EXPECT_FALSE(MovieAsset::open(movie).isError());
}

// The app may end while a clip is still being judged on one of its queues,
// and a queue's thread can outlive the gate's statics at the ending: the
// probe that finishes then must find its gate still there.
TEST(MovieReadingGateDeathTest, AProbeThatOutlivesTheEndingFindsItsGate)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestEnvironment env;
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    auto movie = (env.home() / "plain.mov").string();
    writeFile(movie, sources->plainMovie);
    auto reader = env.home() / "reader-slow";
    writeFile(reader, "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(reader, fs::perms::owner_all);
    EXPECT_EXIT(
        {
            // Made before the gate, so torn down after it, as a queue that waits for its work at the ending.
            static std::thread* judging = nullptr;
            static struct JoinsAtTheEnding {
                ~JoinsAtTheEnding()
                {
                    if (judging)
                        judging->join();
                }
            } joins;
            std::atomic<bool> started = false;
            judging = new std::thread([&] {
                auto& gate = MovieReadingGate::shared();
                gate.setReaderProgramForTesting(reader.string());
                gate.setLimitsForTesting(MovieReadingGate::Limits { 64u << 20, 1, 0.5 });
                gate.forgetVerdictsForTesting();
                int fd = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC);
                started = true;
                (void)gate.admit(fd);
                ::close(fd);
            });
            while (!started)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
