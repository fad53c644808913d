/*
 * Keeps answer lines in a bounded in-memory backlog and hands them to a file descriptor from a
 * detached thread, so whoever calls write never waits for the reader. The handle and the thread
 * share one State: its mutex guards the backlog, the flags and the `taken` counter. Its condition
 * variable wakes the thread on new text, stopping or gone, and wakes drain on progress. The thread
 * copies up to 64 KiB, writes it with the lock released, then erases what was written and counts
 * the chunk. A failed write or an overfull backlog marks the reader gone once, empties the backlog
 * and calls `onGone` outside the lock. After the handle is destroyed, the thread goes on until the
 * backlog is empty or the reader is gone.
 */
#include "app/automation/AutomationAnswerWriter.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// What one write hands the pipe at the most: a pipe's usual capacity.
constexpr std::size_t ChunkSize = 64 * 1024;

} // namespace

// Owned jointly by the handle and the writer thread, so it outlives whichever of the two ends
// first.
struct AutomationAnswerWriter::State {
    int descriptor = -1;
    std::size_t maximumBacklog = 0;
    std::function<void(const std::string&)> onGone;

    // Guards everything below.
    std::mutex mutex;
    std::condition_variable changed;
    std::string backlog;
    bool gone = false;
    bool stopping = false;
    // Counts every chunk the reader took, so a drain can tell a slow reader from a stuck one.
    unsigned long long taken = 0;

    // Marks the reader gone; the caller tells `onGone` after releasing the lock.
    bool markGone(std::unique_lock<std::mutex>&)
    {
        // The first caller gets true and is the only one to call `onGone`, whether that is the
        // writer thread or a thread in write.
        if (gone)
            return false;
        gone = true;
        backlog.clear();
        changed.notify_all();
        return true;
    }

    void run()
    {
        // A closed reader then fails the write with EPIPE here instead of ending the process.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        std::unique_lock lock(mutex);
        while (true) {
            // Sleeps until there is text to write, the handle has been destroyed, or the reader is
            // gone.
            changed.wait(lock, [this] { return stopping || gone || !backlog.empty(); });
            // After stopping, the loop keeps writing until the backlog is empty; only gone ends it
            // at once.
            if (gone || (stopping && backlog.empty()))
                return;
            // Copies the chunk so the write runs unlocked. Text appended meanwhile goes behind
            // this prefix, so erasing `written` bytes later removes exactly what was sent.
            std::string chunk = backlog.substr(0, ChunkSize);
            lock.unlock();
            std::size_t written = 0;
            int failure = 0;
            while (written < chunk.size()) {
                ssize_t n = ::write(descriptor, chunk.data() + written, chunk.size() - written);
                if (n > 0) {
                    written += std::size_t(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    // A descriptor left non-blocking by whoever started us: wait for room.
                    pollfd fd { descriptor, POLLOUT, 0 };
                    ::poll(&fd, 1, -1);
                } else {
                    // A write that returns 0 has no errno, so it is reported as EIO.
                    failure = n < 0 ? errno : EIO;
                    break;
                }
            }
            lock.lock();
            if (failure) {
                // Once the writer has gone, nobody is left to tell.
                if (markGone(lock) && !stopping) {
                    lock.unlock();
                    onGone(std::string("the answers cannot be written (") + std::strerror(failure) + ")");
                }
                return;
            }
            // If write marked the reader gone meanwhile, the backlog is already empty, nothing is
            // erased, and the next wait returns.
            backlog.erase(0, written);
            ++taken;
            changed.notify_all();
        }
    }
};

std::shared_ptr<AutomationAnswerWriter> AutomationAnswerWriter::start(
    int descriptor, std::size_t maximumBacklog, std::function<void(const std::string& why)> onGone)
{
    auto state = std::make_shared<State>();
    state->descriptor = descriptor;
    state->maximumBacklog = maximumBacklog;
    state->onGone = std::move(onGone);
    // The lambda holds its own reference to State, so the detached thread never touches freed
    // memory after the handle is gone.
    std::thread([state] { state->run(); }).detach();
    return std::shared_ptr<AutomationAnswerWriter>(new AutomationAnswerWriter(state));
}

// Only raises the flag and wakes the thread; it does not wait for pending text to be written.
AutomationAnswerWriter::~AutomationAnswerWriter()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    m_state->changed.notify_all();
}

void AutomationAnswerWriter::write(const std::string& line)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->gone)
        return;
    // The 1 counts the newline. With a bound of 1048576 and 1048570 bytes waiting, a 6-byte line
    // needs 1048577 and ends the channel instead of being kept.
    if (m_state->backlog.size() + line.size() + 1 > m_state->maximumBacklog) {
        auto waiting = m_state->backlog.size();
        if (m_state->markGone(lock)) {
            lock.unlock();
            // Reports the bytes that were waiting before this line, not counting the line itself.
            m_state->onGone(std::to_string(waiting) + " bytes of answers wait for the reader");
        }
        return;
    }
    m_state->backlog += line;
    m_state->backlog += '\n';
    m_state->changed.notify_all();
}

bool AutomationAnswerWriter::drain(double patienceSeconds)
{
    auto patience = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(patienceSeconds));
    std::unique_lock lock(m_state->mutex);
    // Patience restarts each time the reader takes a chunk, so a slow but moving reader is waited
    // for in full.
    while (!m_state->gone && !m_state->backlog.empty()) {
        auto taken = m_state->taken;
        bool moved = m_state->changed.wait_for(
            lock, patience, [&] { return m_state->gone || m_state->backlog.empty() || m_state->taken != taken; });
        if (!moved)
            return false;
    }
    // False when the loop ended because the reader is gone, even if the backlog happens to be
    // empty.
    return !m_state->gone;
}

bool AutomationAnswerWriter::isGone() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->gone;
}
