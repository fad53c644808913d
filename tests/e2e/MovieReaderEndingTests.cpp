#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProcessState {
    pid_t pid = 0;
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
};

std::optional<ProcessState> stateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid pgrp ...": the name may hold spaces and brackets, so read after its last one.
    auto close = text.rfind(')');
    ProcessState state { pid };
    long parent = 0, group = 0;
    if (close == std::string::npos
        || std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state.state, &parent, &group) != 3)
        return std::nullopt;
    state.parent = pid_t(parent);
    state.group = pid_t(group);
    return state;
}

// Every process (zombies too) whose parent is `parent` or whose group is `group`.
std::vector<ProcessState> processesOf(pid_t parent, pid_t group)
{
    std::vector<ProcessState> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto state = stateOf(pid_t(std::stol(name)));
        if (state && (state->parent == parent || state->group == group))
            found.push_back(*state);
    }
    return found;
}

// The app's serving reader (its process's name is cut to 15 characters).
pid_t readerOf(pid_t app)
{
    for (const auto& child : processesOf(app, -1)) {
        std::ifstream comm("/proc/" + std::to_string(child.pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (child.state != 'Z' && name.rfind("skelliper-movie", 0) == 0)
            return child.pid;
    }
    return -1;
}

} // namespace

// The reader that judges clips from elsewhere, and the child judging a clip,
// stopped (SIGSTOP) while the app runs: at the app's ending, by quit or by
// SIGTERM, both are killed and reaped, none left behind stopped or as a
// zombie under init.
TEST(EndToEnd, AStoppedMovieReaderDoesNotOutliveTheApp)
{
    for (bool terminate : { false, true }) {
        SCOPED_TRACE(terminate ? "SIGTERM" : "quit");
        TemporaryFolder home("reader-ending");
        fs::create_directories(home.path / "Documents");
        // Clips from elsewhere whose first picture takes the reader's child a good part of a second.
        auto first = home.path / "Documents" / "2026-12-14-09-00-00.mov";
        auto made = runProgram(
            { "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=30", "-t",
                "0.1", "-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1", first.string() },
            120);
        ASSERT_EQ(made.status, 0) << made.standardError;
        for (const char* name : { "2026-12-14-10-00-00.mov", "2026-12-14-11-00-00.mov" })
            fs::copy_file(first, home.path / "Documents" / name);

        AppProcess app(home.path.string());
        ASSERT_TRUE(app.waitUntilReady());
        // The reader starts as the library opens and judges the shown clip and the
        // thumbnails; it is stopped with a child of its own once one is seen, or
        // on its own a few seconds after it started.
        pid_t reader = -1;
        std::vector<ProcessState> group;
        std::thread watching([&] {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            auto lastChance = std::chrono::steady_clock::time_point::max();
            while (std::chrono::steady_clock::now() < until) {
                if (reader <= 0 && (reader = readerOf(app.pid())) > 0)
                    lastChance = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                if (reader > 0
                    && (!processesOf(reader, -1).empty() || std::chrono::steady_clock::now() >= lastChance)) {
                    ::kill(reader, SIGSTOP);
                    group = processesOf(reader, -1);
                    for (const auto& child : group)
                        ::kill(child.pid, SIGSTOP);
                    if (auto state = stateOf(reader))
                        group.push_back(*state);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        EXPECT_TRUE(openClipLibrary(app));
        watching.join();
        ASSERT_GT(reader, 0) << "no reader judged the clips";
        ASSERT_FALSE(group.empty());

        if (terminate)
            app.signal(SIGTERM);
        else
            ASSERT_TRUE(app.send("quit"));
        EXPECT_EQ(app.waitForExit(20), 0);
        // Gone, not only ended: a process reaped by nobody still answers kill(pid, 0).
        std::vector<ProcessState> left;
        for (int i = 0; i < 50; ++i) {
            left = processesOf(-1, reader);
            for (const auto& member : group)
                if (::kill(member.pid, 0) == 0 || errno != ESRCH)
                    left.push_back(stateOf(member.pid).value_or(member));
            if (left.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const auto& member : left)
            ADD_FAILURE() << "process " << member.pid << " (state " << member.state << ", parent " << member.parent
                          << ") of the reader's " << group.size() << " is left 5 s after the app ended";
    }
}
