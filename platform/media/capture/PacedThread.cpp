#include "platform/media/capture/PacedThread.h"

std::unique_ptr<PacedThread> PacedThread::start(Clock::Instant firstDeadline, Task task)
{
    std::unique_ptr<PacedThread> thread(new PacedThread(std::move(task)));
    // Published before the thread exists, so a test loop cannot jump past the first run.
    if (auto* virtualClock = dynamic_cast<VirtualClock*>(&Clock::current()))
        virtualClock->setDeadline(thread->m_state.get(), firstDeadline);
    thread->m_thread = std::thread([raw = thread.get(), firstDeadline] { raw->run(firstDeadline); });
    return thread;
}

PacedThread::PacedThread(Task task)
    : m_task(std::move(task))
{
}

PacedThread::~PacedThread()
{
    stop();
}

void PacedThread::stop()
{
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    m_state->cv.notify_all();
    if (!m_thread.joinable())
        return;
    if (isCurrent()) {
        lock.unlock();
        m_thread.detach(); // `run` only touches the shared state once the task has returned
        return;
    }
    // A virtual clock waits in short slices, and a wake-up that crosses the
    // end of one may be reported as a timeout and lost: repeat it until the
    // thread has left its loop.
    while (!m_state->finished) {
        m_state->cv.notify_all();
        m_state->finishedCv.wait_for(lock, std::chrono::milliseconds(1));
    }
    lock.unlock();
    m_thread.join();
}

void PacedThread::run(Clock::Instant firstDeadline)
{
    auto state = m_state;
    auto task = m_task; // the object may go while a detached thread finishes
    std::optional<Clock::Instant> deadline = firstDeadline;
    std::shared_ptr<Clock> clock = Clock::currentShared();
    auto publish = [&](std::optional<Clock::Instant> when) {
        if (auto* virtualClock = dynamic_cast<VirtualClock*>(clock.get()))
            virtualClock->setDeadline(state.get(), when);
    };
    std::unique_lock lock(state->mutex);
    while (!state->stopping && deadline) {
        clock = Clock::currentShared();
        if (clock->now() < *deadline) {
            publish(deadline);
            clock->waitUntil(lock, state->cv, *deadline);
            continue;
        }
        lock.unlock();
        {
            Activity busy;
            deadline = task();
        }
        lock.lock();
        if (state->stopping)
            break;
    }
    state->finished = true;
    state->finishedCv.notify_all();
    lock.unlock();
    publish(std::nullopt);
}
