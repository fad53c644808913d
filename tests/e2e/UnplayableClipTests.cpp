#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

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
    ASSERT_EQ(app.command("tap-id library.play"), "ok");
    ASSERT_EQ(app.command("wait-state alert=1 20"), "ok") << app.output();
    auto alert = app.command("alert");
    EXPECT_EQ(
        alert.rfind(
            "ok Unable to play clip | 2026-12-14-09-00-00 cannot be played. The movie's pictures cannot be decoded.",
            0),
        0u)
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
// thousand times, played from the library: the app says it cannot be played,
// and ends soon when told to quit, or sent SIGTERM right after play while
// the player is still reading the clip.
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
            EXPECT_EQ(alert.rfind("ok Unable to play clip | 2026-12-14-11-00-00 cannot be played. The movie's pictures "
                                  "cannot be decoded.",
                          0),
                0u)
                << alert;
            ASSERT_TRUE(app.send("quit"));
        }
        // Five seconds in a release build; a sanitizer build on a busy machine takes about that
        // to end without any clip.  Before, the app was still reading the clip minutes later.
        EXPECT_EQ(app.waitForExit(10), 0);
    }
}

namespace {

// The largest the process has been resident, in MiB (0 when unknown).
long peakResidentMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    }
    return 0;
}

} // namespace

// A take cut short after its header, then 40 bytes of a track fragment whose
// run claims 83 million samples: the library shows it as a clip it cannot
// read (no picture, no facts) and opening it costs the app little memory.
TEST(EndToEnd, ASmallDamagedClipIsShownAsUnreadableAtLittleCost)
{
    TemporaryFolder home("damaged-clip");
    fs::create_directories(home.path / "Documents");
    auto take = home.path / "take.mov";
    auto run = runProgram(
        { "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240:r=30", "-t", "0.5",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "frag_keyframe+empty_moov", take.string() },
        60);
    ASSERT_EQ(run.status, 0) << run.standardError;
    std::ifstream in(take, std::ios::binary);
    std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    auto firstFragment = bytes.find("moof");
    ASSERT_NE(firstFragment, std::string::npos);
    const unsigned char fragment[40] = { 0, 0, 0, 0x28, 't', 'r', 'a', 'f', 0, 0, 0, 0x10, 't', 'f', 'h', 'd', 0, 2, 0,
        0, 0, 0, 0, 1, 0, 0, 0, 0x10, 't', 'r', 'u', 'n', 0, 0, 0, 0, 5, 0, 0, 0 };
    auto clip = home.path / "Documents" / "2026-12-14-10-00-00.mov";
    std::ofstream(clip, std::ios::binary)
        << bytes.substr(0, firstFragment - 4) << std::string(reinterpret_cast<const char*>(fragment), sizeof fragment);

    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    long before = peakResidentMiB(app.pid());
    ASSERT_TRUE(openClipLibrary(app));
    // The clip's facts show once the movie has been read: none, as for any clip that cannot be read.
    std::string resolution;
    for (int i = 0; i < 120 && resolution.find("@ 0 fps") == std::string::npos; ++i) {
        ASSERT_EQ(app.command("wait 0.5"), "ok");
        resolution = answerText(app.command("describe-id library.resolution"));
    }
    EXPECT_NE(resolution.find("@ 0 fps"), std::string::npos) << resolution;
    EXPECT_EQ(answerText(app.command("describe-id library.name")), "2026-12-14-10-00-00");
    for (const char* fact : { "library.bitRate", "library.sampleRate" }) {
        auto text = answerText(app.command(std::string("describe-id ") + fact));
        EXPECT_EQ(text.rfind("0 ", 0), 0u) << fact << ": " << text;
    }
    // The library itself costs tens of megabytes (a hundred under the sanitizers); reading the
    // clip's claim cost 700 MB more.
    long after = peakResidentMiB(app.pid());
    EXPECT_LT(after - before, 250) << "resident at most " << before << " MiB before the library, " << after
                                   << " MiB after";
    ASSERT_TRUE(takeScreenshot(app, home.path, "damaged-clip.png"));
    ASSERT_TRUE(app.quit());
}
