#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/ChildProcess.h"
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

// A clip as older cameras and phones wrote it, MPEG-4 Part 2 with B pictures
// and AAC sound (its header leaves the picture size to the decoder): the
// library shows its duration and size, and play shows it to its end.
TEST(EndToEnd, AnMPEG4PartTwoClipWithSoundIsDetailedAndPlayed)
{
    TemporaryFolder home("mpeg4-play");
    fs::create_directories(home.path / "Documents");
    auto clip = (home.path / "Documents" / "2026-12-17-11-00-00.mov").string();
    auto made = runProgram(
        { "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=640x480:r=30:d=1", "-f",
            "lavfi", "-i", "sine=r=48000:d=1", "-c:v", "mpeg4", "-q:v", "4", "-bf", "2", "-c:a", "aac", clip },
        120);
    ASSERT_EQ(made.status, 0) << made.standardError;

    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(openClipLibrary(app));
    std::string duration;
    for (int i = 0; i < 60 && (duration.empty() || duration == "00:00:00"); ++i) {
        if (i > 0 && app.command("wait 0.5") != "ok")
            break;
        duration = answerText(app.command("describe-id library.duration"));
    }
    EXPECT_EQ(duration, "00:00:01");
    EXPECT_NE(answerText(app.command("describe-id library.resolution")).find("640x480"), std::string::npos);
    EXPECT_EQ(answerText(app.command("describe-id library.sampleRate")).find("48.0"), 0u);
    ASSERT_EQ(app.command("tap-id library.play"), "ok");
    ASSERT_EQ(app.command("wait-id player.picture 30"), "ok") << app.command("alert");
    auto playing = waitForAnswer(
        app, "describe-id player.play", [](AnswerFields& f) { return f["selected"] == "1"; }, 30);
    ASSERT_EQ(playing["selected"], "1");
    auto ended = waitForAnswer(
        app, "describe-id player.play", [](AnswerFields& f) { return f["selected"] == "0"; }, 60);
    EXPECT_EQ(ended["selected"], "0") << "it never played to its end";
    EXPECT_EQ(app.command("alert"), "ok none");
    ASSERT_TRUE(app.quit());
}
