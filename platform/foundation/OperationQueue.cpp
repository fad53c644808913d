#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/ProcessEnding.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

void Operation::cancel()
{
    m_cancelled.store(true);
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

void Operation::start()
{
    State expected = State::Ready;
    if (!m_state.compare_exchange_strong(expected, State::Executing))
        return;
    if (!isCancelled())
        main();
    finish();
}

void Operation::finish()
{
    m_state.store(State::Finished);
    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        completion = std::move(m_completion);
    }
    if (completion)
        completion();
}

std::shared_ptr<BlockOperation> BlockOperation::create(std::function<void()> block)
{
    return std::shared_ptr<BlockOperation>(new BlockOperation(std::move(block)));
}

void BlockOperation::main()
{
    if (m_block)
        m_block();
}

struct OperationQueue::State {
    std::string name;
    int width = 1;
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Operation>> pending;
    std::vector<std::shared_ptr<Operation>> running;
    int threads = 0;
    int counted = 0; // our share of Activity: operations that can make progress now
    bool suspended = false;
    bool closing = false;

    // Called with `mutex` held after any change of pending, running or suspension.
    void recount()
    {
        int runnable = 0;
        for (auto& op : pending)
            runnable += (!suspended || op->isCancelled()) ? 1 : 0;
        int target = std::min(runnable + static_cast<int>(running.size()), width);
        Activity::add(target - counted);
        counted = target;
    }
};

namespace {
void operationWorker(std::shared_ptr<OperationQueue::State> state);

// Every queue's state, so that the ending reaches a queue that is suspended
// or idle.  Never freed, as the ending may come while statics go.
std::mutex s_queuesMutex;
auto* s_queues = new std::vector<std::weak_ptr<OperationQueue::State>>();
}

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name, int maxConcurrentOperationCount)
{
    auto queue = std::shared_ptr<OperationQueue>(new OperationQueue);
    queue->m_state = std::make_shared<State>();
    queue->m_state->name = std::move(name);
    queue->m_state->width = std::max(1, maxConcurrentOperationCount);
    std::lock_guard lock(s_queuesMutex);
    std::erase_if(*s_queues, [](const auto& state) { return state.expired(); });
    s_queues->push_back(queue->m_state);
    return queue;
}

void OperationQueue::endingBegan()
{
    std::vector<std::shared_ptr<State>> queues;
    {
        std::lock_guard lock(s_queuesMutex);
        for (const auto& weak : *s_queues)
            if (auto state = weak.lock())
                queues.push_back(std::move(state));
    }
    // A cancelled operation finishes even on a suspended queue, so whoever
    // waits for the queue is answered as soon as what runs has finished.
    for (const auto& state : queues) {
        {
            std::lock_guard lock(state->mutex);
            for (auto& op : state->pending)
                op->cancel();
            state->recount();
        }
        state->cv.notify_all();
    }
}

OperationQueue::~OperationQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closing = true;
    }
    m_state->cv.notify_all();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op)
{
    if (!op)
        return;
    // Once the process is ending, an operation only finishes: its body never runs.
    if (ProcessEnding::hasBegun())
        op->cancel();
    bool spawn = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->pending.push_back(std::move(op));
        m_state->recount();
        if (m_state->threads < m_state->width) {
            ++m_state->threads;
            spawn = true;
        }
    }
    if (spawn)
        std::thread(operationWorker, m_state).detach();
    m_state->cv.notify_one();
}

void OperationQueue::addOperation(std::function<void()> block)
{
    addOperation(BlockOperation::create(std::move(block)));
}

void OperationQueue::cancelAllOperations()
{
    std::lock_guard lock(m_state->mutex);
    for (auto& op : m_state->pending)
        op->cancel();
    for (auto& op : m_state->running)
        op->cancel();
    m_state->recount();
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->suspended = suspended;
        m_state->recount();
    }
    m_state->cv.notify_all();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->suspended;
}

size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->pending.size() + m_state->running.size();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [&] { return m_state->pending.empty() && m_state->running.empty(); });
}

const std::string& OperationQueue::name() const
{
    return m_state->name;
}

namespace {
void operationWorker(std::shared_ptr<OperationQueue::State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        // A cancelled operation still finishes (its completion runs) even
        // while the queue is suspended, as it never runs its body.
        auto it = state->pending.begin();
        if (state->suspended) {
            while (it != state->pending.end() && !(*it)->isCancelled())
                ++it;
        }
        if (it != state->pending.end()) {
            auto op = *it;
            state->pending.erase(it);
            // What waited when the ending began is dropped, not started.
            if (ProcessEnding::hasBegun())
                op->cancel();
            state->running.push_back(op);
            state->recount();
            lock.unlock();
            Activity::enterThread();
            op->start();
            Activity::leaveThread();
            lock.lock();
            std::erase(state->running, op);
            state->recount();
            if (state->pending.empty() && state->running.empty())
                state->idle.notify_all();
            continue;
        }
        if (state->closing && state->pending.empty()) {
            --state->threads;
            return;
        }
        // Idle workers stay for a moment, then leave; the queue spawns anew.
        if (state->cv.wait_for(lock, std::chrono::seconds(2)) == std::cv_status::timeout && state->pending.empty()) {
            --state->threads;
            return;
        }
    }
}
}
