#pragma once
// AutomationChannel: drives the running app from a stream of lines (standard
// input with `--automation`), one command a line, each answered with one
// line ("ok ..." or "error ...") on an output descriptor (standard output).
// The screens' words are run by the `Performer` the app's assembly gives it.
//
// Commands run one after another: the next line is read only once the
// previous one has answered, so a script can be written as a plain list, and
// a flood of lines waits in its pipe instead of in the app (the end of the
// run is never queued behind it).  An answer is one
// line whatever it echoes: control characters in it are written as '?'.
//
// Answers never hold up the main thread (a BoundedLineWriter keeps up to
// `maximumBacklog` bytes of them for the reader).  When they cannot reach
// the reader — it closed its end, or left more than the backlog unread — the
// channel says so in one line on standard error, runs no further command and
// calls `ended`: the app then ends as `quit` ends it.  The end of the input
// (the script is done) ends the run the same way, once every command read
// has answered.  `ended` is called once, whichever comes first.
//
// Threading: main thread, but for a reader thread of its own, which holds
// the channel only weakly and blocks in reads, or waits for its turn to
// read, until the input ends or the channel goes.

#include "platform/foundation/BoundedLineWriter.h"

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class AutomationChannel : public std::enable_shared_from_this<AutomationChannel> {
public:
    using Reply = std::function<void(const std::string& answer)>;
    using Performer = std::function<void(const std::string& line, Reply reply)>;

    static constexpr std::size_t DefaultMaximumBacklog = 1 << 20;

    static std::shared_ptr<AutomationChannel> start(std::shared_ptr<std::istream> input, int outputDescriptor,
        Performer perform, std::function<void()> ended, std::size_t maximumBacklog = DefaultMaximumBacklog);

    // Reads no further line, and gives the reader the answers still kept,
    // as long as it keeps taking them; a reader that takes nothing for a
    // moment is left.  Call as the app ends.
    void finish();

    ~AutomationChannel();

private:
    struct ReadingTurn;
    AutomationChannel() = default;
    void enqueue(std::string line);
    void runNext();
    void answer(std::string line);
    void readerHasGone(const std::string& why);
    void inputHasEnded();
    void end();

    Performer m_perform;
    std::function<void()> m_ended;
    std::shared_ptr<BoundedLineWriter> m_writer;
    std::shared_ptr<ReadingTurn> m_turn;
    std::deque<std::string> m_pending;
    bool m_busy = false;
    bool m_inputEnded = false;
    bool m_gone = false;
    bool m_hasEnded = false;
};
