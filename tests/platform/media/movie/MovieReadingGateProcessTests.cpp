#include "platform/media/movie/MovieReadingGate.h"

#include "platform/foundation/StandardErrorLog.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using RealTime = std::chrono::steady_clock;

std::vector<ProcessState> groupOf(pid_t leader)
{
    std::vector<ProcessState> members;
    for (const auto& process : allProcesses())
        if (process.group == leader)
            members.push_back(process);
    return members;
}

bool allStopped(const std::vector<ProcessState>& members)
{
    for (const auto& member : members)
        if (processState(member.pid).value_or(member).state != 'T')
            return false;
    return true;
}

// Has the gate judge `movie` with a reader whose reading hangs, catches the
// reader and its reading (stopped first with `stop`), ends the gate, and
// says what was left the moment end() returned; empty when nothing was.
// What is left is killed and reaped afterwards, so nothing outlives the test.
std::string leftAfterEnding(const std::string& movie, bool stop)
{
    auto& gate = MovieReadingGate::shared();
    gate.setReaderProgramForTesting(HANGING_MOVIE_READER);
    gate.setKeepsVerdictsForTesting(false);
    int fd = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "the movie could not be opened";
    MovieReadingGate::Judgement judged;
    std::thread judging([&] { judged = gate.probe(fd); });

    pid_t reader = -1;
    std::vector<ProcessState> caught;
    for (auto until = RealTime::now() + std::chrono::seconds(30); caught.size() < 2 && RealTime::now() < until;) {
        reader = gate.readerProcessForTesting();
        caught = reader > 0 ? groupOf(reader) : std::vector<ProcessState> {};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string left;
    if (caught.size() < 2)
        left = "no reading was caught\n";
    if (stop && left.empty()) {
        ::kill(-reader, SIGSTOP);
        for (auto until = RealTime::now() + std::chrono::seconds(30); !allStopped(caught) && RealTime::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    gate.end();
    for (const auto& member : caught)
        if (auto state = processState(member.pid))
            left += "process " + std::to_string(member.pid)
                + (member.pid == reader ? " (the reader)" : " (its reading)") + " is left in state " + state->state
                + "\n";

    if (!left.empty() && reader > 0) {
        ::kill(-reader, SIGKILL);
        for (const auto& member : caught)
            ::waitpid(member.pid, nullptr, 0);
    }
    judging.join();
    ::close(fd);
    if (left.empty() && judged.verdict != MovieVerdict::NotChecked)
        left = "the reading the ending cut short said something of the file: " + judged.reason + "\n";
    return left;
}

} // namespace

// A reader that never ends of itself and a reading that never answers,
// running or stopped: once the gate's ending returns, both are gone, killed
// and reaped, not left running nor as zombies.  Run in a process of its own,
// as the gate starts no reader again once it has ended.
TEST(MovieReadingGateDeathTest, ItsEndingLeavesNoReaderNorReading)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestEnvironment env;
    auto movie = (env.home() / "clip.mov").string();
    std::ofstream(movie) << "a file the hanging reader never reads";
    for (bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "stopped" : "running");
        EXPECT_EXIT(
            {
                auto left = leftAfterEnding(movie, stop);
                if (!left.empty())
                    StandardErrorLog::write(left.substr(0, left.size() - 1));
                std::exit(left.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The reader is started from whichever thread first needs one: it runs on
// the processors the process may use, not on those that thread was pinned
// to.  Run in a process of its own, so that the reader is started there.
TEST(MovieReadingGateDeathTest, TheReaderRunsOnTheProcessorsOfTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cpu_set_t processors;
    ASSERT_EQ(::sched_getaffinity(::getpid(), sizeof processors, &processors), 0);
    if (CPU_COUNT(&processors) < 2)
        GTEST_SKIP() << "one processor: no thread can be pinned to fewer";
    TestEnvironment env;
    auto movie = (env.home() / "clip.mov").string();
    std::ofstream(movie) << "not a movie, which the reader says at once";
    EXPECT_EXIT(
        {
            int readerProcessors = -1;
            std::thread pinned([&] {
                cpu_set_t one;
                CPU_ZERO(&one);
                for (int cpu = 0; CPU_COUNT(&one) == 0; ++cpu)
                    if (CPU_ISSET(cpu, &processors))
                        CPU_SET(cpu, &one);
                ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
                auto& gate = MovieReadingGate::shared();
                int fd = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC);
                gate.probe(fd);
                ::close(fd);
                cpu_set_t reader;
                if (::sched_getaffinity(gate.readerProcessForTesting(), sizeof reader, &reader) == 0)
                    readerProcessors = CPU_COUNT(&reader);
            });
            pinned.join();
            if (readerProcessors != CPU_COUNT(&processors))
                StandardErrorLog::write("the reader runs on " + std::to_string(readerProcessors)
                    + " processors, the process on " + std::to_string(CPU_COUNT(&processors)));
            std::exit(readerProcessors == CPU_COUNT(&processors) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The ending tests read the process table while the processes they watch
// go: a process reaped as its line is read is gone, never an error.
TEST(ProcessTable, AProcessReapedAsItIsReadIsGone)
{
    char program[] = "/bin/true";
    char* arguments[] = { program, nullptr };
    for (int round = 0; round < 200; ++round) {
        pid_t child = -1;
        ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, arguments, environ), 0);
        std::thread reaping([child] { ::waitpid(child, nullptr, 0); });
        // Read again and again as it runs, ends and is reaped.
        bool gone = false, thrown = false;
        for (auto until = RealTime::now() + std::chrono::seconds(10); !gone && !thrown && RealTime::now() < until;) {
            try {
                gone = !processState(child);
            } catch (const std::exception& error) {
                thrown = true;
                ADD_FAILURE() << "reading process " << child << " as it went threw: " << error.what();
            }
        }
        reaping.join();
        ASSERT_FALSE(thrown);
        ASSERT_TRUE(gone) << "process " << child << " is still there, reaped";
    }
}
