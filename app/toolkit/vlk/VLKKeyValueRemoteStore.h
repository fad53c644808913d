#pragma once
// VLKKeyValueRemoteStore: keeps an ordered list in step across a user's
// devices through a shared key-value store.  Under each remote key the
// store holds a dictionary: "kAry", the merged list last saved by any
// device, and per device "kPrv-<device id>", the SHA-224 digest of the
// binary property list of the list that device saved last; the preferences
// store keeps that list under its digest.  A save merges the other devices'
// changes with the local ones by comparing both with that last list.
//
// The remote dictionary and the local record are outside input: a "kAry"
// that is not an array, a device entry that is not a digest, or a missing
// record all read as an empty list.
//
// Threading: any thread, one transaction at a time per remote key.

#include "app/toolkit/vlk/VLKKeyValueRemoteStoreSaveOrderedSetTransaction.h"
#include "app/toolkit/vlk/VLKUbiquitousKeyValueStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class Preferences;

class VLKKeyValueRemoteStore : public std::enable_shared_from_this<VLKKeyValueRemoteStore> {
public:
    using OrderedSet = VLKKeyValueRemoteStoreSaveOrderedSetTransaction::OrderedSet;

    // A shared store on the local key-value store (synced nowhere).
    static std::shared_ptr<VLKKeyValueRemoteStore> defaultStore();
    static std::shared_ptr<VLKKeyValueRemoteStore> storeWithUbiquitousKeyValueStore(
        std::shared_ptr<VLKUbiquitousKeyValueStore> store, std::shared_ptr<Preferences> preferences = nullptr);

    const std::shared_ptr<VLKUbiquitousKeyValueStore>& ubiquitousKeyValueStore() const { return m_store; }
    void setDeviceIDString(std::function<std::optional<std::string>()> block) { m_deviceIDString = std::move(block); }

    std::shared_ptr<VLKKeyValueRemoteStoreSaveOrderedSetTransaction> newSaveTransactionForOrderedSet(
        const OrderedSet& orderedSet, const std::string& remoteKey);
    void saveArray(
        const std::optional<OrderedSet>& array, ValueDictionary remoteStoreDictionary, const std::string& remoteKey);

    std::string deviceIdentifier() const;
    std::string lastPreviousSuccessfulSaveForDeviceKey() const;
    static OrderedSet orderedSetMinusOrderedSet(const OrderedSet& first, const OrderedSet& second);
    // The members in order, each once.
    static OrderedSet orderedSet(const ValueArray& array);
    // SHA-224 of the binary property list of the array; nothing if it cannot be written.
    static std::optional<std::string> digestOfArray(const ValueArray& array);

private:
    VLKKeyValueRemoteStore(std::shared_ptr<VLKUbiquitousKeyValueStore> store, std::shared_ptr<Preferences> preferences);
    Preferences& preferences() const;
    std::shared_ptr<VLKUbiquitousKeyValueStore> m_store;
    std::shared_ptr<Preferences> m_preferences; // null: the standard store
    std::function<std::optional<std::string>()> m_deviceIDString;
};
