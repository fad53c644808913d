#pragma once
// The slot of a process-wide instance that another part of the system
// registers (the capture manager, the settings manager) and readers fetch.
//
// Threading: `get` and `set` from any thread; a reader keeps what it fetched
// alive even if the slot is emptied meanwhile.

#include <memory>
#include <mutex>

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

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_instance;
};
