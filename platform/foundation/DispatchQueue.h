#pragma once
// DispatchQueue: serial queues of work.  `main()` runs on the main run loop;
// `createSerial` makes a queue with its own worker thread; `global()` is a
// small pool for work that needs no order, and that may be abandoned: once
// the process's ending has begun (ProcessEnding) it drops what waits and
// what is posted later.  Serial queues serve to the end, since what must
// last is closed through them.  The main queue serves while the main thread
// turns its loop, which the ending does only while a take finishes.
//
// Guarantees: a serial queue runs one task at a time, in the order posted;
// everything a task wrote is visible to the next task of the queue and to
// whoever waited for it with `sync`.  `after` follows the current Clock.
// A queue's worker ends when the last reference to the queue goes, after the
// work already posted has run.
//
// Work for the main thread is handed over one way: `main()->async(task)`.  It
// always runs later, also when posted from the main thread, so a caller never
// has its own state changed under it by a task it just posted.  The run loop's
// `post` is the queue's machinery, not a second spelling.

#include "platform/foundation/Clock.h"

#include <functional>
#include <memory>
#include <string>

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Task = std::function<void()>;

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global();
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);
    // The queue whose work the calling thread is running: main() on the main
    // thread, the serial queue on its worker, and null on any other thread
    // (the global pool's included), so that work posted to the answer runs on
    // this very thread.
    static std::shared_ptr<DispatchQueue> current();

    virtual ~DispatchQueue() = default;
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    virtual void async(Task task) = 0;
    virtual void after(Clock::Duration delay, Task task) = 0;
    // Runs `task` on the queue and waits for it.  Calling sync on the queue
    // you are running on runs the task inline instead of deadlocking.  A
    // task the queue lets go unrun (the global queue's, once the ending has
    // begun) runs on the calling thread instead, so sync always returns with
    // the task done.
    void sync(const Task& task);

    virtual bool isCurrent() const = 0;
    const std::string& label() const { return m_label; }

protected:
    explicit DispatchQueue(std::string label)
        : m_label(std::move(label))
    {
    }

private:
    friend class ProcessEnding;
    // The global queue lets go of what waits at once.
    static void endingBegan();

    std::string m_label;
};
