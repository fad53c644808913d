/*
 * Reads and changes the stored presets and custom aspect ratios in the default database. The read
 * calls open the default realm and answer an empty list or false when it cannot be opened. Each
 * change runs as one RealmDatabase::write call and returns that call's ErrorOr, so a missing
 * record or a refused write reaches the caller as an Error. Presets are looked up by primary key
 * through their identifier, which savePreset sets to the preset's name; custom ratios are looked
 * up by the name passed in.
 */
#include "app/settings/SettingsStorage.h"

#include "app/core/model/AspectRatio.h"
#include "app/core/model/RealmAspectRatio.h"
#include "app/core/model/RealmDatabase.h"
#include "app/core/model/RealmUserSettings.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/Strings.h"
#include "platform/store/Store.h"

namespace {

// The error a change returns when no record has the requested primary key: code 1 in the platform
// error domain, with a localized message.
Error missingRecord()
{
    return Error(PlatformErrorDomain, 1, Strings::localized("The stored record could not be found."));
}

// True only when the default database opens and holds a T under primary key `key`. A database that
// fails to open counts as having no such record.
template <typename T> bool exists(const std::string& key)
{
    auto store = RealmDatabase::defaultRealm();
    return !store.isError() && store.value()->objectForPrimaryKey<T>(Value(key)) != nullptr;
}

// Looks up and deletes the record inside one write. With no record under `key` the write ends with
// missingRecord(); otherwise it returns whatever deleteObject returns.
template <typename T> ErrorOr<void> deleteRecord(const std::string& key)
{
    return RealmDatabase::write([&](Store& store) -> ErrorOr<void> {
        auto record = store.objectForPrimaryKey<T>(Value(key));
        if (!record)
            return missingRecord();
        return store.deleteObject(record);
    });
}

}

std::vector<std::shared_ptr<UserSettings>> SettingsStorage::storedPresets()
{
    std::vector<std::shared_ptr<UserSettings>> presets;
    // If the database cannot be opened, the result is an empty list rather than an error.
    auto store = RealmDatabase::defaultRealm();
    if (store.isError())
        return presets;
    // Rows are sorted ascending by name. The last-used and default rows are skipped, so a store
    // that holds only those two gives an empty list.
    for (const auto& row : store.value()->allObjects<RealmUserSettings>().sortedResultsUsingKeyPath("name", true)) {
        auto identifier = row->identifier();
        if (identifier == QVMSettingsCurrentSettingsRealmIdentifier || identifier == QVMSettingsDefaultSettingsRealmIdentifier)
            continue;
        presets.push_back(row->userSettings());
    }
    return presets;
}

std::vector<std::shared_ptr<AspectRatio>> SettingsStorage::storedAspectRatios()
{
    std::vector<std::shared_ptr<AspectRatio>> ratios;
    auto store = RealmDatabase::defaultRealm();
    if (store.isError())
        return ratios;
    // Rows are sorted ascending by displayOrder, with no rows filtered out.
    for (const auto& row : store.value()->allObjects<RealmAspectRatio>().sortedResultsUsingKeyPath("displayOrder", true))
        ratios.push_back(row->aspectRatio());
    return ratios;
}

bool SettingsStorage::presetExists(const std::string& identifier) { return exists<RealmUserSettings>(identifier); }

bool SettingsStorage::aspectRatioExists(const std::string& name) { return exists<RealmAspectRatio>(name); }

bool SettingsStorage::isReservedPresetName(const std::string& name)
{
    // Compares against both reserved keys, whether or not a record is stored under them.
    return name == QVMSettingsCurrentSettingsRealmIdentifier || name == QVMSettingsDefaultSettingsRealmIdentifier;
}

ErrorOr<void> SettingsStorage::savePreset(const UserSettings& settings, const std::string& name)
{
    return RealmDatabase::write([&](Store& store) -> ErrorOr<void> {
        // The row is built from `settings` inside the transaction, so a failure while building it
        // ends the write with that error and nothing is added.
        auto row = RealmUserSettings::createWithUserSettings(settings, store);
        if (row.isError())
            return row.error();
        row.value()->setName(name);
        // The identifier becomes the typed name, which is the key that deletePreset and
        // setPresetShortcut later look up.
        row.value()->setIdentifier(name);
        return store.addObject(row.value());
    });
}

ErrorOr<void> SettingsStorage::persistCustomAspectRatio(const AspectRatio& ratio)
{
    return RealmDatabase::write(
        [&](Store& store) -> ErrorOr<void> { return store.addObject(RealmAspectRatio::createWithAspectRatio(ratio)); });
}

ErrorOr<void> SettingsStorage::deletePreset(const std::string& identifier)
{
    return deleteRecord<RealmUserSettings>(identifier);
}

ErrorOr<void> SettingsStorage::deleteAspectRatio(const std::string& name) { return deleteRecord<RealmAspectRatio>(name); }

ErrorOr<void> SettingsStorage::setPresetShortcut(const std::string& identifier, bool shortcut)
{
    return RealmDatabase::write([&](Store& store) -> ErrorOr<void> {
        auto record = store.objectForPrimaryKey<RealmUserSettings>(Value(identifier));
        if (!record)
            return missingRecord();
        // Only the shortcut flag of the stored record changes; returning an empty result lets the
        // write commit it.
        record->setIsShortcut(shortcut);
        return {};
    });
}
