#pragma once
// ObservableObject: the base of model objects whose properties others watch.
// A subclass declares its observable state as `ObservableProperty<T>` and
// `ObservableDictionary<V>` members; their setters announce every change (also
// a change to an equal value) to the observers of the key, on the thread that
// made the change, synchronously.
//
// Key paths go through object-valued properties ("videoDevice.focusMode"):
// when the middle object is replaced the observation moves to the new one and
// reports the change of the leaf value that the replacement caused.  A key
// after a dictionary names one of its entries ("memorySlotValues.1"), which
// is reported when that entry is set or removed and when the whole dictionary
// is replaced; an entry ends the path.  Replacing a middle object is reported
// even when the leaf value stays the same.  A key the object does not have
// reads as null.
//
// Threading: `observe`, `valueForKeyPath` and the property accessors are safe
// from any thread; one mutex per object guards its property values and its
// observer lists, and is never held while a callback runs.  Changes of one
// property made on several threads at once may be announced in either order.
// During a callback the observer may read and set properties, observe and
// remove observations (its own included).

#include "platform/foundation/AnyValue.h"
#include "platform/foundation/ObserverToken.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class ObservingOptions : unsigned {
    None = 0,
    New = 1, // the change carries the new value
    Old = 2, // the change carries the old value
    Initial = 4, // one call with the current value when the observation starts
};

constexpr ObservingOptions operator|(ObservingOptions a, ObservingOptions b)
{
    return static_cast<ObservingOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool operator&(ObservingOptions a, ObservingOptions b)
{
    return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0;
}

// Values not asked for in the options are null; the initial call has no old value.
struct ObservedChange {
    std::string keyPath;
    AnyValue oldValue;
    AnyValue newValue;
};

class ObservablePropertyBase;

class ObservableObject {
public:
    using Callback = std::function<void(const ObservedChange&)>;

    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;
    virtual ~ObservableObject();

    ObserverToken observe(std::string keyPath, ObservingOptions options, Callback callback);

    AnyValue valueForKeyPath(std::string_view keyPath) const;

protected:
    ObservableObject();

private:
    friend class ObservablePropertyBase;
    friend class KeyPathObservation;
    struct State;

    static AnyValue valueAlong(std::shared_ptr<State> state, const std::vector<std::string>& keys, size_t first);
    static void attach(State& state, ObservablePropertyBase* property);
    static void detach(State& state, ObservablePropertyBase* property);
    static std::mutex& mutexOf(State& state);

    std::shared_ptr<State> m_state;
};
