#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// "mm:ss" as seconds; -1 for anything else.
int secondsOf(const std::string& text)
{
    int minutes = 0, seconds = 0;
    char colon = 0;
    if (std::sscanf(text.c_str(), "%d%c%d", &minutes, &colon, &seconds) != 3 || colon != ':')
        return -1;
    return minutes * 60 + seconds;
}

}

TEST(EndToEnd, ScrubbingWhilePlayingFollowsTheFingerAndPlaybackGoesOn)
{
    TemporaryFolder home("player");
    fs::create_directories(home.path / "Documents");
    std::string messages;
    // Two minutes: the thumb stays near the start while the test acts; a large
    // picture makes each seek take longer than one move of the finger.
    ASSERT_TRUE(makeTestMovieWithFFmpeg((home.path / "Documents" / "2026-12-14-10-00-00.mov").string(),
        { .width = 1280, .height = 720, .seconds = 120, .toneHz = {} }, &messages))
        << messages;
    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(openClipLibrary(app));
    // The first picture is slow to take; while playing, the clock would run on.
    ASSERT_TRUE(takeScreenshot(app, home.path, "library.png"));
    ASSERT_EQ(app.command("tap-id library.play"), "ok");
    ASSERT_EQ(app.command("wait-id player.picture 10"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 1.5"), "ok");
    ASSERT_EQ(app.command("tap-id player.picture"), "ok"); // the control bars
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    auto elapsed = [&] { return secondsOf(answerText(app.command("describe-id player.elapsed"))); };

    // A drag that starts on the track away from the thumb is no scrub: playback goes on.
    ASSERT_EQ(app.command("drag-id player.scrubber 200 0 0.3"), "ok");
    int afterMiss = elapsed();
    ASSERT_GE(afterMiss, 1);
    ASSERT_EQ(app.command("wait 2"), "ok");
    EXPECT_GE(elapsed(), afterMiss + 1);
    EXPECT_NE(app.command("describe-id player.play").find("selected=1"), std::string::npos);

    // From the thumb, 300 points along a scrubber 742 wide (in a 1280-point
    // window; the thumb's centre travels 714): 50 s further on.
    double value = std::atof(answerFields(app.command("describe-id player.scrubber"))["value"].c_str());
    double thumb = (14 + value * 714) / 742;
    int before = elapsed();
    ASSERT_EQ(app.command("drag-id player.scrubber 300 0 0.3 " + std::to_string(thumb) + " 0.5"), "ok");
    // The last place is sought once the seek under way ends (long on a busy machine).
    auto reached = waitForAnswer(
        app, "describe-id player.elapsed", [&](AnswerFields& f) { return secondsOf(f["text"]) >= before + 48; }, 30);
    int landed = secondsOf(reached["text"]);
    EXPECT_GE(landed, before + 48);
    ASSERT_EQ(app.command("wait 2"), "ok");
    int later = elapsed();
    EXPECT_GE(later, landed + 1);
    auto scrubber = answerFields(app.command("describe-id player.scrubber"));
    EXPECT_NEAR(std::atof(scrubber["value"].c_str()), later / 120.0, 0.05);

    // Pause holds the time, play moves it on, stop rewinds.
    ASSERT_EQ(app.command("tap-id player.play"), "ok");
    ASSERT_EQ(app.command("wait 0.3"), "ok");
    int paused = elapsed();
    ASSERT_TRUE(takeScreenshot(app, home.path, "player-paused-after-scrub.png"));
    EXPECT_EQ(elapsed(), paused);
    EXPECT_NE(app.command("describe-id player.play").find("selected=0"), std::string::npos);
    ASSERT_EQ(app.command("tap-id player.play"), "ok");
    ASSERT_EQ(app.command("wait 2"), "ok");
    EXPECT_GE(elapsed(), paused + 1);
    ASSERT_TRUE(takeScreenshot(app, home.path, "player-playing-on.png"));
    ASSERT_EQ(app.command("tap-id player.stop"), "ok");
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    EXPECT_EQ(answerText(app.command("describe-id player.elapsed")), "00:00");
    EXPECT_NE(app.command("describe-id player.play").find("selected=0"), std::string::npos);
    ASSERT_EQ(app.command("tap-id player.done"), "ok");
    ASSERT_EQ(app.command("wait 1"), "ok");
    ASSERT_TRUE(app.quit());
}
