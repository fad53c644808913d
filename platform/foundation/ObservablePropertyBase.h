#pragma once
// ObservablePropertyBase: what `ObservableProperty` and `ObservableDictionary`
// share — registration with the owning object under a key, the owner's mutex
// that guards the value, the list of listeners, and delivery of changes
// after that mutex is released.
//
// Threading: see ObservableObject.

#include "platform/foundation/AnyValue.h"
#include "platform/foundation/ObservableObject.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ObservablePropertyBase {
public:
    // Receives the changes of one key (or one entry) of one object.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void propertyChanged(const AnyValue& oldValue, const AnyValue& newValue) = 0;
    };

    struct Listener {
        std::uint64_t id = 0;
        std::optional<std::string> entry; // none: the whole value
        std::shared_ptr<Sink> sink;
    };

    ObservablePropertyBase(const ObservablePropertyBase&) = delete;
    ObservablePropertyBase& operator=(const ObservablePropertyBase&) = delete;

    const std::string& key() const { return m_key; }

protected:
    friend class ObservableObject;
    friend class KeyPathObservation;

    // The reads observers make; called with the owner's mutex held.
    virtual AnyValue currentValue() const = 0;
    virtual AnyValue entryValue(const std::string& key) const { return {}; }
    virtual bool hasEntries() const { return false; }

    // With the owner's mutex held.
    std::uint64_t addListener(std::optional<std::string> entry, std::shared_ptr<Sink> sink);
    void removeListener(std::uint64_t id);

    ObservablePropertyBase(ObservableObject* owner, std::string key);
    ~ObservablePropertyBase();

    struct Delivery {
        std::shared_ptr<Sink> sink;
        AnyValue oldValue;
        AnyValue newValue;
    };

    std::mutex& mutex() const;
    const std::vector<Listener>& listeners() const { return m_listeners; }
    // Runs on the calling thread, after the mutex was released.
    static void deliver(const std::vector<Delivery>& deliveries);

private:
    ObservableObject::State& m_owner;
    std::string m_key;
    std::vector<Listener> m_listeners;
};
