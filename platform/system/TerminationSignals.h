#pragma once
// TerminationSignals: the signals that ask the process to end — SIGINT (^C),
// SIGTERM (a kill or a log-out), SIGHUP (its terminal or session closed) and
// SIGQUIT (^\) — taken by one thread with sigwait, so that each becomes an
// ordinary call of `onSignal` there and no other thread is ever interrupted
// in the middle of its work.  The application ends as when its window closes:
// a take being recorded is finished first.
//
// Threading: `route` once, from the main thread, before any other thread
// starts (threads inherit the blocked signals).  `onSignal` runs on the
// signal thread for every signal received; it must only hand work on.

#include <functional>
#include <vector>

class TerminationSignals {
public:
    static void route(std::function<void(int signal)> onSignal);
    // The signals `route` takes.
    static std::vector<int> signals();
};
