/*
 * Keeps one StoreFile per canonical path, so all handles on a file share its notification
 * registrations. didCommit copies the registrations under a mutex and posts each block to its
 * queue or the main queue, merging commits that arrive while a delivery is still waiting.
 */
#include "platform/store/StoreFile.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/store/StoreNotificationRegistration.h"

#include <algorithm>
#include <map>

std::shared_ptr<StoreFile> StoreFile::forPath(const std::string& canonicalPath)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<StoreFile>> files;
    std::lock_guard lock(mutex);
    // Entries are never erased, so a path's StoreFile lives until the process ends.
    auto& file = files[canonicalPath];
    if (!file)
        file = std::shared_ptr<StoreFile>(new StoreFile(canonicalPath));
    return file;
}

NotificationToken StoreFile::addNotificationBlock(std::function<void()> block, std::shared_ptr<DispatchQueue> queue)
{
    auto registration = std::make_shared<StoreNotificationRegistration>();
    registration->block = std::move(block);
    registration->queue = std::move(queue);
    {
        std::lock_guard lock(m_registrationsMutex);
        m_registrations.push_back(registration);
    }
    // The token holds the file only weakly, so it does not keep the file alive.
    return NotificationToken(weak_from_this(), registration);
}

void StoreFile::removeRegistration(const StoreNotificationRegistration* registration)
{
    std::lock_guard lock(m_registrationsMutex);
    std::erase_if(m_registrations, [&](auto& r) { return r.get() == registration; });
}

void StoreFile::didCommit()
{
    std::vector<std::shared_ptr<StoreNotificationRegistration>> registrations;
    {
        std::lock_guard lock(m_registrationsMutex);
        // Copied so that blocks are posted outside the lock.
        registrations = m_registrations;
    }
    for (auto& registration : registrations) {
        // A delivery that is posted but not yet run absorbs this commit: three commits before the
        // queue drains give a single call.
        if (registration->pending.exchange(true))
            continue;
        auto deliver = [registration] {
            // Cleared before the block runs, so a commit made by the block
            // (or during it) posts a fresh delivery.
            registration->pending.store(false);
            registration->gate.run(registration->block);
        };
        if (registration->queue)
            registration->queue->async(std::move(deliver));
        else
            DispatchQueue::main()->async(std::move(deliver));
    }
}
