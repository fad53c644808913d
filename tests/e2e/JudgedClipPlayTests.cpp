#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

// Play tapped as soon as the library opens on a clip that takes seconds to
// judge (an editor's trim of a long group of pictures): the player says it
// waits, then plays the clip to its end once the verdict is in, with no
// second tap and no alert.
TEST(EndToEnd, PlayTappedWhileTheClipIsJudgedPlaysOnceTheVerdictComes)
{
    TemporaryFolder home("judged-play");
    fs::create_directories(home.path / "Documents");
    std::string messages;
    ASSERT_TRUE(writeTrimmedLongGroupMovie((home.path / "Documents" / "2026-12-17-10-00-00.mov").string(), &messages))
        << messages;

    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(openClipLibrary(app));
    bool judged = !answerText(app.command("describe-id library.duration")).empty();
    ASSERT_EQ(app.command("tap-id library.play"), "ok");
    ASSERT_EQ(app.command("wait-id player.picture 30"), "ok") << app.command("alert");
    if (!judged)
        EXPECT_NE(app.command("describe-id player.waiting").find("shown=1"), std::string::npos)
            << app.command("describe-id player.waiting");
    // Playing (the button selected), then at its end paused again, on its own.
    auto playing = waitForAnswer(
        app, "describe-id player.play", [](AnswerFields& f) { return f["selected"] == "1"; }, 30);
    ASSERT_EQ(playing["selected"], "1");
    auto ended = waitForAnswer(
        app, "describe-id player.play", [](AnswerFields& f) { return f["selected"] == "0"; }, 90);
    EXPECT_EQ(ended["selected"], "0") << "it never played to its end";
    EXPECT_EQ(app.command("describe-id player.waiting").find("shown=1"), std::string::npos);
    EXPECT_EQ(app.command("alert"), "ok none");
    ASSERT_TRUE(app.quit());
}
