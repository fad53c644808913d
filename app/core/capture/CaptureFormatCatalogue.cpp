/*
 * Probes each camera's formats against the current movie writer and keeps the results in an
 * immutable snapshot: accepted formats and unique native resolutions per device ID, the codecs and
 * colour spaces seen, and which device ID each camera had. addSupportedVideoFormatsForDevice
 * copies the current snapshot, tries every format under the device's configuration lock, then
 * publishes the copy under the mutex. The snapshot queries take the pointer under that mutex and
 * read it unlocked. Codec queries ask the writer's video output directly instead. Static helpers
 * map between the settings' codec enum, the platform's codec identifiers and the encoder's codecs,
 * choose an automatic codec, and word the refusal for a take beyond the machine's encoding speed.
 */
#include "app/core/capture/CaptureFormatCatalogue.h"

#include "app/core/capture/CaptureDeviceControl.h"
#include "app/core/capture/DeviceFormatInfo.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDeviceInput.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"
#include "platform/media/movie/EncodingSpeed.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Maps the settings' codec to the platform identifier; any other value, Automatic included, gives
// nullptr.
const char* codecIdentifier(VideoCodecType codec)
{
    switch (codec) {
    case VideoCodecType::H264:
        return VideoCodecTypeH264;
    case VideoCodecType::HEVC:
        return VideoCodecTypeHEVC;
    case VideoCodecType::ProRes422:
        return VideoCodecTypeProRes422;
    default:
        return nullptr;
    }
}

// The inverse of codecIdentifier for the three known codecs; callers skip any other identifier the
// platform reports.
std::optional<VideoCodecType> codecForIdentifier(const std::string& identifier)
{
    if (identifier == VideoCodecTypeH264)
        return VideoCodecType::H264;
    if (identifier == VideoCodecTypeHEVC)
        return VideoCodecType::HEVC;
    if (identifier == VideoCodecTypeProRes422)
        return VideoCodecType::ProRes422;
    return std::nullopt;
}

// Only the three colour spaces the settings model are mapped; the trailing nullopt covers a value
// outside the enum's named cases.
std::optional<ColorSpaceType> colorSpaceTypeFor(CaptureColorSpace space)
{
    switch (space) {
    case CaptureColorSpace::SRGB:
        return ColorSpaceType::SRGB;
    case CaptureColorSpace::P3D65:
        return ColorSpaceType::P3;
    case CaptureColorSpace::HLGBT2020:
        return ColorSpaceType::HLGBT2020;
    }
    return std::nullopt;
}

}

// Uses new directly because the constructor is private, which std::make_unique cannot reach.
std::unique_ptr<CaptureFormatCatalogue> CaptureFormatCatalogue::create(WriterSource writer)
{
    return std::unique_ptr<CaptureFormatCatalogue>(new CaptureFormatCatalogue(std::move(writer)));
}

// Starts with an empty snapshot so snapshot() never returns null, even before the first probe.
CaptureFormatCatalogue::CaptureFormatCatalogue(WriterSource writer)
    : m_writer(std::move(writer))
    , m_snapshot(std::make_shared<Snapshot>())
{
}

std::shared_ptr<const CaptureFormatCatalogue::Snapshot> CaptureFormatCatalogue::snapshot() const
{
    // The lock covers only the copy of the shared pointer; a caller keeps its snapshot alive and
    // reads it unlocked while a later probe may publish a new one.
    std::lock_guard lock(m_mutex);
    return m_snapshot;
}

void CaptureFormatCatalogue::addSupportedVideoFormatsForDevice(
    const std::shared_ptr<CaptureDevice>& device, CameraDevice camera, bool recordPermissionDenied)
{
    // A null device changes nothing, not even the camera-to-ID map.
    if (!device)
        return;
    // The next snapshot is built apart and published whole, so readers never see one half made.
    auto next = std::make_shared<Snapshot>(*snapshot());
    // This entry lives only in `next`; if no writer is available the function returns below
    // without publishing, and `next` is dropped whole.
    next->cameraDeviceIDs[camera] = device->uniqueID();

    auto writer = m_writer();
    if (!writer)
        return;
    // Remembered so the camera can be put back on its own format after every format has been made
    // active in turn.
    auto remembered = device->activeFormat();
    std::vector<Format> accepted;
    // The device's old resolutions are cleared first, so a repeated probe rebuilds the list
    // instead of appending duplicates.
    next->uniqueResolutions.erase(device->uniqueID());
    // A refused lock has left its breadcrumb; nothing is stored for this camera then.
    if (CaptureDeviceControl::lockDevice(device)) {
        // Each format is made active before the writer's connections are checked, so their state
        // reflects that format.
        for (const auto& format : device->formats()) {
            if (auto made = device->setActiveFormat(format); made.isError()) {
                BREADCRUMB("device refused the format %@: %@", format->description(), made.error());
                continue;
            }
            auto audioConnection = writer->audioConnection();
            auto videoConnection = writer->videoConnection();
            bool videoActive = videoConnection && videoConnection->isActive();
            bool audioActive = audioConnection && audioConnection->isActive();
            // A format is kept when video flows and either audio flows or record permission was
            // denied. Example: video active, audio inactive, permission denied is kept; the same
            // with permission granted is logged and skipped.
            if (videoActive && (audioActive || recordPermissionDenied)) {
                accepted.push_back(DeviceFormatInfo::forFormat(format));
                addNativeResolutionForActiveFormat(*next, format, device);
                // Once true the flag stays true, also across later probes, because `next` starts
                // as a copy of the previous snapshot.
                next->supportsMultipleVideoCodecs
                    = next->supportsMultipleVideoCodecs || currentFormatSupportsMultipleVideoCodecs();
            } else {
                // A note for the log, not an error: most cameras offer formats the writer cannot take.
                BREADCRUMB("Format not supported: %@", format->description());
            }
        }
        // Restored before unlocking so the camera ends on the format it had before probing; a
        // refusal is only logged.
        if (remembered) {
            if (auto restored = device->setActiveFormat(remembered); restored.isError())
                BREADCRUMB("device refused the format %@: %@", remembered->description(), restored.error());
        }
        device->unlockForConfiguration();
    }
    // An empty ID or no accepted format leaves any list an earlier probe stored for this device in
    // place.
    if (!device->uniqueID().empty() && !accepted.empty())
        next->supportedVideoFormats[device->uniqueID()] = std::move(accepted);
    // Publishing only swaps the pointer; snapshots already handed out keep their old contents.
    std::lock_guard lock(m_mutex);
    m_snapshot = std::move(next);
}

void CaptureFormatCatalogue::addNativeResolutionForActiveFormat(Snapshot& snapshot,
    const std::shared_ptr<const CaptureDeviceFormat>& format, const std::shared_ptr<CaptureDevice>& device)
{
    // operator[] creates the device's list on first use; the caller has already emptied it for
    // this probe.
    auto& list = snapshot.uniqueResolutions[device->uniqueID()];
    auto made = NativeResolution::create(format->width(), format->height(), device->uniqueID());
    auto writer = m_writer();
    auto audioConnection = writer ? writer->audioConnection() : nullptr;
    // Reflects the audio connection for the format the caller has just made active.
    made->setSupportsAudio(audioConnection && audioConnection->isActive());
    // Formats are merged by isEqual, so several formats of one size share one NativeResolution
    // that collects each format's info.
    auto existing
        = std::find_if(list.begin(), list.end(), [&](const auto& resolution) { return resolution->isEqual(*made); });
    if (existing != list.end()) {
        (*existing)->addActiveDeviceFormat(DeviceFormatInfo::forFormat(format));
    } else {
        made->addActiveDeviceFormat(DeviceFormatInfo::forFormat(format));
        list.push_back(made);
    }
    // Codecs come from the writer's output with this format active, colour spaces from the format
    // itself; both sets only grow, since the snapshot is copied rather than rebuilt.
    for (const auto& identifier : availableCodecsForCurrentFormat()) {
        if (auto codec = codecForIdentifier(identifier))
            snapshot.codecs.insert(*codec);
    }
    for (auto space : format->supportedColorSpaces()) {
        if (auto type = colorSpaceTypeFor(space))
            snapshot.colorSpaces.insert(*type);
    }
}

// Returns a copy, empty when the device was never probed or no format was accepted.
std::vector<CaptureFormatCatalogue::Format> CaptureFormatCatalogue::supportedVideoFormats(
    const std::string& deviceID) const
{
    auto current = snapshot();
    auto found = current->supportedVideoFormats.find(deviceID);
    return found != current->supportedVideoFormats.end() ? found->second : std::vector<Format> {};
}

// Two lookups, camera to the device ID of the last probe and then ID to formats; either one
// missing gives an empty list.
std::vector<CaptureFormatCatalogue::Format> CaptureFormatCatalogue::supportedVideoFormatsForCamera(
    CameraDevice camera) const
{
    auto current = snapshot();
    auto id = current->cameraDeviceIDs.find(camera);
    if (id == current->cameraDeviceIDs.end())
        return {};
    auto found = current->supportedVideoFormats.find(id->second);
    return found != current->supportedVideoFormats.end() ? found->second : std::vector<Format> {};
}

// Asks the platform which codecs the format can write into a QuickTime movie, with no device or
// writer involved; unknown identifiers are skipped and the order is kept.
std::vector<VideoCodecType> CaptureFormatCatalogue::codecsForFormat(const CaptureDeviceFormat& format)
{
    std::vector<VideoCodecType> codecs;
    for (const auto& identifier : CaptureVideoDataOutput::availableVideoCodecTypes(format, FileTypeQuickTimeMovie)) {
        if (auto codec = codecForIdentifier(identifier))
            codecs.push_back(*codec);
    }
    return codecs;
}

namespace {

// The settings' codecs and the encoder's, one to one; anything else records H.264.
constexpr std::pair<VideoCodecType, VideoCodec> CodecPairs[] = {
    { VideoCodecType::H264, VideoCodec::H264 },
    { VideoCodecType::HEVC, VideoCodec::HEVC },
    { VideoCodecType::ProRes422, VideoCodec::AppleProRes422 },
};

// A codec outside the table, Automatic included, falls back to H.264.
VideoCodec encoderCodec(VideoCodecType codec)
{
    auto pair = std::find_if(std::begin(CodecPairs), std::end(CodecPairs), [&](auto p) { return p.first == codec; });
    return pair == std::end(CodecPairs) ? VideoCodec::H264 : pair->second;
}

// One encoder codec per entry, in the input order.
std::vector<VideoCodec> encoderCodecs(const std::vector<VideoCodecType>& codecs)
{
    std::vector<VideoCodec> result;
    for (auto codec : codecs)
        result.push_back(encoderCodec(codec));
    return result;
}

}

// The reverse lookup; an encoder codec outside the table maps back to H.264.
VideoCodecType CaptureFormatCatalogue::codecType(VideoCodec codec)
{
    auto pair = std::find_if(std::begin(CodecPairs), std::end(CodecPairs), [&](auto p) { return p.second == codec; });
    return pair == std::end(CodecPairs) ? VideoCodecType::H264 : pair->first;
}

VideoCodecType CaptureFormatCatalogue::preferredVideoCodecTypeForFormat(const CaptureDeviceFormat& format,
    double framesPerSecond, const std::optional<VideoSourceFormat>& source,
    const std::optional<std::pair<int, int>>& fileSize)
{
    auto codecs = codecsForFormat(format);
    // Auto never records ProRes: its files are many times larger.
    std::erase(codecs, VideoCodecType::ProRes422);
    // Automatic here means no codec is left once ProRes is removed.
    if (codecs.empty())
        return VideoCodecType::Automatic;
    const double lowest = CaptureDeviceControl::minimumFrameRateForFormat(format);
    const double highest = CaptureDeviceControl::maximumFrameRateForFormat(format);
    // A NaN, infinite, zero or negative request takes the format's highest rate.
    double rate = std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : highest;
    // Example: for a 1–60 fps format, 120 becomes 60 and 24 stays 24. The lower bound is
    // min(lowest, highest) so an inverted range cannot break std::clamp's requirement that low not
    // exceed high.
    rate = std::clamp(rate, std::min(lowest, highest), highest);
    VideoOutputSettings settings;
    // A given file size replaces the format's own dimensions in the settings handed to the
    // encoder's choice.
    settings.width = fileSize ? fileSize->first : format.width();
    settings.height = fileSize ? fileSize->second : format.height();
    settings.expectedFrameDuration = CaptureDeviceControl::frameDurationForRate(format, rate);
    // The encoder's choice is mapped back to the settings' enum; without a source, the format's
    // media subtype describes the input.
    return codecType(EncodingSpeed::shared().preferredCodec(
        encoderCodecs(codecs), settings, source.value_or(VideoSourceFormat { format.mediaSubType() })));
}

// Builds the localized refusal: the requested codec and rate, then each alternative EncodingSpeed
// says would hold, joined with " or ".
std::string CaptureFormatCatalogue::capacityRefusal(const CaptureDeviceFormat& format,
    const VideoOutputSettings& settings, const std::optional<VideoSourceFormat>& source)
{
    auto codecs = codecsForFormat(format);
    // The format's minimum rate is rounded up to a whole number, 0.5 fps becoming 1, before it
    // goes to wayOut.
    const int lowest = int(std::ceil(CaptureDeviceControl::minimumFrameRateForFormat(format)));
    auto way = EncodingSpeed::shared().wayOut(settings, source, encoderCodecs(codecs), lowest);
    auto name = [](VideoCodec codec) { return UserSettings::nameForCodec(codecType(codec)); };
    std::vector<std::string> choices;
    for (VideoCodec codec : way.codecs)
        choices.push_back(name(codec));
    if (way.framesPerSecond)
        choices.push_back(::format(Strings::localized("%d fps or lower"), *way.framesPerSecond));
    // Nothing of this size holds: only a smaller one is left.
    if (choices.empty())
        choices.push_back(Strings::localized("a lower resolution"));
    std::string wayOut;
    for (const auto& choice : choices)
        wayOut += (wayOut.empty() ? "" : Strings::localized(" or ")) + choice;
    // The rate is rounded to two decimals, so 30000/1001 fps shows as 29.97.
    return ::format(Strings::localized("%@ at %g fps is beyond this computer: choose %@"), name(settings.codec),
        std::round(settings.expectedFramesPerSecond() * 100) / 100, wayOut);
}

// Colour spaces in the format's own order; ones outside the three modelled are skipped.
std::vector<ColorSpaceType> CaptureFormatCatalogue::colorSpacesForFormat(const CaptureDeviceFormat& format)
{
    std::vector<ColorSpaceType> spaces;
    for (auto space : format.supportedColorSpaces()) {
        if (auto type = colorSpaceTypeFor(space))
            spaces.push_back(*type);
    }
    return spaces;
}

// A copy of the map, so the caller is unaffected by later probes.
std::map<CameraDevice, std::string> CaptureFormatCatalogue::cameraDeviceIDs() const
{
    return snapshot()->cameraDeviceIDs;
}

// An empty list when the device has not been probed.
std::vector<std::shared_ptr<NativeResolution>>
CaptureFormatCatalogue::uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(const std::string& deviceID) const
{
    auto current = snapshot();
    auto found = current->uniqueResolutions.find(deviceID);
    return found != current->uniqueResolutions.end() ? found->second
                                                     : std::vector<std::shared_ptr<NativeResolution>> {};
}

// The camera's ID comes from the last probe; the resolutions are then read from the snapshot
// current at that moment.
std::vector<std::shared_ptr<NativeResolution>>
CaptureFormatCatalogue::uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice camera) const
{
    auto current = snapshot();
    auto found = current->cameraDeviceIDs.find(camera);
    if (found == current->cameraDeviceIDs.end())
        return {};
    return uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(found->second);
}

// Codec queries.

namespace {

// Uses the writer's output only when it is a CaptureVideoDataOutput; a null writer or another
// output type gives null, and the codec queries below then answer empty.
std::shared_ptr<CaptureVideoDataOutput> videoDataOutput(const std::shared_ptr<MovieWriterProtocol>& writer)
{
    return writer ? std::dynamic_pointer_cast<CaptureVideoDataOutput>(writer->videoOutput()) : nullptr;
}

}

// Reads the writer live, not the snapshot, so the answer follows whatever format is active on the
// device right now.
std::vector<std::string> CaptureFormatCatalogue::availableCodecsForCurrentFormat() const
{
    auto output = videoDataOutput(m_writer());
    return output ? output->availableVideoCodecTypesForAssetWriterWithOutputFileType(FileTypeQuickTimeMovie)
                  : std::vector<std::string> {};
}

bool CaptureFormatCatalogue::currentFormatSupportsMultipleVideoCodecs() const
{
    auto codecs = availableCodecsForCurrentFormat();
    auto has = [&](const char* codec) { return std::find(codecs.begin(), codecs.end(), codec) != codecs.end(); };
    // True only when both HEVC and H.264 are offered; ProRes with just one of them does not count.
    return has(VideoCodecTypeHEVC) && has(VideoCodecTypeH264);
}

// Goes by the output's first codec: ProRes or HEVC first is kept; anything else, an empty list
// included, gives H.264.
VideoCodecType CaptureFormatCatalogue::preferredVideoCodecTypeForCurrentFormat() const
{
    auto codecs = availableCodecsForCurrentFormat();
    if (!codecs.empty() && codecs.front() == VideoCodecTypeProRes422)
        return VideoCodecType::ProRes422;
    if (!codecs.empty() && codecs.front() == VideoCodecTypeHEVC)
        return VideoCodecType::HEVC;
    return VideoCodecType::H264;
}

// An empty Value means no output or no codecs, or a codec with no identifier; Automatic takes the
// output's first codec, and a named codec the output lacks also falls back to the first.
Value CaptureFormatCatalogue::recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType codec) const
{
    auto output = videoDataOutput(m_writer());
    if (!output)
        return {};
    auto codecs = output->availableVideoCodecTypesForAssetWriterWithOutputFileType(FileTypeQuickTimeMovie);
    if (codecs.empty())
        return {};
    std::string chosen;
    if (codec == VideoCodecType::Automatic) {
        chosen = codecs.front();
    } else if (const char* wanted = codecIdentifier(codec)) {
        chosen = std::find(codecs.begin(), codecs.end(), wanted) != codecs.end() ? wanted : codecs.front();
    } else {
        return {};
    }
    return output->recommendedVideoSettingsForVideoCodecType(chosen, FileTypeQuickTimeMovie);
}

// The average bit rate from the recommended compression properties; a missing key or a non-number
// gives 0.
double CaptureFormatCatalogue::recommendedAverageBitRateForVideoCodecType(VideoCodecType codec) const
{
    Value settings = recommendedVideoCaptureSettingsForVideoCodecType(codec);
    const Value& rate = settings[VideoCompressionPropertiesKey][VideoAverageBitRateKey];
    return rate.isNumber() ? rate.toDouble() : 0.0;
}

// The device questions below are answered from the last published snapshot, so they cover every
// device probed so far, not only the current one.
bool CaptureFormatCatalogue::deviceSupportsCodec(VideoCodecType codec) const
{
    return snapshot()->codecs.count(codec) > 0;
}

bool CaptureFormatCatalogue::deviceSupportsColorSpace(ColorSpaceType colorSpace) const
{
    return snapshot()->colorSpaces.count(colorSpace) > 0;
}

bool CaptureFormatCatalogue::deviceSupportsMultipleVideoCodecs() const
{
    return snapshot()->supportsMultipleVideoCodecs;
}

bool CaptureFormatCatalogue::deviceSupportsMultipleColorSpaces() const
{
    // True when the formats probed so far offer more than one colour space between them.
    return snapshot()->colorSpaces.size() > 1;
}

std::set<VideoCodecType> CaptureFormatCatalogue::deviceAvailableCodecs() const
{
    return snapshot()->codecs;
}

std::set<ColorSpaceType> CaptureFormatCatalogue::deviceAvailableColorSpaces() const
{
    return snapshot()->colorSpaces;
}
