#pragma once
// DesktopHandOff: hands work to a desktop program (`xdg-email`, `xdg-open`)
// and tells whether the desktop took it.  The program is found on PATH and
// started with posix_spawnp and an argument list — never through a shell, so
// no argument can change what runs.  Its standard input is /dev/null and its
// standard output goes to our standard error (ours may be a command
// channel); it starts with default signal handling whatever this process
// blocks.
//
// A hand-off is accepted when the program exits with status 0, or is still
// running after the grace period (a mail client opened in the foreground
// keeps the helper waiting).  A program that cannot be started, or exits
// with any other status or on a signal, is an Error.  The child is always
// reaped, also when it outlives the grace period.
//
// Threading: any thread.  The wait runs off the calling thread; the
// completion runs once, on the main queue.  The grace period follows the
// current Clock.

#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class DesktopHandOff {
public:
    using Completion = std::function<void(ErrorOr<void>)>;

    static constexpr double defaultGraceSeconds = 3;

    // The program's path when an executable regular file of that name is on PATH.
    static std::optional<std::string> findExecutable(const std::string& name);

    static void run(const std::string& program, std::vector<std::string> arguments, Completion completion,
        double graceSeconds = defaultGraceSeconds);

    // Codes in PlatformErrorDomain.
    enum ErrorCode : long long {
        SpawnFailed = 4101,
        ExitedWithFailure = 4102,
        Refused = 4103,
    };
};
