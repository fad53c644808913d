/*
 * Keeps a filter's scalar inputs in a map whose keys are the ones the subclass declares, each
 * starting at zero until setDefaults runs. setValue and value go through that map, so only
 * declared keys can ever be read or written.
 */
#include "platform/image/Filter.h"

#include "platform/image/FilterRegistry.h"

Filter::Filter(std::string name, std::vector<std::string> scalarKeys)
    : m_name(std::move(name))
    , m_scalarKeys(std::move(scalarKeys))
{
    // Seeding every declared key here is what lets setValue refuse unknown keys: a key absent from
    // the map returns false.
    for (const auto& key : m_scalarKeys)
        m_numbers[key] = 0;
}

std::shared_ptr<Filter> Filter::filterWithName(const std::string& name)
{
    return FilterRegistry::shared().makeFilter(name);
}

bool Filter::setValue(const std::string& key, double value)
{
    auto it = m_numbers.find(key);
    if (it == m_numbers.end())
        return false;
    it->second = value;
    return true;
}

std::optional<double> Filter::value(const std::string& key) const
{
    auto it = m_numbers.find(key);
    if (it == m_numbers.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> Filter::inputKeys() const
{
    // The image key always comes first, even though the image is held apart from the scalar map.
    std::vector<std::string> keys { kInputImageKey };
    keys.insert(keys.end(), m_scalarKeys.begin(), m_scalarKeys.end());
    return keys;
}
