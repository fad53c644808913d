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

// Play tapped while the library makes an 8K clip's thumbnail shows its first
// picture about as soon as once the thumbnail is made: the thumbnail lets go
// of its decoder at its next packet and is made once the player closes, so
// the grid cell is still blank at the first picture.  And quit while the
// clip plays ends the app as soon as quitting it with the library idle does:
// the picture being decoded is abandoned, not waited for, and the sound
// device open for it ends with it.  All beside busy loops on the app's processors,
// each measure against its like in this run.
TEST(EndToEnd, PlayGoesBeforeAn8KClipsThumbnailAndQuitWhileItPlaysEndsWithinASecond)
{
    TemporaryFolder sources("ending-8k");
    auto source = sources.path / "8k.mov";
    bool skipped = false;
    for (const auto& clip : cameraClips()) {
        if (clip.width != 7680)
            continue;
        if (auto failed = makeCameraClip(clip, source.string(), &skipped)) {
            if (skipped)
                GTEST_SKIP() << *failed;
            FAIL() << *failed;
        }
    }
    ASSERT_TRUE(fs::exists(source));
    NoLeakCheck timedEndings;
    // A sound device is opened for its sound, as on a machine with a sound card.
    setenv("ALSA_CONFIG_PATH", (fs::path(SKELLIPER_SOURCE_ROOT) / "tests/support/alsa/recording.conf").c_str(), 1);
    BusyProcessors busy(2);
    busy.start(8);
    enum class Tap { Never, OnceTheThumbnailIsMade, WhileTheThumbnailIsMade };
    struct Run {
        double firstPicture = 0; // seconds from the tap
        bool thumbnailMadeFirst = false;
        double quit = 0;
    };
    auto run = [&](Tap tap) {
        Run result;
        TemporaryFolder home("ending-8k");
        fs::create_directories(home.path / "Documents");
        const std::string name = "2026-12-17-09-00-00.mov";
        fs::copy_file(source, home.path / "Documents" / name);
        auto thumbnail = home.path / "Documents" / "thumbs" / (name + ".png");
        auto sound = home.path / "sound.raw";
        setenv("SKELLIPER_TEST_SOUND_FILE", sound.c_str(), 1);
        AppProcess app(home.path.string(), {}, {}, AppProcess::Errors::WithAnswers);
        EXPECT_TRUE(app.waitUntilReady());
        EXPECT_TRUE(openClipLibrary(app));
        // The verdict is in: the thumbnail starts as the details show.
        auto duration = waitForAnswer(
            app, "describe-id library.duration", [](AnswerFields& f) { return !f["text"].empty(); }, 120)["text"];
        EXPECT_EQ(duration, "00:00:01");
        if (tap == Tap::OnceTheThumbnailIsMade) {
            for (auto deadline = Clock::now() + std::chrono::minutes(3);
                 !fs::exists(thumbnail) && Clock::now() < deadline;)
                app.command("wait 0.1");
            EXPECT_TRUE(fs::exists(thumbnail));
        }
        if (tap == Tap::WhileTheThumbnailIsMade) {
            EXPECT_FALSE(fs::exists(thumbnail)) << "the thumbnail was made before play could be tapped";
        }
        if (tap != Tap::Never) {
            auto tapped = Clock::now();
            EXPECT_EQ(app.command("tap-id library.play"), "ok");
            auto shown = waitForAnswer(
                app, "state", [](AnswerFields& f) { return f["playerShown"] != "-" && f["playerShown"] != "0"; }, 120);
            result.firstPicture = std::chrono::duration<double>(Clock::now() - tapped).count();
            result.thumbnailMadeFirst = fs::exists(thumbnail);
            EXPECT_NE(shown["playerShown"], "0") << app.command("alert");
            EXPECT_TRUE(fs::exists(sound)) << "the sound device was not opened";
        } else {
            EXPECT_EQ(app.command("wait 2"), "ok");
        }
        auto asked = Clock::now();
        EXPECT_TRUE(app.send("quit"));
        auto status = app.waitForExit(30);
        result.quit = std::chrono::duration<double>(Clock::now() - asked).count();
        EXPECT_TRUE(endedCleanly(status, restOfOutput(app)));
        return result;
    };
    double idle = run(Tap::Never).quit;
    auto after = run(Tap::OnceTheThumbnailIsMade);
    EXPECT_LT(after.quit, endingBound(idle)) << "with the library idle it ends in " << idle << " s";
    for (int i = 0; i < 2; ++i) {
        auto during = run(Tap::WhileTheThumbnailIsMade);
        EXPECT_FALSE(during.thumbnailMadeFirst) << "play waited for the thumbnail";
        EXPECT_LT(during.firstPicture, 2 * after.firstPicture + 1.0)
            << "once the thumbnail is made the first picture comes " << after.firstPicture << " s after the tap";
        EXPECT_LT(during.quit, endingBound(idle)) << "with the library idle it ends in " << idle << " s";
    }
    unsetenv("SKELLIPER_TEST_SOUND_FILE");
    unsetenv("ALSA_CONFIG_PATH");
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
