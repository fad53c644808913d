#pragma once
// KeyChangeObservers: who wants to hear that a named property of one model
// object was set.  A handler is told the key after every set, also of an
// equal value, on the thread that set it.  Setters that hold the object's own
// lock while they cascade announce the inner keys with that lock held, so a
// handler must only record or post work, never wait for another thread.
//
// Threading: any thread.  Once a token's `remove()` returns, its handler runs
// no more; a handler may remove its own token.

#include "platform/foundation/ObserverToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KeyChangeObservers {
public:
    using Handler = std::function<void(const std::string& key)>;

    KeyChangeObservers();
    KeyChangeObservers(const KeyChangeObservers&) = delete;
    KeyChangeObservers& operator=(const KeyChangeObservers&) = delete;

    ObserverToken observe(Handler handler);
    void notify(const std::string& key) const;

    // Announces `key` when it goes out of scope.  Declared before a setter
    // takes its lock, it announces after the lock is released.
    class Announcement {
    public:
        Announcement(const KeyChangeObservers& observers, const char* key)
            : m_observers(observers)
            , m_key(key)
        {
        }
        ~Announcement() { m_observers.notify(m_key); }
        Announcement(const Announcement&) = delete;
        Announcement& operator=(const Announcement&) = delete;

    private:
        const KeyChangeObservers& m_observers;
        const char* m_key;
    };

private:
    struct Registry {
        std::recursive_mutex mutex; // held while handlers run, so removal waits for them
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> handlers;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<Registry> m_registry;
};
