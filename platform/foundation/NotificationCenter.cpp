/*
 * Implements the centre as a locked list of shared registrations, each holding its name and object
 * filter, its callback and a CallbackGate. post copies the matching registrations under the lock
 * and delivers to them after releasing it, each callback running through its gate. A token's
 * remove closes the gate, then takes the registration out of the list by id.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/CallbackGate.h"

class NotificationCenter::Registration final : public ObserverToken::Registration {
public:
    Registration(NotificationCenter& center, std::uint64_t id, std::string name, AnyValue object, Callback callback)
        : m_center(center)
        , m_id(id)
        , m_name(std::move(name))
        , m_object(object.identityOnly())
        , m_callback(std::move(callback))
    {
    }

    bool matches(const Notification& notification) const
    {
        return (m_name.empty() || m_name == notification.name)
            && (m_object.isNull() || m_object == notification.object);
    }

    void deliver(const Notification& notification)
    {
        m_gate.run([&] { m_callback(notification); });
    }

    void remove() override
    {
        // Closing the gate before dropping the registration is what keeps a callback from starting
        // once removal returns, even when a post on another thread already copied this
        // registration.
        m_gate.close();
        m_center.removeRegistration(m_id);
    }

    std::uint64_t id() const { return m_id; }

private:
    NotificationCenter& m_center;
    const std::uint64_t m_id;
    const std::string m_name;
    const AnyValue m_object;
    const Callback m_callback;
    CallbackGate m_gate;
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed, so tokens released during process exit still find it.
    static auto* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, AnyValue object, Callback callback)
{
    std::lock_guard lock(m_mutex);
    // Ids come from m_nextId under the lock and only grow, so removeRegistration finds at most one
    // entry; push_back keeps the list in registration order, which post follows.
    auto registration
        = std::make_shared<Registration>(*this, m_nextId++, std::move(name), std::move(object), std::move(callback));
    m_registrations.push_back(registration);
    return ObserverToken(std::move(registration));
}

void NotificationCenter::post(const Notification& notification)
{
    // Beyond letting callbacks run without the lock, the copy keeps each matched registration
    // alive through delivery even if its token is removed partway through the loop.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (auto& registration : m_registrations) {
            if (registration->matches(notification))
                matching.push_back(registration);
        }
    }
    for (auto& registration : matching)
        registration->deliver(notification);
}

void NotificationCenter::post(std::string name, AnyValue object, Value userInfo)
{
    post(Notification { std::move(name), std::move(object), std::move(userInfo) });
}

void NotificationCenter::removeRegistration(std::uint64_t id)
{
    std::shared_ptr<Registration> removed; // released after the lock, in case it is the last reference
    std::lock_guard lock(m_mutex);
    for (auto it = m_registrations.begin(); it != m_registrations.end(); ++it) {
        if ((*it)->id() == id) {
            removed = std::move(*it);
            m_registrations.erase(it);
            break;
        }
    }
}
