#pragma once
// ReusePool: the cells (or headers) of one list waiting to be shown again,
// by reuse identifier, with the factories registered for each identifier.
// A dequeued view has had `prepareForReuse`; a new one gets its identifier.
// Threading: main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

template<typename T> class ReusePool {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    void registerFactory(const std::string& id, Factory factory) { m_factories[id] = std::move(factory); }

    std::shared_ptr<T> dequeue(const std::string& id)
    {
        auto& pool = m_waiting[id];
        if (!pool.empty()) {
            auto view = std::move(pool.back());
            pool.pop_back();
            view->prepareForReuse();
            return view;
        }
        auto it = m_factories.find(id);
        if (it == m_factories.end() || !it->second)
            return nullptr;
        auto view = it->second();
        if (view)
            view->setReuseIdentifier(id);
        return view;
    }

    // Views without an identifier were made by hand and are not kept.
    void enqueue(const std::shared_ptr<T>& view)
    {
        if (view && !view->reuseIdentifier().empty())
            m_waiting[view->reuseIdentifier()].push_back(view);
    }

    std::size_t waiting() const
    {
        std::size_t n = 0;
        for (auto& [_, pool] : m_waiting)
            n += pool.size();
        return n;
    }

private:
    std::map<std::string, Factory> m_factories;
    std::map<std::string, std::vector<std::shared_ptr<T>>> m_waiting;
};
