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
#include <optional>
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

bool allStopped(const std::vector<ProcessState>& members)
{
    for (const auto& member : members)
        if (processState(member.pid).value_or(member).state != 'T')
            return false;
    return true;
}

// A probe on a thread of its own, and the reader and the hanging reading
// it is caught with (the reader first).
class CaughtProbe {
public:
    explicit CaughtProbe(int fd)
    {
        auto& gate = MovieReadingGate::shared();
        m_probing = std::thread([this, fd, &gate] {
            m_judged = gate.probe(fd);
            m_cameBack = RealTime::now();
        });
        for (auto until = RealTime::now() + std::chrono::seconds(30);
             m_members.size() < 2 && RealTime::now() < until;) {
            pid_t reader = gate.readerProcessForTesting();
            m_members.clear();
            if (auto state = reader > 0 ? processState(reader) : std::nullopt)
                m_members.push_back(*state);
            for (const auto& member : reader > 0 ? processGroup(reader) : std::vector<ProcessState> {})
                if (member.pid != reader && member.state != 'Z')
                    m_members.push_back(member);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~CaughtProbe()
    {
        if (m_probing.joinable())
            m_probing.join();
    }
    bool caught() const { return m_members.size() >= 2; }
    pid_t reader() const { return m_members.front().pid; }
    pid_t reading() const { return m_members.back().pid; }
    const std::vector<ProcessState>& members() const { return m_members; }
    // Waits for the probe; how long after `since` it came back.
    double secondsToComeBack(RealTime::time_point since)
    {
        m_probing.join();
        return std::chrono::duration<double>(m_cameBack - since).count();
    }
    const MovieReadingGate::Judgement& judged() const { return m_judged; }

private:
    std::thread m_probing;
    MovieReadingGate::Judgement m_judged;
    RealTime::time_point m_cameBack;
    std::vector<ProcessState> m_members;
};

// Has the gate judge `movie` with a reader whose readings hang, catches the
// reader and a reading (stopped first with `stop`), ends the gate, and says
// what was left the moment end() returned, and whether the probe it cut short
// came back at once: as soon as one whose reading was killed from outside
// does.  Empty when all holds.  What is left is killed and reaped
// afterwards, so nothing outlives the test.
std::string leftAfterEnding(const std::string& movie, bool stop)
{
    auto& gate = MovieReadingGate::shared();
    gate.setReaderProgramForTesting(HANGING_MOVIE_READER);
    gate.setKeepsVerdictsForTesting(false);
    int fd = ::open(movie.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "the movie could not be opened";
    double killedFromOutside = 0;
    {
        CaughtProbe first(fd);
        if (!first.caught())
            return "no reading was caught";
        auto killed = RealTime::now();
        ::kill(first.reading(), SIGKILL);
        killedFromOutside = first.secondsToComeBack(killed);
    }

    CaughtProbe probe(fd);
    if (!probe.caught())
        return "no reading was caught";
    if (stop) {
        ::kill(-probe.reader(), SIGSTOP);
        for (auto until = RealTime::now() + std::chrono::seconds(30);
             !allStopped(probe.members()) && RealTime::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto ending = RealTime::now();
    gate.end();
    std::string left;
    for (const auto& member : probe.members())
        if (auto state = processState(member.pid))
            left += "process " + std::to_string(member.pid)
                + (member.pid == probe.reader() ? " (the reader)" : " (its reading)") + " is left in state "
                + state->state + "\n";
    if (!left.empty()) {
        ::kill(-probe.reader(), SIGKILL);
        for (const auto& member : probe.members())
            ::waitpid(member.pid, nullptr, 0);
    }
    double cameBack = probe.secondsToComeBack(ending);
    ::close(fd);
    if (probe.judged().verdict != MovieVerdict::NotChecked)
        left += "the reading the ending cut short said something of the file: " + probe.judged().reason + "\n";
    // The app's whole ending has a second: the probe may take no more of it
    // than one whose reading was killed from outside took just before.
    if (cameBack > killedFromOutside + 1.0)
        left += "the probe the ending cut short came back " + std::to_string(cameBack)
            + " s after the ending began; one whose reading was killed from outside, "
            + std::to_string(killedFromOutside) + " s after the kill\n";
    return left;
}

} // namespace

// A reader that never ends of itself and a reading that never answers,
// running or stopped: once the gate's ending returns, both are gone, killed
// and reaped, not left running nor as zombies, and the probe it cut short
// comes back at once.  Run in a process of its own, as the gate starts no
// reader again once it has ended.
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
