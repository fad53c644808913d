// The app in its real SDL window on an X server of the test's own, driven by
// the pointer, the wheel and the keyboard through the X server (xdotool), as
// a user at the screen would; the automation channel only waits and reads.

#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/EndingChecks.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/platform/foundation/TestFiles.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct WindowEndToEnd : ::testing::Test {
    VirtualDisplay display;
    TemporaryDirectory home { "skelliper-e2e-window" };
    std::string window; // the X window id of the app's window

    void SetUp() override
    {
        if (display.name().empty())
            GTEST_SKIP() << "no X server could start for the window tests: " << display.whyNot();
        ASSERT_FALSE(home.path().empty());
        // SDL's window reaches the session bus through libdbus, which keeps a buffer to the end:
        // the leak checker of a sanitized app is told so (the app reads this when it starts).
        auto suppressions = home.path() / "leaks.supp";
        std::ofstream(suppressions) << "leak:libdbus-1.so\n";
        if (const char* old = std::getenv("LSAN_OPTIONS"))
            savedLeakOptions = old;
        ::setenv("LSAN_OPTIONS", ("suppressions=" + suppressions.string()).c_str(), 1);
        leakOptionsSet = true;
    }
    void TearDown() override
    {
        if (!leakOptionsSet)
            return;
        if (savedLeakOptions)
            ::setenv("LSAN_OPTIONS", savedLeakOptions->c_str(), 1);
        else
            ::unsetenv("LSAN_OPTIONS");
    }
    bool leakOptionsSet = false;
    std::optional<std::string> savedLeakOptions;
    // The app's window once it is mapped; the app drew no window when it is missing.
    ::testing::AssertionResult findWindow()
    {
        std::string found;
        if (!display.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Skelliper$" }, &found))
            return ::testing::AssertionFailure() << "no Skelliper window on " << display.name();
        std::istringstream(found) >> window;
        return ::testing::AssertionSuccess();
    }
    // The centre of a view, in the window's pixels (the window's scale is 1 on the virtual screen).
    static ::testing::AssertionResult centreOf(AppProcess& app, const std::string& id, int& x, int& y)
    {
        if (auto shown = app.command("wait-id " + id + " 10"); shown != "ok")
            return ::testing::AssertionFailure() << id << ": " << shown;
        std::istringstream answer(app.command("frame-id " + id));
        std::string ok;
        double fx = 0, fy = 0, fw = 0, fh = 0;
        if (!(answer >> ok >> fx >> fy >> fw >> fh) || ok != "ok")
            return ::testing::AssertionFailure() << "no frame for " << id;
        x = int(fx + fw / 2);
        y = int(fy + fh / 2);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult moveTo(AppProcess& app, const std::string& id)
    {
        int x = 0, y = 0;
        if (auto found = centreOf(app, id, x, y); !found)
            return found;
        if (!display.xdotool({ "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y) }))
            return ::testing::AssertionFailure() << "the pointer did not move to " << id;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult click(AppProcess& app, const std::string& id)
    {
        if (auto moved = moveTo(app, id); !moved)
            return moved;
        if (!display.xdotool({ "click", "1" }))
            return ::testing::AssertionFailure() << "no click on " << id;
        return ::testing::AssertionSuccess();
    }
    static std::string field(const std::string& description, const std::string& key)
    {
        auto at = description.find(" " + key + "=");
        if (at == std::string::npos)
            return {};
        at += key.size() + 2;
        return description.substr(at, description.find(' ', at) - at);
    }
};

nlohmann::json ffprobe(const fs::path& movie)
{
    auto probe = runCommand("ffprobe -v error -print_format json -show_streams -show_format '" + movie.string() + "'");
    return nlohmann::json::parse(probe.output, nullptr, false);
}

}

TEST_F(WindowEndToEnd, TwoClicksOnTheRecordButtonRecordAClip)
{
    AppProcess app(home.string(), {}, display.name());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(findWindow()) << app.output();

    ASSERT_TRUE(click(app, "record"));
    ASSERT_EQ(app.command("wait-recording 1 30"), "ok") << app.output();
    ASSERT_EQ(app.command("wait 3"), "ok");
    ASSERT_TRUE(click(app, "record"));
    ASSERT_EQ(app.command("wait-recording 0 30"), "ok") << app.output();
    ASSERT_TRUE(app.quit());

    std::vector<fs::path> clips;
    for (auto& entry : fs::directory_iterator(home.path() / "Documents"))
        if (entry.path().extension() == ".mov")
            clips.push_back(entry.path());
    ASSERT_EQ(clips.size(), 1u);
    auto probe = ffprobe(clips[0]);
    ASSERT_FALSE(probe.is_discarded());
    bool sawVideo = false, sawAudio = false;
    for (auto& stream : probe["streams"]) {
        sawVideo = sawVideo || stream["codec_type"] == "video";
        sawAudio = sawAudio || stream["codec_type"] == "audio";
    }
    EXPECT_TRUE(sawVideo);
    EXPECT_TRUE(sawAudio);
    // The clip spans the time between the two clicks, however loaded the machine.
    EXPECT_GE(std::stod(probe["format"].value("duration", "0")), 2.0);
}

TEST_F(WindowEndToEnd, TheSettingsOpenByAClickScrollWithTheWheelAndTakeTypedKeys)
{
    AppProcess app(home.string(), {}, display.name());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(findWindow()) << app.output();

    ASSERT_TRUE(click(app, "settings"));
    ASSERT_TRUE(click(app, "settings.overview.10"));
    ASSERT_EQ(app.command("wait-id settings.table 10"), "ok");
    ASSERT_EQ(app.command("wait 1"), "ok");
    auto offsetOf = [&] {
        auto offset = field(app.command("describe-id settings.table"), "offset");
        return std::stod(offset.substr(offset.find(',') + 1));
    };
    // Wheel up (button 4) over the list, then down (button 5): the content comes back down past where it was.
    ASSERT_TRUE(moveTo(app, "settings.table"));
    ASSERT_TRUE(display.xdotool({ "click", "--repeat", "4", "--delay", "50", "4" }));
    ASSERT_EQ(app.command("wait 1"), "ok");
    double up = offsetOf();
    ASSERT_TRUE(display.xdotool({ "click", "--repeat", "8", "--delay", "50", "5" }));
    ASSERT_EQ(app.command("wait 1"), "ok");
    EXPECT_GT(offsetOf(), up);

    // A preset named from the keyboard: the name field takes typed keys and Backspace.
    ASSERT_TRUE(click(app, "settings.section.5"));
    ASSERT_EQ(app.command("wait 1"), "ok");
    ASSERT_TRUE(click(app, "settings.preset.save"));
    ASSERT_TRUE(click(app, "alert.text"));
    display.xdotool({ "windowfocus", "--sync", window });
    ASSERT_TRUE(display.xdotool({ "type", "--delay", "30", "Weddingx" }));
    ASSERT_TRUE(display.xdotool({ "key", "BackSpace" }));
    ASSERT_EQ(app.command("wait 0.5"), "ok");
    EXPECT_NE(app.command("describe-id alert.text").find("text=Wedding"), std::string::npos)
        << app.command("describe-id alert.text");
    EXPECT_EQ(app.command("describe-id alert.text").find("Weddingx"), std::string::npos);
    ASSERT_TRUE(click(app, "alert.yes"));
    EXPECT_EQ(app.command("wait-id settings.preset.Wedding 10"), "ok");
    ASSERT_TRUE(app.quit());
}

// Closing the window during a take ends the app as quit does, in the
// ending's order: what may be abandoned is let go and the readers ended
// before the take is finished; the take is finished into its movie.
TEST_F(WindowEndToEnd, ClosingTheWindowDuringATakeRunsTheOneEnding)
{
    AppProcess app(home.string(), {}, display.name());
    ASSERT_TRUE(app.waitUntilReady());
    ASSERT_TRUE(findWindow()) << app.output();
    ASSERT_TRUE(runSteps(app, { "tap record", "wait 1" }));
    ASSERT_TRUE(display.closeWindow(window));
    ASSERT_EQ(app.waitForExit(30), 0) << app.output();
    EXPECT_TRUE(endedInItsOrder(home.path()));
    std::vector<fs::path> takes;
    for (auto& entry : fs::directory_iterator(home.path() / "Documents"))
        if (entry.path().extension() == ".mov")
            takes.push_back(entry.path());
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_TRUE(takes[0].stem().extension().empty()) << "the take was left unfinished: " << takes[0].filename();
    auto probe = ffprobe(takes[0]);
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_GE(std::stod(probe["format"].value("duration", "0")), 0.5);
}
