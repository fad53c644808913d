#pragma once
// Helpers the end-to-end tests share: a temporary folder removed afterwards,
// an answer's "key=value" fields and text, opening the clip library,
// screenshots, and asking a state word until its answer shows what a test waits for (bounded
// in real time).

#include "tests/e2e/AppProcess.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

struct TemporaryFolder {
    explicit TemporaryFolder(const std::string& name)
    {
        std::string pattern = "/tmp/skelliper-e2e-" + name + "-XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

using AnswerFields = std::map<std::string, std::string>;

inline AnswerFields answerFields(const std::string& answer)
{
    AnswerFields values;
    std::istringstream in(answer);
    std::string item;
    while (in >> item) {
        if (auto at = item.find('='); at != std::string::npos)
            values[item.substr(0, at)] = item.substr(at + 1);
    }
    return values;
}

// The text of a describe-id answer ("" for a view without text).
inline std::string answerText(const std::string& answer)
{
    auto at = answer.find(" text=");
    return at == std::string::npos ? "" : answer.substr(at + 6);
}

// The largest the process has been resident, in MiB (0 when unknown).
inline long peakResidentMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    }
    return 0;
}

// Runs each step in turn; the first answer that is not "ok" fails with what the app printed.
inline ::testing::AssertionResult runSteps(AppProcess& app, std::initializer_list<std::string> steps)
{
    for (const auto& step : steps) {
        auto answer = app.command(step);
        if (answer != "ok")
            return ::testing::AssertionFailure() << step << ": " << answer << "\n" << app.output();
    }
    return ::testing::AssertionSuccess();
}

// A take of about a second, started and stopped with the record button.
inline ::testing::AssertionResult recordASecond(AppProcess& app)
{
    return runSteps(app, { "tap record", "wait-recording 1 30", "wait 1", "tap record", "wait-recording 0 30" });
}

// The clips button slides the library's info side in; a tap on it opens the whole library.
inline ::testing::AssertionResult openClipLibrary(AppProcess& app)
{
    return runSteps(app,
        { "tap clips", "wait-id library.duration 10", "tap-id library.duration", "wait-id library.grid 10", "wait 1" });
}

// Writes the screen to `folder/name`, and a copy into $SKELLIPER_KEEP_SCREENSHOTS
// when set.  The first picture of a debug build on a busy machine takes long.
inline ::testing::AssertionResult takeScreenshot(
    AppProcess& app, const std::filesystem::path& folder, const std::string& name)
{
    auto path = folder / name;
    auto answer = app.command("screenshot " + path.string(), 300);
    if (answer != "ok")
        return ::testing::AssertionFailure() << "screenshot " << name << ": " << answer;
    if (const char* keep = std::getenv("SKELLIPER_KEEP_SCREENSHOTS"))
        std::filesystem::copy_file(
            path, std::filesystem::path(keep) / name, std::filesystem::copy_options::overwrite_existing);
    return ::testing::AssertionSuccess();
}

// Sends `command` until `wanted` holds for its answer, for up to `seconds` of real time.
inline AnswerFields waitForAnswer(
    AppProcess& app, const std::string& command, const std::function<bool(AnswerFields&)>& wanted, double seconds = 15)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto fields = answerFields(app.command(command));
    while (!wanted(fields) && std::chrono::steady_clock::now() < deadline) {
        app.command("wait 0.1");
        fields = answerFields(app.command(command));
    }
    return fields;
}

// Taps the overlay's close button once it takes touches (its opening, which a
// loaded machine stretches, has run) and waits until the overlay has gone.
inline ::testing::AssertionResult closeTheOverlay(AppProcess& app, double seconds = 60)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto answer = app.command("tap-id overlay.close");
    while (answer != "ok" && std::chrono::steady_clock::now() < deadline) {
        app.command("wait 0.2");
        answer = app.command("tap-id overlay.close");
    }
    if (answer != "ok")
        return ::testing::AssertionFailure() << "tap-id overlay.close: " << answer;
    auto state = waitForAnswer(
        app, "state", [](AnswerFields& f) { return f["overlay"] == "none"; }, seconds);
    if (state["overlay"] != "none")
        return ::testing::AssertionFailure() << "still shown: " << state["overlay"];
    return ::testing::AssertionSuccess();
}
