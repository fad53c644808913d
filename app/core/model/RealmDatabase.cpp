#include "app/core/model/RealmDatabase.h"

#include "app/core/model/RealmAspectRatio.h"
#include "app/core/model/RealmNativeResolution.h"
#include "app/core/model/RealmSequence.h"
#include "app/core/model/RealmSequenceStep.h"
#include "app/core/model/RealmSequenceStepMarker.h"
#include "app/core/model/RealmUserSettings.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"
#include "platform/store/StoreError.h"
#include "platform/store/Migration.h"
#include "platform/store/Store.h"

#include <filesystem>
#include <mutex>

namespace {

std::mutex movedAsideLock;
std::optional<std::string> movedAside;

// What a fresh file cures; a missing folder or a full disk it does not.
bool isDamage(const Error& error)
{
    if (error.domain != StoreErrorDomain)
        return false;
    auto code = static_cast<StoreErrorCode>(error.code);
    return code == StoreErrorCode::CannotOpen || code == StoreErrorCode::SchemaVersionNewer
        || code == StoreErrorCode::MigrationFailed;
}

// The file and SQLite's journal beside it, which belongs to it alone.
ErrorOr<std::string> moveAsideDamagedDatabase(const std::string& path)
{
    auto aside = FileManager::moveAsideAsDamaged(path);
    if (aside.isError())
        return aside;
    for (const char* journal : { "-wal", "-shm", "-journal" })
        if (FileManager::exists(path + journal))
            (void)FileManager::moveItem(path + journal, aside.value() + journal);
    return aside;
}

}

StoreConfiguration RealmDatabase::configurationWithFilePath(const std::string& filePath)
{
    StoreConfiguration configuration;
    configuration.filePath = filePath;
    configuration.schemaVersion = schemaVersion;
    configuration.migrationBlock = &RealmDatabase::migrate;
    configuration.objectClasses = {
        &RealmUserSettings::objectSchema(),
        &RealmNativeResolution::objectSchema(),
        &RealmAspectRatio::objectSchema(),
        &RealmSequence::objectSchema(),
        &RealmSequenceStep::objectSchema(),
        &RealmSequenceStepMarker::objectSchema(),
    };
    return configuration;
}

std::string RealmDatabase::defaultFilePath()
{
    return (std::filesystem::path(AppHome::pathOf(AppHome::Folder::ApplicationSupport)) / fileName).string();
}

ErrorOr<void> RealmDatabase::applyRealmMigration()
{
    // Installed even when the folder cannot be made, so that every later use
    // fails the same clear way instead of opening some other file.
    StoreConfiguration::setDefaultConfiguration(configurationWithFilePath(defaultFilePath()));
    if (auto folder = AppHome::applicationSupportDirectory(); folder.isError()) {
        BREADCRUMB("realm configuration error %@", folder.error().description());
        return folder.error();
    }
    {
        std::lock_guard lock(movedAsideLock);
        movedAside.reset();
    }
    auto opened = defaultRealm();
    if (opened.isError() && isDamage(opened.error())) {
        auto aside = moveAsideDamagedDatabase(defaultFilePath());
        if (aside.isError()) {
            BREADCRUMB("realm file could not be moved aside %@", aside.error().description());
            return opened.error();
        }
        BREADCRUMB("damaged realm file moved to %@", aside.value());
        {
            std::lock_guard lock(movedAsideLock);
            movedAside = aside.value();
        }
        opened = defaultRealm();
    }
    if (opened.isError())
        return opened.error();
    return {};
}

std::optional<std::string> RealmDatabase::movedAsideFile()
{
    std::lock_guard lock(movedAsideLock);
    return movedAside;
}

ErrorOr<void> RealmDatabase::migrate(Migration& migration, std::uint64_t oldSchemaVersion)
{
    if (oldSchemaVersion < 2) {
        auto moved = migration.enumerateObjects(
            "RealmUserSettings", [](const MigrationObject& oldObject, MigrationObject& newObject) {
                // Before cameras were numbered, only the front position was told apart.
                newObject.setValue("cameraDevice", oldObject["cameraPosition"].toInteger() == 2 ? 2 : 0);
            });
        if (moved.isError())
            return moved;
    }
    if (oldSchemaVersion <= 2) {
        auto reset = migration.enumerateObjects("RealmUserSettings",
            [](const MigrationObject&, MigrationObject& newObject) { newObject.setValue("colorSpaceType", 0); });
        if (reset.isError())
            return reset;
    }
    return {};
}

ErrorOr<std::shared_ptr<Store>> RealmDatabase::defaultRealm()
{
    auto store = Store::defaultStore();
    if (store.isError())
        BREADCRUMB("realm open error %@", store.error().description());
    return store;
}

ErrorOr<void> RealmDatabase::write(const std::function<ErrorOr<void>(Store& store)>& block)
{
    auto store = defaultRealm();
    if (store.isError())
        return store.error();
    auto& handle = *store.value();
    auto written = handle.transactionWithBlock([&]() { return block(handle); });
    if (written.isError())
        BREADCRUMB("realm write error %@", written.error().description());
    return written;
}
