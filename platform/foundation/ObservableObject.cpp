/*
 * Keeps each object's observable properties by key in a shared State and serves three kinds of
 * observation over it. A KeyPathObservation splits a dotted path and keeps one listener per object
 * along it, re-binding the lower levels when a middle property changes; valueAlong reads the same
 * route without listening. observeKeys handlers hear each key the object announces, and
 * KeyAnnouncement holds back announcements made while another is open on the same object and
 * thread, releasing them when the outermost ends.
 */
#include "platform/foundation/ObservableObject.h"

#include "platform/foundation/CallbackGate.h"
#include "platform/foundation/ObservablePropertyBase.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

// The `observeKeys` handlers.  The mutex guards the list only; each handler
// runs through a gate of its own, so removal waits for a running handler
// (unless the handler removes itself) without a lock held while it runs.
struct ObservableObject::KeyHandlers {
    // Shared so that announceKey's snapshot still holds an entry after its registration has
    // removed it; its closed gate then skips the handler.
    struct Entry {
        explicit Entry(KeyHandler h)
            : handler(std::move(h))
        {
        }
        KeyHandler handler;
        CallbackGate gate;
    };
    std::mutex mutex;
    // Pairs of registration id and entry, in registration order; ids come from nextId, which only
    // grows, so a Registration finds just its own entry.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Entry>>> handlers;
    std::uint64_t nextId = 1;
};

struct ObservableObject::State {
    std::mutex mutex;
    std::unordered_map<std::string, ObservablePropertyBase*> properties;
    std::shared_ptr<KeyHandlers> keyHandlers; // made on the first `observeKeys`

    ObservablePropertyBase* find(const std::string& key) const
    {
        auto it = properties.find(key);
        return it == properties.end() ? nullptr : it->second;
    }
};

// Splits at every dot and keeps empty pieces: "clip.ratio" gives clip then ratio, "a..b" gives a,
// an empty key and b, and an empty path gives no keys at all.
static std::vector<std::string> splitKeyPath(std::string_view keyPath)
{
    std::vector<std::string> keys;
    if (keyPath.empty())
        return keys;
    size_t start = 0;
    while (true) {
        auto dot = keyPath.find('.', start);
        keys.emplace_back(keyPath.substr(start, dot - start));
        if (dot == std::string_view::npos)
            return keys;
        start = dot + 1;
    }
}

// One observation of a key path: a chain of listeners, one per object along
// the path.  A change at a middle level re-binds the levels below it.
class KeyPathObservation final : public ObserverToken::Registration,
                                 public std::enable_shared_from_this<KeyPathObservation> {
public:
    using State = ObservableObject::State;

    KeyPathObservation(std::string keyPath, ObservingOptions options, ObservableObject::Callback callback)
        : m_keyPath(std::move(keyPath))
        , m_keys(splitKeyPath(m_keyPath))
        , m_options(options)
        , m_callback(std::move(callback))
    {
    }

    // Binds under m_mutex, then sends the Initial change outside that lock through the gate,
    // carrying the path's current value only when New is asked for; its old value is always empty.
    void start(const std::shared_ptr<State>& root)
    {
        {
            std::lock_guard lock(m_mutex);
            bind(root, 0);
        }
        if (m_options & ObservingOptions::Initial) {
            ObservedChange change { m_keyPath, {}, {} };
            if (m_options & ObservingOptions::New)
                change.newValue = ObservableObject::valueAlong(root, m_keys, 0);
            m_gate.run([&] { m_callback(change); });
        }
    }

    void remove() override
    {
        // The gate is closed first; then, under m_mutex, the observation is marked removed, which
        // makes any levelChanged that takes the lock afterwards return, and every listener along
        // the path is dropped.
        m_gate.close();
        std::lock_guard lock(m_mutex);
        m_removed = true;
        unbindFrom(0);
    }

private:
    // Listens on one level's property and holds the observation only weakly, so a change arriving
    // after the observation is gone is dropped.
    class LevelSink final : public ObservablePropertyBase::Sink {
    public:
        LevelSink(std::weak_ptr<KeyPathObservation> observation, size_t level)
            : m_observation(std::move(observation))
            , m_level(level)
        {
        }

        void propertyChanged(const AnyValue& oldValue, const AnyValue& newValue) override
        {
            if (auto observation = m_observation.lock())
                observation->levelChanged(m_level, this, oldValue, newValue);
        }

    private:
        std::weak_ptr<KeyPathObservation> m_observation;
        size_t m_level;
    };

    // One per bound level, with its index equal to its level, because bind appends levels in order
    // from the point where unbindFrom cut the list.
    struct Binding {
        std::weak_ptr<State> state;
        std::string key;
        std::uint64_t listenerId = 0;
        std::shared_ptr<LevelSink> sink;
        bool terminal = false; // its changes are the leaf's changes
    };

    // Binds the path from `level` on, starting at `state`; with m_mutex held.
    void bind(std::shared_ptr<State> state, size_t level)
    {
        // Stops early, leaving the lower levels unbound, when an object lacks the key or a middle
        // value is not observable; a later change at the last bound level binds the rest.
        while (state && level < m_keys.size()) {
            std::shared_ptr<ObservableObject> next;
            {
                std::lock_guard lock(state->mutex);
                auto* property = state->find(m_keys[level]);
                if (!property)
                    return;
                // A property with entries followed by another key is observed by entry: for
                // memorySlotValues.1 the listener watches entry 1 alone and is terminal, while
                // memorySlotValues.1.x binds nothing at this level.
                bool isEntry = property->hasEntries() && level + 1 < m_keys.size();
                if (isEntry && level + 2 < m_keys.size())
                    return; // an entry ends a path
                auto sink = std::make_shared<LevelSink>(weak_from_this(), level);
                auto entry = isEntry ? std::optional(m_keys[level + 1]) : std::nullopt;
                auto id = property->addListener(std::move(entry), sink);
                bool terminal = isEntry || level + 1 == m_keys.size();
                m_bindings.push_back({ state, m_keys[level], id, std::move(sink), terminal });
                if (terminal)
                    return;
                // The next object is read while this object's lock is held, but its State is taken
                // only after that lock is released, so at most one object's mutex is held at a
                // time.
                next = property->currentValue().observable();
            }
            state = next ? next->m_state : nullptr;
            ++level;
        }
    }

    // With m_mutex held.
    void unbindFrom(size_t level)
    {
        // A level whose object's State no longer exists is skipped; the list is then cut back to
        // `level` entries so that bind can append from there.
        for (size_t i = level; i < m_bindings.size(); ++i) {
            if (auto state = m_bindings[i].state.lock()) {
                std::lock_guard lock(state->mutex);
                if (auto* property = state->find(m_bindings[i].key))
                    property->removeListener(m_bindings[i].listenerId);
            }
        }
        m_bindings.resize(std::min(level, m_bindings.size()));
    }

    // The check and the re-binding run under m_mutex; the callback runs after that lock is
    // released, still inside the gate.
    void levelChanged(size_t level, const LevelSink* sink, const AnyValue& oldValue, const AnyValue& newValue)
    {
        m_gate.run([&] {
            ObservedChange change { m_keyPath, {}, {} };
            {
                std::lock_guard lock(m_mutex);
                // A level that was re-bound meanwhile may still deliver a late change.
                if (m_removed || level >= m_bindings.size() || m_bindings[level].sink.get() != sink)
                    return;
                if (m_bindings[level].terminal) {
                    change.oldValue = oldValue;
                    change.newValue = newValue;
                } else {
                    // A middle object was replaced: the old path value is read along the rest of
                    // the path from the old object, then the lower levels are re-bound from the
                    // object held now, which is read afresh rather than taken from newValue.
                    if ((m_options & ObservingOptions::Old) && oldValue.observable())
                        change.oldValue
                            = ObservableObject::valueAlong(oldValue.observable()->m_state, m_keys, level + 1);
                    unbindFrom(level + 1);
                    auto state = m_bindings[level].state.lock();
                    if (!state)
                        return;
                    std::shared_ptr<ObservableObject> next;
                    {
                        std::lock_guard stateLock(state->mutex);
                        if (auto* property = state->find(m_keys[level]))
                            next = property->currentValue().observable();
                    }
                    // When the level now holds nothing observable, the levels below stay unbound
                    // and the change carries an empty new value.
                    if (next) {
                        bind(next->m_state, level + 1);
                        change.newValue = ObservableObject::valueAlong(next->m_state, m_keys, level + 1);
                    }
                }
            }
            if (!(m_options & ObservingOptions::Old))
                change.oldValue = {};
            if (!(m_options & ObservingOptions::New))
                change.newValue = {};
            m_callback(change);
        });
    }

    const std::string m_keyPath;
    const std::vector<std::string> m_keys;
    const ObservingOptions m_options;
    const ObservableObject::Callback m_callback;
    CallbackGate m_gate;
    std::mutex m_mutex; // guards m_bindings and m_removed; taken before any object's mutex
    std::vector<Binding> m_bindings;
    bool m_removed = false;
};

ObservableObject::ObservableObject()
    : m_state(std::make_shared<State>())
{
}

ObservableObject::~ObservableObject() = default;

ObserverToken ObservableObject::observe(std::string keyPath, ObservingOptions options, Callback callback)
{
    auto observation = std::make_shared<KeyPathObservation>(std::move(keyPath), options, std::move(callback));
    observation->start(m_state);
    return ObserverToken(std::move(observation));
}

AnyValue ObservableObject::valueForKeyPath(std::string_view keyPath) const
{
    return valueAlong(m_state, splitKeyPath(keyPath), 0);
}

// Walks the same route as bind without listening: with keys clip and ratio it reads clip, follows
// it if it is an observable object and returns that object's ratio; a missing key, a
// non-observable middle value or a key past an entry gives an empty value.
AnyValue ObservableObject::valueAlong(std::shared_ptr<State> state, const std::vector<std::string>& keys, size_t first)
{
    for (size_t level = first; state && level < keys.size(); ++level) {
        std::shared_ptr<ObservableObject> next;
        {
            std::lock_guard lock(state->mutex);
            auto* property = state->find(keys[level]);
            if (!property)
                return {};
            if (property->hasEntries() && level + 1 < keys.size())
                return level + 2 == keys.size() ? property->entryValue(keys[level + 1]) : AnyValue();
            auto value = property->currentValue();
            if (level + 1 == keys.size())
                return value;
            next = value.observable();
        }
        state = next ? next->m_state : nullptr;
    }
    return {};
}

void ObservableObject::attach(State& state, ObservablePropertyBase* property)
{
    std::lock_guard lock(state.mutex);
    // A second property with the same key fails the assertion when assertions are on; otherwise
    // emplace leaves the first one registered.
    [[maybe_unused]] bool added = state.properties.emplace(property->key(), property).second;
    assert(added && "two observable properties with one key");
}

void ObservableObject::detach(State& state, ObservablePropertyBase* property)
{
    std::lock_guard lock(state.mutex);
    auto it = state.properties.find(property->key());
    // Only the property registered under its key is removed, so one whose attach was refused does
    // not unregister the other.
    if (it != state.properties.end() && it->second == property)
        state.properties.erase(it);
}

std::mutex& ObservableObject::mutexOf(State& state)
{
    return state.mutex;
}

// Keys the object announces itself.

namespace {

// The cascades under way on this thread: whose announcements, and the inner
// keys they are holding back.
struct PendingCascade {
    const ObservableObject* object;
    std::vector<const char*> keys;
};
thread_local std::vector<PendingCascade> t_cascades;

}

ObserverToken ObservableObject::observeKeys(KeyHandler handler)
{
    class Registration final : public ObserverToken::Registration {
    public:
        Registration(std::weak_ptr<KeyHandlers> handlers, std::uint64_t id)
            : m_handlers(std::move(handlers))
            , m_id(id)
        {
        }
        void remove() override
        {
            auto handlers = m_handlers.lock();
            if (!handlers)
                return;
            std::shared_ptr<KeyHandlers::Entry> removed;
            {
                std::lock_guard lock(handlers->mutex);
                auto it = std::find_if(handlers->handlers.begin(), handlers->handlers.end(),
                    [&](const auto& entry) { return entry.first == m_id; });
                if (it == handlers->handlers.end())
                    return;
                removed = std::move(it->second);
                handlers->handlers.erase(it);
            }
            // The gate is closed after the list lock is released, so a handler running at that
            // moment can still take that lock to add or remove handlers.
            removed->gate.close();
        }

    private:
        std::weak_ptr<KeyHandlers> m_handlers;
        std::uint64_t m_id;
    };
    std::shared_ptr<KeyHandlers> handlers;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->keyHandlers)
            m_state->keyHandlers = std::make_shared<KeyHandlers>();
        handlers = m_state->keyHandlers;
    }
    std::lock_guard lock(handlers->mutex);
    auto id = handlers->nextId++;
    handlers->handlers.emplace_back(id, std::make_shared<KeyHandlers::Entry>(std::move(handler)));
    return ObserverToken(std::make_shared<Registration>(handlers, id));
}

void ObservableObject::announceKey(const std::string& key) const
{
    // Key listeners get empty old and new values, since such keys carry none; they are collected
    // under the object's lock and called after it is released, before any observeKeys handler.
    std::vector<ObservablePropertyBase::Delivery> deliveries;
    std::shared_ptr<KeyHandlers> handlers;
    {
        std::lock_guard lock(m_state->mutex);
        if (auto* property = m_state->find(key)) {
            for (const auto& listener : property->listeners())
                deliveries.push_back({ listener.sink, {}, {} });
        }
        handlers = m_state->keyHandlers;
    }
    ObservablePropertyBase::deliver(deliveries);
    if (!handlers)
        return;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<KeyHandlers::Entry>>> snapshot;
    {
        std::lock_guard lock(handlers->mutex);
        snapshot = handlers->handlers;
    }
    // A handler may remove itself or others; a removed one's gate is closed.
    for (const auto& entry : snapshot)
        entry.second->gate.run([&] { entry.second->handler(key); });
}

// Only the first announcement for this object on this thread opens a cascade; any constructed
// while it is open are inner ones.
ObservableObject::KeyAnnouncement::KeyAnnouncement(const ObservableObject& object, const char* key)
    : m_object(object)
    , m_key(key)
    , m_outermost(std::none_of(t_cascades.begin(), t_cascades.end(),
          [&](const PendingCascade& cascade) { return cascade.object == &object; }))
{
    if (m_outermost)
        t_cascades.push_back({ &object, {} });
}

ObservableObject::KeyAnnouncement::~KeyAnnouncement()
{
    auto cascade = std::find_if(t_cascades.rbegin(), t_cascades.rend(),
        [&](const PendingCascade& pending) { return pending.object == &m_object; });
    if (!m_outermost) {
        if (cascade != t_cascades.rend())
            cascade->keys.push_back(m_key);
        return;
    }
    std::vector<const char*> keys;
    if (cascade != t_cascades.rend()) {
        keys = std::move(cascade->keys);
        // std::next(cascade).base() is the forward iterator to the same element. The cascade is
        // removed before announcing, so announcements that handlers make start a cascade of their
        // own and go out at once.
        t_cascades.erase(std::next(cascade).base());
    }
    // Held keys go out in the order their announcements ended, the outer key last: a setRatio
    // announcing ratio that calls a setWidth announcing width announces width, then ratio. A key
    // held twice is announced twice.
    keys.push_back(m_key);
    for (const char* key : keys)
        m_object.announceKey(key);
}
