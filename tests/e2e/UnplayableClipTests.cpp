#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <filesystem>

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
