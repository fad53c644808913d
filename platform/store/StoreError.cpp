/*
 * Maps store Errors to a fault kind by their SQLite code, holds the process's single damage
 * handler under a mutex, and logs failures that have no caller to return to.
 */
#include "platform/store/StoreError.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/StandardErrorLog.h"

#include <sqlite3.h>

#include <mutex>

namespace {

std::mutex damageHandlerLock;
StoreDamageHandler damageHandler;

}

StoreFault storeFaultOf(const Error& error)
{
    if (error.domain != StoreErrorDomain || !error.userInfo["sqliteCode"].isInteger())
        return StoreFault::Other;
    // The mask turns an extended result code into its primary one: SQLITE_IOERR_READ (266) becomes
    // SQLITE_IOERR (10).
    switch (error.userInfo["sqliteCode"].toInteger() & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreFault::Damaged;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
    case SQLITE_NOLFS:
    case SQLITE_AUTH:
    case SQLITE_PROTOCOL:
        return StoreFault::Unavailable;
    default:
        return StoreFault::Other;
    }
}

void setStoreDamageHandler(StoreDamageHandler handler)
{
    std::lock_guard lock(damageHandlerLock);
    damageHandler = std::move(handler);
}

void reportStoreDamage(const std::string& path, const Error& error)
{
    StoreDamageHandler handler;
    {
        std::lock_guard lock(damageHandlerLock);
        // Copied under the lock and called outside it, so the handler may replace itself without
        // deadlock.
        handler = damageHandler;
    }
    if (handler)
        handler(path, error);
}

void logStoreError(const Error& error)
{
    StandardErrorLog::write("store: " + error.description());
    BREADCRUMB("store: %@", error.description());
}
