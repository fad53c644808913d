/*
 * Each property registers itself with its owner's shared state when built and unregisters when
 * destroyed. Listeners are added and removed while the owner's mutex is held. `deliver` then calls
 * the sinks one after another, in list order, on the caller's thread.
 */
#include "platform/foundation/ObservablePropertyBase.h"

#include <atomic>

ObservablePropertyBase::ObservablePropertyBase(ObservableObject* owner, std::string key)
    : m_owner(*owner->m_state)
    , m_key(std::move(key))
{
    ObservableObject::attach(m_owner, this);
}

ObservablePropertyBase::~ObservablePropertyBase()
{
    ObservableObject::detach(m_owner, this);
}

std::mutex& ObservablePropertyBase::mutex() const
{
    return ObservableObject::mutexOf(m_owner);
}

std::uint64_t ObservablePropertyBase::addListener(std::optional<std::string> entry, std::shared_ptr<Sink> sink)
{
    // Unique across all properties, so a stale id never removes someone else's listener.
    static std::atomic<std::uint64_t> nextId { 1 };
    auto id = nextId++;
    m_listeners.push_back({ id, std::move(entry), std::move(sink) });
    return id;
}

void ObservablePropertyBase::removeListener(std::uint64_t id)
{
    std::erase_if(m_listeners, [&](const Listener& listener) { return listener.id == id; });
}

// Takes the values already copied under the lock, so a sink may set this property again or add or
// remove listeners without meeting its own lock.
void ObservablePropertyBase::deliver(const std::vector<Delivery>& deliveries)
{
    for (auto& delivery : deliveries)
        delivery.sink->propertyChanged(delivery.oldValue, delivery.newValue);
}
