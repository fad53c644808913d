#pragma once
// FileExport: copies files into a folder the user chose ("Copy to Folder…"
// of the share sheet).  Each copy is written under a temporary name in the
// destination and renamed into place only when whole, so a folder never
// shows a partial file; an existing file is never replaced — a clash gets a
// numbered name ("clip 2.mov", "clip 3.mov"…).  A failure removes the
// partial copy, stops the batch and answers an Error; copies already made
// stay.
//
// Threading: `copyFiles` works on a queue of its own; the completion runs
// on the main queue.

#include "platform/foundation/Error.h"

#include <functional>
#include <string>
#include <vector>

class FileExport {
public:
    using Completion = std::function<void(ErrorOr<std::vector<std::string>> copiedPaths)>;

    static void copyFiles(std::vector<std::string> sources, std::string destinationFolder, Completion completion);
    // The same, on the calling thread.
    static ErrorOr<std::vector<std::string>> copyFilesNow(
        const std::vector<std::string>& sources, const std::string& destinationFolder);
    // "name.ext" in the folder, or "name 2.ext", "name 3.ext"… when taken.
    static std::string freeDestination(const std::string& folder, const std::string& fileName);
};
