#include "app/core/model/RealmDatabase.h"

#include "app/core/model/RealmAspectRatio.h"
#include "app/core/model/RealmNativeResolution.h"
#include "app/core/model/RealmSequence.h"
#include "app/core/model/RealmSequenceStep.h"
#include "app/core/model/RealmSequenceStepMarker.h"
#include "app/core/model/RealmUserSettings.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/store/Migration.h"
#include "platform/store/Store.h"
#include "platform/store/StoreError.h"

#include <filesystem>
#include <mutex>

namespace {

std::mutex stateLock;
std::optional<std::string> movedAside;
// Set at launch when the disk or the system refused the file: this launch
// runs on in-memory settings and leaves the file alone, even when the fault
// clears later, so nothing stored is replaced by defaults.
std::optional<Error> unavailable;
RealmDatabase::Unavailability unavailability = RealmDatabase::Unavailability::None;
bool readOnly = false;
// While the launch deals with the file itself, damage found on the way is its own.
bool launching = false;
bool recoveryPending = false;
std::function<void(const std::string&)> damagedFileHandler;

// What a fresh file cures.  A file SQLite finds corrupt or not a database and
// a folder in its place are damage; a full disk, a read-only or locked file,
// an I/O error and a file of a newer schema are not: the file may be whole.
bool isDamage(const Error& error)
{
    if (error.domain != StoreErrorDomain)
        return false;
    switch (storeFaultOf(error)) {
    case StoreFault::Damaged:
        return true;
    case StoreFault::Unavailable:
        return FileManager::isDirectory(RealmDatabase::defaultFilePath());
    case StoreFault::Other:
        break;
    }
    auto code = static_cast<StoreErrorCode>(error.code);
    return code == StoreErrorCode::CannotOpen || code == StoreErrorCode::MigrationFailed;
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

bool isDefaultFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::equivalent(path, RealmDatabase::defaultFilePath(), ec);
}

// Damage found by a statement after launch: put right on the main queue,
// once, however many statements ran into it meanwhile.
void noteDamage(const std::string& path, const Error& error)
{
    {
        std::lock_guard lock(stateLock);
        if (launching || recoveryPending || unavailable || !isDefaultFile(path))
            return;
        recoveryPending = true;
    }
    BREADCRUMB("realm file damaged %@", error.description());
    DispatchQueue::main()->async([] { RealmDatabase::recoverDamagedFile(); });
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
    setStoreDamageHandler(&noteDamage);
    if (auto folder = AppHome::applicationSupportDirectory(); folder.isError()) {
        BREADCRUMB("realm configuration error %@", folder.error().description());
        return folder.error();
    }
    {
        std::lock_guard lock(stateLock);
        movedAside.reset();
        unavailable.reset();
        unavailability = Unavailability::None;
        readOnly = false;
        launching = true;
    }
    auto opened = openAtLaunch();
    std::lock_guard lock(stateLock);
    launching = false;
    if (opened.isError()) {
        // A newer app's file is whole and its own; nothing of this version may write to it.
        bool newer = opened.error().domain == StoreErrorDomain
            && opened.error().code == static_cast<long long>(StoreErrorCode::SchemaVersionNewer);
        if (newer || storeFaultOf(opened.error()) == StoreFault::Unavailable) {
            BREADCRUMB("realm file left in place for this launch %@", opened.error().description());
            unavailable = opened.error();
            unavailability = newer ? Unavailability::NewerVersion : Unavailability::Refused;
        }
        return opened.error();
    }
    readOnly = opened.value()->isReadOnly();
    if (readOnly)
        BREADCRUMB("realm file is read-only");
    return {};
}

ErrorOr<std::shared_ptr<Store>> RealmDatabase::openAtLaunch()
{
    auto opened = Store::defaultStore();
    if (opened.isError())
        BREADCRUMB("realm open error %@", opened.error().description());
    if (!opened.isError() || !isDamage(opened.error()))
        return opened;
    auto aside = moveAsideDamagedDatabase(defaultFilePath());
    if (aside.isError()) {
        // Left as it is for the user: no fresh file may take its place.
        BREADCRUMB("realm file could not be moved aside %@", aside.error().description());
        auto error = opened.error();
        error.userInfo.set("asideError", Value(aside.error().localizedDescription));
        std::lock_guard lock(stateLock);
        unavailable = error;
        unavailability = Unavailability::DamagedInPlace;
        return error;
    }
    BREADCRUMB("damaged realm file moved to %@", aside.value());
    {
        std::lock_guard lock(stateLock);
        movedAside = aside.value();
    }
    return defaultRealm();
}

void RealmDatabase::recoverDamagedFile()
{
    auto configuration = StoreConfiguration::defaultConfiguration();
    auto aside = Store::resetDamagedFile(configuration);
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(stateLock);
        recoveryPending = false;
        if (aside.isError()) {
            // Left alone until the next launch, which moves it aside whole.
            BREADCRUMB("damaged realm file could not be replaced %@", aside.error().description());
            unavailable = aside.error();
            unavailability = Unavailability::Refused;
            return;
        }
        movedAside = aside.value();
        handler = damagedFileHandler;
    }
    BREADCRUMB("damaged realm file copied to %@ and emptied", aside.value());
    // Every thread's handle is opened again, on the fresh schema.
    StoreConfiguration::setDefaultConfiguration(configuration);
    if (handler)
        handler(aside.value());
}

void RealmDatabase::setDamagedFileHandler(std::function<void(const std::string& asidePath)> handler)
{
    std::lock_guard lock(stateLock);
    damagedFileHandler = std::move(handler);
}

std::optional<std::string> RealmDatabase::movedAsideFile()
{
    std::lock_guard lock(stateLock);
    return movedAside;
}

std::optional<Error> RealmDatabase::unavailableError()
{
    std::lock_guard lock(stateLock);
    return unavailable;
}

RealmDatabase::Unavailability RealmDatabase::unavailabilityReason()
{
    std::lock_guard lock(stateLock);
    return unavailability;
}

bool RealmDatabase::isReadOnly()
{
    std::lock_guard lock(stateLock);
    return readOnly;
}

void RealmDatabase::closeAtEnding()
{
    Store::closeDefaultStores();
    BREADCRUMB("realm closed");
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
    if (auto refused = unavailableError())
        return *refused;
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
