#pragma once
// FilterRegistry: filters by name.  A module registers its filters once
// (registering a name again replaces the entry); makeFilter creates a fresh
// filter with its defaults set.
// Threading: thread-safe.

#include "platform/image/Filter.h"
#include "platform/image/FilterAttributes.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FilterRegistry {
public:
    using Factory = std::function<std::shared_ptr<Filter>()>;

    static FilterRegistry& shared();

    void registerFilter(const std::string& name, FilterAttributes attributes, Factory factory);
    std::shared_ptr<Filter> makeFilter(const std::string& name) const;
    std::optional<FilterAttributes> attributes(const std::string& name) const;
    std::vector<std::string> filterNames() const; // sorted

private:
    FilterRegistry() = default;
    struct Entry {
        FilterAttributes attributes;
        Factory factory;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};
