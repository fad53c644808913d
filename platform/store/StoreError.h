#pragma once
// The errors of the object store: one domain, one code per kind of failure.
// The user info carries "path" and, where SQLite refused something,
// "sqliteCode" and "sqliteMessage".

#include "platform/foundation/Error.h"

#include <functional>
#include <string>

inline constexpr const char* StoreErrorDomain = "org.skelliper.store";

enum class StoreErrorCode : long long {
    CannotOpen = 1, // missing folder, unreadable file, not a database
    SchemaVersionNewer = 2, // the file was written by a newer schema
    InvalidSchema = 3, // a declared class or property cannot be stored
    MigrationFailed = 4,
    NotInWriteTransaction = 5,
    AlreadyInWriteTransaction = 6,
    PrimaryKeyExists = 7,
    InvalidObject = 8, // deleted, of a class not in the configuration, or of another handle
    InvalidProperty = 9, // no such property, or a value of the wrong kind
    WriteFailed = 10, // SQLite refused a statement (disk full, I/O error...)
    CommitFailed = 11,
};

inline Error storeError(StoreErrorCode code, std::string description, Value userInfo = {})
{
    return Error(StoreErrorDomain, static_cast<long long>(code), std::move(description), std::move(userInfo));
}

// What a failure says about the file.  Damaged: SQLite found it corrupt or
// not a database, which only a fresh file cures.  Unavailable: the disk or
// the system refused (full, read-only, locked, an I/O error); the file itself
// may be whole and must stay where it is.  Other: anything else.
enum class StoreFault { Other, Damaged, Unavailable };
StoreFault storeFaultOf(const Error& error);

// Called with the file's path and the Error whenever a statement of an open
// handle finds the file damaged, on the thread that found it.  The handler
// must not use the store from inside the call; one handler per process.
using StoreDamageHandler = std::function<void(const std::string& path, const Error& error)>;
void setStoreDamageHandler(StoreDamageHandler handler);
void reportStoreDamage(const std::string& path, const Error& error);

// Writes a failure that has no caller to return to (a setter, a live read)
// to stderr, so it is seen rather than lost.
void logStoreError(const Error& error);
