/*
 * Keeps a registry of handlers behind a shared pointer and delivers key notifications.
 * Announcement objects hold back the keys of nested setters on one thread until the outermost one
 * ends. Tokens reach the registry through a weak pointer, so a token that outlives its observers
 * removes nothing.
 */
#include "app/core/model/KeyChangeObservers.h"

#include <algorithm>

namespace {

// The cascades under way on this thread: whose announcements, and the inner
// keys they are holding back.
struct PendingCascade {
    const KeyChangeObservers* observers;
    std::vector<const char*> keys;
};
// One entry per KeyChangeObservers with an open outermost announcement on this thread; other
// threads never see it.
thread_local std::vector<PendingCascade> t_cascades;

template <typename Registry> class KeyChangeRegistration final : public ObserverToken::Registration {
public:
    KeyChangeRegistration(std::weak_ptr<Registry> registry, std::uint64_t id)
        : m_registry(std::move(registry))
        , m_id(id)
    {
    }
    void remove() override
    {
        auto registry = m_registry.lock();
        if (!registry)
            return;
        std::lock_guard lock(registry->mutex);
        // Ids are never reused, so erasing by id removes only this token's handler.
        std::erase_if(registry->handlers, [&](const auto& entry) { return entry.first == m_id; });
    }

private:
    std::weak_ptr<Registry> m_registry;
    std::uint64_t m_id;
};

}

KeyChangeObservers::KeyChangeObservers()
    : m_registry(std::make_shared<Registry>())
{
}

ObserverToken KeyChangeObservers::observe(Handler handler)
{
    std::lock_guard lock(m_registry->mutex);
    auto id = m_registry->nextId++;
    m_registry->handlers.emplace_back(id, std::make_shared<Handler>(std::move(handler)));
    return ObserverToken(std::make_shared<KeyChangeRegistration<Registry>>(m_registry, id));
}

void KeyChangeObservers::notify(const std::string& key) const
{
    std::lock_guard lock(m_registry->mutex);
    if (m_registry->handlers.empty())
        return;
    // A handler may remove itself or others; call only those still registered.
    auto snapshot = m_registry->handlers;
    for (const auto& [id, handler] : snapshot) {
        bool registered = std::any_of(m_registry->handlers.begin(), m_registry->handlers.end(),
            [&](const auto& entry) { return entry.first == id; });
        if (registered)
            (*handler)(key);
    }
}

KeyChangeObservers::Announcement::Announcement(const KeyChangeObservers& observers, const char* key)
    : m_observers(observers)
    , m_key(key)
    , m_outermost(std::none_of(t_cascades.begin(), t_cascades.end(),
          [&](const PendingCascade& cascade) { return cascade.observers == &observers; }))
{
    if (m_outermost)
        t_cascades.push_back({ &observers, {} });
}

KeyChangeObservers::Announcement::~Announcement()
{
    auto cascade = std::find_if(t_cascades.rbegin(), t_cascades.rend(),
        [&](const PendingCascade& pending) { return pending.observers == &m_observers; });
    if (!m_outermost) {
        if (cascade != t_cascades.rend())
            cascade->keys.push_back(m_key);
        return;
    }
    std::vector<const char*> keys;
    if (cascade != t_cascades.rend()) {
        keys = std::move(cascade->keys);
        // std::next(...).base() turns the reverse iterator into a forward one naming the same
        // entry.
        t_cascades.erase(std::next(cascade).base());
    }
    // Inner keys go first, in the order their setters finished, and the outer key last: setter a
    // calling b announces b, then a, and repeated keys are not merged.
    keys.push_back(m_key);
    for (const char* key : keys)
        m_observers.notify(key);
}
