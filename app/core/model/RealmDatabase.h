#pragma once
// RealmDatabase: the app's one store file, "skelliper.realm" in Application
// Support, at schema version 4, with the migration that brings older files up
// to it, and the door every user of the store goes through.
//
// A file that cannot be opened or migrated and a write that cannot be
// committed are reported with a breadcrumb and an Error; the file is never
// deleted, and the app carries on with its in-memory settings.  Damage (a
// file SQLite finds corrupt or not a database, at launch or by any later
// statement) is put aside whole and a fresh file made; damage that cannot be
// put aside, a file of a newer schema, a full disk, a locked file or an I/O
// error leave the file as it is, unused until the next launch.
//
// Threading: any thread; each thread works through its own default handle.

#include "platform/foundation/Error.h"
#include "platform/store/StoreConfiguration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Migration;
class Store;

class RealmDatabase {
public:
    static constexpr std::uint64_t schemaVersion = 4;
    static constexpr const char* fileName = "skelliper.realm";

    // The configuration of the file at `filePath`, with every record class and the migration.
    static StoreConfiguration configurationWithFilePath(const std::string& filePath);
    // Where the file lives in the app home.
    static std::string defaultFilePath();

    // Installs the default configuration and opens the file once, so that a
    // file the app cannot use is found (and reported) at launch.
    static ErrorOr<void> applyRealmMigration();
    // A database file that cannot be opened (damaged, not a database, a
    // folder in its place) is moved aside whole, with its
    // journal, by `applyRealmMigration`, and a fresh one is made; this is
    // where it went, for the user to be told.
    static std::optional<std::string> movedAsideFile();
    // Why the file was left alone at launch (full disk, locked, an I/O
    // error), or after damage that could not be put right; every use of the
    // store then answers this Error until the next launch.
    static std::optional<Error> unavailableError();
    // Why the file was left alone, for the user to be told the right story.
    enum class Unavailability {
        None,
        Refused, // the disk or the system refused it (full, locked, I/O, no permission)
        DamagedInPlace, // damaged, and it could not be moved aside ("asideError" in the Error's user info)
        NewerVersion, // made by a newer version of the app
    };
    static Unavailability unavailabilityReason();
    // The file opened at launch for reading only: presets read, saves fail.
    static bool isReadOnly();
    // Told (on the main queue) where a file found damaged after launch was
    // put aside, once a fresh one serves.
    static void setDamagedFileHandler(std::function<void(const std::string& asidePath)> handler);
    // Puts the damaged default file aside and makes a fresh one in its
    // place; run on the main queue when a statement finds damage.
    static void recoverDamagedFile();

    // For the app's ending, once everything has been written: closes every
    // thread's handle and folds the journal into the file, so that nothing
    // is left beside it.  Later uses answer an Error.  Main thread.
    static void closeAtEnding();

    // The data steps for a file of `oldSchemaVersion`.
    static ErrorOr<void> migrate(Migration& migration, std::uint64_t oldSchemaVersion);

    // The calling thread's default handle; a failure leaves a breadcrumb.
    static ErrorOr<std::shared_ptr<Store>> defaultRealm();
    // Runs `block` in one write transaction on the default handle and commits;
    // an Error from the block, or a failed commit, rolls it all back and is
    // returned (with a breadcrumb).
    static ErrorOr<void> write(const std::function<ErrorOr<void>(Store& store)>& block);

private:
    static ErrorOr<std::shared_ptr<Store>> openAtLaunch();
};
