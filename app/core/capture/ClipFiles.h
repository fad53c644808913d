#pragma once
// ClipFiles: where the capture engine's clips live and what happens to a
// finished file — the clips and thumbnail folders (made on first read and
// remembered once made), the rename of "x.unprocessed.mov" to "x.mov" that
// never replaces a file, and the background task held per file while it is
// written.  The engine owns it and forwards its design operations here.
//
// Threading: any thread; one mutex guards the remembered folders and the
// tasks, never held while calling out.

#include "platform/foundation/Error.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Posted with the finished clip's path as its object, on the thread that finished the file.
inline constexpr const char* QVMDidProcessVideoClipNotification = "QVMDidProcessVideoClipNotification";

class ClipFiles final {
public:
    using AlertHandler = std::function<void(const std::string& title, const std::string& message)>;

    // `alert` shows a failed rename to the user.
    static std::unique_ptr<ClipFiles> create(AlertHandler alert);

    // The path of a clip started now in `directory`: named by the local date
    // and time, "yyyy-MM-dd-HH-mm-ss.unprocessed.mov".  `claim` takes the path
    // (creating the file exclusively, or checking it is free) and fails with
    // the movie layer's FileExists when it is taken; a taken name, or one a
    // finished clip holds, moves on to "-2", "-3"... so no clip is replaced.
    static ErrorOr<std::string> claimNewClipPath(
        const std::string& directory, const std::function<ErrorOr<void>(const std::string& path)>& claim);

    // The misspelling is the design's name, kept on purpose.
    std::optional<std::string> recordedClipsDircetory();
    std::optional<std::string> recordedClipsThumbnailDirectory();

    // Gives the file at `path` the extension in place of its last two
    // ("x.unprocessed.mov" → "x.mov") without replacing anything; returns the
    // path the file has afterwards.  A moved file is announced with
    // "QVMDidProcessVideoClipNotification" when asked.
    std::string changeFileAtURL(const std::string& path, const std::string& extension, bool shouldPostNotification);

    void beginBackgroundTaskForFile(const std::string& path);
    void endBackgroundTaskForFile(const std::string& path);
    std::vector<std::string> filesWithBackgroundTasks() const;

private:
    explicit ClipFiles(AlertHandler alert);

    const AlertHandler m_alert;
    mutable std::mutex m_mutex; // guards everything below
    std::optional<std::string> m_recordedClipsDirectory;
    std::optional<std::string> m_recordedClipsThumbnailDirectory;
    std::map<std::string, unsigned long> m_fileWritingBackgroundTasks;
    unsigned long m_nextBackgroundTask = 1;
};
