#pragma once
// The slot of a process-wide instance that another part of the system
// registers (the capture manager, the settings manager) and readers fetch.
// `getOrMake` is the design's shared accessor: the installed instance, else
// the slot's default, made on the first call that finds none installed and
// kept for the rest of the process (it may own threads and devices, so it is
// never destroyed at exit).  Neither is what the app installs: the app's
// process leaves through ProcessEnding, without running exit handlers, so
// no slot is emptied or destroyed while a worker may still fetch from it.
// Only a test's scope uninstalls, once the work it started is done.  Tests turn `SharedInstances::mustBeInstalled`
// on: there an accessor that finds nothing installed stops the process with
// the slot's type, rather than a screen quietly running on a real engine.
//
// Threading: `get`, `set` and `getOrMake` from any thread; a reader keeps
// what it fetched alive even if the slot is emptied meanwhile.  `make` runs
// once, without the slot's lock held.

#include "platform/foundation/StandardErrorLog.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

struct SharedInstances {
    static inline std::atomic<bool> mustBeInstalled { false };
};

template <typename T> class SharedInstance {
public:
    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_instance;
    }
    void set(std::shared_ptr<T> instance)
    {
        std::lock_guard lock(m_mutex);
        m_instance = std::move(instance);
    }
    template <typename Make> std::shared_ptr<T> getOrMake(Make make)
    {
        if (auto installed = get())
            return installed;
        if (SharedInstances::mustBeInstalled.load()) {
            StandardErrorLog::writeBeforeAbort(
                std::string(__PRETTY_FUNCTION__) + ": nothing installed; install it in the test's environment");
            std::abort();
        }
        std::call_once(m_defaultMade, [&] { m_default = new std::shared_ptr<T>(make()); });
        return *m_default;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_instance;
    std::once_flag m_defaultMade;
    std::shared_ptr<T>* m_default = nullptr; // deliberately never freed
};

// Installs an object graph (`Environment::install` with a `Value`) for a
// scope, a test, and puts back the one installed before when it ends.
template <typename Environment, typename Value> class InstalledScope {
public:
    explicit InstalledScope(Value environment)
        : m_previous(Environment::installed())
    {
        Environment::install(std::move(environment));
    }
    ~InstalledScope() { Environment::install(std::move(m_previous)); }
    InstalledScope(const InstalledScope&) = delete;
    InstalledScope& operator=(const InstalledScope&) = delete;

private:
    Value m_previous;
};
