#pragma once
// Cache: a thread-safe memory cache of shared objects by key, bounded by a
// total cost (for pictures, their decoded bytes).  Nothing here evicts under
// memory pressure, so the bound is what keeps it in check: adding beyond it
// evicts the least recently used entries first.  An object costlier than the
// whole limit is not kept at all.
//
// Threading: any thread; one mutex guards the entries.  Objects are handed
// out as shared pointers, so an evicted one lives on while someone holds it.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

template <typename Key, typename Object> class Cache {
public:
    explicit Cache(std::size_t totalCostLimit)
        : m_limit(totalCostLimit)
    {
    }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    std::shared_ptr<Object> objectForKey(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, found->second);
        return found->second->object;
    }

    void setObject(const Key& key, std::shared_ptr<Object> object, std::size_t cost)
    {
        std::lock_guard lock(m_mutex);
        removeLocked(key);
        if (!object || cost > m_limit)
            return;
        m_order.push_front({ key, std::move(object), cost });
        m_entries[key] = m_order.begin();
        m_cost += cost;
        while (m_cost > m_limit && !m_order.empty())
            removeLocked(m_order.back().key);
    }

    void removeObjectForKey(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        removeLocked(key);
    }

    void removeAllObjects()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_order.clear();
        m_cost = 0;
    }

    std::size_t totalCost() const
    {
        std::lock_guard lock(m_mutex);
        return m_cost;
    }
    std::size_t totalCostLimit() const { return m_limit; }

private:
    struct Entry {
        Key key;
        std::shared_ptr<Object> object;
        std::size_t cost;
    };
    void removeLocked(const Key& key)
    {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        m_cost -= found->second->cost;
        m_order.erase(found->second);
        m_entries.erase(found);
    }

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_order; // most recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator> m_entries;
    std::size_t m_cost = 0;
};
