#pragma once
// RecordedClip: one finished movie of the clips folder as the library and the
// player see it — name, size and creation date from the file system, and,
// read lazily from the movie, its media facts and their display texts.  It
// finds and makes its thumbnail and deletes itself with it, announcing the
// deletion with "QVMDidDeleteClipNotification".
//
// Ownership: shared (the library's list, cells, the player).
// Threading: made on the main thread or on the thread that finished the
// file (where it takes its folders); used on the main thread, and read by
// thumbnail operations on the thumbnail queue.  The lazily opened movie and the cached texts are guarded
// by one mutex, so whichever thread asks first opens the movie once; the
// main thread reads the media facts only once the movie is loaded.

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/media/movie/MovieError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Image;
class ImageView;
class MovieAsset;
class OperationQueue;
class VLKCancelableOperation;
struct AssetTrack;

inline constexpr const char* QVMDidDeleteClipNotification = "QVMDidDeleteClipNotification";

struct RecordedClipFileAttributes {
    std::uint64_t fileSize = 0;
    std::optional<Date> creationDate;
};

struct RecordedClipFolders {
    std::string clips;
    std::string thumbnails;
};

class RecordedClip : public std::enable_shared_from_this<RecordedClip> {
public:
    // initWithFileURL:thumbnailImageProcessingQueue:
    static std::shared_ptr<RecordedClip> createWithFileURL(
        const std::string& path, std::shared_ptr<OperationQueue> imageProcessingQueue);
    // initWithFileName:fileAttributes:thumbnailImageProcessingQueue:
    static std::shared_ptr<RecordedClip> createWithFileName(const std::string& name,
        const RecordedClipFileAttributes& attributes, std::shared_ptr<OperationQueue> imageProcessingQueue);
    virtual ~RecordedClip() = default;
    RecordedClip(const RecordedClip&) = delete;
    RecordedClip& operator=(const RecordedClip&) = delete;

    // The clips and thumbnail folders of the shared capture manager; tests
    // point them elsewhere (nothing: back to the manager's).  A clip takes
    // them once, when it is made, so the thumbnail and asset workers that
    // read its paths never reach the manager from their own threads.
    static RecordedClipFolders folders();
    static void setFoldersForTesting(std::optional<RecordedClipFolders> folders);

    // {"size", "units"} in decimal units, "%0.1f".
    static std::map<std::string, std::string> displayFileSizeInfoFromBytes(std::int64_t bytes);
    static std::string bitRateDisplayValueForBitRate(float bitsPerSecond);
    static std::string bitRateDisplayUnitsForBitRate(float bitsPerSecond);

    virtual bool isPlaceholder() const { return false; }
    std::optional<Date> creationDate() const { return m_creationDate; }
    const std::optional<std::string>& name() const { return m_name; }
    std::uint64_t fileByteSize() const { return m_fileByteSize; }
    std::optional<std::string> filePath() const;
    std::optional<URL> fileURL() const;
    std::optional<std::string> thumbnailPath() const;
    std::optional<URL> thumbnailURL() const;
    const std::shared_ptr<OperationQueue>& imageProcessingQueue() const { return m_imageProcessingQueue; }

    // The movie, opened on first use; nothing when it cannot be read.  It
    // blocks on reading the file: the main thread asks `loadAsset` instead
    // and reads the media facts once `isAssetLoaded`.
    std::shared_ptr<const MovieAsset> asset();
    // The same, opened again when its last opening ended not checked: for
    // what is made of the movie once (its thumbnail), which must not keep
    // what a reading cut short left.
    std::shared_ptr<const MovieAsset> assetCheckedAgain() { return open(true); }
    bool isAssetLoaded();
    // Opens the movie on a background queue (once for the clip, however many
    // ask, and again when it could not be checked the last time: the user
    // opening the clip again asks again); `completion` then runs on the main thread.
    void loadAsset(std::function<void()> completion);
    // The verdict that kept the movie from being read when it was last
    // opened (damaged, not checked, too large): its details and play say so
    // instead of showing zeros.  Nothing while it reads, or before it was opened.
    std::optional<MovieVerdict> refusal();
    // How play tells that refusal: a clip too large names the ceiling it
    // passed; the other verdicts are told in their own words alone.
    std::optional<Error> refusalError();
    double duration();
    float recordedFrameRate();
    bool isLongerThanOneHour();

    std::string displayDuration();
    std::string displayFileSize();
    std::string displayFileSizeUnits();
    std::string displayFrameRate();
    std::string displayResolution();
    std::string displayVideoBitRate();
    std::string displayVideoBitRateUnits();
    std::string displayAudioSampleRate();
    std::string displayAspectRatio();
    std::string videoCodecDescription();
    std::string colorSpaceDescription();

    // Held while the thumbnail is made, so it is made once however many ask.
    std::unique_lock<std::mutex> lockThumbnailMaking() { return std::unique_lock(m_thumbnailMakingMutex); }
    // Loads the thumbnail file into the view, or queues its making; either
    // answer can be cancelled.
    std::shared_ptr<VLKCancelableOperation> applyThumbnailToImageView(const std::shared_ptr<ImageView>& imageView);

    // Removes the movie and its thumbnail and posts the deletion.  A movie
    // that cannot be removed (other than one already gone) posts nothing and
    // answers the Error, so the library keeps the entry; a thumbnail that
    // cannot be removed is left.
    ErrorOr<void> deleteClip();

protected:
    RecordedClip(std::optional<std::string> name, const RecordedClipFileAttributes& attributes,
        std::shared_ptr<OperationQueue> imageProcessingQueue);

private:
    // The track the movie is played from (its pictures or its sound).
    std::optional<AssetTrack> track(bool video);
    // Opens the movie unless it was opened, or, with `again`, opened and not checked.
    std::shared_ptr<const MovieAsset> open(bool again);
    std::optional<MovieVerdict> refusalLocked() const; // m_mutex held
    void makeFileSizeTexts();

    const std::optional<std::string> m_name;
    const std::optional<Date> m_creationDate;
    const std::uint64_t m_fileByteSize;
    const std::shared_ptr<OperationQueue> m_imageProcessingQueue;
    const RecordedClipFolders m_folders; // empty for a clip without a file

    std::mutex m_openingMutex; // held while the movie is opened, so it is opened once
    std::mutex m_thumbnailMakingMutex;
    std::mutex m_mutex; // guards the lazily made values below
    bool m_assetOpened = false;
    std::optional<Error> m_refusalError; // its verdict is the refusal
    std::shared_ptr<const MovieAsset> m_asset;
    double m_duration = 0;
    std::optional<std::string> m_displayDuration;
    std::optional<std::string> m_displayFileSize;
    std::optional<std::string> m_displayFileSizeUnits;
};
