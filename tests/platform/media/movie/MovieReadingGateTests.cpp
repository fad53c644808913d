#include "platform/media/movie/MovieReadingGate.h"

#include "platform/foundation/StandardErrorLog.h"
#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/CameraClips.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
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
        EXPECT_EQ(refused->localizedDescription.rfind("The movie is damaged", 0), 0u) << refused->description();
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

// Clips as phones and cameras record them, and as the app itself records
// them, judged three times each while eight busy programs share two
// processors with the reader (a small machine running other work): every
// reading says sound — not damaged, not too large, not "could not be
// checked" for the time a busy machine took.
TEST(MovieReadingGate, CameraClipsAreJudgedSoundBesideBusyPrograms)
{
    TestEnvironment env;
    GateScope gate;
    auto& shared = MovieReadingGate::shared();
    struct Row {
        std::string name, path;
    };
    std::vector<Row> rows;
    for (const auto& clip : cameraClips()) {
        auto path = (env.home() / ("camera-" + std::to_string(rows.size()) + ".mov")).string();
        bool skipped = false;
        if (auto failed = makeCameraClip(clip, path, &skipped)) {
            ASSERT_TRUE(skipped) << clip.name << ": " << *failed;
            std::printf("[  SKIPPED ] %s: %s\n", clip.name.c_str(), failed->c_str());
            continue;
        }
        rows.push_back({ clip.name, path });
    }
    struct Own {
        const char* name;
        VideoCodec codec;
        int rate;
        bool tenBitHLG;
    };
    for (const auto& own : { Own { "the app's 2160p30 H.264", VideoCodec::H264, 30, false },
             Own { "the app's 2160p60 HEVC 10-bit HLG", VideoCodec::HEVC, 60, true },
             Own { "the app's 2160p30 ProRes 422", VideoCodec::AppleProRes422, 30, false } }) {
        auto movie = makeTestMovie(own.codec, 3840, 2160, own.rate, 6);
        if (own.tenBitHLG) {
            movie.sourceFormat = PixelFormat::YUV420BiPlanar10Video;
            movie.primaries = ColorPrimaries::BT2020;
            movie.transfer = TransferFunction::HLG;
            movie.matrix = YCbCrMatrix::BT2020;
        }
        auto path = (env.home() / ("own-" + std::to_string(rows.size()) + ".mov")).string();
        auto failed = writeTestMovie(env, path, movie);
        ASSERT_FALSE(failed) << own.name << ": " << *failed;
        rows.push_back({ own.name, path });
    }

    // Pinned before the first reading, so the reader the gate starts, and
    // every child it forks, shares the busy processors.
    BusyProcessors busy(2);
    busy.start(8);
    // A reader of its own, started now: one an earlier test started runs on every processor.
    auto reader = env.home() / "skelliper-movie-reader";
    fs::create_symlink(MovieReadingGate::readerProgram(), reader);
    shared.setReaderProgramForTesting(reader.string());
    for (int run = 0; run < 3; ++run) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name + ", run " + std::to_string(run + 1));
            // The app vouched for its own; each is judged afresh.
            shared.forgetVerdictsForTesting();
            int fd = ::open(row.path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            auto judged = shared.probe(fd);
            ::close(fd);
            EXPECT_EQ(judged.verdict, MovieVerdict::Sound) << "not sound: " << judged.reason;
        }
    }
    cpu_set_t readerProcessors;
    ASSERT_EQ(::sched_getaffinity(shared.readerProcessForTesting(), sizeof readerProcessors, &readerProcessors), 0);
    EXPECT_EQ(CPU_COUNT(&readerProcessors), busy.processors()) << "the reader ran beside the busy loops";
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

    // A file of an earlier kind, which says the sound
    // file damaged under its old key: it says nothing now, the file is judged again.
    std::string header;
    std::getline(std::ifstream(verdicts), header);
    ASSERT_EQ(header.rfind("skelliper movie verdicts 5 ", 0), 0u) << header;
    header.replace(header.find(" 5 "), 3, " 4 ");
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

namespace {

// Runs `work` on a thread of its own and says whether it finished within
// `seconds`; one that did not is let go by `release`, then waited for.
bool finishesWithin(double seconds, const std::function<void()>& work, const std::function<void()>& release)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool finished = done;
    while (!done) {
        release();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    return finished;
}

} // namespace

// A pipe (or a link to one) where the verdicts are kept: a take the app
// vouches for and a clip looked up both go on at once, as if no verdict
// had been kept, and nothing is written into the pipe.
TEST(MovieReadingGate, APipeAtTheVerdictPathHoldsNothingUp)
{
    TestEnvironment env;
    GateScope gate;
    auto& shared = MovieReadingGate::shared();
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    auto pipe = env.home() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto link = env.home() / "link";
    fs::create_symlink(pipe, link);
    for (const auto& verdicts : { pipe, link }) {
        SCOPED_TRACE(verdicts.filename().string());
        auto take = env.home() / (verdicts.filename().string() + "-take.mov");
        auto clip = env.home() / (verdicts.filename().string() + "-clip.mov");
        writeFile(take, sources->plainMovie);
        writeFile(clip, sources->plainMovie + std::string(1, '\0'));
        shared.useVerdictFile(verdicts.string());
        // A reader blocked in opening the pipe is let go by a writer that opens and closes it.
        auto release = [&] {
            int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        };
        int probes = shared.probesRun();
        EXPECT_TRUE(finishesWithin(
            5, [&] { shared.vouchFor(take.string()); }, release))
            << "the take waited";
        std::optional<ErrorOr<std::shared_ptr<MovieAsset>>> opened;
        EXPECT_TRUE(finishesWithin(
            30, [&] { opened = MovieAsset::open(clip.string()); }, release))
            << "the lookup waited";
        ASSERT_TRUE(opened);
        EXPECT_FALSE(opened->isError()) << opened->error().description();
        EXPECT_FALSE(MovieAsset::open(take.string()).isError());
        EXPECT_EQ(shared.probesRun(), probes + 1) << "the take was judged, or the clip not";
        struct stat info { };
        ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
}

// A serving reader that ends (killed, say, when memory ran short) is reaped
// at once, not left a zombie until the next clip; the next clip is judged.
TEST(MovieReadingGate, AServingReaderThatEndsIsReaped)
{
    TestEnvironment env;
    GateScope gate;
    auto& shared = MovieReadingGate::shared();
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    writeFile(env.home() / "first.mov", sources->plainMovie);
    writeFile(env.home() / "second.mov", sources->plainMovie + std::string(1, '\0'));
    ASSERT_FALSE(MovieAsset::open((env.home() / "first.mov").string()).isError());
    pid_t reader = shared.readerProcessForTesting();
    ASSERT_GT(reader, 0);
    ASSERT_EQ(::kill(reader, SIGKILL), 0);
    auto stillOurs = [&] {
        auto state = processState(reader);
        return state && state->parent == ::getpid();
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stillOurs() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(stillOurs()) << "the reader stayed a zombie";
    auto second = MovieAsset::open((env.home() / "second.mov").string());
    EXPECT_FALSE(second.isError()) << second.error().description();
}

// "Too large" names the ceiling that refused the clip: the memory its
// pictures need, or the processor time its reading used (a trimmed clip
// that decodes a few seconds of pictures before its first, here against a
// ceiling of one second).
TEST(MovieReadingGate, TooLargeNamesTheCeilingThatRefused)
{
    TestEnvironment env;
    GateScope gate;
    auto& shared = MovieReadingGate::shared();
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    auto plain = env.home() / "clip.mov";
    writeFile(plain, sources->plainMovie);
    auto trimmed = (env.home() / "trimmed.mov").string();
    std::string why;
    ASSERT_TRUE(writeTrimmedLongGroupMovie(trimmed, &why)) << why;
    MovieReadingGate::Limits memory;
    memory.memoryBytes = 64u << 20;
    memory.mostMemoryBytes = 64u << 20;
    MovieReadingGate::Limits processor;
    processor.mostProcessorSeconds = 1;
    struct Case {
        const char* name;
        std::string clip;
        MovieReadingGate::Limits limits;
        const char* named;
        const char* unnamed;
    };
    for (const auto& c : { Case { "memory", plain.string(), memory, "MB this app allows", "processor time" },
             Case { "processor time", trimmed, processor, "the 1 s of processor time this app allows", " MB" } }) {
        SCOPED_TRACE(c.name);
        shared.forgetVerdictsForTesting();
        shared.setLimitsForTesting(c.limits);
        auto opened = MovieAsset::open(c.clip);
        ASSERT_TRUE(opened.isError());
        const auto& words = opened.error().localizedDescription;
        EXPECT_EQ(opened.error().code, int(MovieErrorCode::TooLargeMovie)) << words;
        EXPECT_NE(words.find(c.named), std::string::npos) << words;
        EXPECT_EQ(words.find(c.unnamed), std::string::npos) << words;
    }
}

namespace {

// The reading the gate started for this process: its child, in the serving reader's group.
pid_t judgingChild()
{
    return runningChildInGroup(::getpid(), MovieReadingGate::shared().readerProcessForTesting());
}

// A clip whose reading lasts long enough to be caught: a phone's 4K HDR
// clip, put in `folder`; `failed` says why not, `skipped` that ffmpeg lacks its encoder.
struct SlowClip {
    std::string path;
    std::optional<std::string> failed;
    bool skipped = false;
};

SlowClip slowClip(const fs::path& folder)
{
    SlowClip clip { (folder / "phone.mov").string() };
    clip.failed = makeCameraClip(cameraClips().front(), clip.path, &clip.skipped);
    return clip;
}

} // namespace

// Only a reading says a clip is damaged (or too large): the reader's own
// answer is kept and stands for the file.  Every other end of a reading —
// a signal from outside (SIGXCPU before its processor time is used, or
// SIGKILL, as the system sends when memory runs short), a reader that hangs,
// crashes, says nothing or is missing — says nothing of the file: the words
// say it could not be checked, nothing is kept, and opening it again judges
// it again.
TEST(MovieReadingGate, OnlyAReadingSaysAClipIsDamaged)
{
    TestEnvironment env;
    GateScope gate;
    auto& shared = MovieReadingGate::shared();
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    auto slow = slowClip(env.home());
    if (slow.skipped)
        GTEST_SKIP() << *slow.failed;
    ASSERT_FALSE(slow.failed) << *slow.failed;
    const std::string& phone = slow.path;
    auto damaged = (env.home() / "damaged.mov").string();
    writeFile(damaged, trackFragmentInsideMovieExtends(*sources));
    // A stand-in that fails takes its request first: one that ends before it
    // takes any is a reader that cannot be started, which is told, however
    // quickly the app gets to ask it.
    auto script = [&](const std::string& name, const std::string& body) {
        auto reader = env.home() / ("reader-" + name);
        writeFile(reader, "#!/bin/sh\n" + body + "\n");
        fs::permissions(reader, fs::perms::owner_all);
        return reader.string();
    };
    struct Case {
        std::string name;
        std::string clip;
        int signal = 0; // sent to the judging child
        std::optional<std::string> reader; // another reader program
        std::optional<MovieReadingGate::Limits> limits;
        MovieErrorCode code;
        const char* words;
    };
    MovieReadingGate::Limits quick {
        .memoryBytes = 64u << 20, .wallSeconds = 1, .mostMemoryBytes = 64u << 20, .mostProcessorSeconds = 1
    };
    MovieReadingGate::Limits small {};
    small.mostMemoryBytes = 300u << 20;
    const Case cases[] = {
        { "processor time said to run out", phone, SIGXCPU, {}, {}, MovieErrorCode::UncheckedMovie,
            "could not be checked" },
        { "alarm from outside", phone, SIGALRM, {}, {}, MovieErrorCode::UncheckedMovie, "could not be checked" },
        { "killed from outside", phone, SIGKILL, {}, {}, MovieErrorCode::UncheckedMovie, "could not be checked" },
        { "reader hangs", phone, 0, script("hangs", "exec sleep 30"), quick, MovieErrorCode::UncheckedMovie,
            "could not be checked" },
        { "reader crashes", phone, 0, script("crashes", "head -c 1 >/dev/null; kill -SEGV $$"), quick,
            MovieErrorCode::UncheckedMovie, "could not be checked" },
        { "reader says nothing", phone, 0, script("silent", "head -c 1 >/dev/null; exit 0"), quick,
            MovieErrorCode::UncheckedMovie, "could not be checked" },
        { "reader missing", phone, 0, (env.home() / "no-reader").string(), quick, MovieErrorCode::UncheckedMovie,
            "could not be started" },
        { "its reading says damaged", damaged, 0, {}, {}, MovieErrorCode::DamagedMovie, "is damaged" },
        { "its reading says too large", phone, 0, {}, small, MovieErrorCode::TooLargeMovie, "too large for this app" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shared.forgetVerdictsForTesting();
        shared.setReaderProgramForTesting(c.reader);
        shared.setLimitsForTesting(c.limits);
        ::testing::internal::CaptureStderr();
        std::optional<ErrorOr<std::shared_ptr<MovieAsset>>> opened;
        std::thread opening([&] { opened = MovieAsset::open(c.clip); });
        if (c.signal) {
            pid_t child = -1;
            for (int i = 0; i < 20000 && child <= 0 && !opened; ++i) {
                child = judgingChild();
                if (child <= 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            EXPECT_GT(child, 0) << "no judging child was caught";
            if (child > 0)
                ::kill(child, c.signal);
        }
        opening.join();
        StandardErrorLog::flush();
        std::string logged = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened->isError());
        const Error& refused = opened->error();
        EXPECT_EQ(refused.code, int(c.code)) << refused.description();
        EXPECT_NE(refused.localizedDescription.find(c.words), std::string::npos) << refused.description();
        bool noReader = c.name == "reader missing";
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), noReader ? 1 : 0) << logged;

        // Opened again with the real reader: what was not checked is judged
        // again (and is sound); a reading's verdict stands without a probe.
        shared.setReaderProgramForTesting(std::nullopt);
        shared.setLimitsForTesting(c.code == MovieErrorCode::TooLargeMovie ? c.limits : std::nullopt);
        int probes = shared.probesRun();
        auto again = MovieAsset::open(c.clip);
        if (c.code == MovieErrorCode::UncheckedMovie) {
            EXPECT_FALSE(again.isError()) << again.error().description();
            EXPECT_EQ(shared.probesRun(), probes + 1);
        } else {
            ASSERT_TRUE(again.isError());
            EXPECT_EQ(again.error().code, int(c.code));
            EXPECT_EQ(shared.probesRun(), probes);
        }
    }
}

// A judging child that is stopped makes no progress: it is given up once
// its processor time has not advanced for the limits' wall clock, not
// after the most a reading may take; the clip is not checked, the words
// say why, and the child is not left behind.
TEST(MovieReadingGate, AStoppedReadingIsGivenUpOnceItMakesNoProgress)
{
    TestEnvironment env;
    GateScope gate;
    auto& shared = MovieReadingGate::shared();
    auto slow = slowClip(env.home());
    if (slow.skipped)
        GTEST_SKIP() << *slow.failed;
    ASSERT_FALSE(slow.failed) << *slow.failed;
    const std::string& phone = slow.path;
    MovieReadingGate::Limits limits;
    limits.wallSeconds = 1;
    shared.setLimitsForTesting(limits);
    // A reading that ended before it could be stopped is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        shared.forgetVerdictsForTesting();
        std::atomic<pid_t> child = -1;
        std::optional<ErrorOr<std::shared_ptr<MovieAsset>>> opened;
        std::chrono::steady_clock::time_point stopped;
        auto open = [&] {
            std::atomic<bool> done = false;
            std::thread catching([&] {
                for (int i = 0; i < 20000 && child <= 0 && !done; ++i) {
                    child = judgingChild();
                    if (child <= 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                stopped = std::chrono::steady_clock::now();
                if (child > 0)
                    ::kill(child, SIGSTOP);
            });
            opened = MovieAsset::open(phone);
            done = true;
            catching.join();
        };
        // Waited for well short of the most a reading may take; a child
        // still stopped by then is killed, which ends the reading.
        const double longest = double(limits.mostProcessorSeconds);
        bool givenUp = finishesWithin(longest, open, [&] {
            if (child > 0)
                ::kill(child, SIGKILL);
        });
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        ASSERT_TRUE(opened);
        // Ended on its own before the stop landed.
        bool endedFirst = child <= 0 || !opened->isError()
            || (givenUp && opened->error().localizedDescription.find("no progress") == std::string::npos);
        if (endedFirst && attempt < 2)
            continue;
        ASSERT_GT(child, 0) << "no judging child was caught";
        EXPECT_TRUE(givenUp) << "still waited for after " << longest << " s";
        ASSERT_TRUE(opened->isError());
        const Error& refused = opened->error();
        EXPECT_EQ(refused.code, int(MovieErrorCode::UncheckedMovie)) << refused.description();
        EXPECT_NE(refused.localizedDescription.find("made no progress for 1 s"), std::string::npos)
            << refused.description();
        // Its wall clock from when it was stopped, and two seconds for a
        // busy machine to tell the child's number and reap it.
        EXPECT_LT(waited, double(limits.wallSeconds + 2)) << refused.description();
        auto left = processState(child);
        EXPECT_FALSE(left && left->parent == ::getpid()) << "the stopped child was left, state " << left->state;
        break;
    }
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
                gate.setLimitsForTesting(MovieReadingGate::Limits { .memoryBytes = 64u << 20, .wallSeconds = 1 });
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
