#include "app/automation/AutomationChannel.h"

#include "app/automation/AutomationLine.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/foundation/WeakBinding.h"

#include <condition_variable>
#include <istream>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// How long the ending waits for a reader that takes nothing.
constexpr double FinishPatienceSeconds = 0.5;

} // namespace

// Whether the reader may read the next line: once the line before has answered.
struct AutomationChannel::ReadingTurn {
    std::mutex mutex;
    std::condition_variable changed;
    bool mayRead = true;
    bool stopped = false;

    // Waits for the turn and takes it; false once reading has stopped.
    bool take()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return mayRead || stopped; });
        mayRead = false;
        return !stopped;
    }
    void give()
    {
        std::lock_guard lock(mutex);
        mayRead = true;
        changed.notify_all();
    }
    void stop()
    {
        std::lock_guard lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    // Runs `post` unless reading has stopped: once stop() has returned, the
    // reader hands the main thread nothing more (its run loop may be going).
    void unlessStopped(const std::function<void()>& post)
    {
        std::lock_guard lock(mutex);
        if (!stopped)
            post();
    }
};

std::shared_ptr<AutomationChannel> AutomationChannel::start(std::shared_ptr<std::istream> input, int outputDescriptor,
    Performer perform, std::function<void()> ended, std::size_t maximumBacklog)
{
    assertMainThread();
    auto channel = std::shared_ptr<AutomationChannel>(new AutomationChannel());
    channel->m_perform = std::move(perform);
    channel->m_ended = std::move(ended);
    std::weak_ptr<AutomationChannel> weak = channel;
    channel->m_writer = BoundedLineWriter::start(
        outputDescriptor, maximumBacklog, BoundedLineWriter::WhenFull::ReaderGone, [weak](const std::string& why) {
            DispatchQueue::main()->async(bindWeak(weak, [why](AutomationChannel& self) { self.readerHasGone(why); }));
        });
    channel->m_turn = std::make_shared<ReadingTurn>();
    std::thread([weak, input, turn = channel->m_turn] {
        std::string line;
        while (turn->take()) {
            if (!AutomationLine::read(*input, line)) {
                turn->unlessStopped([&] {
                    DispatchQueue::main()->async(bindWeak(weak, [](AutomationChannel& self) { self.inputHasEnded(); }));
                });
                return;
            }
            turn->unlessStopped([&] {
                DispatchQueue::main()->async(bindWeak(weak, [line](AutomationChannel& self) { self.enqueue(line); }));
            });
        }
    }).detach();
    return channel;
}

AutomationChannel::~AutomationChannel()
{
    if (m_turn)
        m_turn->stop();
}

void AutomationChannel::enqueue(std::string line)
{
    m_pending.push_back(std::move(line));
    if (!m_busy)
        runNext();
}

void AutomationChannel::runNext()
{
    if (m_gone)
        return;
    if (m_pending.empty()) {
        // The script is done once its last command has answered.
        if (m_inputEnded)
            end();
        return;
    }
    m_busy = true;
    auto line = std::move(m_pending.front());
    m_pending.pop_front();
    auto weak = weakFrom(this);
    m_perform(line, [weak](const std::string& answer) {
        if (auto self = weak.lock()) {
            self->answer(answer);
            // The next line is read now, while this answer is on its way.
            if (!self->m_gone)
                self->m_turn->give();
        }
        // The next command starts from the run loop, never inside the previous one.
        DispatchQueue::main()->async(bindWeak(weak, [](AutomationChannel& self) {
            self.m_busy = false;
            self.runNext();
        }));
    });
}

void AutomationChannel::answer(std::string line)
{
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    m_writer->write(line);
}

void AutomationChannel::readerHasGone(const std::string& why)
{
    assertMainThread();
    if (std::exchange(m_gone, true))
        return;
    m_pending.clear();
    m_turn->stop();
    StandardErrorLog::write("skelliper: automation: answers " + why + "; quitting");
    end();
}

void AutomationChannel::inputHasEnded()
{
    assertMainThread();
    m_inputEnded = true;
    if (!m_busy)
        runNext();
}

void AutomationChannel::end()
{
    if (std::exchange(m_hasEnded, true))
        return;
    if (m_ended)
        m_ended();
}

void AutomationChannel::finish()
{
    m_turn->stop();
    m_writer->drain(FinishPatienceSeconds);
}
