#pragma once
// AutomationAnswerWriter: writes the automation channel's answers to a file
// descriptor from a thread of its own, so that whoever answers never waits
// for the reader: a script that stops reading must not stop the app taking
// its signals or finishing a take.
//
// What the reader has not taken yet is kept, up to `maximumBacklog` bytes.
// The reader is taken as gone when it closes its end (the write fails with
// EPIPE: the writer's thread blocks SIGPIPE), when any other write fails,
// or when an answer would take the backlog past its bound.  `onGone` is then
// called once, with the reason in words, on the writer's thread or on the
// thread whose answer went past the bound (never after the writer has gone);
// later answers are dropped.
//
// Threading: `write`, `drain` and `isGone` from any thread.  A write blocked
// on a reader that never reads holds only the writer's own state, so the
// object can go (and the process end) while it waits.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class AutomationAnswerWriter {
public:
    static constexpr std::size_t DefaultMaximumBacklog = 1 << 20;

    static std::shared_ptr<AutomationAnswerWriter> start(
        int descriptor, std::size_t maximumBacklog, std::function<void(const std::string& why)> onGone);
    ~AutomationAnswerWriter();
    AutomationAnswerWriter(const AutomationAnswerWriter&) = delete;
    AutomationAnswerWriter& operator=(const AutomationAnswerWriter&) = delete;

    // Keeps `line` and a newline for the reader; returns at once.
    void write(const std::string& line);
    // Waits until everything kept has been written, the reader is gone, or
    // the reader has taken nothing for `patienceSeconds` (real time).  True
    // when everything was written.
    bool drain(double patienceSeconds);
    bool isGone() const;

private:
    struct State;
    explicit AutomationAnswerWriter(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<State> m_state;
};
