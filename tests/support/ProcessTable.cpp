#include "tests/support/ProcessTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// One read(2) of a file the kernel makes at once: a process that goes
// meanwhile gives ENOENT or ESRCH, which is "gone", never a half line.
std::optional<ProcessState> readStat(const std::string& path, pid_t pid)
{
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
    auto open = line.find('('), close = line.rfind(')');
    ProcessState state;
    state.pid = pid;
    long parent = 0, group = 0, nice = 0;
    // After the group: session, terminal, its group, flags, four fault counts, four times, priority, nice.
    if (open == std::string::npos || close == std::string::npos || close < open
        || std::sscanf(line.c_str() + close + 1, " %c %ld %ld %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %ld",
               &state.state, &parent, &group, &nice)
            != 4)
        return std::nullopt;
    state.parent = pid_t(parent);
    state.group = pid_t(group);
    state.nice = int(nice);
    state.name = line.substr(open + 1, close - open - 1);
    return state;
}

// The numbered entries of a folder of /proc.
std::vector<pid_t> numberedEntries(const std::string& folder)
{
    std::vector<pid_t> found;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return found;
    while (dirent* entry = ::readdir(directory)) {
        char* end = nullptr;
        long id = std::strtol(entry->d_name, &end, 10);
        if (id > 0 && *end == '\0')
            found.push_back(pid_t(id));
    }
    ::closedir(directory);
    return found;
}

}

std::optional<ProcessState> processState(pid_t pid)
{
    return readStat("/proc/" + std::to_string(pid) + "/stat", pid);
}

std::vector<ProcessState> allProcesses()
{
    std::vector<ProcessState> found;
    for (pid_t pid : numberedEntries("/proc"))
        if (auto state = processState(pid))
            found.push_back(*state);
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

std::vector<ProcessState> processThreads(pid_t pid)
{
    std::vector<ProcessState> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    for (pid_t tid : numberedEntries(tasks))
        if (auto state = readStat(tasks + std::to_string(tid) + "/stat", tid))
            threads.push_back(*state);
    return threads;
}
