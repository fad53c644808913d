/*
 * enter records the calling thread while the gate is open, leave drops one of its entries and
 * wakes close, and close waits until only the closing thread's own entries remain.
 */
#include "platform/foundation/CallbackGate.h"

#include <algorithm>

bool CallbackGate::enter()
{
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return false;
    m_running.push_back(std::this_thread::get_id());
    return true;
}

void CallbackGate::leave()
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_running.begin(), m_running.end(), std::this_thread::get_id());
    if (it != m_running.end())
        m_running.erase(it);
    // Only a closed gate can have a thread waiting in close.
    if (!m_open)
        m_idle.notify_all();
}

void CallbackGate::close()
{
    std::unique_lock lock(m_mutex);
    m_open = false;
    auto self = std::this_thread::get_id();
    m_idle.wait(
        lock, [&] { return std::all_of(m_running.begin(), m_running.end(), [&](auto id) { return id == self; }); });
}

bool CallbackGate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}
