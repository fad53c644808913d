#include "platform/foundation/BoundedLineWriter.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// What one write hands the descriptor at the most: a pipe's usual capacity.
constexpr std::size_t ChunkSize = 64 * 1024;

std::string droppedNotice(unsigned long long dropped)
{
    return "(" + std::to_string(dropped) + (dropped == 1 ? " line was" : " lines were")
        + " dropped here: they were not read in time)\n";
}

} // namespace

struct BoundedLineWriter::State {
    int descriptor = -1;
    bool ownsDescriptor = false;
    std::size_t maximumBacklog = 0;
    WhenFull whenFull = WhenFull::ReaderGone;
    std::function<void(const std::string&)> onGone;

    // Guards everything below.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string backlog;
    bool gone = false;
    bool stopping = false;
    unsigned long long dropped = 0;
    // Dropped lines the reader has not been told of yet.
    unsigned long long untold = 0;
    // Counts every chunk the reader took, so a drain can tell a slow reader from a stuck one.
    unsigned long long taken = 0;

    // Marks the reader gone; the caller tells `onGone` after releasing the lock.
    bool markGone()
    {
        if (gone)
            return false;
        gone = true;
        backlog.clear();
        changed.notify_all();
        return true;
    }

    void tellGone(std::unique_lock<std::mutex>& lock, const std::string& why)
    {
        lock.unlock();
        if (onGone)
            onGone(why);
    }

    void run()
    {
        struct Closer {
            State& state;
            ~Closer()
            {
                if (state.ownsDescriptor)
                    ::close(state.descriptor);
            }
        } closer { *this };
        // A closed reader then fails the write with EPIPE here instead of ending the process.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return stopping || gone || !backlog.empty(); });
            if (gone || (stopping && backlog.empty()))
                return;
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
                    failure = n < 0 ? errno : EIO;
                    break;
                }
            }
            lock.lock();
            if (failure) {
                // Once the writer has gone, nobody is left to tell.
                if (markGone() && !stopping)
                    tellGone(lock, std::string("cannot be written (") + std::strerror(failure) + ")");
                return;
            }
            backlog.erase(0, written);
            ++taken;
            changed.notify_all();
        }
    }
};

std::shared_ptr<BoundedLineWriter> BoundedLineWriter::start(int descriptor, std::size_t maximumBacklog,
    WhenFull whenFull, std::function<void(const std::string& why)> onGone, Descriptor use)
{
    auto state = std::make_shared<State>();
    state->descriptor = descriptor;
    if (use == Descriptor::Duplicate) {
        // A duplicate that fails leaves the descriptor itself: the lines still go where they were sent.
        int duplicate = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        state->ownsDescriptor = duplicate >= 0;
        if (duplicate >= 0)
            state->descriptor = duplicate;
    }
    state->maximumBacklog = maximumBacklog;
    state->whenFull = whenFull;
    state->onGone = std::move(onGone);
    std::thread([state] { state->run(); }).detach();
    return std::shared_ptr<BoundedLineWriter>(new BoundedLineWriter(state));
}

BoundedLineWriter::~BoundedLineWriter()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    m_state->changed.notify_all();
}

bool BoundedLineWriter::write(std::string_view line)
{
    auto& state = *m_state;
    std::unique_lock lock(state.mutex);
    if (state.gone) {
        ++state.dropped;
        return false;
    }
    std::string notice = state.untold ? droppedNotice(state.untold) : std::string();
    if (state.backlog.size() + notice.size() + line.size() + 1 > state.maximumBacklog) {
        ++state.dropped;
        if (state.whenFull == WhenFull::DropAndCount) {
            ++state.untold;
            return false;
        }
        auto waiting = state.backlog.size();
        if (state.markGone())
            state.tellGone(lock, "wait for the reader with " + std::to_string(waiting) + " bytes unread");
        return false;
    }
    state.backlog += notice;
    state.untold = 0;
    state.backlog += line;
    state.backlog += '\n';
    state.changed.notify_all();
    return true;
}

bool BoundedLineWriter::drain(double patienceSeconds)
{
    auto patience = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(patienceSeconds));
    auto& state = *m_state;
    std::unique_lock lock(state.mutex);
    // The last word on what was dropped, when there is room for it.
    if (!state.gone && state.untold) {
        auto notice = droppedNotice(state.untold);
        if (state.backlog.size() + notice.size() <= state.maximumBacklog) {
            state.backlog += notice;
            state.untold = 0;
            state.changed.notify_all();
        }
    }
    while (!state.gone && !state.backlog.empty()) {
        auto taken = state.taken;
        bool moved = state.changed.wait_for(
            lock, patience, [&] { return state.gone || state.backlog.empty() || state.taken != taken; });
        if (!moved)
            return false;
    }
    return !state.gone;
}

bool BoundedLineWriter::isGone() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->gone;
}

unsigned long long BoundedLineWriter::droppedLines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->dropped;
}
