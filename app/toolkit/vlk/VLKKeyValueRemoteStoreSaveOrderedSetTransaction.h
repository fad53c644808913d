#pragma once
// VLKKeyValueRemoteStoreSaveOrderedSetTransaction: the outcome of merging a
// local list with the remote one — what each side added and removed since
// this device last saved, and the list to save.  The caller adopts
// `orderedSetToSave` as its local list and then calls `complete` to save it.
//
// Threading: made and completed on one thread; the completion block is
// guarded so it may be read from another.

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>

class VLKKeyValueRemoteStoreSaveOrderedSetTransaction {
public:
    // Ordered sets are arrays without repeated members.
    using OrderedSet = ValueArray;

    OrderedSet orderedSetToSave;
    OrderedSet remoteAdded;
    OrderedSet remoteRemoved;
    OrderedSet localAdded;
    OrderedSet localRemoved;
    bool hasLocalChangesToPushToRemote = false;

    std::function<void()> completionBlock() const
    {
        std::lock_guard lock(m_mutex);
        return m_completionBlock;
    }
    void setCompletionBlock(std::function<void()> block)
    {
        std::lock_guard lock(m_mutex);
        m_completionBlock = std::move(block);
    }
    // Runs the completion block, which saves `orderedSetToSave`.
    void complete()
    {
        if (auto block = completionBlock())
            block();
    }

private:
    mutable std::mutex m_mutex;
    std::function<void()> m_completionBlock;
};
