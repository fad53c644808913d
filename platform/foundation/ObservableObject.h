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
// An object that keeps its values itself, under its own lock, announces
// them by key instead: each setter declares a `KeyAnnouncement`, and an
// `ObservableKey` member makes the key observable like a property (the
// change carries no values; observers read them from the object).
// `observeKeys` hears every key announced that way, by name.
//
// Threading: `observe`, `observeKeys`, `valueForKeyPath` and the property accessors are safe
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

    // Every key the object announces itself (see `KeyAnnouncement`), by name,
    // once the announcing setter's cascade is over; a set to an equal value
    // is announced too.  Once the token's `remove()` returns the handler runs
    // no more; a handler may remove its own token.
    using KeyHandler = std::function<void(const std::string& key)>;
    ObserverToken observeKeys(KeyHandler handler);

protected:
    ObservableObject();

    // Announces `key` when it goes out of scope, to `observeKeys` handlers
    // and to observers of the key.  Declared before a setter takes its own
    // lock: the outermost announcement of a cascade on this thread runs after
    // that lock is released and announces the keys of the inner setters too,
    // so no observer ever runs with the object's lock held.
    class KeyAnnouncement {
    public:
        KeyAnnouncement(const ObservableObject& object, const char* key);
        ~KeyAnnouncement();
        KeyAnnouncement(const KeyAnnouncement&) = delete;
        KeyAnnouncement& operator=(const KeyAnnouncement&) = delete;

    private:
        const ObservableObject& m_object;
        const char* m_key;
        bool m_outermost;
    };
    // Announces `key` at once (a change in an object this one holds).
    void announceKey(const std::string& key) const;

private:
    friend class ObservablePropertyBase;
    friend class KeyPathObservation;
    struct State;
    struct KeyHandlers;

    static AnyValue valueAlong(std::shared_ptr<State> state, const std::vector<std::string>& keys, size_t first);
    static void attach(State& state, ObservablePropertyBase* property);
    static void detach(State& state, ObservablePropertyBase* property);
    static std::mutex& mutexOf(State& state);

    std::shared_ptr<State> m_state;
};
