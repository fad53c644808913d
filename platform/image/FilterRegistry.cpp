/*
 * Maps filter names to their attributes and factories in one process-wide instance, with every
 * access to the map under one mutex. makeFilter copies the factory while holding the lock, then
 * releases it before calling the factory and setDefaults. A factory that itself uses the registry
 * therefore does not deadlock.
 */
#include "platform/image/FilterRegistry.h"

FilterRegistry& FilterRegistry::shared()
{
    static FilterRegistry registry;
    return registry;
}

void FilterRegistry::registerFilter(const std::string& name, FilterAttributes attributes, Factory factory)
{
    std::lock_guard lock(m_mutex);
    // Assigning by key replaces any earlier entry under the same name.
    m_entries[name] = { std::move(attributes), std::move(factory) };
}

std::shared_ptr<Filter> FilterRegistry::makeFilter(const std::string& name) const
{
    Factory factory;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(name);
        if (it == m_entries.end())
            return nullptr;
        factory = it->second.factory;
    }
    // An entry whose factory is empty, or returns null, yields null, and setDefaults is skipped.
    auto filter = factory ? factory() : nullptr;
    if (filter)
        filter->setDefaults();
    return filter;
}

std::optional<FilterAttributes> FilterRegistry::attributes(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(name);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second.attributes;
}

std::vector<std::string> FilterRegistry::filterNames() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    // std::map visits keys in order, which is why the names come back sorted.
    for (const auto& [name, entry] : m_entries)
        names.push_back(name);
    return names;
}
