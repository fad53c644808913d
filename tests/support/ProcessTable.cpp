#include "tests/support/ProcessTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

std::optional<ProcessState> processState(pid_t pid)
{
    // One read(2) of a file the kernel makes at once: a process that goes
    // meanwhile gives ENOENT or ESRCH, which is "gone", never a half line.
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[1024];
    ssize_t got;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    text[got] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold spaces and brackets, so read after its last one.
    std::string line(text, std::size_t(got));
    auto close = line.rfind(')');
    ProcessState state { pid };
    long parent = 0, group = 0;
    if (close == std::string::npos
        || std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state.state, &parent, &group) != 3)
        return std::nullopt;
    state.parent = pid_t(parent);
    state.group = pid_t(group);
    return state;
}

std::vector<ProcessState> allProcesses()
{
    std::vector<ProcessState> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (auto state = processState(pid_t(pid)))
            found.push_back(*state);
    }
    ::closedir(proc);
    return found;
}

pid_t runningChildInGroup(pid_t parent, pid_t group)
{
    for (const auto& process : allProcesses())
        if (process.parent == parent && process.group == group && process.pid != group && process.state != 'Z')
            return process.pid;
    return -1;
}

std::vector<ProcessState> processGroup(pid_t group)
{
    std::vector<ProcessState> members;
    for (const auto& process : allProcesses())
        if (process.group == group)
            members.push_back(process);
    return members;
}
