#pragma once
// RecordedClipsList: reads the clip library's entries from the clips folder —
// every visible file whose extension is "mov" in any case, except clips still
// being written ("unprocessed.mov", "processing.mov"), newest first — and
// places the review placeholder fourth when there are more than four.
// Only the file system is touched; movies are opened later, when needed.
//
// Threading: any thread.

#include <memory>
#include <string>
#include <vector>

class OperationQueue;
class RecordedClip;

class RecordedClipsList {
public:
    static constexpr std::size_t PlaceholderIndex = 3;

    // The finished clips of `folder`, newest first.
    static std::vector<std::shared_ptr<RecordedClip>> clipsInFolder(
        const std::string& folder, const std::shared_ptr<OperationQueue>& imageProcessingQueue);
    // Whether a file of that name is a finished clip.
    static bool isFinishedClipName(const std::string& name);
    // Adds the placeholder when `allowed` and there are more than four entries.
    static void insertCallToReviewPlaceholder(std::vector<std::shared_ptr<RecordedClip>>& clips, bool allowed);
};
