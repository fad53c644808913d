#include "tests/e2e/AppProcess.h"
#include "tests/e2e/AutomationAnswers.h"
#include "tests/e2e/EndingChecks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The app's serving reader (its process's name is cut to 15 characters).
pid_t readerOf(pid_t app)
{
    for (const auto& process : allProcesses()) {
        if (process.parent != app || process.state == 'Z')
            continue;
        std::ifstream comm("/proc/" + std::to_string(process.pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("skelliper-movie", 0) == 0)
            return process.pid;
    }
    return -1;
}

// A home whose library holds three clips from elsewhere, each of whose first
// picture takes a reading a good part of a second (made once per process).
void putSlowClips(const fs::path& home)
{
    static TemporaryFolder made("slow-clip");
    static auto clip = made.path / "clip.mov";
    if (!fs::exists(clip)) {
        auto run = runProgram(
            { "/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=30", "-t",
                "0.1", "-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1", clip.string() },
            120);
        ASSERT_EQ(run.status, 0) << run.standardError;
    }
    fs::create_directories(home / "Documents");
    for (const char* name : { "2026-12-14-09-00-00.mov", "2026-12-14-10-00-00.mov", "2026-12-14-11-00-00.mov" })
        fs::copy_file(clip, home / "Documents" / name);
}

// A reading caught in the act: the serving reader and the children judging
// a clip in its group (the app's own children, forked for it).
struct CaughtReading {
    pid_t reader = -1;
    std::vector<ProcessState> members; // the reader first
    int judging() const { return int(members.size()) - 1; }
};

// Opens the library and waits until a reading is seen; with `stop`, the
// reader and its judging children are stopped (SIGSTOP) at once.
CaughtReading catchReading(AppProcess& app, bool stop)
{
    CaughtReading caught;
    std::thread watching([&] {
        auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            if (caught.reader <= 0)
                caught.reader = readerOf(app.pid());
            if (caught.reader > 0) {
                auto group = processGroup(caught.reader);
                bool judging = false;
                for (const auto& member : group)
                    judging |= member.pid != caught.reader && member.state != 'Z';
                if (judging && stop) {
                    ::kill(-caught.reader, SIGSTOP);
                    group = processGroup(caught.reader);
                    judging = false;
                    for (const auto& member : group)
                        judging |= member.pid != caught.reader && member.state != 'Z';
                    // The reading ended just before it was stopped: the next one is caught.
                    if (!judging)
                        ::kill(-caught.reader, SIGCONT);
                }
                if (judging) {
                    caught.members.push_back(processState(caught.reader).value_or(ProcessState { caught.reader }));
                    for (const auto& member : group)
                        if (member.pid != caught.reader)
                            caught.members.push_back(member);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_TRUE(openClipLibrary(app));
    watching.join();
    return caught;
}

// Once the app is ready, catches a reading as catchReading does and says whether one was.
::testing::AssertionResult readingCaught(AppProcess& app, bool stop, CaughtReading& caught)
{
    if (auto ready = app.waitUntilReady(); !ready)
        return ready;
    caught = catchReading(app, stop);
    if (caught.reader <= 0)
        return ::testing::AssertionFailure() << "no reader judged the clips";
    if (caught.judging() < 1)
        return ::testing::AssertionFailure() << "the reader was caught with no reading of its own";
    return ::testing::AssertionSuccess();
}

// Reaps every orphan this process inherited (it is their subreaper) that
// has ended, whichever were caught: its own zombies are never counted as
// what the app left.  The app itself was reaped when it ended.
void reapInheritedOrphans()
{
    for (const auto& process : allProcesses())
        if (process.parent == ::getpid() && process.state == 'Z')
            ::waitpid(process.pid, nullptr, WNOHANG);
}

// What is left, 5 s at most after the app ended, of the caught reading and
// of the reader's group: gone, not only ended (a process reaped by nobody
// still answers kill(pid, 0)).
std::vector<ProcessState> leftOf(const CaughtReading& caught)
{
    std::vector<ProcessState> left;
    for (int i = 0; i < 50; ++i) {
        reapInheritedOrphans();
        left = processGroup(caught.reader);
        for (const auto& member : caught.members)
            if (::kill(member.pid, 0) == 0 || errno != ESRCH)
                left.push_back(processState(member.pid).value_or(member));
        if (left.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return left;
}

// How long quitting takes this build with the library open and every clip
// judged, on the machine as loaded as it is now.
std::optional<double> quietEnding()
{
    TemporaryFolder home("reader-quiet-ending");
    putSlowClips(home.path);
    AppProcess app(home.path.string());
    if (auto ready = app.waitUntilReady(); !ready) {
        ADD_FAILURE() << ready.message();
        return std::nullopt;
    }
    if (auto opened = openClipLibrary(app); !opened) {
        ADD_FAILURE() << opened.message();
        return std::nullopt;
    }
    // Every clip judged and its thumbnail made.
    for (int i = 0; i < 100; ++i) {
        pid_t reader = readerOf(app.pid());
        if (reader > 0 && processGroup(reader).size() == 1 && i >= 10)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (auto answer = app.command("wait 2"); answer != "ok") {
        ADD_FAILURE() << "wait 2: " << answer;
        return std::nullopt;
    }
    auto asked = Clock::now();
    if (!app.send("quit"))
        return std::nullopt;
    if (auto status = app.waitForExit(60); status != 0) {
        ADD_FAILURE() << "quit: " << (status ? "status " + std::to_string(*status) : "still running after 60 s");
        return std::nullopt;
    }
    return std::chrono::duration<double>(Clock::now() - asked).count();
}

void expectNothingLeft(const CaughtReading& caught)
{
    for (const auto& member : leftOf(caught))
        ADD_FAILURE() << "process " << member.pid << " (state " << member.state << ", parent " << member.parent
                      << ", group " << member.group << ") of the reading is left 5 s after the app ended";
}

// An app that ran its ending killed and reaped the reading itself: once the
// app is reaped, before anything else reaps, nothing of the reading's group
// is there, running or ended (a reading that merely died with the app, as
// its parent-death signal makes it, is left for this process to reap).
void expectNothingLeftToReap(const CaughtReading& caught)
{
    auto left = processGroup(caught.reader);
    for (const auto& member : caught.members)
        if (::kill(member.pid, 0) == 0 || errno != ESRCH)
            left.push_back(processState(member.pid).value_or(member));
    for (const auto& member : left)
        ADD_FAILURE() << "process " << member.pid << " (state " << member.state << ", parent " << member.parent
                      << ", group " << member.group << ") of the reading was left for another to reap";
}

} // namespace

// The reader that judges clips from elsewhere, and the child judging a clip
// (the app's own, in the reader's group), stopped (SIGSTOP) or running while
// the app runs: at the app's ending — by quit, by SIGTERM, or killed outright
// as the system kills a program when memory runs short — all are killed and
// reaped, none left behind stopped or as a zombie under init.  By quit or
// SIGTERM the app reaps them itself, leaving none to whoever inherits its
// children, and ends within the bound of its ending with nothing being
// judged, though the stopped reading never ends.
TEST(EndToEnd, AMovieReaderDoesNotOutliveTheApp)
{
    // Orphans of an app killed outright come to this process rather than to an init that may never reap them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    NoLeakCheck timedEndings;
    auto quiet = quietEnding();
    ASSERT_TRUE(quiet) << "the app with nothing being judged";
    struct Ending {
        const char* name;
        int signal; // 0: quit
        bool stopped;
    };
    for (const auto& end : { Ending { "quit", 0, true }, Ending { "SIGTERM", SIGTERM, true },
             Ending { "SIGKILL, the reading stopped", SIGKILL, true },
             Ending { "SIGKILL, the reading running", SIGKILL, false } }) {
        SCOPED_TRACE(end.name);
        TemporaryFolder home("reader-ending");
        putSlowClips(home.path);
        AppProcess app(home.path.string());
        CaughtReading caught;
        ASSERT_TRUE(readingCaught(app, end.stopped, caught));
        for (const auto& member : caught.members)
            EXPECT_EQ(member.parent, app.pid()) << "process " << member.pid << " is the app's own";

        auto asked = Clock::now();
        if (end.signal)
            app.signal(end.signal);
        else
            ASSERT_TRUE(app.send("quit"));
        auto status = app.waitForExit(20);
        ASSERT_TRUE(status) << "the app did not end";
        if (end.signal != SIGKILL) {
            EXPECT_EQ(*status, 0);
            double ending = std::chrono::duration<double>(Clock::now() - asked).count();
            expectNothingLeftToReap(caught);
            // Past its bound: judged against the quiet ending measured again, the machine may have grown busier.
            if (ending >= endingBound(*quiet)) {
                auto again = quietEnding();
                ASSERT_TRUE(again) << "the app with nothing being judged, again";
                quiet = std::max(*quiet, *again);
            }
            EXPECT_LT(ending, endingBound(*quiet)) << "with nothing being judged it ends in " << *quiet << " s";
        }
        expectNothingLeft(caught);
    }
}
