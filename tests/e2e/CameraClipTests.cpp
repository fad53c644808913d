#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/CameraClips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

// Each clip as phones and cameras record them (4K HDR HEVC, 8K HEVC, ProRes,
// 1080p240 and 4K H.264), alone in a fresh library, while eight busy
// programs share two processors with the app: its details are read as one
// second long — never "Damaged", "Not checked" or "Too large" for the time
// a busy machine took — it plays to its end with no alert, and the app
// quits.  (The release app's memory and the time its quit takes with these
// clips are measured by `make bench`: ClipInTheApp.)
TEST(EndToEnd, CameraClipsAreShownAndPlayedBesideBusyPrograms)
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

        BusyProcessors busy(2);
        busy.start(8);
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(openClipLibrary(app));
        auto duration = waitForAnswer(
            app, "describe-id library.duration", [](AnswerFields& f) { return !f["text"].empty(); },
            90)["text"];
        EXPECT_EQ(duration, "00:00:01");
        ASSERT_EQ(app.command("tap-id library.play"), "ok");
        ASSERT_EQ(app.command("wait-id player.picture 30"), "ok") << app.command("alert");
        auto elapsed = waitForAnswer(
            app, "describe-id player.elapsed", [](AnswerFields& f) { return f["text"] == "00:01"; }, 90)["text"];
        EXPECT_EQ(elapsed, "00:01") << "played to its end";
        EXPECT_EQ(app.command("alert"), "ok none");

        ASSERT_TRUE(app.quit());
    }
}
