#pragma once
// LocalKeyValueStore: the key-value store that stands in for a cloud one.
// Dictionaries by key, kept in a binary property list
// (Application Support/"KeyValueStore.plist") that is replaced atomically on
// every change and synced nowhere.  It also holds this installation's device
// identifier, a random UUID made once and kept in the same file.
//
// The file is outside input: one that does not read as a store is moved
// aside (".corrupt" appended) with a breadcrumb and the store starts empty,
// so nothing is lost and nothing crashes.
//
// Threading: any thread; one mutex guards the contents and the file.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class LocalKeyValueStore {
public:
    static constexpr const char* fileName = "KeyValueStore.plist";

    // The store in the app home's Application Support folder; one per process.
    // Runs from memory (with a breadcrumb) when that folder is unusable.
    static std::shared_ptr<LocalKeyValueStore> defaultStore();
    static std::shared_ptr<LocalKeyValueStore> create(std::filesystem::path file);

    LocalKeyValueStore(const LocalKeyValueStore&) = delete;
    LocalKeyValueStore& operator=(const LocalKeyValueStore&) = delete;

    std::optional<ValueDictionary> dictionaryForKey(const std::string& key) const;
    ErrorOr<void> setDictionary(const ValueDictionary& dictionary, const std::string& key);
    std::string deviceIdentifier();

    const std::filesystem::path& path() const { return m_path; }

    // A random (version 4) UUID in upper-case text.
    static std::string makeUUID();

private:
    explicit LocalKeyValueStore(std::filesystem::path file);
    void load();
    ErrorOr<void> persistLocked();

    std::filesystem::path m_path; // empty: memory only
    mutable std::mutex m_mutex;
    ValueDictionary m_values;
    std::string m_deviceIdentifier;
};
