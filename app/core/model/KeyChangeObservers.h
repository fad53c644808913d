#pragma once
// KeyChangeObservers: who wants to hear that a named property of one model
// object was set.  A handler is told the key after every set, also of an
// equal value, on the thread that set it, once the setter's cascade is over.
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
    // takes its lock: the outermost announcement of a cascade on this thread
    // runs after that lock is released and announces the keys of the inner
    // setters too, so no handler ever runs with the object's lock held.
    class Announcement {
    public:
        Announcement(const KeyChangeObservers& observers, const char* key);
        ~Announcement();
        Announcement(const Announcement&) = delete;
        Announcement& operator=(const Announcement&) = delete;

    private:
        const KeyChangeObservers& m_observers;
        const char* m_key;
        bool m_outermost;
    };

private:
    struct Registry {
        std::recursive_mutex mutex; // held while handlers run, so removal waits for them
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> handlers;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<Registry> m_registry;
};
