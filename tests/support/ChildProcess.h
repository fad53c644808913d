#pragma once
// ChildProcess: what the tests and benchmarks that start programs share.  The
// lists exec takes are made before a fork, so nothing allocates between the
// fork and the exec; `run` starts a program with an argument list (no shell)
// and waits for it with a bound in real time.

#include <optional>
#include <string>
#include <vector>

// The process's environment with DISPLAY set to `display` (as it is when empty).
std::vector<std::string> environmentWithDisplay(const std::string& display);
// The null-ended list exec takes, pointing into `strings`.
std::vector<char*> execList(std::vector<std::string>& strings);

struct ProgramRun {
    // The exit status, 128 + the signal for a killed program, nothing when it
    // did not start or had to be killed after the bound.
    std::optional<int> status;
    std::string standardError;
    std::string standardOutput;
};

// Which of the program's outputs comes back: its words (standard output
// discarded) or what it writes on standard output (its words discarded, so
// they never mix with the data).
enum class ProgramOutput { StandardError, StandardOutput };

// Runs `arguments` (the first is the program's path) with standard input
// on /dev/null.
ProgramRun runProgram(
    std::vector<std::string> arguments, double timeoutSeconds = 30, ProgramOutput kept = ProgramOutput::StandardError);
