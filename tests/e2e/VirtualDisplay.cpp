/*
 * Runs a headless Xvfb server for the tests, learns its display number through -displayfd, and
 * reports why when it cannot. spawn forks a child with one of its descriptors piped back to the
 * parent, and readAll drains that pipe against a deadline. xdotool runs against the display, and
 * closeWindow sends a window manager's delete request. The destructor stops the server with
 * SIGTERM, then SIGKILL.
 */
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

// pid and out stay -1 when spawning fails.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// Starts `arguments` with DISPLAY set to `display` (when given); its standard
// output comes back on `out`.  Everything is made before the fork.
Child spawn(std::vector<std::string> arguments, const std::string& display, int extraFd = -1)
{
    // O_CLOEXEC keeps both ends from leaking into the exec'd program; only the copy dup'd onto
    // `target` survives.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    auto environment = environmentWithDisplay(display);
    auto envp = execList(environment), argv = execList(arguments);
    pid_t pid = fork();
    if (pid == 0) {
        // `extraFd` names the descriptor the program writes to (3 for Xvfb); otherwise that is
        // standard output.
        int target = extraFd < 0 ? 1 : extraFd;
        if (pipeFds[1] == target)
            fcntl(target, F_SETFD, 0); // dup2 onto itself would leave it closing at exec
        else
            dup2(pipeFds[1], target);
        // Standard error is discarded; with an extra fd, standard output is too, so only that fd
        // reaches the pipe.
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 2);
        if (extraFd >= 0)
            dup2(devNull, 1);
        execvpe(argv[0], argv.data(), envp.data());
        // 127 on exec failure is what the constructor reads as "not installed".
        _exit(127);
    }
    // The parent closes its write end so a read sees end-of-file once the child closes its own.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return {};
    }
    return { pid, pipeFds[0] };
}

// Reads until the end of the output (`ended`) or the deadline.
std::string readAll(int fd, double seconds, bool untilNewline, bool* ended = nullptr)
{
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Returns at a newline (when asked), at the deadline, or at end-of-file or a read error, where
    // `ended` is set.
    for (;;) {
        if (untilNewline && text.find('\n') != std::string::npos)
            return text;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return text;
        pollfd p { fd, POLLIN, 0 };
        // A timeout or interrupted poll loops back, and the deadline check then returns.
        if (poll(&p, 1, int(left.count())) <= 0)
            continue;
        char chunk[512];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            if (ended)
                *ended = true;
            return text;
        }
        text.append(chunk, size_t(n));
    }
}

}

VirtualDisplay::VirtualDisplay()
{
    // Xvfb writes the display number it took to fd 3 once it accepts clients.
    auto server
        = spawn({ "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset" }, {}, 3);
    if (server.pid < 0) {
        m_whyNot = "Xvfb could not be started";
        return;
    }
    m_pid = server.pid;
    // Waits up to 30 s for the line Xvfb writes to fd 3.
    std::string number = readAll(server.out, 30, true);
    close(server.out);
    // Trailing newline and spaces are trimmed, so "99\n" becomes "99" and the display name ":99".
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        int status = 0;
        // A child that exited with 127 never ran Xvfb; one still running is killed and reaped.
        bool ended = waitpid(m_pid, &status, WNOHANG) == m_pid;
        m_whyNot = ended && WIFEXITED(status) && WEXITSTATUS(status) == 127
            ? "Xvfb is not installed (scripts/install-deps installs it)"
            : "Xvfb started but gave no display within 30 s";
        if (!ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        return;
    }
    m_name = ":" + number;
}

// SIGTERM first, then 100 polls 20 ms apart (2 s) before SIGKILL.
VirtualDisplay::~VirtualDisplay()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        usleep(20000);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

// Runs xdotool with DISPLAY set to this server, collects up to 60 s of output, and succeeds only
// on exit status 0.
bool VirtualDisplay::xdotool(const std::vector<std::string>& arguments, std::string* output) const
{
    std::vector<std::string> command { "xdotool" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto child = spawn(command, m_name);
    if (child.pid < 0)
        return false;
    bool ended = false;
    std::string text = readAll(child.out, 60, false, &ended);
    close(child.out);
    // A child whose output has not ended is killed so the blocking waitpid returns.
    if (!ended)
        kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (output)
        *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Asks the window to close the way a window manager's close button does; `window` is a decimal id
// for stoul, and the result says only whether the event was sent.
bool VirtualDisplay::closeWindow(const std::string& window) const
{
    Display* x = XOpenDisplay(m_name.c_str());
    if (!x)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::stoul(window));
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
    // Flushes the event to the server before the connection closes.
    XSync(x, False);
    XCloseDisplay(x);
    return sent;
}
