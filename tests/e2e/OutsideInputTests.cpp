// What the app takes from outside on its command line and its automation
// channel: a bad number is refused with a reason, every line gets one answer
// at once, and a screenshot never replaces what is not a regular file.
#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {

// How long this build takes to start and end with nothing to do: loading
// its libraries and, sanitized, its checks at exit, as loaded as the machine
// is now.  A refused option costs the same.
double secondsToStartAndEnd()
{
    auto started = std::chrono::steady_clock::now();
    auto run = runProgram({ SKELLIPER_BINARY, "--version" }, 300);
    EXPECT_EQ(run.status, 0) << run.standardError;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace

TEST(CommandLine, ABadNumberEndsTheAppWithStatus2AndSaysWhy)
{
    TemporaryFolder home("command-line");
    // An app that kept running would never end: any bound tells it, and one
    // taken from the machine as it is holds however busy it is.
    double startAndEnd = secondsToStartAndEnd();
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        { { "--size", "nanx720" }, "--size WxH: nan is not a number" },
        { { "--size", "1280xnan" }, "--size WxH: nan is not a number" },
        { { "--size", "infx720" }, "--size WxH: inf is not a number" },
        { { "--size", "-1x720" }, "--size WxH: -1 is not between 320 and 8192" },
        { { "--size", "1e309x720" }, "--size WxH: 1e309 is not between" },
        { { "--size", "0x0" }, "--size WxH: 0 is not between" },
        { { "--size", "99999999999999999999999x720" }, "is not between 320 and 8192" },
        { { "--size", "1280" }, "--size WxH: 1280 is not WxH" },
        { { "--size", "1280x" }, "--size WxH:" },
        { { "--size" }, "--size WxH: the value is missing" },
        { { "--scale", "nan" }, "--scale S: nan is not a number" },
        { { "--scale", "inf" }, "--scale S: inf is not a number" },
        { { "--scale", "-1" }, "--scale S: -1 is not between 1 and 4" },
        { { "--scale", "1e309" }, "--scale S: 1e309 is not between 1 and 4" },
        { { "--scale", "0x2" }, "--scale S: 0x2 is not a number" },
        { { "--scale" }, "--scale S: the value is missing" },
    };
    for (auto& c : cases) {
        std::vector<std::string> arguments { SKELLIPER_BINARY, "--home", home.path.string(), "--offscreen" };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto run = runProgram(arguments, 10 * startAndEnd);
        // Stopped at its bound: judged again if the machine has grown much busier since.
        for (double now; !run.status && (now = secondsToStartAndEnd()) > 2 * startAndEnd;) {
            startAndEnd = now;
            run = runProgram(arguments, 10 * startAndEnd);
        }
        std::string shown = c.arguments.back();
        ASSERT_TRUE(run.status) << shown << " kept running";
        EXPECT_EQ(*run.status, 2) << shown << "\n" << run.standardError;
        EXPECT_NE(run.standardError.find("skelliper: " + c.said.substr(0, c.said.find(':') + 1)), std::string::npos)
            << shown << "\n"
            << run.standardError;
        EXPECT_NE(run.standardError.find(c.said), std::string::npos) << shown << "\n" << run.standardError;
        EXPECT_NE(run.standardError.find("usage: skelliper"), std::string::npos) << shown;
    }
}

// The answers come at once: a refused line must never start the work it asks for.
TEST(AutomationChannel, EveryLineGetsOneAnswerAndABadNumberIsRefusedAtOnce)
{
    TemporaryFolder home("automation");
    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    struct Case {
        std::string line;
        std::string answer;
    } cases[] = {
        { std::string("foo\0bar", 7), "error line holds a control character" },
        { std::string(5000, 'x'), "error line longer than 4096 characters" },
        { "drag-id focus 0 0 1000000", "error drag-id ID DX DY [SECONDS [FX FY]]: 1000000 is not between 0 and 60" },
        { "wait inf", "error wait SECONDS: inf is not a number" },
        { "wait 1e30", "error wait SECONDS: 1e30 is not between 0 and 86400" },
        { "wait-recording 1 1e30", "error wait-recording 0|1 [TIMEOUT]: 1e30 is not between 0 and 86400" },
        { "press-drag 640 400 640 310 1e9", "error press-drag X1 Y1 X2 Y2 HOLD: 1e9 is not between 0 and 60" },
    };
    for (auto& c : cases) {
        std::string shown = c.line.substr(0, 40);
        EXPECT_EQ(app.command(c.line, 10), c.answer) << shown;
        // The next line is answered by its own answer: the refused one gave exactly one.
        EXPECT_EQ(app.command("wait 0.01", 10), "ok") << "after " << shown;
        EXPECT_EQ(answerFields(app.command("state", 10))["recording"], "0") << "after " << shown;
    }
    EXPECT_TRUE(app.quit());
}

TEST(AutomationChannel, AScreenshotReplacesARegularFileOnlyAndLeavesDevicesAndFoldersAlone)
{
    TemporaryFolder home("screenshot");
    auto folder = home.path / "targets";
    fs::create_directories(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // A device node of our own with the null device's numbers, where the test may make one (as root).
    bool device = ::mknod((folder / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    fs::create_symlink(folder / "folder", folder / "link-to-folder");

    AppProcess app(home.path.string());
    ASSERT_TRUE(app.waitUntilReady());
    std::vector<std::pair<std::string, fs::file_type>> refused { { "folder", fs::file_type::directory },
        { "fifo", fs::file_type::fifo }, { "link-to-folder", fs::file_type::symlink } };
    if (device)
        refused.push_back({ "device", fs::file_type::character });
    else
        std::printf("no device node could be made here (not root): the fifo stands in for one\n");
    for (auto& [name, kind] : refused) {
        auto answer = app.command("screenshot " + (folder / name).string(), 120);
        EXPECT_EQ(answer.rfind("error ", 0), 0u) << name << ": " << answer;
        EXPECT_NE(answer.find("not a regular file"), std::string::npos) << name << ": " << answer;
        EXPECT_EQ(fs::symlink_status(folder / name).type(), kind) << name << " was replaced";
    }
    if (device) {
        struct stat st { };
        ASSERT_EQ(::stat((folder / "device").c_str(), &st), 0);
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    EXPECT_TRUE(fs::is_empty(folder / "folder"));
    ASSERT_TRUE(takeScreenshot(app, folder, "shot.png"));
    ASSERT_TRUE(takeScreenshot(app, folder, "shot.png")) << "a regular file is replaced";
    EXPECT_TRUE(app.quit());
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, refused.size() + 1) << "nothing was left beside the targets";
}
