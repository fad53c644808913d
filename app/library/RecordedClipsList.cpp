/*
 * Builds the library's list of entries from a folder listing. Names are filtered by
 * isFinishedClipName, and each kept file becomes a RecordedClip carrying the size and creation
 * date from the listing. The list is then sorted newest first. insertCallToReviewPlaceholder
 * optionally puts the review placeholder in at PlaceholderIndex.
 */
#include "app/library/RecordedClipsList.h"

#include "app/library/CallToReviewPlaceholderClip.h"
#include "app/library/RecordedClip.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/FileManager.h"

#include <algorithm>
#include <cctype>

bool RecordedClipsList::isFinishedClipName(const std::string& name)
{
    // Hidden names, those starting with a dot, are rejected, and so are names with no dot at all.
    if (name.empty() || name[0] == '.')
        return false;
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    // Only the text after the last dot is compared, lowercased, so "a.MOV" passes and "a.mov.tmp"
    // does not.
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension != "mov")
        return false;
    // A name holding either in-progress marker anywhere is rejected.
    return name.find("unprocessed.mov") == std::string::npos && name.find("processing.mov") == std::string::npos;
}

std::vector<std::shared_ptr<RecordedClip>> RecordedClipsList::clipsInFolder(
    const std::string& folder, const std::shared_ptr<OperationQueue>& imageProcessingQueue)
{
    std::vector<std::shared_ptr<RecordedClip>> clips;
    auto entries = FileManager::contentsOfDirectory(folder);
    if (entries.isError()) {
        // A listing failure leaves a breadcrumb and yields an empty list, so the library simply
        // shows no clips.
        BREADCRUMB("error listing recorded clips in %@:\n%@", folder, entries.error());
        return clips;
    }
    for (auto& entry : entries.value()) {
        if (!isFinishedClipName(entry.name))
            continue;
        clips.push_back(RecordedClip::createWithFileName(
            entry.name, { entry.size, entry.creationDate }, imageProcessingQueue));
    }
    // A missing date sorts as Date {} and a missing name as empty; stable_sort keeps listing order
    // for entries equal in both.
    std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
        auto da = a->creationDate().value_or(Date {}), db = b->creationDate().value_or(Date {});
        // Names are dates and times, so among equal creation dates the later name is the newer clip.
        return da != db ? da > db : a->name().value_or("") > b->name().value_or("");
    });
    return clips;
}

void RecordedClipsList::insertCallToReviewPlaceholder(std::vector<std::shared_ptr<RecordedClip>>& clips, bool allowed)
{
    // The placeholder goes in only above four entries, so PlaceholderIndex 3 is always in range:
    // with 5 clips it becomes the fourth of 6 entries.
    if (allowed && clips.size() > 4)
        clips.insert(clips.begin() + PlaceholderIndex, CallToReviewPlaceholderClip::create());
}
