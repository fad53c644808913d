#include "tests/support/ProcessTable.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

std::optional<ProcessState> processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid pgrp ...": the name may hold spaces and brackets, so read after its last one.
    auto close = text.rfind(')');
    ProcessState state { pid };
    long parent = 0, group = 0;
    if (close == std::string::npos
        || std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state.state, &parent, &group) != 3)
        return std::nullopt;
    state.parent = pid_t(parent);
    state.group = pid_t(group);
    return state;
}

std::vector<ProcessState> allProcesses()
{
    std::vector<ProcessState> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (auto state = processState(pid_t(std::stol(name))))
            found.push_back(*state);
    }
    return found;
}

pid_t runningChildInGroup(pid_t parent, pid_t group)
{
    for (const auto& process : allProcesses())
        if (process.parent == parent && process.group == group && process.pid != group && process.state != 'Z')
            return process.pid;
    return -1;
}
