// What the user set on the camera functions is found again after every way
// the app can end: quit, SIGTERM, SIGINT, SIGHUP, and being put in the
// background and then killed.
#include "tests/e2e/AutomationAnswers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string preferencesFile(const fs::path& home)
{
    return (home / "Library" / "Preferences" / "org.skelliper.Skelliper.plist").string();
}

// The preferences file as plistutil reads it (XML), "" when there is none.
std::string preferencesXml(const fs::path& home)
{
    std::string command = "plistutil -i '" + preferencesFile(home) + "' -f xml -o - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        text += buffer;
    return text;
}

// The integer stored under `key`, or "" when the key is absent.
std::string integerIn(const std::string& xml, const std::string& key)
{
    auto at = xml.find("<key>" + key + "</key>");
    if (at == std::string::npos)
        return "";
    auto open = xml.find("<integer>", at);
    auto close = xml.find("</integer>", open);
    if (open == std::string::npos || close == std::string::npos)
        return "";
    return xml.substr(open + 9, close - open - 9);
}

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

TEST(EndToEnd, WhatTheUserSetIsFoundAgainAfterEveryEnding)
{
    struct Ending {
        const char* name;
        std::function<void(AppProcess&)> end;
    } endings[] = {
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
        { "background, then killed",
            [](AppProcess& app) {
                ASSERT_EQ(app.command("app background"), "ok");
                app.signal(SIGKILL);
                app.waitForExit(30);
            } },
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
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
            ending.end(app);
        }
        expectFoundAgain(home.path, before);
    }
}
