/*
 * Checks a three-way merge of an ordered list shared by several devices through one key-value
 * store. The record under a key holds kAry, the common list, and for each device kPrv- plus its
 * name, the digest of the list that device last saved. A transaction compares the local list, the
 * remote list and that earlier list, and shows what each side added and removed and the list to
 * save. complete writes that list back.
 */
#include "app/toolkit/vlk/VLKDigest.h"
#include "app/toolkit/vlk/VLKKeyValueRemoteStore.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct MemoryKeyValueStore : VLKUbiquitousKeyValueStore {
    std::map<std::string, ValueDictionary> values;
    std::optional<ValueDictionary> dictionaryForKey(const std::string& key) override
    {
        auto found = values.find(key);
        // Returns a copy, so changing the result leaves the store alone until setDictionary.
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    void setDictionary(const ValueDictionary& dictionary, const std::string& key) override { values[key] = dictionary; }
};

ValueArray list(std::initializer_list<const char*> items)
{
    ValueArray array;
    for (auto item : items)
        array.push_back(Value(item));
    return array;
}

struct VLKKeyValueRemoteStoreTest : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<MemoryKeyValueStore> cloud = std::make_shared<MemoryKeyValueStore>();

    // One device: its own preferences store and identifier, the shared cloud store.
    std::shared_ptr<VLKKeyValueRemoteStore> device(const std::string& name)
    {
        // Each device has its own preferences file but shares cloud with the others.
        auto store = VLKKeyValueRemoteStore::storeWithUbiquitousKeyValueStore(
            cloud, Preferences::create(env.home() / (name + ".plist")));
        store->setDeviceIDString([name] { return std::optional<std::string>(name); });
        return store;
    }
    // The caller's part of a save: adopt the merged list, then complete.
    ValueArray save(VLKKeyValueRemoteStore& store, const ValueArray& local)
    {
        // complete stores the merged list, and the helper returns that list as the caller would
        // adopt it.
        auto transaction = store.newSaveTransactionForOrderedSet(local, "clips");
        transaction->complete();
        return transaction->orderedSetToSave;
    }
};

} // namespace

TEST_F(VLKKeyValueRemoteStoreTest, MergesBothSidesAgainstTheListThisDeviceSavedLast)
{
    auto a = device("A"), b = device("B");

    auto first = a->newSaveTransactionForOrderedSet(list({ "x" }), "clips");
    EXPECT_TRUE(first->remoteAdded.empty());
    EXPECT_TRUE(first->hasLocalChangesToPushToRemote);
    EXPECT_EQ(first->orderedSetToSave, list({ "x" })) << "nothing remote: the local list itself";
    first->complete();
    auto& remote = cloud->values["clips"];
    EXPECT_EQ(remote["kAry"], Value(list({ "x" })));
    // A's entry is the digest of exactly what A saved.
    EXPECT_EQ(remote["kPrv-A"], Value(*VLKKeyValueRemoteStore::digestOfArray(list({ "x" }))));

    EXPECT_EQ(save(*b, list({ "x", "y" })), list({ "x", "y" }));

    // A removed x meanwhile; B's y arrives and x stays removed.
    auto merge = a->newSaveTransactionForOrderedSet({}, "clips");
    EXPECT_EQ(merge->remoteAdded, list({ "y" }));
    EXPECT_EQ(merge->localRemoved, list({ "x" }));
    EXPECT_EQ(merge->orderedSetToSave, list({ "y" }));
    merge->complete();

    // An unchanged local list still picks up every remote change.
    EXPECT_EQ(save(*b, list({ "y", "z" })), list({ "y", "z" }));
    // A last saved [y] and its local list is still [y], so there is nothing to push, yet B's z is
    // merged in.
    auto unchanged = a->newSaveTransactionForOrderedSet(list({ "y" }), "clips");
    EXPECT_FALSE(unchanged->hasLocalChangesToPushToRemote);
    EXPECT_EQ(unchanged->orderedSetToSave, list({ "y", "z" }));
}

TEST_F(VLKKeyValueRemoteStoreTest, EachListHasOneDigest)
{
    auto digest = VLKKeyValueRemoteStore::digestOfArray(list({ "a", "b" }));
    ASSERT_TRUE(digest);
    // The digest is 56 hex characters of SHA-2 over the list's property-list form, so the same
    // list always gives the same digest and another order does not.
    EXPECT_EQ(digest->size(), 56u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(VLKKeyValueRemoteStore::digestOfArray(list({ "a", "b" })), digest);
    EXPECT_NE(VLKKeyValueRemoteStore::digestOfArray(list({ "b", "a" })), digest);
    EXPECT_EQ(digest, VLKDigest::SHA2(PropertyList::write(Value(list({ "a", "b" }))).value()));
}

TEST_F(VLKKeyValueRemoteStoreTest, MalformedRemoteOrLocalRecordsReadAsEmpty)
{
    auto a = device("A");
    save(*a, list({ "x" }));
    std::string digest = cloud->values["clips"]["kPrv-A"].toString();
    struct Case {
        const char* what;
        Value array;
        Value entry;
        ValueArray remoteAdded, remoteRemoved, localAdded;
    };
    // A remote list that is not an array reads as empty, so x shows as removed remotely. An entry
    // that is not digest text, or names no saved record, leaves the earlier list empty, so remote
    // x counts as added and local x and w both count as added.
    for (auto& c : std::vector<Case> {
             { "kAry not an array", Value("x"), Value(digest), {}, list({ "x" }), list({ "w" }) },
             { "entry not text", Value(list({ "x" })), Value(42), list({ "x" }), {}, list({ "x", "w" }) },
             { "entry not a digest", Value(list({ "x" })), Value("../../etc/passwd"), list({ "x" }), {},
                 list({ "x", "w" }) },
             { "record missing", Value(list({ "x" })), Value(std::string(56, 'a')), list({ "x" }), {},
                 list({ "x", "w" }) },
         }) {
        SCOPED_TRACE(c.what);
        cloud->values["clips"] = ValueDictionary { { "kAry", c.array }, { "kPrv-A", c.entry } };
        auto transaction = a->newSaveTransactionForOrderedSet(list({ "x", "w" }), "clips");
        EXPECT_EQ(transaction->remoteAdded, c.remoteAdded);
        EXPECT_EQ(transaction->remoteRemoved, c.remoteRemoved);
        EXPECT_EQ(transaction->localAdded, c.localAdded);
        transaction->complete();
        // Whatever was malformed, complete writes a proper array back.
        EXPECT_TRUE(cloud->values["clips"]["kAry"].isArray());
    }
}
