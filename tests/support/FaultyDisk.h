#pragma once
// FaultyDisk: while one exists, every SQLite file the process opens goes
// through a file layer over the system's own that fails the way a full,
// write-protected or failing disk does.  Handles opened meanwhile keep the
// layer (and follow later faults) after it is gone.
//
// Threading: the fault may be changed from any thread.

class FaultyDisk {
public:
    enum class Fault {
        None,
        SharedMemoryFull, // growing the -shm file fails, as on a full tmpfs
        DiskFull, // every write answers "database or disk is full"
        ReadError, // every read of a database file fails
        LockError, // taking a file lock fails
        ReadOnlyFile, // the database file opens for reading only, as when write-protected
    };

    explicit FaultyDisk(Fault fault = Fault::None);
    ~FaultyDisk();
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    void setFault(Fault fault);
};
