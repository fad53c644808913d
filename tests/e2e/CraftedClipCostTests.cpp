#include "platform/media/movie/MovieReadingGate.h"
#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The app's peak once `clip`, alone in a library, was opened, its details
// read and played; then the app is quit and must end.  A loaded machine
// stretches the ending of a debug build well past its quiet few seconds, so
// the bound is what no clip but one that holds the app up reaches.
long peakOfShowingAndPlaying(const CraftedCostlyClip& clip)
{
    TemporaryFolder home("costly-clip");
    fs::create_directories(home.path / "Documents");
    EXPECT_TRUE(writeCraftedClip(home.path / "Documents" / "2026-12-16-10-00-00.mov", clip));
    AppProcess app(home.path.string());
    EXPECT_TRUE(app.waitUntilReady());
    EXPECT_TRUE(openClipLibrary(app));
    // The details come once the clip is judged, which a busy machine may
    // stretch to several times the processor time a reading may use.
    auto judged = std::chrono::steady_clock::now()
        + std::chrono::seconds(3 * MovieReadingGate::Limits {}.mostProcessorSeconds + 15);
    std::string duration = answerText(app.command("describe-id library.duration"));
    while (duration.empty() && std::chrono::steady_clock::now() < judged) {
        EXPECT_EQ(app.command("wait 0.5"), "ok");
        duration = answerText(app.command("describe-id library.duration"));
    }
    EXPECT_FALSE(duration.empty()) << "the details were never read";
    EXPECT_EQ(app.command("tap-id library.play"), "ok");
    EXPECT_EQ(app.command("wait 3"), "ok");
    if (app.command("alert") != "ok none")
        EXPECT_EQ(app.command("tap-button OK"), "ok");
    long peak = peakResidentMiB(app.pid());
    auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(app.send("quit"));
    EXPECT_EQ(app.waitForExit(90), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(90));
    return peak;
}

} // namespace

// Each clip that cost the app a gigabyte once its details were read and it
// was played (a large header of zeros, parameter sets of empty units, an
// index of millions of samples) costs it at most its judge's memory limit
// more than a sound one-second clip shown and played the same way, in the
// same build (a sanitized one costs twice what a release one does), and the
// app ends.
TEST(EndToEnd, ACraftedClipCostsTheAppLittleWhenShownAndPlayed)
{
    TemporaryFolder sourcesFolder("costly-sources");
    auto sources = makeCostlyClipSources(sourcesFolder.path);
    ASSERT_TRUE(sources);
    long small = peakOfShowingAndPlaying({ "one second", sources->oneSecond, sources->oneSecond.size() });
    ASSERT_GT(small, 0);
    const long limitMiB = long(MovieReadingGate::Limits {}.memoryBytes >> 20);
    for (const auto& clip : costlyClips(*sources)) {
        SCOPED_TRACE(clip.name);
        EXPECT_LT(peakOfShowingAndPlaying(clip), small + limitMiB) << "a one-second clip: " << small << " MiB";
    }
}
