#pragma once
// BoundedLineWriter: writes lines to a file descriptor from a thread of its
// own, so that whoever writes a line never waits for the reader: a reader
// that stops reading must not stop the process taking its signals or
// finishing its work.
//
// What the reader has not taken yet is kept, up to `maximumBacklog` bytes,
// and written whole and in order.  A line that would take the backlog past
// its bound is handled as the writer was told:
//   - `WhenFull::ReaderGone`: the reader is taken as gone;
//   - `WhenFull::DropAndCount`: the line is dropped and counted, and once
//     the reader takes lines again one line tells how many were dropped.
// The reader is also gone when it closes its end (the write fails with
// EPIPE: the writer's thread blocks SIGPIPE) or any other write fails.
// `onGone` is then called once, with the reason in words, on the writer's
// thread or on the thread whose line went past the bound (never after the
// writer has gone); later lines are dropped and counted.
//
// The writer writes to a duplicate of the descriptor, closed when its thread
// ends, so the caller may close its own at any time; `Descriptor::Shared`
// writes to the descriptor itself, so that whatever is put in its place
// later (standard error redirected) takes the lines.
//
// Threading: every member from any thread.  A write blocked on a reader that
// never reads holds only the writer's own state, so the object can go (and
// the process end) while it waits.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class BoundedLineWriter {
public:
    enum class WhenFull { ReaderGone, DropAndCount };
    enum class Descriptor { Duplicate, Shared };

    static std::shared_ptr<BoundedLineWriter> start(int descriptor, std::size_t maximumBacklog, WhenFull whenFull,
        std::function<void(const std::string& why)> onGone = {}, Descriptor use = Descriptor::Duplicate);
    ~BoundedLineWriter();
    BoundedLineWriter(const BoundedLineWriter&) = delete;
    BoundedLineWriter& operator=(const BoundedLineWriter&) = delete;

    // Keeps `line` and a newline for the reader; returns at once.  False
    // when the line was dropped.
    bool write(std::string_view line);
    // Waits until everything kept has been written, the reader is gone, or
    // the reader has taken nothing for `patienceSeconds` (real time).  True
    // when everything was written.
    bool drain(double patienceSeconds);
    // True once the reader is gone; `onGone` may still be on its way from the writer's thread.
    bool isGone() const;
    // Lines dropped since the start.
    unsigned long long droppedLines() const;

private:
    struct State;
    explicit BoundedLineWriter(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<State> m_state;
};
