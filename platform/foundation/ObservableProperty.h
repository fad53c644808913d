#pragma once
// ObservableProperty<T>: one observable property, held as a member of an
// ObservableObject subclass and named by its key:
//
//     ObservableProperty<int> m_focusMode { this, "focusMode", 0 };
//     int focusMode() const { return m_focusMode.get(); }
//     void setFocusMode(int mode) { m_focusMode.set(mode); }
//
// `set` announces every change, even to an equal value; `setQuietly` changes
// the value without telling anyone (for lazily made values and for values
// dropped on purpose).  Observers see the value through AnyValue::from.
//
// Threading: any thread; see ObservableObject.

#include "platform/foundation/ObservablePropertyBase.h"

#include <utility>

template <typename T> class ObservableProperty final : public ObservablePropertyBase {
public:
    ObservableProperty(ObservableObject* owner, std::string key, T initial = T {})
        : ObservablePropertyBase(owner, std::move(key))
        , m_value(std::move(initial))
    {
    }

    T get() const
    {
        std::lock_guard lock(mutex());
        return m_value;
    }

    void set(T value)
    {
        std::vector<Delivery> deliveries;
        {
            std::lock_guard lock(mutex());
            if (listeners().empty()) {
                m_value = std::move(value);
                return;
            }
            auto oldValue = AnyValue::from(m_value);
            m_value = std::move(value);
            auto newValue = AnyValue::from(m_value);
            for (auto& listener : listeners())
                deliveries.push_back({ listener.sink, oldValue, newValue });
        }
        deliver(deliveries);
    }

    void setQuietly(T value)
    {
        std::lock_guard lock(mutex());
        m_value = std::move(value);
    }

private:
    AnyValue currentValue() const override { return AnyValue::from(m_value); }

    T m_value;
};
