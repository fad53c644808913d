/*
 * Describes one camera size and answers, for a given frame rate, codec and colour space, which
 * device format fits and what that format offers. The capture manager feeds formats in through
 * addActiveDeviceFormat. That method pairs each format with a description built from the manager's
 * recommended bit rates and codecs and from the format's own colour spaces, and the two lists grow
 * together under the instance mutex. Every frame-rate query goes through deviceFormatForFrameRate,
 * which asks the format finder, and then looks up the description whose identifier equals that
 * format's description text. Resolutions rebuilt from stored rows are matched against the
 * manager's catalogue by size and replaced by the catalogued object when one is found.
 */
#include "app/core/model/NativeResolution.h"

#include "app/core/model/CaptureManagerQueries.h"
#include "app/core/model/CapturePlan.h"
#include "app/core/model/NumericConversions.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Maps the manager's codec identifier strings to the codec enum; any other identifier yields
// nothing and is skipped by the caller, so availableCodecs holds only these three codecs.
std::optional<VideoCodecType> codecForIdentifier(const std::string& identifier)
{
    if (identifier == VideoCodecIdentifierH264)
        return VideoCodecType::H264;
    if (identifier == VideoCodecIdentifierHEVC)
        return VideoCodecType::HEVC;
    if (identifier == VideoCodecIdentifierAppleProRes422)
        return VideoCodecType::ProRes422;
    return std::nullopt;
}

// Any other platform value is skipped, so a format offering none of these three ends with an empty
// availableColorSpaces, and the colour-space queries then answer Automatic.
std::optional<ColorSpaceType> colorSpaceForPlatformColorSpace(int colorSpace)
{
    switch (colorSpace) {
    case PlatformColorSpaceSRGB:
        return ColorSpaceType::SRGB;
    case PlatformColorSpaceP3D65:
        return ColorSpaceType::P3;
    case PlatformColorSpaceHLGBT2020:
        return ColorSpaceType::HLGBT2020;
    default:
        return std::nullopt;
    }
}

template <typename T> bool contains(const std::vector<T>& values, T value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

}

// Private, so create builds through new, because std::make_shared cannot reach a private
// constructor.
NativeResolution::NativeResolution(long width, long height, std::string deviceID)
    : m_width(width)
    , m_height(height)
    , m_deviceID(std::move(deviceID))
{
}

std::shared_ptr<NativeResolution> NativeResolution::create(long width, long height, std::string deviceID)
{
    return std::shared_ptr<NativeResolution>(new NativeResolution(width, height, std::move(deviceID)));
}

// The placeholder is built first only to reuse its size lookup. It is returned, still flagged
// createdFromRealm, when no manager is installed, the row's device is empty, or no catalogued
// resolution of that device has the same width and height.
std::shared_ptr<NativeResolution> NativeResolution::nativeResolutionWithRealmNativeResolution(
    const StoredNativeResolutionRow& row)
{
    auto placeholder = createWithRealmNativeResolution(row);
    if (auto found = placeholder->catalogued(row.deviceID))
        return found;
    return placeholder;
}

std::shared_ptr<NativeResolution> NativeResolution::createWithRealmNativeResolution(
    const StoredNativeResolutionRow& row)
{
    auto resolution = create(row.width, row.height, row.deviceID);
    // Marks an object rebuilt from a row, which has no formats until one is added.
    resolution->m_createdFromRealm = true;
    return resolution;
}

// Returns the manager's own object, so the caller shares its formats. The first entry with equal
// width and height wins, and null entries are skipped.
std::shared_ptr<NativeResolution> NativeResolution::catalogued(const std::string& deviceID) const
{
    auto manager = CaptureManagerQueries::shared();
    if (!manager || deviceID.empty())
        return nullptr;
    for (const auto& resolution : manager->uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(deviceID)) {
        if (resolution && isEqual(*resolution))
            return resolution;
    }
    return nullptr;
}

std::shared_ptr<NativeResolution> NativeResolution::nativeResolutionFromPlaceholder() const
{
    // Read through the locked accessor because setDeviceID may run on another thread; catalogued
    // itself takes no lock.
    std::string device = deviceID();
    if (auto found = catalogued(device))
        return found;
    BREADCRUMB("No native resolution found for placeholder %lix%li resolution on device %@", m_width, m_height, device);
    return nullptr;
}

// Built once under the mutex as the Native preset. Example: 1920x1080 gives 1.777…, stored as
// about 1.7778f. A height of 0, or a ratio that isUsableRatio refuses, stores 0 instead.
std::shared_ptr<AspectRatio> NativeResolution::aspectRatio() const
{
    std::lock_guard lock(m_mutex);
    if (!m_aspectRatio) {
        m_aspectRatio = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Native);
        double ratio = m_height != 0 ? static_cast<double>(m_width) / static_cast<double>(m_height) : 0.0;
        m_aspectRatio->setRatio(AspectRatio::isUsableRatio(ratio) ? narrowToFloat(ratio) : 0.0f);
    }
    return m_aspectRatio;
}

void NativeResolution::setAspectRatio(std::shared_ptr<AspectRatio> aspectRatio)
{
    std::lock_guard lock(m_mutex);
    m_aspectRatio = std::move(aspectRatio);
}

std::vector<NativeResolution::Format> NativeResolution::supportedFormats() const
{
    std::lock_guard lock(m_mutex);
    return m_supportedFormats;
}

std::vector<NativeResolution::FormatDescription> NativeResolution::supportedFormatDescriptions() const
{
    std::lock_guard lock(m_mutex);
    return m_supportedFormatDescriptions;
}

std::shared_ptr<FormatFinder> NativeResolution::formatFinder() const
{
    std::lock_guard lock(m_mutex);
    // When none is set, a new finder is made per call and not kept, so only setFormatFinder makes
    // one persist.
    return m_formatFinder ? m_formatFinder : std::make_shared<FormatFinder>();
}

void NativeResolution::setFormatFinder(std::shared_ptr<FormatFinder> finder)
{
    std::lock_guard lock(m_mutex);
    m_formatFinder = std::move(finder);
}

ResolutionDescription NativeResolution::resolutionDescription() const
{
    std::lock_guard lock(m_mutex);
    // Falls back to width and height on each read; setting nullopt restores that fallback.
    return m_resolutionDescription.value_or(ResolutionDescription(m_width, m_height));
}

void NativeResolution::setResolutionDescription(std::optional<ResolutionDescription> description)
{
    std::lock_guard lock(m_mutex);
    m_resolutionDescription = description;
}

bool NativeResolution::createdFromRealm() const
{
    std::lock_guard lock(m_mutex);
    return m_createdFromRealm;
}

void NativeResolution::setCreatedFromRealm(bool createdFromRealm)
{
    std::lock_guard lock(m_mutex);
    m_createdFromRealm = createdFromRealm;
}

std::string NativeResolution::realmIdentifier() const
{
    // No lock is needed because width and height are const; 3840 by 2160 gives "3840x2160".
    return ::format("%ldx%ld", m_width, m_height);
}

// Cached in the member, with 0 meaning not yet computed. A resolution whose formats yield 0
// therefore recomputes on every call, and formats added after a non-zero answer are not counted.
float NativeResolution::maxSupportedFrameRate() const
{
    std::lock_guard lock(m_mutex);
    if (m_maxSupportedFrameRate != 0)
        return m_maxSupportedFrameRate;
    double maximum = 0;
    for (const auto& format : m_supportedFormats)
        maximum = std::max(maximum, maximumFrameRateForFormat(*format));
    m_maxSupportedFrameRate = narrowToFloat(maximum);
    return m_maxSupportedFrameRate;
}

float NativeResolution::minSupportedFrameRate() const
{
    std::lock_guard lock(m_mutex);
    if (m_minSupportedFrameRate != 0)
        return m_minSupportedFrameRate;
    // An empty list stays at +infinity, and narrowToFloat keeps that as float infinity. A format
    // without ranges contributes the largest double, which also narrows to infinity. That non-zero
    // result is then cached like any other.
    double minimum = std::numeric_limits<double>::infinity();
    for (const auto& format : m_supportedFormats)
        minimum = std::min(minimum, minimumFrameRateForFormat(*format));
    m_minSupportedFrameRate = narrowToFloat(minimum);
    return m_minSupportedFrameRate;
}

std::string NativeResolution::deviceID() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceID;
}

void NativeResolution::setDeviceID(std::string deviceID)
{
    std::lock_guard lock(m_mutex);
    m_deviceID = std::move(deviceID);
}

bool NativeResolution::supportsAudio() const
{
    std::lock_guard lock(m_mutex);
    return m_supportsAudio;
}

void NativeResolution::setSupportsAudio(bool supportsAudio)
{
    std::lock_guard lock(m_mutex);
    m_supportsAudio = supportsAudio;
}

// Null formats and formats of another size are dropped silently. The description is built before
// the mutex is taken because it calls out to the capture manager. The format and its description
// are appended together, so both lists stay the same length and in the same order.
void NativeResolution::addActiveDeviceFormat(const Format& format)
{
    if (!format || format->width() != m_width || format->height() != m_height)
        return;

    auto description = std::make_shared<NativeResolutionFormatDexcription>();
    description->identifier = format->description();
    // For a format without ranges this is the largest double narrowed to infinity, while the
    // maximum is 0; the span below is then not finite and growth yields 0.
    description->baseFrameRate = narrowToFloat(minimumFrameRateForFormat(*format));
    description->maxFrameRate = narrowToFloat(maximumFrameRateForFormat(*format));

    auto manager = CaptureManagerQueries::shared();
    auto recommended = [&](VideoCodecType codec) {
        // Without an installed manager every recommended rate is 0, and so is every per-frame
        // rate.
        return manager ? manager->recommendedAverageBitRateForVideoCodecType(codec) : 0.0;
    };
    // A format with a single frame rate has no growth: its bit rate is the maximum throughout.
    float span = description->maxFrameRate - description->baseFrameRate;
    // Example: rates 1 to 61 with a 60,000,000 maximum give 1,000,000 per frame. A zero, negative
    // or infinite span gives 0.
    auto growth = [&](double maximum) { return std::isfinite(span) && span > 0 ? maximum / span : 0.0; };

    description->videoH264BitRateMax = recommended(VideoCodecType::H264);
    description->videoHEVCBitRateMax = recommended(VideoCodecType::HEVC);
    description->videoProResBitRateMax = recommended(VideoCodecType::ProRes422);
    // When the manager recommends nothing for ProRes, the HEVC maximum is copied in, so ProRes
    // gets a non-zero rate wherever HEVC has one.
    if (description->videoProResBitRateMax == 0)
        description->videoProResBitRateMax = description->videoHEVCBitRateMax;
    description->videoH264BitRatePerFrame = growth(description->videoH264BitRateMax);
    description->videoHEVCBitRatePerFrame = growth(description->videoHEVCBitRateMax);
    description->videoProResBitRatePerFrame = growth(description->videoProResBitRateMax);

    if (manager) {
        // These codec facts are asked of the manager's current format, not of the argument, so
        // they describe the argument only while it is the active format.
        description->preferredVideoCodec = manager->preferredVideoCodecTypeForCurrentFormat();
        description->supportsMultipleVideoCodecs = manager->currentFormatSupportsMultipleVideoCodecs();
        for (const auto& identifier : manager->availableCodecsForCurrentFormat()) {
            if (auto codec = codecForIdentifier(identifier))
                description->availableCodecs.push_back(*codec);
        }
    }
    // Colour spaces, unlike codecs, come from the format argument itself.
    for (int colorSpace : format->supportedColorSpaces()) {
        if (auto type = colorSpaceForPlatformColorSpace(colorSpace))
            description->availableColorSpaces.push_back(*type);
    }

    std::lock_guard lock(m_mutex);
    m_supportedFormats.push_back(format);
    m_supportedFormatDescriptions.push_back(std::move(description));
}

NativeResolution::Format NativeResolution::deviceFormatForFrameRate(
    float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const
{
    // Each argument is a separate locked copy, so the finder runs on snapshots with no mutex held.
    return formatFinder()->deviceFormatFrom(
        supportedFormats(), resolutionDescription(), static_cast<double>(frameRate), codec, colorSpace);
}

NativeResolution::FormatDescription NativeResolution::formatDescriptionForFrameRate(
    float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const
{
    // Matched by the format's description text, so two formats with the same text resolve to the
    // description added first.
    auto format = deviceFormatForFrameRate(frameRate, codec, colorSpace);
    if (!format)
        return nullptr;
    std::string identifier = format->description();
    for (const auto& description : supportedFormatDescriptions()) {
        if (description->identifier == identifier)
            return description;
    }
    return nullptr;
}

double NativeResolution::videoBitRateForFrameRate(
    float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const
{
    auto description = formatDescriptionForFrameRate(frameRate, codec, colorSpace);
    if (!description)
        return 0;
    // H264's fields are the default, used for Automatic and for any codec other than HEVC and
    // ProRes.
    double base = description->videoH264BitRateBase;
    double maximum = description->videoH264BitRateMax;
    double perFrame = description->videoH264BitRatePerFrame;
    if (codec == VideoCodecType::HEVC) {
        base = description->videoHEVCBitRateBase;
        maximum = description->videoHEVCBitRateMax;
        perFrame = description->videoHEVCBitRatePerFrame;
    } else if (codec == VideoCodecType::ProRes422) {
        base = description->videoProResBitRateBase;
        maximum = description->videoProResBitRateMax;
        perFrame = description->videoProResBitRatePerFrame;
    }
    float span = description->maxFrameRate - description->baseFrameRate;
    // A format with a single rate, or one without ranges, answers its maximum at any frame rate.
    if (!std::isfinite(span) || !(span > 0))
        return maximum;
    // addActiveDeviceFormat leaves the Base fields at 0, so the rate rises linearly from 0.
    // Example: with rates 1 to 61 and a 60,000,000 maximum, 31 fps gives 30 × 1,000,000 =
    // 30,000,000, and 61 fps gives the maximum.
    return base + static_cast<double>(frameRate - description->baseFrameRate) * perFrame;
}

VideoCodecType NativeResolution::preferredVideoCodecForFrameRate(
    float frameRate, VideoCodecType codec, ColorSpaceType colorSpace, const UserSettings* sizedBy) const
{
    // Each lookup takes its own snapshot, and both must succeed before any preference is given.
    auto format = deviceFormatForFrameRate(frameRate, codec, colorSpace);
    auto description = formatDescriptionForFrameRate(frameRate, codec, colorSpace);
    if (!format || !description)
        return VideoCodecType::Automatic;
    // The format's preference as this machine holds it at this rate: a codec
    // the take would be refused with is no preference.
    if (auto manager = CaptureManagerQueries::shared()) {
        // The manager's answer for this exact format and rate wins unless it is Automatic;
        // otherwise the preference recorded when the format was added is returned.
        auto held = manager->preferredVideoCodecTypeForFormat(format, static_cast<double>(frameRate), sizedBy);
        if (held != VideoCodecType::Automatic)
            return held;
    }
    return description->preferredVideoCodec;
}

VideoCodecType NativeResolution::actualVideoCodecForFrameRate(
    float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const
{
    auto description = formatDescriptionForFrameRate(frameRate, codec, colorSpace);
    if (!description || description->availableCodecs.empty())
        return VideoCodecType::Automatic;
    // The choice is delegated to CapturePlan::codecToRecord, given the requested codec, the
    // format's codec list and Automatic as the last argument.
    return CapturePlan::codecToRecord(codec, description->availableCodecs, VideoCodecType::Automatic);
}

ColorSpaceType NativeResolution::preferredColorSpaceForFrameRate(
    float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const
{
    auto description = formatDescriptionForFrameRate(frameRate, codec, colorSpace);
    if (!description || description->availableColorSpaces.empty())
        return ColorSpaceType::Automatic;
    // The first colour space the format lists, in the order supportedColorSpaces gave them when it
    // was added.
    return description->availableColorSpaces.front();
}

ColorSpaceType NativeResolution::actualColorSpaceForFrameRate(
    float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const
{
    auto description = formatDescriptionForFrameRate(frameRate, codec, colorSpace);
    if (!description || description->availableColorSpaces.empty())
        return ColorSpaceType::Automatic;
    const auto& available = description->availableColorSpaces;
    // Example: asking HLGBT2020 of a format offering SRGB and P3 gives P3, and asking P3 of one
    // offering only SRGB gives SRGB.
    if (contains(available, colorSpace))
        return colorSpace;
    if (colorSpace == ColorSpaceType::HLGBT2020 && contains(available, ColorSpaceType::P3))
        return ColorSpaceType::P3;
    return available.front();
}

double NativeResolution::maximumFrameRateForFormat(const CaptureDeviceFormatInfo& format)
{
    return FormatFinder::maximumFrameRateForFormat(format);
}

double NativeResolution::minimumFrameRateForFormat(const CaptureDeviceFormatInfo& format)
{
    // Without ranges this returns the largest double, so the format never lowers a minimum taken
    // with std::min.
    if (format.videoSupportedFrameRateRanges().empty())
        return std::numeric_limits<double>::max();
    return FormatFinder::minimumFrameRateForFormat(format);
}

bool NativeResolution::isEqual(const NativeResolution& other) const
{
    // Device, formats and flags are not compared, so same-sized resolutions of two cameras are
    // equal.
    return this == &other || (m_width == other.m_width && m_height == other.m_height);
}

std::string NativeResolution::description() const
{
    // Includes the address, so two objects of one size print differently.
    return ::format("<%p> width: %ld height: %ld", static_cast<const void*>(this), m_width, m_height);
}
