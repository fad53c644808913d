/*
 * Copies files into a folder in two steps per file. copyInto writes the bytes to a hidden
 * ".name.part-<pid>" file beside the target, using exclusive create and fsync. moveItem then
 * renames that file to the first free name that freeDestination finds. Any failure stops the
 * batch, and namingTheCopy makes the message name the requested file instead of the hidden one.
 * copyFiles runs copyFilesNow on one static serial queue, so batches run one after another, and
 * posts the result to the main queue.
 */
#include "platform/system/FileExport.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string baseName(const std::string& path)
{
    // With no slash, npos + 1 wraps to 0 and the whole path is the name; a path ending in "/"
    // gives an empty name.
    return path.substr(path.find_last_of('/') + 1);
}

// Copies `source` to the new file `target` (which must not exist) and syncs it.
ErrorOr<void> copyInto(const std::string& source, const std::string& target)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FileManager::errorFromErrno(errno, "read", source);
    // O_EXCL makes the open fail when the target already exists, so no existing file is
    // overwritten.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return FileManager::errorFromErrno(error, "create", target);
    }
    std::vector<char> buffer(1 << 20);
    ErrorOr<void> result;
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried instead of being reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = FileManager::errorFromErrno(errno, "read", source);
            break;
        }
        if (got == 0)
            break;
        // write may take fewer bytes than asked, so this loop continues until the whole chunk is
        // written.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, buffer.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                result = FileManager::errorFromErrno(errno, "write", target);
                break;
            }
            done += put;
        }
        if (result.isError())
            break;
    }
    // fsync runs before the rename publishes the file, so the name appears only over data already
    // on disk.
    if (!result.isError() && ::fsync(out) != 0)
        result = FileManager::errorFromErrno(errno, "write", target);
    ::close(in);
    // A close failure is reported only when nothing earlier failed.
    if (::close(out) != 0 && !result.isError())
        result = FileManager::errorFromErrno(errno, "write", target);
    return result;
}

// A partial copy that cannot be removed is left with a breadcrumb: it is hidden and named as partial.
void removePartial(const std::string& path)
{
    if (auto removed = FileManager::removeItem(path); removed.isError())
        BREADCRUMB("could not remove the partial copy %@:\n%@", path, removed.error());
}

// The copy is written under a hidden name; the user is told of the file they asked for.
Error namingTheCopy(Error error, const std::string& temporary, const std::string& target)
{
    // Every occurrence of the temporary path is replaced, not just the first.
    for (std::size_t at; (at = error.localizedDescription.find(temporary)) != std::string::npos;)
        error.localizedDescription.replace(at, temporary.size(), target);
    return error;
}

}

std::string FileExport::freeDestination(const std::string& folder, const std::string& fileName)
{
    auto dot = fileName.find_last_of('.');
    // A leading dot marks a hidden name such as ".profile", which is kept whole as the stem.
    // "a.tar.gz" splits into "a.tar" and ".gz".
    std::string stem = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    std::string extension = dot == std::string::npos || dot == 0 ? "" : fileName.substr(dot);
    std::string candidate = folder + "/" + fileName;
    // Example: if "clip.mov" is taken, "clip 2.mov" is tried, then "clip 3.mov", until a name is
    // free.
    for (int n = 2; FileManager::exists(candidate); ++n)
        candidate = folder + "/" + stem + " " + std::to_string(n) + extension;
    return candidate;
}

ErrorOr<std::vector<std::string>> FileExport::copyFilesNow(
    const std::vector<std::string>& sources, const std::string& destinationFolder)
{
    std::vector<std::string> copied;
    for (auto& source : sources) {
        auto name = baseName(source);
        // The pid keeps two running copies of the app from writing to the same temporary.
        auto temporary = destinationFolder + "/." + name + ".part-" + std::to_string(::getpid());
        auto copiedInto = copyInto(source, temporary);
        if (copiedInto.isError()) {
            // A FileExists failure means the temporary name was already taken by a file this call
            // did not write, so that file is left in place.
            if (copiedInto.error().code != static_cast<long long>(FileError::FileExists))
                removePartial(temporary);
            return namingTheCopy(copiedInto.error(), temporary, destinationFolder + "/" + name);
        }
        // moveItem never replaces: a file that appeared meanwhile makes us try the next name.
        for (;;) {
            auto target = freeDestination(destinationFolder, name);
            auto moved = FileManager::moveItem(temporary, target);
            if (!moved.isError()) {
                copied.push_back(target);
                break;
            }
            // Any failure other than a name clash ends the batch and removes the temporary.
            if (moved.error().code != static_cast<long long>(FileError::FileExists)) {
                removePartial(temporary);
                return namingTheCopy(moved.error(), temporary, target);
            }
        }
    }
    return copied;
}

void FileExport::copyFiles(std::vector<std::string> sources, std::string destinationFolder, Completion completion)
{
    // A single static queue is shared by every call, so concurrent batches never run at the same
    // time.
    static auto queue = DispatchQueue::createSerial("file.export");
    queue->async([sources = std::move(sources), destinationFolder = std::move(destinationFolder),
                     completion = std::move(completion)] {
        auto result = copyFilesNow(sources, destinationFolder);
        DispatchQueue::main()->async([completion, result] { completion(result); });
    });
}
