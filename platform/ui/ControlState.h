#pragma once
// Control states and events with the platform's values, and StateValues: a
// value per control state with the platform's fallback (a state that was not
// given a value uses the normal state's value).
// Threading: plain values.

#include <map>
#include <optional>

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
    ControlStateSelected = 4,
};

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventPrimaryActionTriggered = 1 << 13,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x0fff,
    ControlEventAllEvents = 0xffffffff,
};

template<typename T> class StateValues {
public:
    void set(unsigned state, std::optional<T> value)
    {
        if (value)
            m_values[state] = std::move(*value);
        else
            m_values.erase(state);
    }
    // Exactly this state's value, if one was set.
    std::optional<T> exact(unsigned state) const
    {
        auto it = m_values.find(state);
        return it == m_values.end() ? std::nullopt : std::optional<T>(it->second);
    }
    // The state's value, else the normal state's.
    std::optional<T> get(unsigned state) const
    {
        if (auto v = exact(state))
            return v;
        return exact(ControlStateNormal);
    }
    bool empty() const { return m_values.empty(); }

private:
    std::map<unsigned, T> m_values;
};
