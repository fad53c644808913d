/*
 * Starts an outside program on a detached thread and reports the result to a completion on the
 * main queue. After a successful spawn, a grace timer and the waiting thread both call finish on
 * one shared PendingHandOff. Only the first call delivers its result; later calls find no
 * completion and do nothing. A program still running when the grace period ends therefore counts
 * as success, while one that exits non-zero or on a signal before then reports an error.
 */
#include "platform/system/DesktopHandOff.h"

#include "platform/foundation/DispatchQueue.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Shared by the waiter and the grace timer: whichever comes first answers.
struct PendingHandOff {
    std::mutex mutex;
    DesktopHandOff::Completion completion;

    void finish(ErrorOr<void> result)
    {
        // The completion is moved out under the lock, so only the first finish sees it; later
        // calls find it null and post nothing.
        DesktopHandOff::Completion taken;
        {
            std::lock_guard lock(mutex);
            taken = std::move(completion);
            completion = nullptr;
        }
        if (taken)
            DispatchQueue::main()->async([taken = std::move(taken), result = std::move(result)] { taken(result); });
    }
};

Error handOffError(long long code, std::string description, const std::string& program)
{
    return Error(PlatformErrorDomain, code, std::move(description), ValueDictionary { { "program", Value(program) } });
}

ErrorOr<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from /dev/null and its stderr goes to its stdout, so it cannot read the
    // caller's input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with no blocked signals, and with SIGINT, SIGTERM and SIGPIPE at their
    // default actions, whatever the parent had set. Both settings take effect only through the
    // flags set below.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawnp searches PATH for the program and returns an error number instead of setting
    // errno, hence strerror(status).
    int status = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0)
        return handOffError(
            DesktopHandOff::SpawnFailed, program + " could not be started: " + std::strerror(status), program);
    return pid;
}

} // namespace

std::optional<std::string> DesktopHandOff::findExecutable(const std::string& name)
{
    // A name containing a slash is refused, so only bare names are searched; an unset PATH falls
    // back to the usual system folders.
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue; // an empty entry would mean the current folder, which we never trust
        std::string candidate = folder + "/" + name;
        struct stat st;
        // A candidate must be a regular file that this process may execute; for example, a folder
        // with the program's name is passed over.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

void DesktopHandOff::run(
    const std::string& program, std::vector<std::string> arguments, Completion completion, double graceSeconds)
{
    auto pending = std::make_shared<PendingHandOff>();
    pending->completion = std::move(completion);
    // The program, arguments and grace period are captured by value, because the detached thread
    // outlives this call.
    std::thread([pending, program, arguments = std::move(arguments), graceSeconds] {
        auto pid = spawn(program, arguments);
        if (pid.isError()) {
            pending->finish(pid.error());
            return;
        }
        // The timer is scheduled only after a successful spawn, so a spawn failure always reports
        // its error; the timer's copy keeps pending alive until it fires.
        DispatchQueue::global()->after(Clock::fromSeconds(graceSeconds), [pending] { pending->finish({}); });
        int status = 0;
        pid_t waited;
        // waitpid is retried when a signal interrupts it.
        do {
            waited = ::waitpid(pid.value(), &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0)
            pending->finish(handOffError(
                ExitedWithFailure, program + " could not be waited for: " + std::strerror(errno), program));
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            pending->finish({});
        else if (WIFEXITED(status))
            pending->finish(handOffError(
                ExitedWithFailure, program + " ended with status " + std::to_string(WEXITSTATUS(status)), program));
        else
            pending->finish(handOffError(
                ExitedWithFailure, program + " ended on signal " + std::to_string(WTERMSIG(status)), program));
    }).detach();
}
