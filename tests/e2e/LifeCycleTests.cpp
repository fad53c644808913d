// What the user set on the camera functions is found again after every way
// the app can end: quit, SIGTERM, SIGINT, SIGHUP, and being put in the
// background and then killed.
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/StoredPreferences.h"
#include "tests/support/SqliteShell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string field(AppProcess& app, const std::string& command, const std::string& name)
{
    return answerFields(app.command(command))[name];
}

// What the user made, as the screen shows it.
struct Shown {
    std::string focusMode, focusValue, slotStored, slotDuration, steps, exposureMode, shutter, iso;
};

Shown readScreen(AppProcess& app)
{
    Shown shown;
    EXPECT_EQ(app.command("tap-id focus"), "ok");
    EXPECT_EQ(app.command("wait-id memory.1"), "ok");
    app.command("wait 0.5");
    shown.focusMode = field(app, "describe-id focus.mode", "segment");
    shown.focusValue = field(app, "describe-id focus.slider.0", "value");
    shown.slotStored = field(app, "describe-id memory.1", "selected");
    shown.slotDuration = answerText(app.command("describe-id memory.duration"));
    shown.steps = field(app, "panel sequence", "steps");
    EXPECT_EQ(app.command("tap-id exposure"), "ok");
    app.command("wait 0.5");
    shown.exposureMode = field(app, "describe-id exposure.mode", "segment");
    shown.shutter = field(app, "describe-id exposure.slider.0", "value");
    shown.iso = field(app, "describe-id exposure.slider.1", "value");
    return shown;
}

// Focus in manual at a value of the user's, slot 1 stored with a 3 s recall,
// two focus steps, exposure locked.
Shown buildState(AppProcess& app)
{
    EXPECT_EQ(app.command("tap-id focus"), "ok");
    EXPECT_EQ(app.command("wait-id memory.1"), "ok");
    app.command("wait 0.5");
    EXPECT_EQ(app.command("tap-id focus.mode 0.75 0.5"), "ok");
    app.command("wait 0.3");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(app.command("tap-id focus.slider.0 0.95 0.5"), "ok");
    app.command("wait 0.3");
    EXPECT_EQ(app.command("tap-id memory.1"), "ok");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(app.command("drag-id memory.duration 60 0 0.15"), "ok");
        app.command("wait 0.3");
    }
    EXPECT_EQ(app.command("tap-id sequence"), "ok");
    waitForAnswer(app, "panel sequence", [](auto& p) { return p["open"] == "1"; });
    app.command("wait 1");
    EXPECT_EQ(app.command("tap-id sequence.add"), "ok");
    EXPECT_EQ(app.command("tap-id sequence.add"), "ok");
    EXPECT_EQ(app.command("tap-id sequence"), "ok");
    app.command("wait 1");
    EXPECT_EQ(app.command("tap-id exposure"), "ok");
    app.command("wait 0.5");
    EXPECT_EQ(app.command("tap-id exposure.mode 0.5 0.5"), "ok");
    app.command("wait 0.5");
    return readScreen(app);
}

void expectFoundAgain(const fs::path& home, const Shown& before)
{
    auto xml = preferencesXml(home);
    for (const char* controller : { "exposure_function_controller", "focus_function_controller",
             "white_balance_function_controller", "zoom_function_controller" })
        EXPECT_NE(integerIn(xml, std::string(controller) + "FunctionModeArchiveKey"), "") << controller;
    EXPECT_EQ(integerIn(xml, "focus_function_controllerFunctionModeArchiveKey"), "1");
    EXPECT_EQ(integerIn(xml, "exposure_function_controllerFunctionModeArchiveKey"), "1");

    AppProcess app(home.string());
    ASSERT_TRUE(app.waitUntilReady());
    auto after = readScreen(app);
    EXPECT_EQ(after.steps, "2");
    EXPECT_EQ(after.slotStored, "1");
    EXPECT_EQ(after.slotDuration, "3 s");
    EXPECT_EQ(after.focusMode, "1");
    EXPECT_EQ(after.focusValue, before.focusValue);
    // A locked exposure comes back as the same shutter and ISO, set by hand.
    EXPECT_NE(after.exposureMode, "0");
    EXPECT_EQ(after.shutter, before.shutter);
    EXPECT_EQ(after.iso, before.iso);
    ASSERT_TRUE(app.quit());
}

} // namespace

namespace {

struct Ending {
    const char* name;
    std::function<void(AppProcess&)> end;
};

const Ending endings[] = {
    { "quit", [](AppProcess& app) { ASSERT_TRUE(app.quit()); } },
    { "SIGTERM",
        [](AppProcess& app) {
            app.signal(SIGTERM);
            ASSERT_EQ(app.waitForExit(30), 0);
        } },
    { "SIGINT",
        [](AppProcess& app) {
            app.signal(SIGINT);
            ASSERT_EQ(app.waitForExit(30), 0);
        } },
    { "SIGHUP",
        [](AppProcess& app) {
            app.signal(SIGHUP);
            ASSERT_EQ(app.waitForExit(30), 0);
        } },
    // Whatever comes after the background (here a kill that runs no handler) loses nothing.
    { "BackgroundThenKilled",
        [](AppProcess& app) {
            ASSERT_EQ(app.command("app background"), "ok");
            app.signal(SIGKILL);
            app.waitForExit(30);
        } },
};

void foundAgainAfter(const char* name)
{
    auto ending
        = std::find_if(std::begin(endings), std::end(endings), [&](auto& e) { return name == std::string(e.name); });
    ASSERT_NE(ending, std::end(endings));
    TemporaryFolder home("lifecycle");
    Shown before;
    {
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        before = buildState(app);
        ASSERT_EQ(before.steps, "2");
        ASSERT_EQ(before.slotStored, "1");
        ASSERT_EQ(before.slotDuration, "3 s");
        ASSERT_EQ(before.focusMode, "1");
        ASSERT_EQ(before.exposureMode, "1");
        ending->end(app);
    }
    expectFoundAgain(home.path, before);
}

} // namespace

// One ending a test: each launches the app twice, which a loaded machine makes long.
TEST(EndToEnd, WhatTheUserSetIsFoundAgainAfterQuit)
{
    foundAgainAfter("quit");
}
TEST(EndToEnd, WhatTheUserSetIsFoundAgainAfterSIGTERM)
{
    foundAgainAfter("SIGTERM");
}
TEST(EndToEnd, WhatTheUserSetIsFoundAgainAfterSIGINT)
{
    foundAgainAfter("SIGINT");
}
TEST(EndToEnd, WhatTheUserSetIsFoundAgainAfterSIGHUP)
{
    foundAgainAfter("SIGHUP");
}
TEST(EndToEnd, WhatTheUserSetIsFoundAgainAfterTheBackgroundThenAKill)
{
    foundAgainAfter("BackgroundThenKilled");
}

// Where the app cannot keep what it is told (no folder for the preferences, a
// database of a newer version), the user hears it once at launch and the app
// goes on; what is stored is left as it is.
TEST(EndToEnd, StoredStateTheAppCannotKeepOrUseIsToldAtLaunch)
{
    TemporaryFolder home("unkept");
    fs::create_directories(home.path / "Library");
    {
        std::ofstream(home.path / "Library" / "Preferences") << "a file where the folder must be";
    }
    {
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("wait-state alert=1 20"), "ok");
        auto alert = app.command("alert");
        EXPECT_EQ(alert.rfind("ok Preferences cannot be saved | The preferences could not be written (", 0), 0u)
            << alert;
        ASSERT_EQ(app.command("screenshot " + (home.path / "unkept.png").string()), "ok");
        ASSERT_EQ(app.command("tap-button OK"), "ok");
        // The camera goes on, and nothing more is said when the end cannot be kept either.
        ASSERT_EQ(app.command("tap-id focus"), "ok");
        ASSERT_EQ(app.command("wait-id memory.1"), "ok");
        ASSERT_EQ(app.command("tap-id memory.1"), "ok");
        EXPECT_EQ(field(app, "describe-id memory.1", "selected"), "1");
        app.command("wait 0.5");
        EXPECT_EQ(app.command("alert"), "ok none");
        ASSERT_TRUE(app.quit());
    }
    EXPECT_TRUE(fs::is_regular_file(home.path / "Library" / "Preferences"));

    // A settings database of a newer schema is its version's own: told, and kept byte for byte.
    TemporaryFolder newer("newer");
    auto database = newer.path / "Application Support" / "skelliper.realm";
    {
        AppProcess app(newer.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(app.quit());
    }
    sqliteShell(database, "PRAGMA user_version = 5");
    auto before = fileBytes(database);
    {
        AppProcess app(newer.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_EQ(app.command("wait-state alert=1 20"), "ok");
        auto alert = app.command("alert");
        EXPECT_EQ(alert.rfind("ok Settings from a newer version | The settings database was made by a newer version "
                              "of the app.",
                      0),
            0u)
            << alert;
        ASSERT_TRUE(app.quit());
    }
    EXPECT_EQ(fileBytes(database), before);
    for (const auto& entry : fs::directory_iterator(database.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
}

// A stored frame rate no camera runs is no choice of the user's: the take runs
// at the default rate, and the settings then say what was recorded.
TEST(EndToEnd, AStoredFrameRateNoCameraRunsRecordsAtThirtyAndSaysSo)
{
    for (const char* stored : { "0", "'abc'" }) {
        SCOPED_TRACE(stored);
        TemporaryFolder home("rate");
        auto database = home.path / "Application Support" / "skelliper.realm";
        const std::string current = "identifier = 'QVMSettingsCurrentSettingsRealmIdentifier'";
        {
            AppProcess app(home.path.string());
            ASSERT_TRUE(app.waitUntilReady());
            ASSERT_TRUE(app.quit());
        }
        sqliteShell(database, "UPDATE RealmUserSettings SET frameRate = " + std::string(stored) + " WHERE " + current);
        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        ASSERT_TRUE(recordASecond(app));
        ASSERT_EQ(app.command("tap settings"), "ok");
        ASSERT_EQ(app.command("wait-id settings.overview.4"), "ok");
        ASSERT_EQ(app.command("tap-id settings.overview.4"), "ok");
        ASSERT_EQ(app.command("wait-id settings.row.2.value"), "ok");
        EXPECT_EQ(answerText(app.command("describe-id settings.row.2.value")).rfind("30", 0), 0u);
        ASSERT_TRUE(app.quit());

        std::vector<fs::path> clips;
        for (const auto& entry : fs::directory_iterator(home.path / "Documents"))
            if (entry.path().extension() == ".mov")
                clips.push_back(entry.path());
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(outputOf("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 '"
                      + clips[0].string() + "'"),
            "30/1\n");
        EXPECT_EQ(sqliteShell(database, "SELECT frameRate FROM RealmUserSettings WHERE " + current), "30.0");
    }
}
