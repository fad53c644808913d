/*
 * Turns a clip file into a shared RecordedClip and answers everything the library and player ask
 * about it. File facts come from statx when the clip is made, and its paths are built from folders
 * captured at that moment. The movie is opened lazily by open(): m_openingMutex lets one thread
 * read it at a time, while m_mutex guards the opened flag, the refusal and every cached text, so
 * cached answers stay quick during a slow read. Media facts come from the picture or sound track
 * of the opened movie. Thumbnails are loaded if present or queued for making, and deleteClip
 * removes both files before posting the deletion.
 */
#include "app/library/RecordedClip.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/AspectRatio.h"
#include "app/core/model/UserSettings.h"
#include "app/library/ThumbnailProcessingOperation.h"
#include "app/toolkit/vlk/VLKCameraValueText.h"
#include "app/toolkit/vlk/VLKImageViewCaching.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/ui/ImageView.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Output is cut to the 64-byte buffer, which is plenty for one number in the formats used here.
std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A function-local static, so a test override lasts across calls until it is set back to nothing.
std::optional<RecordedClipFolders>& foldersOverride()
{
    static std::optional<RecordedClipFolders> folders;
    return folders;
}

// Uses the birth time as the creation date when the file system reports it in stx_mask, otherwise
// the modification time; for example tv_sec 100 and tv_nsec 500000000 give 100.5 seconds.
ErrorOr<RecordedClipFileAttributes> attributesOfFile(const std::string& path)
{
    struct statx info { };
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return FileManager::errorFromErrno(errno, "read the attributes of", path);
    RecordedClipFileAttributes attributes;
    attributes.fileSize = info.stx_size;
    const auto& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    attributes.creationDate = Date::fromUnixTime(double(stamp.tv_sec) + stamp.tv_nsec / 1e9);
    return attributes;
}

// Writes the highest byte first, giving four characters.
std::string fourCharacterCode(std::uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += char((code >> shift) & 0xff);
    return text;
}

}

// A file whose attributes cannot be read still becomes a clip, with size 0 and no date. The name
// is the text after the last '/', or the whole path when there is none, since npos + 1 wraps to 0.
std::shared_ptr<RecordedClip> RecordedClip::createWithFileURL(
    const std::string& path, std::shared_ptr<OperationQueue> imageProcessingQueue)
{
    auto attributes = attributesOfFile(path);
    if (attributes.isError())
        BREADCRUMB("error getting attributes of file %@:\n%@ ", path, attributes.error());
    auto name = path.substr(path.find_last_of('/') + 1);
    return createWithFileName(name, attributes.isError() ? RecordedClipFileAttributes {} : attributes.value(),
        std::move(imageProcessingQueue));
}

std::shared_ptr<RecordedClip> RecordedClip::createWithFileName(const std::string& name,
    const RecordedClipFileAttributes& attributes, std::shared_ptr<OperationQueue> imageProcessingQueue)
{
    return std::shared_ptr<RecordedClip>(new RecordedClip(name, attributes, std::move(imageProcessingQueue)));
}

// Folders are taken only for a named clip, so a clip without a name never reaches the capture
// manager.
RecordedClip::RecordedClip(std::optional<std::string> name, const RecordedClipFileAttributes& attributes,
    std::shared_ptr<OperationQueue> imageProcessingQueue)
    : m_name(std::move(name))
    , m_creationDate(attributes.creationDate)
    , m_fileByteSize(attributes.fileSize)
    , m_imageProcessingQueue(std::move(imageProcessingQueue))
    , m_folders(m_name ? folders() : RecordedClipFolders {})
{
}

// The override wins; otherwise a directory the manager cannot give becomes an empty string.
RecordedClipFolders RecordedClip::folders()
{
    if (foldersOverride())
        return *foldersOverride();
    auto manager = VideoCaptureSessionManager::sharedManager();
    return { manager->recordedClipsDircetory().value_or(""), manager->recordedClipsThumbnailDirectory().value_or("") };
}

void RecordedClip::setFoldersForTesting(std::optional<RecordedClipFolders> folders)
{
    foldersOverride() = std::move(folders);
}

std::map<std::string, std::string> RecordedClip::displayFileSizeInfoFromBytes(std::int64_t bytes)
{
    double value = double(bytes);
    if (bytes >= 1000000000)
        return { { "size", formatted("%0.1f", value / 1e9) }, { "units", "GB" } };
    if (bytes >= 1000000)
        return { { "size", formatted("%0.1f", value / 1e6) }, { "units", "MB" } };
    return { { "size", formatted("%0.1f", value / 1e3) }, { "units", "KB" } };
}

// The comparisons are strict, so exactly 1,000,000 is "1000" and not "1"; the units function below
// uses the same tests, so value and unit always agree (1,000,000 gives Kbps).
std::string RecordedClip::bitRateDisplayValueForBitRate(float x)
{
    if (x / 1000000 > 1)
        return formatted("%1.0f", x / 1000000);
    if (x / 1000 > 1)
        return formatted("%1.0f", x / 1000);
    return formatted("%1.0f", x);
}

std::string RecordedClip::bitRateDisplayUnitsForBitRate(float x)
{
    if (x / 1000000 > 1)
        return "Mbps";
    if (x / 1000 > 1)
        return "Kbps";
    return "bps";
}

// Nothing without a name; otherwise the clips folder, a slash and the name.
std::optional<std::string> RecordedClip::filePath() const
{
    if (!m_name)
        return std::nullopt;
    return m_folders.clips + "/" + *m_name;
}

std::optional<URL> RecordedClip::fileURL() const
{
    auto path = filePath();
    return path ? std::optional<URL>(URL::fileURLWithPath(*path)) : std::nullopt;
}

// The thumbnail is the clip's name plus ".png" in the thumbnails folder.
std::optional<std::string> RecordedClip::thumbnailPath() const
{
    if (!m_name)
        return std::nullopt;
    return m_folders.thumbnails + "/" + *m_name + ".png";
}

std::optional<URL> RecordedClip::thumbnailURL() const
{
    auto path = thumbnailPath();
    return path ? std::optional<URL>(URL::fileURLWithPath(*path)) : std::nullopt;
}

std::shared_ptr<const MovieAsset> RecordedClip::asset()
{
    return open(false);
}

// The first check returns a cached answer without waiting for an opener. The second check, made
// once the opening mutex is held, lets a thread that waited behind another opener reuse its
// result. With again, a result is reused unless its verdict was NotChecked.
std::shared_ptr<const MovieAsset> RecordedClip::open(bool again)
{
    // Must be called with m_mutex held, because refusalLocked reads m_refusalError.
    auto opened = [&] { return m_assetOpened && !(again && refusalLocked() == MovieVerdict::NotChecked); };
    {
        // What is known answers at once, also while another thread opens the movie again.
        std::lock_guard lock(m_mutex);
        if (m_assetOpened && !again)
            return m_asset;
    }
    // One opener at a time; the other values stay readable while it reads.
    std::lock_guard opening(m_openingMutex);
    {
        std::lock_guard lock(m_mutex);
        if (opened())
            return m_asset;
    }
    // A failed read that carries a verdict keeps it. TooLarge keeps the reader's own error, while
    // other verdicts become a bare verdict error. A failure without a verdict leaves both the
    // asset and the refusal empty.
    std::shared_ptr<const MovieAsset> movie;
    std::optional<Error> refusalError;
    if (auto path = filePath()) {
        auto read = MovieAsset::open(*path);
        if (!read.isError())
            movie = read.value();
        else if (auto refusal = movieVerdictOf(read.error()))
            refusalError = *refusal == MovieVerdict::TooLarge ? read.error() : makeVerdictError(*refusal, "");
    }
    // A new result always replaces the old one, even when it is empty, and the cached duration
    // texts are cleared so they are read again from it.
    std::lock_guard lock(m_mutex);
    m_asset = std::move(movie);
    m_refusalError = std::move(refusalError);
    // Read from this opening, not the last.
    m_duration = 0;
    m_displayDuration.reset();
    m_assetOpened = true;
    return m_asset;
}

std::optional<MovieVerdict> RecordedClip::refusal()
{
    std::lock_guard lock(m_mutex);
    return refusalLocked();
}

std::optional<MovieVerdict> RecordedClip::refusalLocked() const
{
    return m_refusalError ? movieVerdictOf(*m_refusalError) : std::nullopt;
}

std::optional<Error> RecordedClip::refusalError()
{
    std::lock_guard lock(m_mutex);
    return m_refusalError;
}

bool RecordedClip::isAssetLoaded()
{
    std::lock_guard lock(m_mutex);
    return m_assetOpened;
}

// The completion is always posted to the main queue, even when no opening is needed, so callers
// never see it run inline.
void RecordedClip::loadAsset(std::function<void()> completion)
{
    auto done = [completion = std::move(completion)] {
        if (completion)
            DispatchQueue::main()->async(completion);
    };
    // Skips the background read once the movie was opened with a verdict other than NotChecked,
    // including a successful opening with no refusal.
    if (isAssetLoaded() && refusal() != MovieVerdict::NotChecked) {
        done();
        return;
    }
    // Captures shared_from_this so the clip outlives the read even if every other owner lets go.
    DispatchQueue::global()->async([self = shared_from_this(), done] {
        self->open(true);
        done();
    });
}

// A cached 0 means not yet known, so a movie with no numeric duration is measured again on each
// call. The asset call may block while another thread opens the movie.
double RecordedClip::duration()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_duration > 0)
            return m_duration;
    }
    auto movie = asset();
    double seconds = 0;
    // A negative duration is clamped to 0.
    if (movie && movie->duration() && movie->duration()->isNumeric())
        seconds = std::max(0.0, movie->duration()->seconds());
    std::lock_guard lock(m_mutex);
    m_duration = seconds;
    return seconds;
}

std::optional<AssetTrack> RecordedClip::track(bool video)
{
    auto movie = asset();
    if (!movie)
        return std::nullopt;
    return video ? movie->pictureTrack() : movie->soundTrack();
}

// 0 when there is no picture track or it reports no nominal rate.
float RecordedClip::recordedFrameRate()
{
    auto track = this->track(true);
    return track && track->nominalFrameRate ? float(*track->nominalFrameRate) : 0.0f;
}

bool RecordedClip::isLongerThanOneHour()
{
    // One hour is 3600 seconds, so a clip of exactly an hour counts.
    return duration() >= 3600;
}

// Made once from duration(), which may block, and cleared again when the movie is reopened.
std::string RecordedClip::displayDuration()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_displayDuration)
            return *m_displayDuration;
    }
    auto text = VLKCameraValueText::stringFromTimeInSeconds(duration(), false);
    std::lock_guard lock(m_mutex);
    m_displayDuration = text;
    return text;
}

// Makes both texts together under the lock, so the dereferences in the two getters below always
// find a value.
void RecordedClip::makeFileSizeTexts()
{
    std::lock_guard lock(m_mutex);
    if (m_displayFileSize)
        return;
    auto info = displayFileSizeInfoFromBytes(std::int64_t(m_fileByteSize));
    m_displayFileSize = info["size"];
    m_displayFileSizeUnits = info["units"];
}

std::string RecordedClip::displayFileSize()
{
    makeFileSizeTexts();
    std::lock_guard lock(m_mutex);
    return *m_displayFileSize;
}

std::string RecordedClip::displayFileSizeUnits()
{
    makeFileSizeTexts();
    std::lock_guard lock(m_mutex);
    return *m_displayFileSizeUnits;
}

std::string RecordedClip::displayFrameRate()
{
    return formatted("%1.0f", recordedFrameRate());
}

// Width and height are checked first, but the text uses the shown sizes, turned as the picture is
// displayed.
std::string RecordedClip::displayResolution()
{
    auto track = this->track(true);
    if (!track || !track->width || !track->height)
        return "";
    // As the picture is shown, turned by its track.
    return std::to_string(*track->shownWidth()) + "x" + std::to_string(*track->shownHeight());
}

std::string RecordedClip::displayVideoBitRate()
{
    auto track = this->track(true);
    if (!track)
        return "0";
    return bitRateDisplayValueForBitRate(float(track->estimatedDataRate.value_or(0)));
}

std::string RecordedClip::displayVideoBitRateUnits()
{
    auto track = this->track(true);
    if (!track)
        return "";
    return bitRateDisplayUnitsForBitRate(float(track->estimatedDataRate.value_or(0)));
}

std::string RecordedClip::displayAudioSampleRate()
{
    auto track = this->track(false);
    if (!track || !track->sampleRate)
        return "0";
    return formatted("%1.1f", *track->sampleRate / 1000);
}

// For 1920x1080, r is about 1.778 and is tried against 16:9. A portrait 1000x2000 gives r 0.5 and
// "1:2.00", while 2350x1000 gives "2.35:1".
std::string RecordedClip::displayAspectRatio()
{
    auto track = this->track(true);
    if (!track || !track->width || !track->height || *track->height == 0)
        return "";
    float r = float(*track->shownWidth()) / float(*track->shownHeight());
    if (AspectRatio::isRatio(r, 16.0 / 9.0))
        return "16:9";
    if (AspectRatio::isRatio(r, 4.0 / 3.0))
        return "4:3";
    if (r >= 1)
        return formatted("%1.2f:1", r);
    return formatted("1:%1.2f", 1 / r);
}

std::string RecordedClip::videoCodecDescription()
{
    auto track = this->track(true);
    if (!track || !track->codecType)
        return "";
    // Codes not in the table are shown as their four characters.
    std::string code = fourCharacterCode(*track->codecType);
    // The app's own kinds keep their short names; others are named as their makers name them.
    static const std::map<std::string, std::string> names {
        { "apcn", "ProRes" },
        { "apco", "ProRes 422 Proxy" },
        { "apcs", "ProRes 422 LT" },
        { "apch", "ProRes 422 HQ" },
        { "ap4h", "ProRes 4444" },
        { "ap4x", "ProRes 4444 XQ" },
        { "hvc1", "HEVC" },
        { "hev1", "HEVC" },
        { "avc1", "H264" },
        { "avc3", "H264" },
        { "av01", "AV1" },
        { "vp09", "VP9" },
        { "mp4v", "MPEG-4" },
        { "jpeg", "Motion JPEG" },
    };
    auto named = names.find(code);
    return named != names.end() ? named->second : code;
}

// Primaries outside the three mapped ones give an empty text.
std::string RecordedClip::colorSpaceDescription()
{
    auto track = this->track(true);
    if (!track || !track->colorPrimaries)
        return "";
    switch (*track->colorPrimaries) {
    case ColorPrimaries::BT709:
        return UserSettings::nameForColorSpace(ColorSpaceType::SRGB);
    case ColorPrimaries::P3D65:
        return UserSettings::nameForColorSpace(ColorSpaceType::P3);
    case ColorPrimaries::BT2020:
        return UserSettings::nameForColorSpace(ColorSpaceType::HLGBT2020);
    default:
        return "";
    }
}

// An existing thumbnail file is loaded through the image cache. Otherwise a making operation is
// created and queued when the clip has a queue, and is returned either way so the caller can
// cancel it.
std::shared_ptr<VLKCancelableOperation> RecordedClip::applyThumbnailToImageView(
    const std::shared_ptr<ImageView>& imageView)
{
    auto path = thumbnailPath();
    if (path && FileManager::exists(*path))
        return VLKImageViewCaching::setImageWithURL(imageView, thumbnailURL(), true);
    auto operation = ThumbnailProcessingOperation::create(shared_from_this(), imageView);
    if (m_imageProcessingQueue)
        m_imageProcessingQueue->addOperation(operation);
    return operation;
}

// The removal error is ignored when the movie no longer exists afterwards.
ErrorOr<void> RecordedClip::deleteClip()
{
    if (auto path = filePath()) {
        auto removed = FileManager::removeItem(*path);
        // A movie already gone is deleted as far as the user is concerned.
        if (removed.isError() && FileManager::exists(*path)) {
            BREADCRUMB("error deleting clip %@:\n%@", *path, removed.error());
            return removed.error();
        }
    }
    // A missing thumbnail is skipped without logging.
    if (auto thumbnail = thumbnailPath(); thumbnail && FileManager::exists(*thumbnail)) {
        // A thumbnail left behind costs a little space and is made again if needed.
        if (auto removed = FileManager::removeItem(*thumbnail); removed.isError())
            BREADCRUMB("error deleting thumbnail %@:\n%@", *thumbnail, removed.error());
    }
    // The notification carries the clip itself as its object.
    NotificationCenter::defaultCenter().post(QVMDidDeleteClipNotification, shared_from_this());
    return {};
}
