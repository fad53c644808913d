#pragma once
// ProcessTable: the system's processes as /proc shows them — each one's
// state, parent and process group — for tests that look for the children a
// program left behind, and the threads of one process with their nice values.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProcessState {
    pid_t pid = 0;
    char state = 0; // 'Z' for a zombie, 'T' stopped
    pid_t parent = 0;
    pid_t group = 0;
    int nice = 0;
    std::string name; // the command, as ps shows it
};

std::optional<ProcessState> processState(pid_t pid);
// Every process there is, zombies too.
std::vector<ProcessState> allProcesses();
// A running child of `parent` in the process group `group` other than the
// group's leader (a reading a serving reader forked); -1 when none.
pid_t runningChildInGroup(pid_t parent, pid_t group);
// Every process in the group `group`, zombies too.
std::vector<ProcessState> processGroup(pid_t group);
// Every thread of `pid` (its `pid` field the thread's id), empty when it is gone.
std::vector<ProcessState> processThreads(pid_t pid);
