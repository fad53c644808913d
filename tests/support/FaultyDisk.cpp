/*
 * Wraps SQLite's "unix" file layer in one that can, on demand, fail reads, writes, locks or
 * shared-memory growth, or open the main database read-only. faultyOpen opens the real file into
 * storage right after each FaultyFile. faultyMethods forward every call to that real file unless
 * currentFault names a failure for that call. A FaultyDisk registers the layer as default and
 * restores the system's layer when destroyed. currentFault is shared by every handle opened
 * through the layer.
 */
#include "tests/support/FaultyDisk.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Atomic, since setFault may run on one thread while SQLite calls the methods on others.
std::atomic<FaultyDisk::Fault> currentFault { FaultyDisk::Fault::None };

// base comes first so SQLite's sqlite3_file pointer is also this struct's; real points at the real
// layer's file, stored right after the struct.
struct FaultyFile {
    sqlite3_file base;
    sqlite3_file* real;
    int openFlags;
};

sqlite3_vfs* realVfs()
{
    static sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    return vfs;
}

sqlite3_file* real(sqlite3_file* file)
{
    return reinterpret_cast<FaultyFile*>(file)->real;
}
bool is(FaultyDisk::Fault fault)
{
    return currentFault.load() == fault;
}

int faultyClose(sqlite3_file* file)
{
    return real(file)->pMethods->xClose(real(file));
}
int faultyRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    if (is(FaultyDisk::Fault::ReadError))
        return SQLITE_IOERR_READ;
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int faultyWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    if (is(FaultyDisk::Fault::DiskFull))
        return SQLITE_FULL;
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int faultyTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    return real(file)->pMethods->xTruncate(real(file), size);
}
int faultySync(sqlite3_file* file, int flags)
{
    return real(file)->pMethods->xSync(real(file), flags);
}
int faultyFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}
int faultyLock(sqlite3_file* file, int lock)
{
    if (is(FaultyDisk::Fault::LockError))
        return SQLITE_IOERR_LOCK;
    return real(file)->pMethods->xLock(real(file), lock);
}
int faultyUnlock(sqlite3_file* file, int lock)
{
    return real(file)->pMethods->xUnlock(real(file), lock);
}
int faultyCheckReservedLock(sqlite3_file* file, int* out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int faultyFileControl(sqlite3_file* file, int op, void* arg)
{
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int faultySectorSize(sqlite3_file* file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}
int faultyDeviceCharacteristics(sqlite3_file* file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int faultyShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    if (is(FaultyDisk::Fault::SharedMemoryFull))
        return SQLITE_IOERR_SHMSIZE;
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int faultyShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void faultyShmBarrier(sqlite3_file* file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}
int faultyShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
int faultyFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    // Mapped reads would go around xRead; none are handed out.
    *out = nullptr;
    (void)file, (void)offset, (void)amount;
    return SQLITE_OK;
}
int faultyUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// Version 3 includes the shared-memory and fetch methods.
const sqlite3_io_methods faultyMethods
    = { 3, faultyClose, faultyRead, faultyWrite, faultyTruncate, faultySync, faultyFileSize, faultyLock, faultyUnlock,
          faultyCheckReservedLock, faultyFileControl, faultySectorSize, faultyDeviceCharacteristics, faultyShmMap,
          faultyShmLock, faultyShmBarrier, faultyShmUnmap, faultyFetch, faultyUnfetch };

int faultyOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto faulty = reinterpret_cast<FaultyFile*>(file);
    // szOsFile reserves sizeof(FaultyFile) plus the real layer's size, so the real file fits right
    // after this struct.
    faulty->real = reinterpret_cast<sqlite3_file*>(faulty + 1);
    // base's methods are set only once the real open has set its own, so the layer never forwards
    // to a real file without methods.
    faulty->base.pMethods = nullptr;
    // Only the main database file is turned read-only; other files open as asked.
    if ((flags & SQLITE_OPEN_MAIN_DB) && is(FaultyDisk::Fault::ReadOnlyFile))
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    int rc = realVfs()->xOpen(realVfs(), name, faulty->real, flags, outFlags);
    if (faulty->real->pMethods)
        faulty->base.pMethods = &faultyMethods;
    return rc;
}

sqlite3_vfs& faultyVfs()
{
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs made = *realVfs();
        made.zName = "faulty-disk";
        made.szOsFile = static_cast<int>(sizeof(FaultyFile)) + realVfs()->szOsFile;
        made.xOpen = faultyOpen;
        // The copy is not linked into SQLite's list until it is registered.
        made.pNext = nullptr;
        return made;
    }();
    return vfs;
}

}

FaultyDisk::FaultyDisk(Fault fault)
{
    sqlite3_initialize();
    // The second argument makes the layer the default for files opened from now on.
    sqlite3_vfs_register(&faultyVfs(), 1);
    setFault(fault);
}

FaultyDisk::~FaultyDisk()
{
    setFault(Fault::None);
    // setFault(None) first lets handles still open through the layer work normally; re-registering
    // the system's layer as default sends later opens around it.
    sqlite3_vfs_register(realVfs(), 1);
}

void FaultyDisk::setFault(Fault fault)
{
    currentFault.store(fault);
}
