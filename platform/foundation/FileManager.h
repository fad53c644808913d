#pragma once
// FileManager: the file operations the app relies on, each returning an Error
// value instead of throwing or half-succeeding.  Writes that replace a file are
// atomic (a temporary file, fsync, rename), so a crash leaves the old or the
// new contents, never a torn file; a move never replaces what is already at
// the destination, so two clips can never overwrite each other.  Symbolic
// links are never followed when listing.
//
// Threading: stateless; every operation is safe from any thread.

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Codes of the errors FileManager gives, in PlatformErrorDomain.  The user
// info carries "path" (and "errno" when the system gave one).
enum class FileError : long long {
    NoSuchFile = 1,
    FileExists = 2, // something already stands at the destination
    NotADirectory = 3, // a plain file stands where a folder must be
    IsADirectory = 4,
    NoPermission = 5,
    OutOfSpace = 6,
    DirectoryNotEmpty = 7,
    TooLarge = 8,
    Other = 9,
};

struct FileEntry {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
    Date creationDate; // birth time where the file system records it, else the modification time
    Date modificationDate;
};

struct DiskSpace {
    std::uint64_t availableBytes = 0; // what an unprivileged user may still write
    std::uint64_t totalBytes = 0;
};

class FileManager {
public:
    // Makes the folder and any missing parents (like `mkdir -p`) with `mode`.
    // An existing folder is fine; a file in the way is FileError::NotADirectory.
    static ErrorOr<void> createDirectory(const std::string& path, unsigned mode = 0700);

    // Replaces the file at `path` with `bytes` atomically and durably; a
    // failed write leaves the old file and nothing beside it.  Only a regular
    // file is replaced (a link to one is followed): a device, a folder or a
    // link to one is refused and left untouched.
    static ErrorOr<void> writeAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);
    static ErrorOr<void> writeAtomically(const std::string& path, const Data& bytes, unsigned mode = 0644);

    // Creates a new file with `bytes`; FileError::FileExists when anything is
    // already at `path` (a link included).
    static ErrorOr<void> createExclusively(const std::string& path, std::string_view bytes, unsigned mode = 0644);

    // Reads a whole file; FileError::TooLarge beyond `maxBytes`.
    static ErrorOr<Data> readFile(const std::string& path, std::uint64_t maxBytes = 64u << 20);

    // Moves a file or folder; FileError::FileExists when the destination is
    // taken, which is left untouched.
    static ErrorOr<void> moveItem(const std::string& from, const std::string& to);

    // Moves a damaged file (or whatever stands at `path`) out of the way, to
    // "<path>.damaged-<yyyy-MM-dd-HH-mm-ss>" ("-2", "-3"... when taken), so
    // that a fresh one can be made without losing it.  Returns the new path.
    static ErrorOr<std::string> moveAsideAsDamaged(const std::string& path);
    // The same, but copies the file and leaves it in place.
    static ErrorOr<std::string> copyAsideAsDamaged(const std::string& path);

    // Removes a file, a link (not its target) or an empty folder.
    static ErrorOr<void> removeItem(const std::string& path);

    // Whether anything (a dangling link included) stands at `path`.
    static bool exists(const std::string& path);
    static bool isDirectory(const std::string& path); // follows links

    // The regular files directly inside `path`, sorted by name; links,
    // folders and other kinds are left out.
    static ErrorOr<std::vector<FileEntry>> contentsOfDirectory(const std::string& path);

    // Space on the disk holding `path`.
    static ErrorOr<DiskSpace> diskSpace(const std::string& path);

    // An Error for the system error `errnum` of `operation` on `path`.
    static Error errorFromErrno(int errnum, const std::string& operation, const std::string& path);
};
