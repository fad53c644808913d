#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Each clip that cost the app a gigabyte once its details were read and it
// was played (a large header of zeros, parameter sets of empty units, an
// index of millions of samples), alone in a library: opened, its details
// read, played, and the app quit: the app stays well under a gigabyte and
// ends.
TEST(EndToEnd, ACraftedClipCostsTheAppLittleWhenShownAndPlayed)
{
    TemporaryFolder sourcesFolder("costly-sources");
    auto sources = makeCostlyClipSources(sourcesFolder.path);
    ASSERT_TRUE(sources);
    for (const auto& clip : costlyClips(*sources)) {
        SCOPED_TRACE(clip.name);
        TemporaryFolder home("costly-clip");
        fs::create_directories(home.path / "Documents");
        ASSERT_TRUE(writeCraftedClip(home.path / "Documents" / "2026-12-16-10-00-00.mov", clip));

        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(openClipLibrary(app));
        std::string duration;
        for (int i = 0; i < 40 && duration.empty(); ++i) {
            if (i > 0)
                ASSERT_EQ(app.command("wait 0.5"), "ok");
            duration = answerText(app.command("describe-id library.duration"));
        }
        EXPECT_FALSE(duration.empty()) << "the details were never read";
        ASSERT_EQ(app.command("tap-id library.play"), "ok");
        ASSERT_EQ(app.command("wait 3"), "ok");
        if (app.command("alert") != "ok none")
            ASSERT_EQ(app.command("tap-button OK"), "ok");
        EXPECT_LT(peakResidentMiB(app.pid()), 700) << "details: " << duration;

        // The app ends, not held by the clip: a loaded machine stretches the
        // ending of a debug build well past its quiet few seconds, so the
        // bound is what no clip but one that holds the app up reaches.
        auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(app.send("quit"));
        EXPECT_EQ(app.waitForExit(90), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(90));
    }
}
