#include "app/core/model/RealmDatabase.h"

#include "app/core/model/RealmAspectRatio.h"
#include "app/core/model/RealmNativeResolution.h"
#include "app/core/model/RealmSequence.h"
#include "app/core/model/RealmSequenceStep.h"
#include "app/core/model/RealmSequenceStepMarker.h"
#include "app/core/model/RealmUserSettings.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/store/Migration.h"
#include "platform/store/Store.h"

#include <filesystem>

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
    auto opened = defaultRealm();
    if (opened.isError())
        return opened.error();
    return {};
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
