#include "platform/media/movie/MovieReadingGate.h"

#include "platform/foundation/StandardErrorLog.h"
#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    // A file of the kind before change times were kept, which says the sound
    // file damaged under its old key: it says nothing now, the file is judged again.
    std::string header;
    std::getline(std::ifstream(verdicts), header);
    ASSERT_EQ(header.rfind("skelliper movie verdicts 2 ", 0), 0u) << header;
    header.replace(header.find(" 2 "), 3, " 1 ");
    struct stat info { };
    ASSERT_EQ(::stat(sound.c_str(), &info), 0);
    writeFile(verdicts,
        header + "\n" + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " "
            + std::to_string(info.st_size) + " "
            + std::to_string(std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec)
            + " damaged it was said so\n");
    shared.useVerdictFile(verdicts);
    EXPECT_FALSE(MovieAsset::open(sound).isError());
    EXPECT_EQ(shared.probesRun(), probes + 2);
}

// A sound clip overwritten in place by a damaged one of the same size, its
// modification time put back: its inode's change time moved, so it is
// judged again, in the same run and in the next.
TEST(MovieReadingGate, AFileRewrittenInPlaceIsJudgedAgain)
{
    TestEnvironment env;
    GateScope gate;
    auto& shared = MovieReadingGate::shared();
    auto verdicts = (env.home() / "verdicts").string();
    for (bool nextRun : { false, true }) {
        SCOPED_TRACE(nextRun ? "next run" : "same run");
        auto movie = (env.home() / (nextRun ? "next.mov" : "same.mov")).string();
        std::string messages;
        ASSERT_TRUE(makeTestMovieWithFFmpeg(movie, { .width = 160, .height = 120, .seconds = 1 }, &messages))
            << messages;
        shared.useVerdictFile(verdicts);
        ASSERT_FALSE(MovieAsset::open(movie).isError());

        struct stat before { };
        struct stat after { };
        ASSERT_EQ(::stat(movie.c_str(), &before), 0);
        ASSERT_TRUE(zeroMovieMediaData(movie));
        timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, movie.c_str(), times, 0), 0);
        ASSERT_EQ(::stat(movie.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        if (nextRun)
            shared.useVerdictFile(verdicts);
        int probes = shared.probesRun();
        auto refused = MovieAsset::open(movie);
        ASSERT_TRUE(refused.isError()) << "the verdict on the bytes before stood for these";
        EXPECT_EQ(refused.error().code, int(MovieErrorCode::DamagedMovie)) << refused.error().description();
        EXPECT_EQ(shared.probesRun(), probes + 1);
    }
}

// Processor time runs out sooner on a busy machine, so a verdict reached at
// its limit holds for this run only: the next run judges the file again.
TEST(MovieReadingGate, AProcessorTimeVerdictIsKeptForThisRunOnly)
{
    TestEnvironment env;
    GateScope gate;
    auto& shared = MovieReadingGate::shared();
    // A picture whose decoding takes the reader a good part of a second.
    auto movie = (env.home() / "clip.mov").string();
    auto made
        = runProgram({ "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=30",
                         "-t", "0.1", "-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1", movie },
            120);
    ASSERT_EQ(made.status, 0) << made.standardError;
    // No processor time at all: the reading runs out of it at once.
    shared.setLimitsForTesting(MovieReadingGate::Limits { 256u << 20, 0, 30 });
    auto verdicts = (env.home() / "verdicts").string();
    shared.useVerdictFile(verdicts);
    int probes = shared.probesRun();
    for (int i = 0; i < 2; ++i) {
        auto refused = MovieAsset::open(movie);
        ASSERT_TRUE(refused.isError());
        EXPECT_EQ(refused.error().code, int(MovieErrorCode::DamagedMovie));
        EXPECT_NE(refused.error().localizedDescription.find("processor time"), std::string::npos)
            << refused.error().description();
    }
    EXPECT_EQ(shared.probesRun(), probes + 1) << "kept for this run";

    shared.useVerdictFile(verdicts);
    EXPECT_TRUE(MovieAsset::open(movie).isError());
    EXPECT_EQ(shared.probesRun(), probes + 2) << "the next run judged it again";
}

// A reader that hangs is killed at the wall-clock limit (damaged, for this
// run); one that crashes, ends unasked or cannot be started judged nothing:
// the file is refused as unchecked, nothing is kept, and one line on
// standard error says why, once.
TEST(MovieReadingGate, AReaderThatHangsCrashesOrIsMissingIsNoVerdict)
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
        MovieErrorCode code;
        const char* reason;
    };
    auto& shared = MovieReadingGate::shared();
    shared.setLimitsForTesting(MovieReadingGate::Limits { 64u << 20, 1, 0.5 });
    for (const auto& c : { Case { "hangs", "exec sleep 30", MovieErrorCode::DamagedMovie, "took longer than" },
             Case { "crashes", "kill -SEGV $$", MovieErrorCode::UncheckedMovie, "could not be checked" },
             Case { "says nothing", "exit 0", MovieErrorCode::UncheckedMovie, "could not be checked" },
             Case { "is missing", nullptr, MovieErrorCode::UncheckedMovie, "could not be started" } }) {
        SCOPED_TRACE(c.name);
        auto reader = env.home() / (std::string("reader-") + c.name);
        if (c.script) {
            writeFile(reader, std::string("#!/bin/sh\n") + c.script + "\n");
            fs::permissions(reader, fs::perms::owner_all);
        }
        shared.setReaderProgramForTesting(reader.string());
        shared.forgetVerdictsForTesting();
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i) {
            auto asset = MovieAsset::open(movie);
            ASSERT_TRUE(asset.isError());
            EXPECT_EQ(asset.error().code, int(c.code));
            EXPECT_NE(asset.error().localizedDescription.find(c.reason), std::string::npos)
                << asset.error().description();
        }
        StandardErrorLog::flush();
        std::string logged = ::testing::internal::GetCapturedStderr();
        bool unchecked = c.code == MovieErrorCode::UncheckedMovie;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), unchecked ? 1 : 0) << logged;
        if (unchecked)
            EXPECT_NE(logged.find(reader.string()), std::string::npos) << logged;
    }
    // Nothing was kept of the reader that could not be started: the real one judges the file now.
    int probes = shared.probesRun();
    shared.setReaderProgramForTesting(std::nullopt);
    shared.setLimitsForTesting(std::nullopt);
    EXPECT_FALSE(MovieAsset::open(movie).isError());
    EXPECT_EQ(shared.probesRun(), probes + 1);
    // The slow machine's verdict stays in memory for this run only: the next
    // run, which starts from the verdict file, judges the file afresh and passes it.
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
