#pragma once
// StoreFile: what every handle of one database file in this process shares —
// the change generation that tells stored records to re-read themselves, the
// lock that lets one handle at a time prepare (create or migrate) the file,
// and the registered change blocks.
//
// Guarantees: after any handle commits, every registered block is posted to
// its queue (or the main run loop); commits that arrive while a delivery is
// still pending fold into it, so a block sees at least one call after every
// commit.  Blocks run one at a time per registration.
//
// Threading: all operations are safe from any thread.

#include "platform/store/NotificationToken.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DispatchQueue;
struct StoreNotificationRegistration;

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified = 0;
    bool operator==(const FileIdentity&) const = default;
};

class StoreFile : public std::enable_shared_from_this<StoreFile> {
public:
    // One instance per canonical path for the life of the process.
    static std::shared_ptr<StoreFile> forPath(const std::string& canonicalPath);

    const std::string& path() const { return m_path; }

    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }
    void bumpGeneration() { m_generation.fetch_add(1, std::memory_order_acq_rel); }

    // Held while a handle checks, creates or migrates the file.
    std::mutex& prepareMutex() { return m_prepareMutex; }
    // The file (device, inode, modification time) whose integrity was
    // checked last, so that a file is not checked again by every handle that
    // opens it.  Guarded by prepareMutex.
    FileIdentity& checkedFile() { return m_checkedFile; }
    // The thread preparing the file, so that opening the same file from inside
    // a migration is refused instead of deadlocking.
    std::atomic<std::thread::id>& preparingThread() { return m_preparingThread; }

    NotificationToken addNotificationBlock(std::function<void()> block, std::shared_ptr<DispatchQueue> queue);
    void removeRegistration(const StoreNotificationRegistration* registration);
    void didCommit();

private:
    explicit StoreFile(std::string path)
        : m_path(std::move(path))
    {
    }

    std::string m_path;
    std::atomic<std::uint64_t> m_generation { 1 };
    std::mutex m_prepareMutex;
    std::atomic<std::thread::id> m_preparingThread {};
    FileIdentity m_checkedFile {};
    std::mutex m_registrationsMutex;
    std::vector<std::shared_ptr<StoreNotificationRegistration>> m_registrations;
};
