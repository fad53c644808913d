#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/CameraClips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

// Each clip as phones and cameras record them (4K HDR HEVC, 8K HEVC, ProRes,
// 1080p240 and 4K H.264), alone in a fresh library: its details are read as
// one second long — never "Damaged", "Not checked" or "Too large" — it
// plays to its end with no alert, and the app quits.  (Judged beside busy
// loops: MovieReadingGate's camera clip test; the release app's memory,
// words and quit with each clip beside busy loops: `make bench`,
// ClipInTheApp.)
TEST(EndToEnd, CameraClipsAreShownAndPlayed)
{
    TemporaryFolder sources("camera-clips");
    for (const auto& clip : cameraClips()) {
        SCOPED_TRACE(clip.name);
        auto source = (sources.path / "clip.mov").string();
        bool skipped = false;
        if (auto failed = makeCameraClip(clip, source, &skipped)) {
            ASSERT_TRUE(skipped) << *failed;
            std::printf("[  SKIPPED ] %s: %s\n", clip.name.c_str(), failed->c_str());
            continue;
        }
        TemporaryFolder home("camera-clip");
        fs::create_directories(home.path / "Documents");
        fs::copy_file(source, home.path / "Documents" / "2026-12-17-09-00-00.mov");

        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(openClipLibrary(app));
        auto duration = waitForAnswer(
            app, "describe-id library.duration", [](AnswerFields& f) { return !f["text"].empty(); },
            90)["text"];
        EXPECT_EQ(duration, "00:00:01");
        ASSERT_EQ(app.command("tap-id library.play"), "ok");
        ASSERT_EQ(app.command("wait-id player.picture 30"), "ok") << app.command("alert");
        // The play button is selected (paused) again once the clip has played to its end.
        auto ended = waitForAnswer(
            app, "describe-id player.play", [](AnswerFields& f) { return f["enabled"] == "1" && f["selected"] == "1"; },
            90);
        EXPECT_EQ(ended["selected"], "1") << "it never played to its end";
        EXPECT_EQ(app.command("alert"), "ok none");

        ASSERT_TRUE(app.quit());
    }
}
