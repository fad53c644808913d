#pragma once
// ProcessEnding: the app's process ends in one order, in one place (the
// app's entry runs it once its run loop has stopped), never by the order in
// which destructors happen to run.
//
//  1. `begin`: work that may be abandoned stops being taken.  Operation
//     queues, suspended ones too, cancel every operation they have not
//     started and every one added later (a cancelled operation still
//     finishes without running its body, so whoever waits for a queue waits
//     only for what runs); the global queue drops what waits and what is
//     posted later, and a task given to its `sync` runs on the caller's
//     thread instead.  A player closed from then on does not wait for the
//     picture being decoded; one still open is left as it is.  Serial queues
//     keep serving: what must last (the store's handles, settings being
//     saved, the usage spool) is closed through them by its owner after
//     `begin`.
//  2. The app closes what must last, explicitly, each with its own bound.
//  3. `leave`: hands standard error and the C streams over, checks for leaks
//     in a sanitized build, and leaves with `_exit`.  No exit handler and no
//     destructor of a static or of the entry's locals runs: objects that
//     live as long as the process (the installed environment, the shared
//     managers, queues) are never destroyed, so a worker that is still
//     running reaches nothing freed, and whatever it was doing (a thumbnail,
//     a picture being decoded, a player's decoding) is abandoned with the
//     process.  The process entry leaves this way on every path once a
//     thread has started, its early refusals included.
//
// Threading: `begin` and `leave` on the main thread; `hasBegun` from any
// thread.

class ProcessEnding {
public:
    static void begin();
    static bool hasBegun();
    [[noreturn]] static void leave(int status);
};
