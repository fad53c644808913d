#pragma once
// Operations and operation queues: cancellable units of work run by a queue
// with a set width (1 = one at a time, in order of adding).
//
// An operation's completion runs once it finishes — also when it was
// cancelled before it started (then `main` never runs).  `isCancelled` is safe
// to poll from the operation's own body while another thread cancels.
// Once the process's ending has begun (ProcessEnding), every operation not
// yet started is cancelled, on a suspended queue too, and so is every one
// added later: whoever waits for a queue waits only for what is running.

#include "platform/foundation/Clock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class Operation : public std::enable_shared_from_this<Operation> {
public:
    virtual ~Operation() = default;

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_state.load() == State::Executing; }
    bool isFinished() const { return m_state.load() == State::Finished; }

    void setCompletionBlock(std::function<void()> block);

    // The work; override.  Long bodies poll isCancelled().
    virtual void main() { }

    // Called by the queue on a worker thread.
    void start();

protected:
    Operation() = default;

private:
    enum class State { Ready, Executing, Finished };
    void finish();
    std::atomic<bool> m_cancelled { false };
    std::atomic<State> m_state { State::Ready };
    std::mutex m_mutex;
    std::function<void()> m_completion;
};

class BlockOperation final : public Operation {
public:
    static std::shared_ptr<BlockOperation> create(std::function<void()> block);
    void main() override;

private:
    explicit BlockOperation(std::function<void()> block)
        : m_block(std::move(block))
    {
    }
    std::function<void()> m_block;
};

class OperationQueue {
public:
    static std::shared_ptr<OperationQueue> create(std::string name, int maxConcurrentOperationCount = 1);
    ~OperationQueue();

    void addOperation(std::shared_ptr<Operation> op);
    void addOperation(std::function<void()> block);
    // Cancels every operation not yet finished; those not started still finish
    // (their completions run) without running their bodies.
    void cancelAllOperations();
    void setSuspended(bool suspended);
    bool isSuspended() const;
    size_t operationCount() const;
    // Blocks until every added operation has finished.
    void waitUntilAllOperationsAreFinished();
    const std::string& name() const;

    struct State; // shared with the queue's worker threads

private:
    friend class ProcessEnding;
    static void endingBegan();

    OperationQueue() = default;
    std::shared_ptr<State> m_state;
};
