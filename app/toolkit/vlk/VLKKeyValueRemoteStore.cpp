/*
 * Merges an ordered list three ways against a key-value store. The remote dictionary holds the
 * list and, for each device, the digest of the list that device last saved. That digest is the key
 * of a local preferences copy of the same list, which serves as the common base. A save
 * transaction compares the remote list and the local list with this base to find additions and
 * removals on each side, and decides which list to write. Its completion writes that list, its
 * digest and the preferences copy.
 */
#include "app/toolkit/vlk/VLKKeyValueRemoteStore.h"

#include "app/toolkit/vlk/VLKDigest.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringFormat.h"
#include "platform/system/LocalKeyValueStore.h"

#include <algorithm>

namespace {

// The list sits in the remote dictionary under arrayKey. previousKeyPrefix joined to the device
// identifier names the entry holding that device's last digest.
constexpr const char* arrayKey = "kAry";
constexpr const char* previousKeyPrefix = "kPrv";

bool contains(const ValueArray& set, const Value& value)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

bool isDigest(const std::string& text)
{
    // Only 56 lower-case hex characters, the form digestOfArray produces, are accepted as a key
    // into preferences.
    return text.size() == 56 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The local key-value store, seen through the interface the remote store expects.
class LocalUbiquitousKeyValueStore final : public VLKUbiquitousKeyValueStore {
public:
    explicit LocalUbiquitousKeyValueStore(std::shared_ptr<LocalKeyValueStore> store)
        : m_store(std::move(store))
    {
    }
    std::optional<ValueDictionary> dictionaryForKey(const std::string& key) override
    {
        return m_store->dictionaryForKey(key);
    }
    void setDictionary(const ValueDictionary& dictionary, const std::string& key) override
    {
        // A failed save leaves only a breadcrumb; the caller is not told.
        if (auto saved = m_store->setDictionary(dictionary, key); saved.isError())
            BREADCRUMB("key-value store not saved: %@", saved.error().localizedDescription);
    }

private:
    std::shared_ptr<LocalKeyValueStore> m_store;
};

} // namespace

std::shared_ptr<VLKKeyValueRemoteStore> VLKKeyValueRemoteStore::defaultStore()
{
    // Built once, on the first call, over the local default key-value store, with the default
    // preferences argument.
    static std::shared_ptr<VLKKeyValueRemoteStore> store = storeWithUbiquitousKeyValueStore(
        std::make_shared<LocalUbiquitousKeyValueStore>(LocalKeyValueStore::defaultStore()));
    return store;
}

std::shared_ptr<VLKKeyValueRemoteStore> VLKKeyValueRemoteStore::storeWithUbiquitousKeyValueStore(
    std::shared_ptr<VLKUbiquitousKeyValueStore> store, std::shared_ptr<Preferences> preferences)
{
    // Made through a shared_ptr because newSaveTransactionForOrderedSet calls shared_from_this.
    return std::shared_ptr<VLKKeyValueRemoteStore>(
        new VLKKeyValueRemoteStore(std::move(store), std::move(preferences)));
}

VLKKeyValueRemoteStore::VLKKeyValueRemoteStore(
    std::shared_ptr<VLKUbiquitousKeyValueStore> store, std::shared_ptr<Preferences> preferences)
    : m_store(std::move(store))
    , m_preferences(std::move(preferences))
{
}

Preferences& VLKKeyValueRemoteStore::preferences() const
{
    // When no preferences were given, the standard preferences are used, looked up at each use.
    return m_preferences ? *m_preferences : *Preferences::standard();
}

std::string VLKKeyValueRemoteStore::deviceIdentifier() const
{
    // A custom identifier source wins only when it gives a non-empty string; otherwise the local
    // store's device identifier is used.
    if (m_deviceIDString)
        if (auto identifier = m_deviceIDString(); identifier && !identifier->empty())
            return *identifier;
    return LocalKeyValueStore::defaultStore()->deviceIdentifier();
}

std::string VLKKeyValueRemoteStore::lastPreviousSuccessfulSaveForDeviceKey() const
{
    // Each device gets its own key, so devices do not overwrite each other's base digest.
    return format("%@-%@", previousKeyPrefix, deviceIdentifier());
}

VLKKeyValueRemoteStore::OrderedSet VLKKeyValueRemoteStore::orderedSet(const ValueArray& array)
{
    OrderedSet set;
    // The first occurrence is kept and later duplicates are dropped, in order: [a,b,a,c] becomes
    // [a,b,c].
    for (auto& value : array)
        if (!contains(set, value))
            set.push_back(value);
    return set;
}

VLKKeyValueRemoteStore::OrderedSet VLKKeyValueRemoteStore::orderedSetMinusOrderedSet(
    const OrderedSet& first, const OrderedSet& second)
{
    OrderedSet result;
    for (auto& value : first)
        if (!contains(second, value))
            result.push_back(value);
    return result;
}

std::optional<std::string> VLKKeyValueRemoteStore::digestOfArray(const ValueArray& array)
{
    // The list is serialised as a binary property list and the digest is SHA-224 of those bytes. A
    // list that cannot be serialised gives no digest.
    auto bytes = PropertyList::write(Value(array), PropertyList::Format::Binary);
    if (bytes.isError())
        return std::nullopt;
    return VLKDigest::SHA2(bytes.value());
}

std::shared_ptr<VLKKeyValueRemoteStoreSaveOrderedSetTransaction>
VLKKeyValueRemoteStore::newSaveTransactionForOrderedSet(const OrderedSet& localList, const std::string& remoteKey)
{
    // A missing dictionary, or an entry that is not an array, is treated as an empty remote list.
    ValueDictionary remote = m_store->dictionaryForKey(remoteKey).value_or(ValueDictionary {});
    auto found = remote.find(arrayKey);
    OrderedSet remoteSet
        = found != remote.end() && found->second.isArray() ? orderedSet(found->second.toArray()) : OrderedSet {};

    OrderedSet previous;
    auto entry = remote.find(lastPreviousSuccessfulSaveForDeviceKey());
    // The base is read only when this device's entry is a well-formed digest. Otherwise the base
    // is empty and every item on both sides counts as added.
    if (entry != remote.end() && entry->second.string() && isDigest(*entry->second.string()))
        previous = orderedSet(preferences().arrayForKey(*entry->second.string()).value_or(ValueArray {}));

    OrderedSet local = orderedSet(localList);
    auto transaction = std::make_shared<VLKKeyValueRemoteStoreSaveOrderedSetTransaction>();
    // Worked example: base [a,b], remote [a,b,c], local [a]. This gives remoteAdded [c],
    // remoteRemoved [], localAdded [] and localRemoved [b]. Because the remote changed, the merge
    // runs: [a,b,c] minus [b] gives [a,c].
    transaction->remoteAdded = orderedSetMinusOrderedSet(remoteSet, previous);
    transaction->remoteRemoved = orderedSetMinusOrderedSet(previous, remoteSet);
    transaction->localAdded = orderedSetMinusOrderedSet(local, previous);
    transaction->localRemoved = orderedSetMinusOrderedSet(previous, local);
    transaction->hasLocalChangesToPushToRemote = local != previous;
    bool remoteChanged = !transaction->remoteAdded.empty() || !transaction->remoteRemoved.empty();
    // When only the local list changed, it is written as it stands, order included. With no local
    // change, localAdded and localRemoved are empty, so the merge yields the remote list.
    if (remoteChanged || !transaction->hasLocalChangesToPushToRemote) {
        OrderedSet merged = remoteSet;
        for (auto& value : transaction->localAdded)
            if (!contains(merged, value))
                merged.push_back(value);
        transaction->orderedSetToSave = orderedSetMinusOrderedSet(merged, transaction->localRemoved);
    } else {
        transaction->orderedSetToSave = local;
    }

    // The completion holds the store and the transaction weakly and saves nothing if either is
    // gone. It also captures the remote dictionary read at creation, so the save writes back that
    // snapshot's other keys.
    std::weak_ptr<VLKKeyValueRemoteStore> weak = shared_from_this();
    std::weak_ptr<VLKKeyValueRemoteStoreSaveOrderedSetTransaction> weakTransaction = transaction;
    transaction->setCompletionBlock([weak, weakTransaction, remote, remoteKey] {
        auto self = weak.lock();
        auto transaction = weakTransaction.lock();
        if (self && transaction)
            self->saveArray(transaction->orderedSetToSave, remote, remoteKey);
    });
    return transaction;
}

void VLKKeyValueRemoteStore::saveArray(
    const std::optional<OrderedSet>& array, ValueDictionary remote, const std::string& remoteKey)
{
    if (!array)
        return;
    auto digest = digestOfArray(*array);
    if (!digest) {
        BREADCRUMB("list for %@ cannot be written as a property list", remoteKey);
        return;
    }
    // The digest goes under this device's key and the list is stored in preferences under the
    // digest. The next transaction finds its base through these two writes.
    remote[lastPreviousSuccessfulSaveForDeviceKey()] = Value(*digest);
    preferences().setObject(Value(*array), *digest);
    remote[arrayKey] = Value(*array);
    m_store->setDictionary(remote, remoteKey);
}
