#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/EndingChecks.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/CameraClips.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The camera clips whose pictures are heaviest to decode: 8K HEVC, 4K HDR
// HEVC and 4K ProRes, each twice, so thumbnails and details are still being
// made a second after the library opens.
::testing::AssertionResult putHeavyClips(const fs::path& home, const fs::path& sources)
{
    fs::create_directories(home / "Documents");
    int made = 0;
    for (const auto& clip : cameraClips()) {
        if (clip.name.find("HEVC") == std::string::npos && clip.name.find("ProRes") == std::string::npos)
            continue;
        auto source = sources / ("clip" + std::to_string(made) + ".mov");
        if (!fs::exists(source)) {
            bool skipped = false;
            if (auto failed = makeCameraClip(clip, source.string(), &skipped)) {
                if (skipped)
                    continue;
                return ::testing::AssertionFailure() << clip.name << ": " << *failed;
            }
        }
        for (int copy = 0; copy < 2; ++copy)
            fs::copy_file(source,
                home / "Documents" / ("2026-12-17-0" + std::to_string(made) + "-0" + std::to_string(copy) + "-00.mov"));
        ++made;
    }
    if (made == 0)
        return ::testing::AssertionFailure() << "ffmpeg made none of the heavy camera clips";
    return ::testing::AssertionSuccess();
}

// Whatever the app still writes once it has ended (a sanitizer's report
// comes last), read until the pipe has been quiet a moment.
std::string restOfOutput(AppProcess& app)
{
    std::string rest;
    char chunk[4096];
    pollfd fd { app.outputDescriptor(), POLLIN, 0 };
    while (poll(&fd, 1, 300) > 0) {
        ssize_t n = read(fd.fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        rest.append(chunk, size_t(n));
    }
    return app.output() + rest;
}

::testing::AssertionResult endedCleanly(std::optional<int> status, const std::string& output)
{
    if (!status)
        return ::testing::AssertionFailure() << "still running 30 s after it was ended";
    for (const char* report : { "Sanitizer", "runtime error", "SEGV" })
        if (output.find(report) != std::string::npos)
            return ::testing::AssertionFailure() << "exit status " << *status << ", and it said:\n" << output;
    if (*status != 0)
        return ::testing::AssertionFailure() << "exit status " << *status << "\n" << output;
    return ::testing::AssertionSuccess();
}

} // namespace

// The app ends cleanly whatever it is still doing: with a library of camera
// clips open whose details and thumbnails are still being read, quit, SIGTERM
// or the end of its input, at moments from the library's opening to most of
// a second after, beside busy loops: status 0 and no sanitizer report, every
// time.
TEST(EndToEnd, TheAppEndsCleanlyWhileTheLibraryReadsItsClips)
{
    TemporaryFolder sources("ending-clips");
    BusyProcessors busy(2);
    busy.start(8);
    enum class End { Quit, Terminate, EndOfInput };
    for (auto end : { End::Quit, End::Terminate, End::EndOfInput }) {
        for (double moment : { 0.0, 0.3, 0.8 }) {
            const char* name = end == End::Quit ? "quit" : end == End::Terminate ? "SIGTERM" : "the end of input";
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(moment) + " s after the library opened");
            TemporaryFolder home("ending");
            ASSERT_TRUE(putHeavyClips(home.path, sources.path));
            AppProcess app(home.path.string(), {}, {}, AppProcess::Errors::WithAnswers);
            ASSERT_TRUE(app.waitUntilReady());
            ASSERT_TRUE(runSteps(app, { "tap clips", "wait-id library.grid 30" }));
            std::this_thread::sleep_for(std::chrono::duration<double>(moment));
            if (end == End::Quit)
                ASSERT_TRUE(app.send("quit"));
            else if (end == End::Terminate)
                app.signal(SIGTERM);
            else
                app.closeInput();
            auto status = app.waitForExit(30);
            EXPECT_TRUE(endedCleanly(status, restOfOutput(app)));
        }
    }
}

// Quit while an 8K clip plays ends the app as soon as quitting it with the
// library idle does, give or take a second: the picture being decoded is
// abandoned, not waited for.
TEST(EndToEnd, QuitWhileAn8KClipPlaysEndsTheAppWithinASecond)
{
    TemporaryFolder sources("ending-8k");
    auto source = sources.path / "8k.mov";
    bool skipped = false;
    for (const auto& clip : cameraClips())
        if (clip.width == 7680)
            if (auto failed = makeCameraClip(clip, source.string(), &skipped)) {
                if (skipped)
                    GTEST_SKIP() << *failed;
                FAIL() << *failed;
            }
    ASSERT_TRUE(fs::exists(source));
    // What is timed is the app's own ending: a sanitized build's leak check
    // scans every picture still held, and takes longer the more there are.
    std::string sanitizerOptions = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (sanitizerOptions + ":detect_leaks=0").c_str(), 1);
    BusyProcessors busy(2);
    busy.start(8);
    auto quitting = [&](bool playing) -> double {
        TemporaryFolder home("ending-8k");
        fs::create_directories(home.path / "Documents");
        fs::copy_file(source, home.path / "Documents" / "2026-12-17-09-00-00.mov");
        AppProcess app(home.path.string(), {}, {}, AppProcess::Errors::WithAnswers);
        EXPECT_TRUE(app.waitUntilReady());
        EXPECT_TRUE(openClipLibrary(app));
        auto duration = waitForAnswer(
            app, "describe-id library.duration", [](AnswerFields& f) { return !f["text"].empty(); }, 120)["text"];
        EXPECT_EQ(duration, "00:00:01");
        if (playing) {
            EXPECT_EQ(app.command("tap-id library.play"), "ok");
            EXPECT_EQ(app.command("wait-id player.picture 60"), "ok") << app.command("alert");
            // Well into decoding: the play button shows playing, not yet at the end.
            EXPECT_EQ(app.command("wait 0.3"), "ok");
        } else {
            EXPECT_EQ(app.command("wait 2"), "ok");
        }
        auto asked = Clock::now();
        EXPECT_TRUE(app.send("quit"));
        auto status = app.waitForExit(30);
        double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
        EXPECT_TRUE(endedCleanly(status, restOfOutput(app)));
        return seconds;
    };
    double idle = quitting(false);
    for (int i = 0; i < 3; ++i) {
        double playing = quitting(true);
        EXPECT_LT(playing, idle + 1.0) << "with the library idle it ends in " << idle << " s";
    }
    setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
}

// Quit and SIGTERM during a take run the one ending in its order, as
// closing the window does (WindowEndToEnd): what may be abandoned is let go
// and the readers ended before the take is finished.
TEST(EndToEnd, QuitAndSIGTERMDuringATakeRunTheOneEnding)
{
    for (int signal : { 0, SIGTERM }) {
        SCOPED_TRACE(signal ? "SIGTERM" : "quit");
        TemporaryFolder home("ending-order");
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(runSteps(app, { "tap record", "wait 1" }));
        if (signal)
            app.signal(signal);
        else
            ASSERT_TRUE(app.send("quit"));
        ASSERT_EQ(app.waitForExit(30), 0) << app.output();
        EXPECT_TRUE(endedInItsOrder(home.path));
    }
}
