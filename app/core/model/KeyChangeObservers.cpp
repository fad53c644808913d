#include "app/core/model/KeyChangeObservers.h"

#include <algorithm>

namespace {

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
