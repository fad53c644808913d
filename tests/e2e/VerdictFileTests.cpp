#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/EndingChecks.h"
#include "tests/e2e/MovieProbe.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The clip from elsewhere each home's library shows.
constexpr const char* ClipName = "2026-12-14-09-00-00.mov";

// The movies in `folder` other than the clip from elsewhere.
std::vector<fs::path> takesIn(const fs::path& folder)
{
    std::vector<fs::path> takes;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".mov" && entry.path().filename() != ClipName)
            takes.push_back(entry.path());
    return takes;
}

// What one run of the app gave: the take it finished, and how long quit took.
struct Run {
    fs::path take;
    double quitSeconds = 0;
};

// Opens the library on the clip from elsewhere (so its verdict is looked
// up), closes it, records a 2 s take, sees it listed, and quits.
Run showClipRecordAndQuit(const fs::path& home)
{
    Run run;
    AppProcess app(home.string());
    EXPECT_TRUE(app.waitUntilReady());
    EXPECT_TRUE(openClipLibrary(app));
    auto duration = waitForAnswer(
        app, "describe-id library.duration", [](AnswerFields& f) { return !f["text"].empty(); }, 60)["text"];
    EXPECT_EQ(duration, "00:00:01") << "the clip from elsewhere was never judged";
    EXPECT_TRUE(closeTheOverlay(app));
    EXPECT_TRUE(runSteps(app, { "tap record", "wait-recording 1 30", "wait 2", "tap record", "wait-recording 0 30" }));
    // The take is finished when it has its name and nothing is left unprocessed.
    auto documents = home / "Documents";
    auto deadline = Clock::now() + std::chrono::seconds(30);
    auto finished = [&] {
        auto takes = takesIn(documents);
        return takes.size() == 1 && takes[0].stem().extension().empty();
    };
    while (!finished() && Clock::now() < deadline)
        app.command("wait 0.2");
    auto takes = takesIn(documents);
    EXPECT_TRUE(finished()) << "the take was not finished: " << (takes.empty() ? "none" : takes[0].filename().string());
    if (finished())
        run.take = takes[0];
    // A busy machine may have cost the take frames: the alert saying so is answered first.
    if (app.command("alert") != "ok none") {
        EXPECT_EQ(app.command("tap-button OK"), "ok");
    }
    EXPECT_TRUE(openClipLibrary(app));
    auto grid = waitForAnswer(
        app, "describe-id library.grid", [](AnswerFields& f) { return f["items"] == "2"; }, 30);
    EXPECT_EQ(grid["items"], "2") << "the take is not listed";
    auto asked = Clock::now();
    EXPECT_TRUE(app.send("quit"));
    auto status = app.waitForExit(30);
    run.quitSeconds = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_EQ(status, std::optional<int>(0)) << app.output();
    return run;
}

} // namespace

// A pipe where the app keeps its verdicts on clips from elsewhere, or a link
// to one, holds nothing up: with such a clip looked up in the library, a
// 2 s take finishes and is listed, quit ends the app as soon as without the
// pipe (within the bound of a busier machine), and the pipe is left a pipe.
TEST(EndToEnd, APipeAtTheVerdictPathHoldsUpNoTake)
{
    TemporaryFolder sources("verdict-pipe");
    auto clip = sources.path / ClipName;
    std::string messages;
    ASSERT_TRUE(makeTestMovieWithFFmpeg(clip.string(), {}, &messages)) << messages;
    auto homeWith = [&](const std::string& name) {
        auto home = sources.path / name;
        fs::create_directories(home / "Documents");
        fs::create_directories(home / "Caches");
        fs::copy_file(clip, home / "Documents" / ClipName);
        return home;
    };

    NoLeakCheck timedEndings;
    double quiet = showClipRecordAndQuit(homeWith("quiet")).quitSeconds;

    for (bool linked : { false, true }) {
        SCOPED_TRACE(linked ? "a link to a pipe" : "a pipe");
        auto home = homeWith(linked ? "linked" : "piped");
        auto verdicts = home / "Caches" / "MovieVerdicts";
        auto pipe = linked ? home / "pipe" : verdicts;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        if (linked)
            fs::create_symlink(pipe, verdicts);

        auto run = showClipRecordAndQuit(home);
        EXPECT_LT(run.quitSeconds, endingBound(quiet)) << "without the pipe it ends in " << quiet << " s";
        if (!run.take.empty()) {
            auto video = probeVideo(run.take);
            EXPECT_FALSE(video.is_null()) << "ffprobe reads no picture in " << run.take;
        }
        struct stat info { };
        ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        ASSERT_EQ(::lstat(verdicts.c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), linked);
    }
}
