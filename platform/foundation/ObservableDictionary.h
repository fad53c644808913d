#pragma once
// ObservableDictionary<V>: an observable property holding a dictionary with
// string keys, whose entries can be observed one by one ("memorySlotValues.1").
//
//     ObservableDictionary<std::shared_ptr<FunctionValues>> m_memorySlotValues { this, "memorySlotValues" };
//
// Setting or removing an entry is announced to the observers of that entry
// and of the whole dictionary; replacing the whole dictionary is announced to
// all of them.  Every such call announces, even when nothing changed.
//
// Threading: any thread; see ObservableObject.

#include "platform/foundation/ObservablePropertyBase.h"

#include <map>
#include <optional>
#include <utility>

template <typename V> class ObservableDictionary final : public ObservablePropertyBase {
public:
    using Map = std::map<std::string, V>;

    ObservableDictionary(ObservableObject* owner, std::string key)
        : ObservablePropertyBase(owner, std::move(key))
    {
    }

    Map get() const
    {
        std::lock_guard lock(mutex());
        return m_map;
    }

    std::optional<V> value(const std::string& key) const
    {
        std::lock_guard lock(mutex());
        auto it = m_map.find(key);
        return it == m_map.end() ? std::nullopt : std::optional<V>(it->second);
    }

    bool contains(const std::string& key) const
    {
        std::lock_guard lock(mutex());
        return m_map.contains(key);
    }

    size_t count() const
    {
        std::lock_guard lock(mutex());
        return m_map.size();
    }

    void set(Map map)
    {
        std::vector<Delivery> deliveries;
        {
            std::lock_guard lock(mutex());
            if (listeners().empty()) {
                m_map = std::move(map);
                return;
            }
            auto oldMap = std::exchange(m_map, std::move(map));
            for (auto& listener : listeners()) {
                if (!listener.entry)
                    deliveries.push_back({ listener.sink, AnyValue::from(oldMap), currentValue() });
                else
                    deliveries.push_back(
                        { listener.sink, entryIn(oldMap, *listener.entry), entryValue(*listener.entry) });
            }
        }
        deliver(deliveries);
    }

    void setValue(const std::string& key, V value) { change(key, std::optional<V>(std::move(value))); }
    void removeValue(const std::string& key) { change(key, std::nullopt); }

private:
    AnyValue currentValue() const override { return AnyValue::from(m_map); }
    AnyValue entryValue(const std::string& key) const override { return entryIn(m_map, key); }
    bool hasEntries() const override { return true; }

    static AnyValue entryIn(const Map& map, const std::string& key)
    {
        auto it = map.find(key);
        return it == map.end() ? AnyValue() : AnyValue::from(it->second);
    }

    void change(const std::string& key, std::optional<V> value)
    {
        std::vector<Delivery> deliveries;
        {
            std::lock_guard lock(mutex());
            auto apply = [&] {
                if (value)
                    m_map.insert_or_assign(key, std::move(*value));
                else
                    m_map.erase(key);
            };
            if (listeners().empty()) {
                apply();
                return;
            }
            bool wholeObserved = false;
            for (auto& listener : listeners())
                wholeObserved = wholeObserved || !listener.entry;
            // The whole dictionary is copied only for observers that asked for it.
            AnyValue oldMap = wholeObserved ? currentValue() : AnyValue();
            AnyValue oldEntry = entryValue(key);
            apply();
            AnyValue newMap = wholeObserved ? currentValue() : AnyValue();
            AnyValue newEntry = entryValue(key);
            for (auto& listener : listeners()) {
                if (!listener.entry)
                    deliveries.push_back({ listener.sink, oldMap, newMap });
                else if (*listener.entry == key)
                    deliveries.push_back({ listener.sink, oldEntry, newEntry });
            }
        }
        deliver(deliveries);
    }

    Map m_map;
};
