#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/MovieProbe.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/SqliteShell.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

// What a codec left at Auto records at high rates, and what a hand-chosen
// codec beyond this computer is told, as a user meets them in the app.

namespace fs = std::filesystem;

namespace {

// The settings a first run stored, with the rate and codec changed.
void storeRateAndCodec(const fs::path& home, int rate, int codec)
{
    {
        AppProcess first(home.string());
        ASSERT_TRUE(first.waitUntilReady());
        ASSERT_TRUE(first.quit());
    }
    sqliteShell(home / "Application Support" / "skelliper.realm",
        "UPDATE RealmUserSettings SET frameRate = " + std::to_string(rate) + ", videoCodecType = "
            + std::to_string(codec) + " WHERE identifier = 'QVMSettingsCurrentSettingsRealmIdentifier'");
}

std::vector<fs::path> moviesIn(const fs::path& folder)
{
    std::vector<fs::path> movies;
    if (fs::exists(folder))
        for (auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".mov")
                movies.push_back(entry.path());
    return movies;
}

// The video stream of the one clip the app left; null when there is not one.
nlohmann::json theOnlyClip(const fs::path& home)
{
    auto movies = moviesIn(home / "Documents");
    EXPECT_EQ(movies.size(), 1u);
    return movies.size() == 1 ? probeVideo(movies[0]) : nlohmann::json();
}

int usableProcessors()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::string textOfView(AppProcess& app, const std::string& id)
{
    return answerText(app.command("describe-id " + id));
}

}

// Beside two busy programs on its two processors, the default settings
// (1080p30, Auto) record H.264, which keeps its frames there, and the header
// names it.  The frames kept are not looked at: a loaded machine may lose
// some for reasons of its own; the benchmark measures them.
TEST(EndToEnd, BesideBusyProgramsOnItsProcessorsAutoRecordsTheCodecThatHoldsAndTheHeaderNamesIt)
{
    BusyProcessors busy(2);
    if (!busy.enough())
        GTEST_SKIP() << "two processors are needed";
    busy.start(2);
    TemporaryFolder home("auto-busy");
    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    // The load is read from the frames of the last seconds: the header follows within a few.
    std::string header;
    for (int tries = 0; tries < 30; ++tries) {
        header = textOfView(app, "header.settings");
        if (header.find("30 FPS   Auto (H264)") != std::string::npos)
            break;
        ASSERT_EQ(app.command("wait 1"), "ok");
    }
    EXPECT_NE(header.find("30 FPS   Auto (H264)"), std::string::npos) << header;
    ASSERT_TRUE(recordASecond(app));
    ASSERT_TRUE(app.quit());
    auto video = theOnlyClip(home.path);
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video.value("codec_name", ""), "h264");
}

// 1080p at 120 with the codec at Auto: the screens name H.264, the codec Auto
// resolves to since HEVC does not hold 120 a second here, and the take is
// H.264.  A machine with few processors may hold no codec at that rate: the
// take is then refused before it starts, saying so.
TEST(EndToEnd, AutoAt120FramesASecondRecordsTheCodecTheScreensName)
{
    TemporaryFolder home("auto-120");
    storeRateAndCodec(home.path, 120, 0);
    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    auto header = textOfView(app, "header.settings");
    EXPECT_NE(header.find("120 FPS   Auto (H264)"), std::string::npos) << header;

    // The frame-rate area opens the settings whole, the codec row among them.
    ASSERT_EQ(app.command("tap settings"), "ok");
    ASSERT_EQ(app.command("wait-id settings.overview.4 10"), "ok") << app.output();
    ASSERT_EQ(app.command("tap-id settings.overview.4"), "ok");
    ASSERT_EQ(app.command("wait-id settings.row.5.value 10"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 1"), "ok");
    EXPECT_EQ(textOfView(app, "settings.overview.codec"), "H264 | sRGB");
    EXPECT_EQ(textOfView(app, "settings.row.5.value"), "Auto (H264)");
    ASSERT_TRUE(closeTheOverlay(app));

    // The press answers once the take has started, or with the alert's words when it is refused.
    auto pressed = app.command("tap record", 90);
    // A debug build on a busy machine takes a while to start a take.
    auto started = waitForAnswer(
        app, "state", [](AnswerFields& f) { return f["recording"] == "1" || f["alert"] == "1"; }, 60);
    if (started["recording"] == "1") {
        ASSERT_EQ(app.command("wait 3"), "ok");
        ASSERT_EQ(app.command("tap record"), "ok");
        ASSERT_EQ(app.command("wait-recording 0 30"), "ok");
        ASSERT_TRUE(app.quit());
        auto video = theOnlyClip(home.path);
        ASSERT_FALSE(video.is_null());
        EXPECT_EQ(video.value("codec_name", ""), "h264");
        EXPECT_EQ(video.value("r_frame_rate", ""), "120/1");
        EXPECT_GT(std::atoi(video.value("nb_read_frames", "0").c_str()), 0);
        return;
    }
    // Refused: only where the processors are few, and never silently.
    EXPECT_LT(usableProcessors(), 4);
    auto alert = app.command("alert");
    EXPECT_EQ(alert.rfind("ok Error | H264 at 120 fps is beyond this computer: choose ", 0), 0u) << alert;
    EXPECT_EQ(pressed, "error the take did not start: " + alert.substr(3));
    ASSERT_TRUE(app.quit());
    EXPECT_TRUE(moviesIn(home.path / "Documents").empty());
}

// HEVC chosen by hand at 1080p120 is beyond any machine's share here: refused
// before the take starts, with the codec and the rate that would hold.
TEST(EndToEnd, AHandChosenCodecBeyondThisComputerIsRefusedWithTheWayOut)
{
    TemporaryFolder home("hevc-120");
    storeRateAndCodec(home.path, 120, 2);
    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    EXPECT_NE(textOfView(app, "header.settings").find("120 FPS   HEVC"), std::string::npos);
    // The press says that no take started, and why.
    auto pressed = app.command("tap record");
    EXPECT_EQ(pressed.rfind("error the take did not start: Error | HEVC at 120 fps is beyond this computer: ", 0), 0u)
        << pressed;
    auto alert = waitForAnswer(
        app, "state", [](AnswerFields& f) { return f["alert"] == "1"; }, 30);
    ASSERT_EQ(alert["alert"], "1") << app.output();
    auto words = app.command("alert");
    EXPECT_EQ(words.rfind("ok Error | HEVC at 120 fps is beyond this computer: choose ", 0), 0u) << words;
    EXPECT_NE(words.find(" fps or lower"), std::string::npos) << words;
    if (usableProcessors() >= 4)
        EXPECT_NE(words.find("choose H264 or "), std::string::npos) << words;
    EXPECT_EQ(words.find("fromat"), std::string::npos) << words;
    EXPECT_EQ(answerFields(app.command("state"))["recording"], "0");
    ASSERT_TRUE(app.quit());
    EXPECT_TRUE(moviesIn(home.path / "Documents").empty());
}

namespace {

// Opens the strip of settings row `row` and taps the item that reads `text`.
// A sanitized app beside busy programs answers slowly, so each step may take
// up to two minutes.
::testing::AssertionResult chooseInPicker(AppProcess& app, int row, const std::string& text)
{
    const std::string name = "settings.row." + std::to_string(row);
    for (const auto& step : { "wait-id " + name + ".toggle 60", "tap-id " + name + ".toggle", std::string("wait 1") }) {
        if (auto answer = app.command(step, 120); answer != "ok")
            return ::testing::AssertionFailure() << step << ": '" << answer << "'";
    }
    for (int item = 0; item < 16; ++item) {
        const auto id = name + ".control." + std::to_string(item);
        if (answerText(app.command("describe-id " + id, 120)) != text)
            continue;
        // A strip still coming to rest on a slow machine may still be covered: a
        // hand waits for it and taps again.
        std::string answer;
        for (int tries = 0; tries < 20; ++tries) {
            answer = app.command("tap-id " + id, 120);
            if (answer.find("is covered by") == std::string::npos)
                break;
            app.command("wait 0.5");
        }
        if (answer != "ok" || app.command("wait 1") != "ok")
            return ::testing::AssertionFailure() << "tap-id " << id << ": '" << answer << "'";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no item " << text << " in " << name;
}

// The codec each clip's event named, in the order the clips were recorded.
std::vector<std::string> recordedCodecEvents(const fs::path& home)
{
    std::ifstream spool(home / "Library" / "UsageReports" / "signals.jsonl");
    std::vector<std::string> codecs;
    for (std::string line; std::getline(spool, line);) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded() && event.value("type", "") == "v2.clip_recorded")
            codecs.push_back(event["payload"].value("v2.actual_video_codec", ""));
    }
    return codecs;
}

}

// Chosen in the settings at 1280x720, a codec the format carries (H.264) and
// one it does not (ProRes, in whose place the format's first, HEVC, goes):
// the codec row, the overview, the header and the clip's event name the
// codec the file gets, quiet and beside busy programs on the app's
// processors.  A take this computer cannot hold with that codec is refused
// before it starts, naming it.
TEST(EndToEnd, TheCodecTheScreensNameIsTheCodecOfTheFile)
{
    struct Case {
        const char* chosen;
        const char* named;
        const char* probed;
    } cases[] = { { "H264", "H264", "h264" }, { "ProRes", "HEVC", "hevc" } };
    for (bool besideBusy : { false, true }) {
        SCOPED_TRACE(besideBusy ? "beside busy programs" : "quiet");
        BusyProcessors busy(2);
        if (besideBusy) {
            if (!busy.enough())
                GTEST_SKIP() << "two processors are needed";
            busy.start(2);
        }
        TemporaryFolder home("codec-named");
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        std::vector<std::string> named;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.chosen);
            ASSERT_EQ(app.command("tap settings"), "ok");
            // The resolution area opens the settings on the rows of size and codec.
            ASSERT_EQ(app.command("wait-id settings.overview.1 10"), "ok") << app.output();
            ASSERT_EQ(app.command("tap-id settings.overview.1"), "ok");
            ASSERT_TRUE(chooseInPicker(app, 1, "1280 x 720"));
            ASSERT_TRUE(chooseInPicker(app, 5, c.chosen));
            EXPECT_EQ(textOfView(app, "settings.row.5.value"), c.named);
            const auto overview = textOfView(app, "settings.overview.codec");
            EXPECT_EQ(overview.rfind(std::string(c.named) + " | ", 0), 0u) << overview;
            ASSERT_TRUE(closeTheOverlay(app));
            const auto header = textOfView(app, "header.settings");
            EXPECT_NE(header.find("1280 x 720   30 FPS   " + std::string(c.named) + "   "), std::string::npos)
                << header;

            const auto before = moviesIn(home.path / "Documents").size();
            auto pressed = app.command("tap record", 90);
            if (pressed != "ok") {
                // Refused: never silently, and for the codec the screens named.
                EXPECT_EQ(pressed.rfind("error the take did not start: Error | " + std::string(c.named)
                                  + " at 30 fps is beyond this computer: choose ",
                              0),
                    0u)
                    << pressed;
                ASSERT_EQ(app.command("tap-button OK"), "ok");
                continue;
            }
            ASSERT_TRUE(runSteps(app, { "wait 1", "tap record", "wait-recording 0 30" }));
            // The take's file, once it has its name.
            std::vector<fs::path> movies;
            for (int tries = 0; tries < 100 && movies.size() <= before; ++tries) {
                ASSERT_EQ(app.command("wait 0.1"), "ok");
                movies = moviesIn(home.path / "Documents");
            }
            ASSERT_EQ(movies.size(), before + 1);
            std::sort(movies.begin(), movies.end(),
                [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
            auto video = probeVideo(movies.back());
            EXPECT_EQ(video.value("codec_name", ""), c.probed);
            EXPECT_EQ(video.value("width", 0), 1280);
            named.push_back(c.named);
        }
        ASSERT_TRUE(app.quit());
        EXPECT_EQ(recordedCodecEvents(home.path), named);
    }
}
