#pragma once
// StandardErrorLog: the one way the app and the platform write to standard
// error.  Lines go to descriptor 2 through a BoundedLineWriter, so whoever
// logs never waits for whatever reads standard error (a script that captures
// it and stops reading, a stopped terminal): past `MaximumBacklog` unread,
// lines are dropped and counted, and the reader is told how many once there
// is room again.
//
//     StandardErrorLog::write("store: " + error.description());
//
// `flush` hands over what is kept as long as the reader takes it, up to a
// patience; the process's ending (ProcessEnding::leave) calls it, and so
// does code that aborts.  No exit handler does: a program that logs leaves
// through the ending.  A forked
// child that logs gets a writer of its own.
//
// Threading: any thread.

#include <cstddef>
#include <string_view>

class StandardErrorLog {
public:
    static constexpr std::size_t MaximumBacklog = 256 * 1024;
    static constexpr double DefaultPatienceSeconds = 0.5;

    // Keeps `line` and a newline for standard error; returns at once.
    static void write(std::string_view line);
    // True when everything kept was written within the patience.
    static bool flush(double patienceSeconds = DefaultPatienceSeconds);
    // For code about to abort: hands over what is kept, then writes `line`
    // on the calling thread, so it is not lost with a writer thread that a
    // dying (or just forked) process never got to run; waits for the reader
    // no longer than the patience.
    static void writeBeforeAbort(std::string_view line);
    static unsigned long long droppedLines();
};
