/*
 * Runs the app binary as a child process joined to two pipes and drives it one line at a time. The
 * constructor forks and execs with the child's stdin on one pipe and stdout, plus stderr for
 * Errors::WithAnswers, on the other. send writes commands, readLine cuts the output into whole
 * lines and appends each to m_output, and command sends and then skips lines until an answer.
 * waitForExit reaps the child while draining its output, and the destructor closes input before
 * waiting so the app can see the end of its input.
 */
#include "tests/e2e/AppProcess.h"
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

AppProcess::AppProcess(std::string home, std::vector<std::string> extraArguments, std::string display, Errors errors)
{
    int toChild[2], fromChild[2];
    // Both pipes are close-on-exec, so after dup2 only descriptors 0, 1 and 2 reach the app. If
    // pipe creation fails, m_pid, m_in and m_out stay -1.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> arguments
        = { SKELLIPER_BINARY, "--home", home, "--offscreen", "--automation", "--size", "1280x720", "--scale", "2" };
    // A display replaces the offscreen argument list whole: there is no --offscreen and no
    // --scale, and the size is kept.
    if (!display.empty())
        arguments = { SKELLIPER_BINARY, "--home", home, "--automation", "--size", "1280x720" };
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    auto environment = environmentWithDisplay(display);
    // In a window, LeakSanitizer's check as the app exits once crashed in its
    // own tracer (signal 11) on a loaded machine, failing a run whose every
    // step had passed.  With standard error on the answers' pipe its report
    // would wait for a reader that may never come, and its scan (seconds on
    // a loaded machine) is no part of how soon the app ends.  The other
    // offscreen runs of the same app keep the check.
    if (!display.empty() || errors == Errors::WithAnswers) {
        auto asan = std::find_if(environment.begin(), environment.end(),
            [](const std::string& entry) { return entry.rfind("ASAN_OPTIONS=", 0) == 0; });
        // An existing ASAN_OPTIONS keeps its settings, with detect_leaks=0 appended after a colon;
        // otherwise the variable is added on its own.
        if (asan == environment.end())
            environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        else
            *asan += ":detect_leaks=0";
    }
    auto envp = execList(environment), argv = execList(arguments);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        if (errors == Errors::WithAnswers)
            dup2(fromChild[1], 2);
        execve(argv[0], argv.data(), envp.data());
        // Exit code 127 if execve fails; _exit skips the test process's destructors and atexit
        // handlers, and waitForExit then reports 127.
        _exit(127);
    }
    // Closing the child's ends here lets end of file reach m_out once the app closes its stdout.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
}

AppProcess::~AppProcess()
{
    if (m_in >= 0)
        close(m_in);
    // The child gets a tenth of a second to end after its input closes, with output drained
    // meanwhile; after that it is killed and reaped with a blocking wait.
    if (m_pid > 0 && !waitForExit(0.1)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        close(m_out);
}

std::optional<std::string> AppProcess::readLine(double timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        // A line already buffered is returned before any read, so several lines from one read come
        // out one per call.
        if (auto end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            m_output += line + "\n";
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd fd { m_out, POLLIN, 0 };
        // A poll that times out or fails loops back to the deadline check, which returns nothing
        // once no whole millisecond is left.
        if (poll(&fd, 1, int(left.count())) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = read(m_out, chunk, sizeof chunk);
        // On end of file or a read error, a partial line stays in m_buffer.
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, size_t(n));
    }
}

bool AppProcess::send(const std::string& line)
{
    std::string text = line + "\n";
    // One write; a short write counts as failure.
    return write(m_in, text.data(), text.size()) == ssize_t(text.size());
}

void AppProcess::closeInput()
{
    if (m_in >= 0)
        close(m_in);
    // Resetting to -1 keeps the destructor and later calls from closing the descriptor again.
    m_in = -1;
}

void AppProcess::closeOutput()
{
    if (m_out >= 0)
        close(m_out);
    m_out = -1;
}

std::string AppProcess::command(const std::string& line, double timeoutSeconds)
{
    if (!send(line))
        return "";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        // Each read gets only what is left of the overall deadline, so passing console lines never
        // extend it.
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        auto answer = readLine(left);
        if (!answer)
            return "";
        // Other console lines (analytics, diagnostics) pass by.
        if (answer->rfind("ok", 0) == 0 || answer->rfind("error", 0) == 0)
            return *answer;
    }
}

void AppProcess::signal(int signal)
{
    if (m_pid > 0)
        kill(m_pid, signal);
}

std::optional<int> AppProcess::waitForExit(double timeoutSeconds, bool reading)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (true) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            // A normal exit gives its exit code; a signal gives 128 plus its number, so SIGKILL
            // gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        // Drain the output so the program never blocks on a full pipe.
        if (reading && m_out >= 0)
            readLine(0.05);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

::testing::AssertionResult AppProcess::waitUntilReady()
{
    // The live picture must be up before the splash is awaited; that first failure carries all
    // output read so far.
    if (auto answer = command("wait-preview 60"); answer != "ok")
        return ::testing::AssertionFailure() << "no live picture: " << answer << "\n" << m_output;
    if (auto answer = command("wait-splash 30"); answer != "ok")
        return ::testing::AssertionFailure() << "the splash stayed: " << answer;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppProcess::quit()
{
    if (auto answer = command("quit"); answer != "ok")
        return ::testing::AssertionFailure() << "quit answered: " << answer;
    // The process gets 30 s after its "ok" to end; a nonzero status fails with the app's output.
    auto status = waitForExit(30);
    if (!status)
        return ::testing::AssertionFailure() << "still running 30 s after quit";
    if (*status != 0)
        return ::testing::AssertionFailure() << "exit status " << *status << "\n" << m_output;
    return ::testing::AssertionSuccess();
}
