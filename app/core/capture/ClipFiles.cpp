/*
 * Names, renames and tracks the files of recorded clips. `claimNewClipPath` builds candidate names
 * from the current second, skips those a finished ".mov" already holds and lets the caller's
 * `claim` decide whether the ".unprocessed.mov" name is free. The folder getters work out their
 * path once and keep it under the mutex. `changeFileAtURL` moves a finished take, carries its
 * reading-gate identity to the new path and announces it; background tasks are only a map from
 * path to a counter.
 */
#include "app/core/capture/ClipFiles.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieReadingGate.h"

#include <filesystem>

namespace {

constexpr const char* ClipNamePattern = "yyyy-MM-dd-HH-mm-ss";
constexpr const char* UnprocessedExtension = ".unprocessed.mov";
constexpr const char* ProcessedExtension = ".mov";
// Names tried for recordings started within one second before giving up.
constexpr int MaximumClipNameAttempts = 100;

// The last two extensions of the file name replaced by `extension`.
std::string pathWithFinalExtension(const std::string& path, const std::string& extension)
{
    std::filesystem::path file(path);
    std::filesystem::path stem = file.filename();
    stem = stem.stem();
    stem = stem.stem();
    return (file.parent_path() / stem).string() + "." + extension;
}

}

ErrorOr<std::string> ClipFiles::claimNewClipPath(
    const std::string& directory, const std::function<ErrorOr<void>(const std::string& path)>& claim)
{
    std::string stem = DateFormatter::withPattern(ClipNamePattern).stringFromDate(Clock::current().date());
    // Attempt 1 uses the bare time stem; attempts 2 to 100 append "-2" to "-100".
    for (int attempt = 1; attempt <= MaximumClipNameAttempts; ++attempt) {
        std::string base = directory + "/" + (attempt == 1 ? stem : stem + "-" + std::to_string(attempt));
        if (FileManager::exists(base + ProcessedExtension))
            continue;
        std::string path = base + UnprocessedExtension;
        auto claimed = claim(path);
        if (!claimed.isError())
            return path;
        const Error& error = claimed.error();
        // Any failure other than the movie layer's FileExists ends the search and is returned
        // unchanged.
        if (error.domain != MovieErrorDomain || error.code != static_cast<long long>(MovieErrorCode::FileExists))
            return error;
    }
    // Reached only when all 100 names were taken.
    return makeMovieError(MovieErrorCode::FileExists, "Too many clips were started in the second " + stem + ".");
}

std::unique_ptr<ClipFiles> ClipFiles::create(AlertHandler alert)
{
    return std::unique_ptr<ClipFiles>(new ClipFiles(std::move(alert)));
}

ClipFiles::ClipFiles(AlertHandler alert)
    : m_alert(std::move(alert))
{
}

// Two callers that both miss the cache each ask for the folder, and the last to finish stores it.
std::optional<std::string> ClipFiles::recordedClipsDircetory()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_recordedClipsDirectory)
            return m_recordedClipsDirectory;
    }
    // The clips folder is the documents folder itself; only thumbnails get a subfolder.
    auto directory = AppHome::documentsDirectory();
    if (directory.isError()) {
        BREADCRUMB("error creating recorded clips directory %@", directory.error());
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    m_recordedClipsDirectory = directory.value();
    return m_recordedClipsDirectory;
}

std::optional<std::string> ClipFiles::recordedClipsThumbnailDirectory()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_recordedClipsThumbnailDirectory)
            return m_recordedClipsThumbnailDirectory;
    }
    auto documents = AppHome::documentsDirectory();
    if (documents.isError()) {
        BREADCRUMB("error creating thumbnail directory %@", documents.error());
        return std::nullopt;
    }
    std::string path = documents.value() + "/thumbs";
    if (auto created = FileManager::createDirectory(path); created.isError()) {
        BREADCRUMB("error creating thumbnail directory %@", created.error());
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    m_recordedClipsThumbnailDirectory = path;
    return m_recordedClipsThumbnailDirectory;
}

std::string ClipFiles::changeFileAtURL(
    const std::string& path, const std::string& extension, bool shouldPostNotification)
{
    std::string target = pathWithFinalExtension(path, extension);
    // The verdict on the take (vouched for by its writer) is kept under the
    // inode's change time, which the move changes.
    auto before = MovieReadingGate::Identity::ofPath(path);
    // The move never replaces a file already at the target: both clips are kept.
    if (auto moved = FileManager::moveItem(path, target); moved.isError()) {
        BREADCRUMB("Failed to move file %@", moved.error());
        if (m_alert)
            m_alert(Strings::localized("Processing error"),
                format(Strings::localized("Unable to move unprocessed movie file to processed. Check in iTunes file "
                                          "sharing for file named %@"),
                    std::filesystem::path(path).filename().string()));
        // On failure the file keeps its old path, the gate is not moved and no notification is
        // posted.
        return path;
    }
    // The identity is read before the move and followed only when it could be read.
    if (before)
        MovieReadingGate::shared().followMove(*before, target);
    if (shouldPostNotification)
        NotificationCenter::defaultCenter().post(QVMDidProcessVideoClipNotification, AnyValue(Value(target)));
    return target;
}

void ClipFiles::beginBackgroundTaskForFile(const std::string& path)
{
    // The desktop does not suspend a hidden application, so the task is only
    // book-keeping: it never expires.
    std::lock_guard lock(m_mutex);
    // Ids count up from 1. A second begin for the same path replaces its id, and one end removes
    // it however many begins there were.
    m_fileWritingBackgroundTasks[path] = m_nextBackgroundTask++;
}

void ClipFiles::endBackgroundTaskForFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_fileWritingBackgroundTasks.erase(path);
}

std::vector<std::string> ClipFiles::filesWithBackgroundTasks() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> files;
    // Paths come back in the map's sorted order.
    for (const auto& [path, task] : m_fileWritingBackgroundTasks)
        files.push_back(path);
    return files;
}
