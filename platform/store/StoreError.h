#pragma once
// The errors of the object store: one domain, one code per kind of failure.
// The user info carries "path" and, where SQLite refused something,
// "sqliteCode" and "sqliteMessage".

#include "platform/foundation/Error.h"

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

// Writes a failure that has no caller to return to (a setter, a live read)
// to stderr, so it is seen rather than lost.
void logStoreError(const Error& error);
