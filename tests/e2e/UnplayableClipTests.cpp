#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The label's text once it holds `expected`, or as it stands after 30 s.
std::string textOnceShown(AppProcess& app, const std::string& id, const std::string& expected)
{
    std::string text;
    for (int i = 0; i < 60 && text.find(expected) == std::string::npos; ++i) {
        if (i > 0 && app.command("wait 0.5") != "ok")
            break;
        text = answerText(app.command("describe-id " + id));
    }
    return text;
}

} // namespace

// Play on a clip whose pictures do not decode: the app's alert says so, no
// player opens, and after OK the library shows the clip as before.
TEST(EndToEnd, PlayingAClipThatCannotBeDecodedSaysSo)
{
    TemporaryFolder home("unplayable");
    fs::create_directories(home.path / "Documents");
    auto clip = home.path / "Documents" / "2026-12-14-09-00-00.mov";
    std::string messages;
    ASSERT_TRUE(makeTestMovieWithFFmpeg(clip.string(), { .width = 640, .height = 360, .seconds = 2 }, &messages))
        << messages;
    ASSERT_TRUE(zeroMovieMediaData(clip.string()));

    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(openClipLibrary(app));
    EXPECT_EQ(answerText(app.command("describe-id library.name")), "2026-12-14-09-00-00");
    // Its first picture does not decode where it is read apart: the details say so before play.
    EXPECT_EQ(textOnceShown(app, "library.duration", "Damaged"), "Damaged");
    ASSERT_EQ(app.command("tap-id library.play"), "ok");
    ASSERT_EQ(app.command("wait-state alert=1 20"), "ok") << app.output();
    auto alert = app.command("alert");
    EXPECT_EQ(
        alert.rfind("ok Unable to play clip | 2026-12-14-09-00-00 cannot be played. The movie is damaged.", 0), 0u)
        << alert;
    ASSERT_EQ(app.command("wait 1"), "ok"); // the card fades in
    ASSERT_TRUE(takeScreenshot(app, home.path, "unplayable-clip.png"));
    auto picture = app.command("describe-id player.picture");
    EXPECT_EQ(picture.find("shown=1"), std::string::npos) << picture;

    ASSERT_EQ(app.command("tap-button OK"), "ok");
    ASSERT_EQ(app.command("wait 1"), "ok");
    EXPECT_EQ(app.command("alert"), "ok none");
    EXPECT_NE(app.command("describe-id library.grid").find("items=1"), std::string::npos);
    EXPECT_TRUE(fs::exists(clip));
    ASSERT_TRUE(app.quit());
}

// A clip of a few undecodable samples that its edit list repeats a
// thousand times, played from the library: the app says it cannot be played
// (read apart first, it is found damaged before the player meets it; the
// player's own bound is tried on it in the player's tests), and ends within
// 30 s when told to quit, or sent SIGTERM right after play.
TEST(EndToEnd, AClipThatNeverDecodesDoesNotKeepTheAppFromEnding)
{
    for (bool terminate : { false, true }) {
        SCOPED_TRACE(terminate ? "SIGTERM" : "quit");
        TemporaryFolder home("never-decodes");
        fs::create_directories(home.path / "Documents");
        ASSERT_TRUE(
            writeRepeatingUndecodableMovie((home.path / "Documents" / "2026-12-14-11-00-00.mov").string(), 1000, 1000));
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(openClipLibrary(app));
        ASSERT_EQ(app.command("tap-id library.play"), "ok");
        if (terminate) {
            app.signal(SIGTERM);
        } else {
            EXPECT_EQ(app.command("wait-state alert=1 20"), "ok") << app.output();
            auto alert = app.command("alert");
            EXPECT_EQ(alert, "ok Unable to play clip | 2026-12-14-11-00-00 cannot be played. The movie is damaged.");
            ASSERT_TRUE(app.send("quit"));
        }
        // A probe the ending cuts short returns at once (MovieReaderEndingTests holds it to a
        // second over a quiet ending); a sanitizer build beside a dozen busy loops took over ten
        // seconds to end, as the other endings' tests allow.
        // Before, the app was still reading the clip minutes later.
        EXPECT_EQ(app.waitForExit(30), 0);
    }
}

namespace {

// The processes `parent` started that are running, by their numbers.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& process : allProcesses())
        if (process.parent == parent && process.state != 'Z')
            children.push_back(process.pid);
    return children;
}

bool running(pid_t pid)
{
    auto state = processState(pid);
    return state && state->state != 'Z';
}

} // namespace

// A clip of 1,380 bytes whose `traf` inside a top-level `mvex` claims 83
// million samples (4.7 GB read in the app): read apart, the library's details
// call it damaged, in a word, and opening it costs the app little memory.
TEST(EndToEnd, ASmallDamagedClipIsShownAsUnreadableAtLittleCost)
{
    TemporaryFolder home("damaged-clip");
    fs::create_directories(home.path / "Documents");
    auto sources = makeCraftedMovieSources(home.path);
    ASSERT_TRUE(sources);
    std::ofstream(home.path / "Documents" / "2026-12-14-10-00-00.mov", std::ios::binary)
        << trackFragmentInsideMovieExtends(*sources);

    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    long before = peakResidentMiB(app.pid());
    ASSERT_TRUE(openClipLibrary(app));
    EXPECT_EQ(textOnceShown(app, "library.duration", "Damaged"), "Damaged");
    EXPECT_EQ(answerText(app.command("describe-id library.name")), "2026-12-14-10-00-00");
    for (const char* fact : { "library.bitRate", "library.sampleRate", "library.resolution" })
        EXPECT_EQ(answerText(app.command(std::string("describe-id ") + fact)), "") << fact;
    // The library itself costs tens of megabytes (a hundred under the sanitizers).
    long after = peakResidentMiB(app.pid());
    EXPECT_LT(after - before, 250) << "resident at most " << before << " MiB before the library, " << after
                                   << " MiB after";
    ASSERT_TRUE(takeScreenshot(app, home.path, "damaged-clip.png"));
    // What judged the clip apart does not outlive the app.
    auto readers = childrenOf(app.pid());
    EXPECT_FALSE(readers.empty()) << "the reader that judged the clip is kept for the next one";
    ASSERT_TRUE(app.quit());
    for (int i = 0; i < 50 && std::any_of(readers.begin(), readers.end(), running); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (pid_t reader : readers)
        EXPECT_FALSE(running(reader)) << "process " << reader << " is still running 5 s after the app ended";
}
