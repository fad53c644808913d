#pragma once
// The main thread: the one that runs the run loop, the interface, timers and
// main-queue work.  Classes whose header says "main thread only" call
// `assertMainThread()` on entry; in debug and sanitizer builds a call from
// any other thread stops the process with the caller's file and line, so a
// broken promise shows where it was broken instead of as a rare race.
// Release builds compile the check away.
//
// A process that never bound a main thread (a tool, a benchmark fixture)
// has nothing to check against, and the check passes.
//
// Handing work to the main thread has one spelling:
// `DispatchQueue::main()->async(task)` (always later, in the order posted).

namespace MainThread {
// Where a check was called from.  The compiler builtins rather than
// std::source_location: Clang 14 with libstdc++ 12 does not provide the latter.
struct CallSite {
    const char* file;
    unsigned line;
    const char* function;
};

// Whether the checks are compiled in (debug and sanitizer builds).
constexpr bool checked =
#ifdef SKELLIPER_THREAD_CHECKS
    true;
#else
    false;
#endif

[[noreturn]] void violated(const CallSite& where);
bool isCurrentOrUnbound();
}

inline void assertMainThread(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
    const char* function = __builtin_FUNCTION())
{
    if constexpr (MainThread::checked) {
        if (!MainThread::isCurrentOrUnbound())
            MainThread::violated({ file, line, function });
    }
}
