#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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
        gate.useVerdictFile("");
    }
};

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
TEST(MovieReadingGateBounds, APipeAtTheVerdictPathHoldsNothingUp)
{
    TestEnvironment env;
    GateScope scope;
    auto& gate = MovieReadingGate::shared();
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
        gate.useVerdictFile(verdicts.string());
        // A reader blocked in opening the pipe is let go by a writer that opens and closes it.
        auto release = [&] {
            int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        };
        int probes = gate.probesRun();
        EXPECT_TRUE(finishesWithin(
            5, [&] { gate.vouchFor(take.string()); }, release))
            << "the take waited";
        std::optional<ErrorOr<std::shared_ptr<MovieAsset>>> opened;
        EXPECT_TRUE(finishesWithin(
            30, [&] { opened = MovieAsset::open(clip.string()); }, release))
            << "the lookup waited";
        ASSERT_TRUE(opened);
        EXPECT_FALSE(opened->isError()) << opened->error().description();
        EXPECT_FALSE(MovieAsset::open(take.string()).isError());
        EXPECT_EQ(gate.probesRun(), probes + 1) << "the take was judged, or the clip not";
        struct stat info { };
        ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
}

// A serving reader that ends (killed, say, when memory ran short) is reaped
// at once, not left a zombie until the next clip; the next clip is judged.
TEST(MovieReadingGateBounds, AServingReaderThatEndsIsReaped)
{
    TestEnvironment env;
    GateScope scope;
    auto& gate = MovieReadingGate::shared();
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    writeFile(env.home() / "first.mov", sources->plainMovie);
    writeFile(env.home() / "second.mov", sources->plainMovie + std::string(1, '\0'));
    ASSERT_FALSE(MovieAsset::open((env.home() / "first.mov").string()).isError());
    pid_t reader = gate.readerProcessForTesting();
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
// pictures need, or the processor time its first picture needs.
TEST(MovieReadingGateBounds, TooLargeNamesTheCeilingThatRefused)
{
    TestEnvironment env;
    GateScope scope;
    auto& gate = MovieReadingGate::shared();
    auto sources = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources);
    auto clip = env.home() / "clip.mov";
    writeFile(clip, sources->plainMovie);
    MovieReadingGate::Limits memory;
    memory.memoryBytes = 64u << 20;
    memory.mostMemoryBytes = 64u << 20;
    MovieReadingGate::Limits processor;
    processor.processorSeconds = 1;
    processor.mostProcessorSeconds = 1;
    struct Case {
        const char* name;
        MovieReadingGate::Limits limits;
        const char* named;
        const char* unnamed;
    };
    for (const auto& c : { Case { "memory", memory, "MB this app allows", "processor time" },
             Case { "processor time", processor, "s this app allows", " MB" } }) {
        SCOPED_TRACE(c.name);
        gate.forgetVerdictsForTesting();
        gate.setLimitsForTesting(c.limits);
        auto opened = MovieAsset::open(clip.string());
        ASSERT_TRUE(opened.isError());
        const auto& words = opened.error().localizedDescription;
        EXPECT_EQ(opened.error().code, int(MovieErrorCode::TooLargeMovie)) << words;
        EXPECT_NE(words.find(c.named), std::string::npos) << words;
        EXPECT_EQ(words.find(c.unnamed), std::string::npos) << words;
    }
}
