/*
 * Counts pending animations and, once sealed with none pending, posts the completion once to the
 * main queue. It passes false if any leave reported unfinished; fireIfDone is reached from both
 * leave and seal, and m_fired lets it fire only once.
 */
#include "platform/ui/CompletionGroup.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"

std::shared_ptr<CompletionGroup> CompletionGroup::create(std::function<void(bool)> completion)
{
    return std::shared_ptr<CompletionGroup>(new CompletionGroup(std::move(completion)));
}

void CompletionGroup::leave(bool finished)
{
    assertMainThread();
    if (!finished)
        m_allFinished = false;
    if (m_pending > 0)
        --m_pending;
    fireIfDone();
}

void CompletionGroup::seal()
{
    m_sealed = true;
    fireIfDone();
}

void CompletionGroup::fireIfDone()
{
    if (!m_sealed || m_pending > 0 || m_fired)
        return;
    m_fired = true;
    if (!m_completion)
        return;
    // Moved into the posted task, so the group holds no callback after firing.
    auto completion = std::move(m_completion);
    bool finished = m_allFinished;
    DispatchQueue::main()->async([completion = std::move(completion), finished] { completion(finished); });
}
