/*
 * Starts programs without a shell and collects one of their outputs within a time bound.
 * runProgram builds the environment and argument lists before forking. It then reads one pipe
 * until the program closes it or the deadline passes, and reports the exit status.
 */
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

std::vector<std::string> environmentWithDisplay(const std::string& display)
{
    std::vector<std::string> environment;
    // A DISPLAY entry is dropped only when a replacement is given, so an empty display keeps the
    // environment as it is.
    for (char** e = environ; *e; ++e)
        if (display.empty() || std::strncmp(*e, "DISPLAY=", 8) != 0)
            environment.push_back(*e);
    if (!display.empty())
        environment.push_back("DISPLAY=" + display);
    return environment;
}

std::vector<char*> execList(std::vector<std::string>& strings)
{
    std::vector<char*> list;
    for (auto& s : strings)
        list.push_back(s.data());
    // The pointers stay valid only while strings lives and is not resized.
    list.push_back(nullptr);
    return list;
}

ProgramRun runProgram(std::vector<std::string> arguments, double timeoutSeconds, ProgramOutput kept)
{
    ProgramRun run;
    int output[2];
    // O_CLOEXEC keeps both pipe ends out of the program; only the copies dup2 makes on descriptor
    // 1 or 2 survive exec.
    if (pipe2(output, O_CLOEXEC) != 0)
        return run;
    bool keepsData = kept == ProgramOutput::StandardOutput;
    auto environment = environmentWithDisplay({});
    auto envp = execList(environment), argv = execList(arguments);
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(keepsData ? output[1] : devNull, 1);
        dup2(keepsData ? devNull : output[1], 2);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails, so such a run ends with status 127.
        _exit(127);
    }
    // The parent drops its write end, so a read returns 0 once the program and anything it started
    // have closed theirs.
    close(output[1]);
    if (pid < 0) {
        close(output[0]);
        return run;
    }
    std::string& text = keepsData ? run.standardOutput : run.standardError;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool ended = false;
    while (!ended) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p { output[0], POLLIN, 0 };
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            break;
        char chunk[65536];
        ssize_t n = read(output[0], chunk, sizeof chunk);
        ended = n <= 0;
        if (n > 0)
            text.append(chunk, size_t(n));
    }
    close(output[0]);
    // Its output ends as the program does; one that outlives the bound is stopped.
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ended)
        return run;
    // A program killed by signal 9 reports 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}
