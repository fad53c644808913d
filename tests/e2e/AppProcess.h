#pragma once
// AppProcess: the skelliper binary started offscreen with a home of its own
// and driven through its automation channel (stdin commands, one answer line
// each on stdout).  Everything waits in real time with a bound, as a user
// of the real program would.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class AppProcess {
public:
    // Where the app's standard error goes: the test's own, or the answers' pipe as a script that captures both.
    enum class Errors { Inherited, WithAnswers };
    // With a `display` (":3") the app opens its real window there instead of drawing offscreen.
    AppProcess(std::string home, std::vector<std::string> extraArguments = {}, std::string display = {},
        Errors errors = Errors::Inherited);
    ~AppProcess();

    // Sends a command and returns its answer ("ok ..." or "error ..."), or "" on timeout.
    std::string command(const std::string& line, double timeoutSeconds = 60);
    // Sends a command without reading its answer.
    bool send(const std::string& line);
    // The reader of the answers goes, as `head` does once it has its lines.
    void closeOutput();
    // The script is done: the app reads the end of its input.
    void closeInput();
    // The test's end of the answers' pipe.
    int outputDescriptor() const { return m_out; }
    void signal(int signal);
    // The exit status once the process has ended, or nothing after the timeout.
    // Unless `reading`, the answers are left in their pipe as a stuck reader leaves them.
    std::optional<int> waitForExit(double timeoutSeconds = 30, bool reading = true);
    const std::string& output() const { return m_output; }
    // For what the system tells of the process (its memory in /proc).
    pid_t pid() const { return m_pid; }

    // The live picture is up and the splash has gone: where a user first acts.
    ::testing::AssertionResult waitUntilReady();
    // Quits through the automation channel and sees the process end cleanly.
    ::testing::AssertionResult quit();

private:
    std::optional<std::string> readLine(double timeoutSeconds);
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::string m_output;
};
