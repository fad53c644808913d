/*
 * Wraps POSIX and Linux calls (open, renameat2, statx, statvfs) into operations that answer an
 * ErrorOr value. Every system failure goes through errorFromErrno, which turns it into an Error in
 * PlatformErrorDomain with a FileError code and the path in its user info. A replacing write first
 * asks replaceableFile which regular file gets the bytes. It then writes a hidden temporary beside
 * that file, fsyncs it, renames it over the file and syncs the folder. Damaged files are put aside
 * under dated names by retrying moveItem or a no-overwrite copy until a free name turns up.
 * Nothing is kept between calls; each call opens and closes its own descriptors.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The user info always holds "path"; "errno" is added only for a nonzero errnum, so errors made
// without a system call, such as TooLarge, carry only the path.
Error makeError(FileError code, std::string description, const std::string& path, int errnum = 0)
{
    ValueDictionary info { { "path", Value(path) } };
    if (errnum)
        info["errno"] = Value(errnum);
    return Error(PlatformErrorDomain, static_cast<long long>(code), std::move(description), Value(std::move(info)));
}

std::string systemMessage(int errnum)
{
    char buffer[256];
    // The GNU strerror_r returns the message, which may not be in `buffer`.
    return strerror_r(errnum, buffer, sizeof buffer);
}

// Folder part of a path: "clips/a.mov" gives "clips", "/a.mov" gives "/", and a bare "a.mov" gives
// ".", so callers always have a folder to open.
std::string parentOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Loops because write may take fewer bytes than asked. An interrupted call is retried; any other
// failure leaves its errno in errnum and stops. A size of zero writes nothing and succeeds.
bool writeAll(int fd, const char* bytes, size_t size, int& errnum)
{
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            errnum = errno;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Makes a rename durable: the directory entry itself must reach the disk.
void syncDirectory(const std::string& dir)
{
    // A folder that cannot be opened is passed over without an error, since the rename has already
    // taken place.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// What a replacing write may rename its file over: nothing, or a regular file.
// A device, a folder or a link to one is not the writer's to replace; a link
// to a regular file is followed, so the link stays and its file gets the bytes.
ErrorOr<std::string> replaceableFile(const std::string& path)
{
    struct stat st;
    // Nothing at the path (ENOENT) is fine: the path itself is returned and the write makes a new
    // file. Any other lstat failure is an error.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? ErrorOr<std::string>(path) : FileManager::errorFromErrno(errno, "write", path);
    if (S_ISREG(st.st_mode))
        return path;
    std::string resolved = path;
    // A link is resolved to its final target, and only a regular target is returned, so the rename
    // later replaces that file and the link keeps pointing at it. A dangling link fails realpath
    // and stat alike and falls through.
    if (S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            resolved = real;
            std::free(real);
        }
        if (::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return resolved;
    }
    // stat follows links here, so a folder or a link to one reports IsADirectory, while a device,
    // a socket or a dangling link reports Other.
    bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return makeError(folder ? FileError::IsADirectory : FileError::Other,
        "Could not write \u201C" + path + "\u201D: it is not a regular file", path);
}

// Whole seconds plus nanoseconds as a fraction: tv_sec 10 and tv_nsec 500000000 give 10.5.
Date dateFrom(const struct statx_timestamp& t)
{
    return Date::fromUnixTime(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
}

} // namespace

Error FileManager::errorFromErrno(int errnum, const std::string& operation, const std::string& path)
{
    FileError code = FileError::Other;
    // Several errnos share one code: EACCES, EPERM and EROFS are all NoPermission, ENOSPC and
    // EDQUOT are OutOfSpace, and any errno not listed is Other. The errno itself stays in the user
    // info.
    switch (errnum) {
    case ENOENT:
        code = FileError::NoSuchFile;
        break;
    case EEXIST:
        code = FileError::FileExists;
        break;
    case ENOTDIR:
        code = FileError::NotADirectory;
        break;
    case EISDIR:
        code = FileError::IsADirectory;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        code = FileError::NoPermission;
        break;
    case ENOSPC:
    case EDQUOT:
        code = FileError::OutOfSpace;
        break;
    case ENOTEMPTY:
        code = FileError::DirectoryNotEmpty;
        break;
    case EFBIG:
        code = FileError::TooLarge;
        break;
    default:
        break;
    }
    // The description reads "Could not <operation> “<path>”: " followed by the system's message,
    // so operation "create the folder" names what was tried.
    return makeError(
        code, "Could not " + operation + " \u201C" + path + "\u201D: " + systemMessage(errnum), path, errnum);
}

ErrorOr<void> FileManager::createDirectory(const std::string& path, unsigned mode)
{
    if (path.empty())
        return makeError(FileError::NoSuchFile, "No folder path given", path);
    // Walk down from the root so that a file standing in for any component is named.
    size_t pos = 0;
    // Each pass takes the prefix up to the next slash, searching from pos + 1 so a leading slash
    // is never a cut. For "/a/b" it tries "/a", then the whole "/a/b" once find returns npos,
    // which also ends the loop.
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string prefix = path.substr(0, pos);
        // Doubled or trailing slashes give a prefix ending in '/', already covered by the shorter
        // one: "a//b" tries "a", skips "a/", then tries "a//b".
        if (prefix.empty() || prefix == "/" || prefix.back() == '/')
            continue;
        // mode applies only to folders this call makes, reduced by the process umask; existing
        // folders keep theirs.
        if (::mkdir(prefix.c_str(), mode) == 0)
            continue;
        int err = errno;
        // EEXIST alone does not prove a folder. stat, which follows links, decides, so a link to a
        // folder is accepted and a plain file is reported as NotADirectory.
        if (err == EEXIST) {
            struct stat st;
            if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            return makeError(FileError::NotADirectory, "\u201C" + prefix + "\u201D is a file where a folder must be",
                prefix, ENOTDIR);
        }
        // mkdir gives ENOTDIR when an earlier component is not a folder.
        if (err == ENOTDIR)
            return makeError(FileError::NotADirectory,
                "A file stands where a folder must be in \u201C" + prefix + "\u201D", prefix, err);
        return errorFromErrno(err, "create the folder", prefix);
    }
    return {};
}

ErrorOr<void> FileManager::writeAtomically(const std::string& target, std::string_view bytes, unsigned mode)
{
    auto replaceable = replaceableFile(target);
    if (replaceable.isError())
        return replaceable.error();
    // From here on, path is the resolved regular file, so the temporary goes beside a link's
    // target, not beside the link.
    const std::string& path = replaceable.value();
    std::string dir = parentOf(path);
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot hides the temporary, and keeping it in the same folder keeps the rename within one
    // file system: "/data/clips.json" uses "/data/.clips.json.tmp-XXXXXX", whose X's mkostemp
    // replaces with a unique suffix.
    std::string temp = dir + "/." + name + ".tmp-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errorFromErrno(errno, "write", path);
    int err = 0;
    // mkostemp creates the file with mode 0600, so fchmod sets the requested mode. The comma
    // expression stores errno and yields false, and each later step runs only while ok holds, so
    // err keeps the first failure.
    bool ok = ::fchmod(fd, mode) == 0 || (err = errno, false);
    ok = ok && writeAll(fd, bytes.data(), bytes.size(), err);
    ok = ok && (::fsync(fd) == 0 || (err = errno, false));
    // close is always called, but its error is recorded only if nothing failed before it.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // The rename comes only after fsync, so the target holds either its old or its new bytes. On
    // any failure the temporary is unlinked and the old file stays as it was.
    ok = ok && (::rename(temp.c_str(), path.c_str()) == 0 || (err = errno, false));
    if (!ok) {
        ::unlink(temp.c_str());
        return errorFromErrno(err, "write", path);
    }
    syncDirectory(dir);
    return {};
}

ErrorOr<void> FileManager::writeAtomically(const std::string& path, const Data& bytes, unsigned mode)
{
    // Views the Data bytes as characters and forwards them to the string_view overload.
    return writeAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
}

ErrorOr<void> FileManager::createExclusively(const std::string& path, std::string_view bytes, unsigned mode)
{
    // O_CREAT with O_EXCL fails with EEXIST when anything, a link included, already stands at
    // path, so no existing file is ever opened for writing. mode is reduced by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return errorFromErrno(errno, "create", path);
    int err = 0;
    bool ok = writeAll(fd, bytes.data(), bytes.size(), err);
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // The file is ours alone; a partial one would pass for a finished one.
        ::unlink(path.c_str());
        return errorFromErrno(err, "write", path);
    }
    return {};
}

ErrorOr<Data> FileManager::readFile(const std::string& path, std::uint64_t maxBytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errorFromErrno(errno, "read", path);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return errorFromErrno(err, "read", path);
    }
    // Opening a folder read-only succeeds, so a folder is caught here and reported as
    // IsADirectory.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return errorFromErrno(EISDIR, "read", path);
    }
    Data data;
    // The size only sets the reservation, capped at maxBytes. The file may change while it is
    // read, so the limit is checked against the bytes actually read.
    if (st.st_size > 0)
        data.reserve(static_cast<size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), maxBytes)));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            return errorFromErrno(err, "read", path);
        }
        // An empty file ends at the first read and yields empty Data.
        if (n == 0)
            break;
        // A file of exactly maxBytes is accepted; one byte more fails as TooLarge, and what was
        // read is dropped.
        if (data.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            return makeError(FileError::TooLarge, "\u201C" + path + "\u201D is too large to read", path);
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    ::close(fd);
    return data;
}

ErrorOr<void> FileManager::moveItem(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the kernel refuse an existing destination with EEXIST, which becomes
    // FileExists. Only EINVAL, ENOSYS and ENOTSUP, meaning the flag is unsupported, lead to the
    // fallback.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return errorFromErrno(err, "move \u201C" + from + "\u201D to", to);
    // File systems without RENAME_NOREPLACE: a hard link fails when the
    // destination exists, so nothing there is ever replaced.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errorFromErrno(errno, "move \u201C" + from + "\u201D to", to);
    // If the source cannot be unlinked, the new link is removed, so the item is left only at its
    // old name, and the unlink error is reported.
    if (::unlink(from.c_str()) != 0) {
        err = errno;
        ::unlink(to.c_str());
        return errorFromErrno(err, "move \u201C" + from + "\u201D to", to);
    }
    return {};
}

namespace {

// Tries "<path>.damaged-<date>", then "-2", "-3"... with `put`, which answers
// FileError::FileExists when the name is taken.
ErrorOr<std::string> putAsideAsDamaged(
    const std::string& path, const char* operation, const std::function<ErrorOr<void>(const std::string&)>& put)
{
    // The date comes from the current Clock, so a test's clock decides the name; "/d/a.json" gets
    // the stem "/d/a.json.damaged-" followed by the formatted date.
    std::string stem = path + ".damaged-" + DateFormatter::withPattern("yyyy-MM-dd-HH-mm-ss").stringFromDate(Clock::current().date());
    // Attempt 1 uses the stem, and attempts 2 to 100 append "-2" to "-100". A FileExists answer
    // moves on to the next name; any other error ends the search at once.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string target = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        auto done = put(target);
        if (!done.isError())
            return target;
        if (done.error().code != static_cast<long long>(FileError::FileExists))
            return done.error();
    }
    // When all 100 names are taken, the result is an EEXIST error on the original path, which
    // errorFromErrno reports as FileExists.
    return FileManager::errorFromErrno(EEXIST, operation, path);
}

}

ErrorOr<std::string> FileManager::moveAsideAsDamaged(const std::string& path)
{
    // moveItem never replaces, so a taken name answers FileExists and the next name is tried.
    return putAsideAsDamaged(path, "move aside", [&](const std::string& target) { return moveItem(path, target); });
}

ErrorOr<std::string> FileManager::copyAsideAsDamaged(const std::string& path)
{
    return putAsideAsDamaged(path, "copy aside", [&](const std::string& target) -> ErrorOr<void> {
        std::error_code ec;
        // With copy_options::none, copy_file fails when the target exists. Its code goes through
        // errorFromErrno, so EEXIST becomes FileExists and the search goes on.
        std::filesystem::copy_file(path, target, std::filesystem::copy_options::none, ec);
        if (ec)
            return errorFromErrno(ec.value(), "copy", target);
        return {};
    });
}

ErrorOr<void> FileManager::removeItem(const std::string& path)
{
    struct stat st;
    // lstat, so a link is removed itself and never its target.
    if (::lstat(path.c_str(), &st) != 0)
        return errorFromErrno(errno, "remove", path);
    int rc = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    // rmdir may report a non-empty folder as either EEXIST or ENOTEMPTY; both become
    // DirectoryNotEmpty.
    if (rc != 0)
        return errorFromErrno(errno == EEXIST ? ENOTEMPTY : errno, "remove", path);
    return {};
}

bool FileManager::exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ErrorOr<std::vector<FileEntry>> FileManager::contentsOfDirectory(const std::string& path)
{
    int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return errorFromErrno(errno, "list", path);
    // fdopendir takes over dirFd, so closedir later closes it; only when fdopendir fails is it
    // closed here. The same descriptor serves as the base for statx.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        int err = errno;
        ::close(dirFd);
        return errorFromErrno(err, "list", path);
    }
    std::vector<FileEntry> entries;
    // A slash is added only when the path lacks one: "clips" and "clips/" both give "clips/a.mov".
    std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    while (struct dirent* d = ::readdir(dir)) {
        // Entries some file systems leave as DT_UNKNOWN are kept for statx to decide. Anything
        // typed as a folder, a link or another kind, "." and ".." included, is skipped.
        if (d->d_type != DT_UNKNOWN && d->d_type != DT_REG)
            continue;
        struct statx sx;
        // AT_SYMLINK_NOFOLLOW makes a link describe itself, so the S_ISREG check drops links an
        // unknown d_type let through.
        if (::statx(dirFd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
            continue; // removed since readdir, or unreadable: not a file we can offer
        if (!S_ISREG(sx.stx_mode))
            continue;
        FileEntry entry;
        entry.name = d->d_name;
        entry.path = prefix + entry.name;
        entry.size = sx.stx_size;
        entry.modificationDate = dateFrom(sx.stx_mtime);
        // The birth time is used only when statx sets STATX_BTIME in the mask; otherwise the
        // modification time stands in.
        entry.creationDate = (sx.stx_mask & STATX_BTIME) ? dateFrom(sx.stx_btime) : entry.modificationDate;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Names sort in plain byte order: "Z.mov" comes before "a.mov", and names stamped
    // "yyyy-MM-dd-HH-mm-ss" sort by time.
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
    return entries;
}

ErrorOr<DiskSpace> FileManager::diskSpace(const std::string& path)
{
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0)
        return errorFromErrno(errno, "measure the disk of", path);
    // Block counts times the fragment size: 1000 available blocks of 4096 bytes give 4096000
    // bytes. f_bavail leaves out blocks reserved for the superuser.
    return DiskSpace {
        static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize,
        static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize,
    };
}
