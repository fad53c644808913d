/*
 * Builds, copies, compares and derives capture settings, each UserSettings keeping its values in
 * one Values struct under its own mutex. The setters cascade: a camera change re-finds the
 * resolution, a resolution change clamps the frame rate, and rate, codec and colour-space changes
 * re-pick the device format, which can in turn swap the resolution for the camera's own object of
 * that size. Nested setters lock the same mutex again on the same thread, so it has to be a
 * recursive one. Option lists come from the shared capture manager and are cached until a value
 * they depend on changes. Display and analytics texts are read from a values() snapshot.
 */
#include "app/core/model/UserSettings.h"

#include "app/core/model/CaptureManagerQueries.h"
#include "app/core/model/LockedAccessors.h"
#include "app/core/model/SettingsManagerQueries.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"

#include <algorithm>
#include <cmath>

namespace {

// The capture frame rate while recording a timelapse, and its interval choices.
constexpr double TimelapseCaptureFrameRate = 24;
// In timelapse mode the frame-rate list holds seconds per frame, 1 through this value, not capture
// rates.
constexpr long TimelapseLongestSecondsPerFrame = 60;
// Ranges beyond this are no frame rates; listing them would only mislead.
constexpr double HighestListedFrameRate = 100000;
// What a take runs at when the stored rate is none a camera can run (no
// number, or below one frame a second): a rate the user never chose would
// otherwise become the lowest the format allows.
constexpr double DefaultFrameRate = 30;

// The values that equality compares after the aspect ratio, read alike from
// settings and from stored rows.
struct ComparedValues {
    // Seconds per frame counts only when timelapse is on; see the operator below.
    bool timelapse;
    float timelapseSecondsPerFrame;
    long long cameraPosition;
    CameraDevice cameraDevice;
    double frameRate;
    // Only width and height: two resolution objects of the same size compare equal here, whichever
    // camera they were listed for.
    std::optional<std::pair<long, long>> resolutionSize;
    VideoBitRateSetting videoBitRateSetting;
    FileProcessType fileProcessType;
    AudioFormatSetting audioFormatSetting;
    AudioSampleRateSetting audioSampleRateSetting;
    bool stabilisationOn;
    CameraOrientation cameraOrientation;
    bool framingGridOn;
    float quickZoomStep1;
    float quickZoomStep2;
    bool lockExposureDurationToFrameRate;
    VideoCodecType videoCodecType;
    ColorSpaceType colorSpaceType;
};

// Works for both Values and StoredUserSettingsRow because they share these member names; the
// resolution size is passed in since settings hold a NativeResolution object and rows a stored
// row. Name, identifier, shortcut flag, gesture overlay, device format, aspect ratio and unknown
// stored values are not part of it.
template <typename Source>
ComparedValues comparedValues(const Source& source, std::optional<std::pair<long, long>> resolutionSize)
{
    return { source.timelapse, source.timelapseSecondsPerFrame, source.cameraPosition, source.cameraDevice,
        source.frameRate, resolutionSize, source.videoBitRateSetting, source.fileProcessType, source.audioFormatSetting,
        source.audioSampleRateSetting, source.stabilisationOn, source.cameraOrientation, source.framingGridOn,
        source.quickZoomStep1, source.quickZoomStep2, source.lockExposureDurationToFrameRate, source.videoCodecType,
        source.colorSpaceType };
}

bool operator==(const ComparedValues& a, const ComparedValues& b)
{
    // Example: two settings with timelapse off, one at 5 and one at 10 seconds per frame, still
    // pass this test; with timelapse on they differ.
    if (a.timelapse != b.timelapse || (a.timelapse && a.timelapseSecondsPerFrame != b.timelapseSecondsPerFrame))
        return false;
    // Frame rate and zoom steps are compared exactly, with no tolerance.
    return a.cameraPosition == b.cameraPosition && a.cameraDevice == b.cameraDevice && a.frameRate == b.frameRate
        && a.resolutionSize == b.resolutionSize && a.videoBitRateSetting == b.videoBitRateSetting
        && a.fileProcessType == b.fileProcessType && a.audioFormatSetting == b.audioFormatSetting
        && a.audioSampleRateSetting == b.audioSampleRateSetting && a.stabilisationOn == b.stabilisationOn
        && a.cameraOrientation == b.cameraOrientation && a.framingGridOn == b.framingGridOn
        && a.quickZoomStep1 == b.quickZoomStep1 && a.quickZoomStep2 == b.quickZoomStep2
        && a.lockExposureDurationToFrameRate == b.lockExposureDurationToFrameRate
        && a.videoCodecType == b.videoCodecType && a.colorSpaceType == b.colorSpaceType;
}

// No resolution gives nullopt, so two settings without one match on size while one with and one
// without do not.
std::optional<std::pair<long, long>> sizeOf(const std::shared_ptr<NativeResolution>& resolution)
{
    if (!resolution)
        return std::nullopt;
    return std::pair { resolution->width(), resolution->height() };
}

const char* yesNo(bool flag)
{
    return flag ? "YES" : "NO";
}

// The first (automatic) choice always, then each other one the device supports;
// cached once a capture manager has answered.
template <typename Choice, typename Supports>
std::vector<Choice> supportedChoices(
    std::optional<std::vector<Choice>>& cache, std::initializer_list<Choice> candidates, Supports supports)
{
    // A cached list is returned as it is, whatever capture manager is installed now.
    if (cache)
        return *cache;
    auto manager = CaptureManagerQueries::shared();
    // The first candidate is the automatic choice and is added without asking the device.
    std::vector<Choice> choices { *candidates.begin() };
    // Without a capture manager only the automatic choice is returned and nothing is cached, so a
    // later call can still get the full list.
    if (!manager)
        return choices;
    for (auto it = candidates.begin() + 1; it != candidates.end(); ++it) {
        if (supports(*manager, *it))
            choices.push_back(*it);
    }
    cache = choices;
    return choices;
}

}

std::shared_ptr<UserSettings> UserSettings::create()
{
    return std::shared_ptr<UserSettings>(new UserSettings());
}

// The order of the setters matters because each one cascades into the values set before it.
std::shared_ptr<UserSettings> UserSettings::createWithRealmUserSettings(const StoredUserSettingsRow& row)
{
    auto settings = create();
    settings->setIsShortcut(row.isShortcut);
    settings->setName(row.name);
    settings->setIdentifier(row.identifier);
    settings->setCameraPosition(row.cameraPosition);
    settings->setCameraDevice(row.cameraDevice);
    // setResolution skips its offered-list check only for a resolution that reports
    // createdFromRealm; otherwise a resolution the camera does not list yet is refused and the
    // settings stay without one.
    if (row.resolution)
        settings->setResolution(NativeResolution::nativeResolutionWithRealmNativeResolution(*row.resolution));
    // A rate that is not finite or is below 1 becomes 30: NaN or 0.5 gives 30, 1 stays 1. Set
    // after the resolution, so the resolution's clamp applied to the earlier value and this stored
    // rate is kept even when it lies outside the resolution's range.
    settings->setFrameRate(std::isfinite(row.frameRate) && row.frameRate >= 1 ? row.frameRate : DefaultFrameRate);
    settings->setVideoBitRateSetting(row.videoBitRateSetting);
    settings->setFileProcessType(row.fileProcessType);
    settings->setAudioFormatSetting(row.audioFormatSetting);
    settings->setAudioSampleRateSetting(row.audioSampleRateSetting);
    settings->setStabilisationOn(row.stabilisationOn);
    settings->setCameraOrientation(row.cameraOrientation);
    settings->setFramingGridOn(row.framingGridOn);
    settings->setQuickZoomStep1(row.quickZoomStep1);
    settings->setQuickZoomStep2(row.quickZoomStep2);
    settings->setLockExposureDurationToFrameRate(row.lockExposureDurationToFrameRate);
    // With timelapse stored on, this calls setFrameRate(24) while the flag is still off, so a
    // stored rate of 30 becomes 24; the seconds per frame set next are not touched by it.
    settings->setTimelapse(row.timelapse);
    settings->setTimelapseSecondsPerFrame(row.timelapseSecondsPerFrame);
    settings->setVideoCodecType(row.videoCodecType);
    // A linked custom row wins; otherwise a standard identifier names its ratio, and Native or
    // Custom without a linked row leaves no ratio, so the shape follows the resolution.
    if (row.aspectRatio) {
        settings->setAspectRatio(AspectRatio::createWithRealmAspectRatio(*row.aspectRatio));
    } else if (row.aspectRatioIdentifier != static_cast<long>(AspectRatioIdentifier::Native)
        && row.aspectRatioIdentifier != static_cast<long>(AspectRatioIdentifier::Custom)) {
        settings->setAspectRatio(
            AspectRatio::aspectRatioWithIdentifier(static_cast<AspectRatioIdentifier>(row.aspectRatioIdentifier)));
    }
    settings->setColorSpaceType(row.colorSpaceType);
    // Values this version could not read are carried along so they can be written back.
    settings->setUnknownStoredValues(row.unknownValues);
    return settings;
}

// Name, identifier and shortcut flag are not carried over; isEqual ignores them, so the copy still
// equals its source.
std::shared_ptr<UserSettings> UserSettings::copy() const
{
    Values source = values();
    auto other = create();
    // The camera goes first so the resolution is checked against that camera's list.
    other->setCameraPosition(source.cameraPosition);
    other->setCameraDevice(source.cameraDevice);
    other->setResolution(source.resolution);
    // A copy is faithful: a resolution the camera's list does not offer (yet:
    // a camera's formats are known once it has run) is kept as it is.
    if (source.resolution && other->resolution() != source.resolution) {
        std::lock_guard lock(other->m_mutex);
        other->m_values.resolution = source.resolution;
        // The resolution changed without setResolution, so the frame-rate list cached for the old
        // one is dropped here.
        other->m_frameRateValuesForCurrentConfiguration.reset();
    }
    // Set while the copy's timelapse is still off, so the value is stored as the capture rate; a
    // timelapse source already holds 24 here.
    other->setFrameRate(source.frameRate);
    other->setVideoBitRateSetting(source.videoBitRateSetting);
    other->setFileProcessType(source.fileProcessType);
    if (source.aspectRatio)
        other->setAspectRatio(source.aspectRatio->copy());
    other->setAudioFormatSetting(source.audioFormatSetting);
    other->setAudioSampleRateSetting(source.audioSampleRateSetting);
    other->setStabilisationOn(source.stabilisationOn);
    other->setCameraOrientation(source.cameraOrientation);
    other->setFramingGridOn(source.framingGridOn);
    other->setQuickZoomStep1(source.quickZoomStep1);
    other->setQuickZoomStep2(source.quickZoomStep2);
    other->setGestureAreaOverlayOn(source.gestureAreaOverlayOn);
    other->setLockExposureDurationToFrameRate(source.lockExposureDurationToFrameRate);
    other->setTimelapse(source.timelapse);
    other->setTimelapseSecondsPerFrame(source.timelapseSecondsPerFrame);
    other->setVideoCodecType(source.videoCodecType);
    other->setColorSpaceType(source.colorSpaceType);
    // Set last, so it overrides whatever format the cascades above picked; a non-null format can
    // still swap the resolution for a listed one of its size.
    other->setDeviceFormat(source.deviceFormat);
    other->setUnknownStoredValues(source.unknownStoredValues);
    return other;
}

std::vector<UnknownStoredValue> UserSettings::unknownStoredValues() const
{
    std::lock_guard lock(m_mutex);
    return m_values.unknownStoredValues;
}

void UserSettings::setUnknownStoredValues(std::vector<UnknownStoredValue> values)
{
    std::lock_guard lock(m_mutex);
    m_values.unknownStoredValues = std::move(values);
}

// One consistent snapshot of every value; callers read several fields from it and then call other
// objects with no lock held.
UserSettings::Values UserSettings::values() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

bool UserSettings::isEqual(const UserSettings& other) const
{
    if (this == &other)
        return true;
    // Read each side under its own lock, then compare with neither held.
    Values mine = values();
    Values theirs = other.values();
    // Both ratios present are compared by value; exactly one present is unequal, so a named ratio
    // never matches a settings that follows its resolution's shape even when the numbers agree.
    if (mine.aspectRatio && theirs.aspectRatio) {
        if (!mine.aspectRatio->isEqual(*theirs.aspectRatio))
            return false;
    } else if (mine.aspectRatio || theirs.aspectRatio) {
        return false;
    }
    return comparedValues(mine, sizeOf(mine.resolution)) == comparedValues(theirs, sizeOf(theirs.resolution));
}

bool UserSettings::isEqual(const StoredUserSettingsRow& row) const
{
    Values mine = values();
    // A linked custom row is compared by value; a standard ratio against a row without one is
    // compared by identifier only; no ratio matches only a row with neither a linked ratio nor a
    // non-zero identifier.
    if (mine.aspectRatio && row.aspectRatio) {
        if (!mine.aspectRatio->isEqual(*row.aspectRatio))
            return false;
    } else if (mine.aspectRatio) {
        if (row.aspectRatioIdentifier != static_cast<long>(mine.aspectRatio->identifier()))
            return false;
    } else if (row.aspectRatio || row.aspectRatioIdentifier != 0) {
        return false;
    }
    std::optional<std::pair<long, long>> rowSize;
    // A row without a resolution gives no size, matching only settings without a resolution.
    if (row.resolution)
        rowSize = std::pair { row.resolution->width, row.resolution->height };
    return comparedValues(mine, sizeOf(mine.resolution)) == comparedValues(row, rowSize);
}

// Valid when the resolution's device is the active one exactly when the settings name the active
// camera. Example: resolution of the active device with the same camera, valid; resolution of the
// active device but another camera named, invalid. Without a capture manager there is no active
// device and the active camera is None, so only settings naming None are invalid.
bool UserSettings::validateSettings() const
{
    Values current = values();
    auto manager = CaptureManagerQueries::shared();
    auto activeDevice = manager ? manager->videoDeviceUniqueID() : std::nullopt;
    bool resolutionOfActiveDevice
        = current.resolution && activeDevice && current.resolution->deviceID() == *activeDevice;
    CameraDevice activeCamera = manager ? manager->currentCamera() : CameraDevice::None;
    bool namesAnotherCamera = activeCamera != current.cameraDevice;
    return resolutionOfActiveDevice != namesAnotherCamera;
}

// A debugging text; absent values show as "(null)" or "no name".
std::string UserSettings::description() const
{
    Values v = values();
    std::string aspectRatioName = "(null)";
    if (v.aspectRatio)
        aspectRatioName = v.aspectRatio->displayName().value_or("(null)");
    return ::format(
        "<%p>%s \nCamera : %ld \nFormat: %s \nResolution %s \nFrame rate: %f \nQZ1: %f \nQZ2: %f \nStabilisation: %s "
        "\nFraming grid: %s \nCamera orientation: %ld \nAspect ratio: %s \nFile process type %ld \nShortcut %s "
        "\nTimelapse %s \nTimelapse rate: %f \nCodec: %ld \nColorSpace: %ld",
        static_cast<const void*>(this), v.name.value_or("no name").c_str(), static_cast<long>(v.cameraDevice),
        v.deviceFormat ? v.deviceFormat->description().c_str() : "(null)",
        v.resolution ? v.resolution->description().c_str() : "(null)", v.frameRate,
        static_cast<double>(v.quickZoomStep1), static_cast<double>(v.quickZoomStep2), yesNo(v.stabilisationOn),
        yesNo(v.framingGridOn), static_cast<long>(v.cameraOrientation), aspectRatioName.c_str(),
        static_cast<long>(v.fileProcessType), yesNo(v.isShortcut), yesNo(v.timelapse),
        static_cast<double>(v.timelapseSecondsPerFrame), static_cast<long>(v.videoCodecType),
        static_cast<long>(v.colorSpaceType));
}

// Plain accessors.

LOCKED_ACCESSORS(UserSettings, bool, isShortcut, setIsShortcut, m_values.isShortcut)
LOCKED_ACCESSORS(UserSettings, std::optional<std::string>, name, setName, m_values.name)
LOCKED_ACCESSORS(UserSettings, std::optional<std::string>, identifier, setIdentifier, m_values.identifier)
LOCKED_ACCESSORS(
    UserSettings, VideoBitRateSetting, videoBitRateSetting, setVideoBitRateSetting, m_values.videoBitRateSetting)
LOCKED_ACCESSORS(UserSettings, FileProcessType, fileProcessType, setFileProcessType, m_values.fileProcessType)
LOCKED_ACCESSORS(
    UserSettings, AudioFormatSetting, audioFormatSetting, setAudioFormatSetting, m_values.audioFormatSetting)
LOCKED_ACCESSORS(UserSettings, AudioSampleRateSetting, audioSampleRateSetting, setAudioSampleRateSetting,
    m_values.audioSampleRateSetting)
LOCKED_ACCESSORS(UserSettings, bool, stabilisationOn, setStabilisationOn, m_values.stabilisationOn)
LOCKED_ACCESSORS(UserSettings, CameraOrientation, cameraOrientation, setCameraOrientation, m_values.cameraOrientation)
LOCKED_ACCESSORS(UserSettings, bool, framingGridOn, setFramingGridOn, m_values.framingGridOn)
LOCKED_ACCESSORS(UserSettings, float, quickZoomStep1, setQuickZoomStep1, m_values.quickZoomStep1)
LOCKED_ACCESSORS(UserSettings, float, quickZoomStep2, setQuickZoomStep2, m_values.quickZoomStep2)
LOCKED_ACCESSORS(UserSettings, bool, lockExposureDurationToFrameRate, setLockExposureDurationToFrameRate,
    m_values.lockExposureDurationToFrameRate)
LOCKED_ACCESSORS(
    UserSettings, float, timelapseSecondsPerFrame, setTimelapseSecondsPerFrame, m_values.timelapseSecondsPerFrame)
LOCKED_ACCESSORS(UserSettings, bool, gestureAreaOverlayOn, setGestureAreaOverlayOn, m_values.gestureAreaOverlayOn)

#undef PLAIN_ACCESSORS

std::shared_ptr<AspectRatio> UserSettings::aspectRatio() const
{
    std::lock_guard lock(m_mutex);
    return m_values.aspectRatio;
}

// The ratio is changed in place by the custom-ratio editor: its changes are
// announced again under "aspectRatio.ratio" and "aspectRatio.customName".
void UserSettings::setAspectRatio(std::shared_ptr<AspectRatio> value)
{
    // Declared before the lock so, by reverse destruction, the announcement runs after the lock is
    // released.
    KeyAnnouncement announce(*this, "aspectRatio");
    ObserverToken observation;
    // A null ratio leaves the token empty, which ends the old observation; the settings then take
    // their shape from the resolution.
    if (value) {
        // The token is a member: removing it waits for a running handler, so `this` outlives every call.
        observation = value->observeKeys([this](const std::string& key) {
            if (key == "ratio")
                announceKey("aspectRatio.ratio");
            else if (key == "customName")
                announceKey("aspectRatio.customName");
        });
    }
    std::lock_guard lock(m_mutex);
    m_values.aspectRatio = std::move(value);
    // The previous ratio's token ends up in `observation`, which is destroyed after the lock is
    // released, so waiting for its running handler never happens under the lock.
    std::swap(m_aspectRatioObservation, observation);
}

// Getters of the cascading values.

long long UserSettings::cameraPosition() const
{
    std::lock_guard lock(m_mutex);
    return m_values.cameraPosition;
}

CameraDevice UserSettings::cameraDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_values.cameraDevice;
}

std::shared_ptr<NativeResolution> UserSettings::resolution() const
{
    std::lock_guard lock(m_mutex);
    return m_values.resolution;
}

double UserSettings::frameRate() const
{
    std::lock_guard lock(m_mutex);
    return m_values.frameRate;
}

UserSettings::Format UserSettings::deviceFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_values.deviceFormat;
}

bool UserSettings::timelapse() const
{
    std::lock_guard lock(m_mutex);
    return m_values.timelapse;
}

VideoCodecType UserSettings::videoCodecType() const
{
    std::lock_guard lock(m_mutex);
    return m_values.videoCodecType;
}

ColorSpaceType UserSettings::colorSpaceType() const
{
    std::lock_guard lock(m_mutex);
    return m_values.colorSpaceType;
}

// Cascading setters.  Each holds the lock for its whole cascade.

void UserSettings::pickDeviceFormat()
{
    // No resolution yields an empty format. The format depends on resolution, frame rate, codec
    // and colour space, so every setter of one of these ends by calling this.
    std::lock_guard lock(m_mutex);
    Format format;
    if (m_values.resolution) {
        format = m_values.resolution->deviceFormatForFrameRate(
            static_cast<float>(m_values.frameRate), m_values.videoCodecType, m_values.colorSpaceType);
    }
    setDeviceFormat(std::move(format));
}

// Clears the cached resolution list but does not re-pick the resolution or the format.
void UserSettings::setCameraPosition(long long cameraPosition)
{
    KeyAnnouncement announce(*this, "cameraPosition");
    std::lock_guard lock(m_mutex);
    m_values.cameraPosition = cameraPosition;
    m_resolutionsForCurrentConfiguration.reset();
}

void UserSettings::setCameraDevice(CameraDevice cameraDevice)
{
    KeyAnnouncement announce(*this, "cameraDevice");
    std::lock_guard lock(m_mutex);
    m_values.cameraDevice = cameraDevice;
    // The list belongs to the camera, so it is dropped before the lookup below asks for the new
    // camera's list.
    m_resolutionsForCurrentConfiguration.reset();
    // Swaps in the new camera's own object of the same resolution; when none matches, the old one
    // is kept, and validateSettings then reports the mismatch.
    if (auto current = m_values.resolution) {
        for (const auto& candidate : resolutionsForCurrentConfiguration()) {
            if (candidate && candidate->isEqual(*current)) {
                setResolution(candidate);
                break;
            }
        }
    }
    pickDeviceFormat();
}

void UserSettings::setResolution(std::shared_ptr<NativeResolution> resolution)
{
    KeyAnnouncement announce(*this, "resolution");
    std::lock_guard lock(m_mutex);
    // Giving the current object again changes nothing, and a null resolution is ignored, so this
    // setter never clears one.
    if (resolution == m_values.resolution)
        return;
    if (!resolution)
        return;
    // A resolution made elsewhere must match one the camera lists. Example: when the camera has
    // not run yet the list is empty and any such resolution is refused.
    if (!resolution->createdFromRealm()) {
        auto offered = resolutionsForCurrentConfiguration();
        bool contained = std::any_of(offered.begin(), offered.end(),
            [&](const auto& candidate) { return candidate && candidate->isEqual(*resolution); });
        if (!contained)
            return;
    }
    // Dropped before the resolution is stored so the list below is worked out for the new one.
    m_frameRateValuesForCurrentConfiguration.reset();
    m_values.resolution = std::move(resolution);
    auto frameRates = frameRateValuesForCurrentConfiguration();
    // Example: rates 1 to 60 turn a stored 120 into 60 and 0.5 into 1. An empty list makes both
    // ends 0, so any positive rate is set to 0.
    double first = frameRates.empty() ? 0 : static_cast<double>(frameRates.front());
    double last = frameRates.empty() ? 0 : static_cast<double>(frameRates.back());
    if (m_values.frameRate > last)
        setFrameRate(last);
    else if (m_values.frameRate < first)
        setFrameRate(first);
    pickDeviceFormat();
}

void UserSettings::setFrameRate(double frameRate)
{
    KeyAnnouncement announce(*this, "frameRate");
    std::lock_guard lock(m_mutex);
    // In timelapse mode the argument is seconds per frame, and the capture rate stays 24. Example:
    // setFrameRate(5) stores 5 seconds per frame, finds 24 unchanged and returns without
    // re-picking the format.
    if (m_values.timelapse) {
        m_values.timelapseSecondsPerFrame = static_cast<float>(frameRate);
        frameRate = TimelapseCaptureFrameRate;
    }
    // No clamping here: any rate is stored as given, then the format is picked for it.
    if (frameRate == m_values.frameRate)
        return;
    m_values.frameRate = frameRate;
    pickDeviceFormat();
}

void UserSettings::setFrameRateCappedToMaxAvailable(double frameRate)
{
    // Announced after the lock below is released, with the inner setter's keys.
    KeyAnnouncement announce(*this, "frameRate");
    std::lock_guard lock(m_mutex);
    // Caps from above only. Example: 120 with rates up to 60 sets 60; in timelapse mode the list
    // is 1 to 60 seconds, so seconds per frame are capped at 60; an empty list caps at 0.
    auto frameRates = frameRateValuesForCurrentConfiguration();
    double last = frameRates.empty() ? 0 : static_cast<double>(frameRates.back());
    setFrameRate(std::min(frameRate, last));
}

void UserSettings::setTimelapse(bool timelapse)
{
    KeyAnnouncement announce(*this, "timelapse");
    std::lock_guard lock(m_mutex);
    if (timelapse == m_values.timelapse)
        return;
    // Called while the flag is still off, so 24 is stored as the capture rate rather than as
    // seconds per frame. Turning timelapse off leaves the rate at 24.
    if (timelapse)
        setFrameRate(TimelapseCaptureFrameRate);
    m_values.timelapse = timelapse;
    // The list switches between seconds per frame and capture rates, so the cached one is dropped.
    m_frameRateValuesForCurrentConfiguration.reset();
}

void UserSettings::setVideoCodecType(VideoCodecType codec)
{
    KeyAnnouncement announce(*this, "videoCodecType");
    std::lock_guard lock(m_mutex);
    if (codec == m_values.videoCodecType)
        return;
    m_values.videoCodecType = codec;
    pickDeviceFormat();
}

void UserSettings::setColorSpaceType(ColorSpaceType colorSpace)
{
    KeyAnnouncement announce(*this, "colorSpaceType");
    std::lock_guard lock(m_mutex);
    if (colorSpace == m_values.colorSpaceType)
        return;
    m_values.colorSpaceType = colorSpace;
    pickDeviceFormat();
}

void UserSettings::setDeviceFormat(Format format)
{
    KeyAnnouncement announce(*this, "deviceFormat");
    std::lock_guard lock(m_mutex);
    if (format == m_values.deviceFormat)
        return;
    // The quick zoom steps come from the format's maximum zoom, so they are worked out again.
    m_quickZoomValuesForCurrentConfiguration.reset();
    m_values.deviceFormat = format;
    // A null format is stored and stops here, leaving the resolution as it is.
    if (!format)
        return;
    // Swaps a placeholder for the camera's own resolution of the same size.
    for (const auto& candidate : resolutionsForCurrentConfiguration()) {
        // This calls setResolution, which picks a format again; the loop ends once the picked
        // format is unchanged or the candidate is already the current resolution object.
        if (candidate && candidate->width() == format->width() && candidate->height() == format->height()) {
            setResolution(candidate);
            break;
        }
    }
}

// Computed values.

VideoCodecType UserSettings::actualVideoCodecType() const
{
    Values v = values();
    // No resolution gives Automatic. A chosen Automatic is resolved by the resolution's
    // preference, with these settings passed along; a named codec goes through the resolution,
    // which gives the codec actually used.
    if (!v.resolution)
        return VideoCodecType::Automatic;
    float frameRate = static_cast<float>(v.frameRate);
    if (v.videoCodecType == VideoCodecType::Automatic)
        return v.resolution->preferredVideoCodecForFrameRate(frameRate, v.videoCodecType, v.colorSpaceType, this);
    return v.resolution->actualVideoCodecForFrameRate(frameRate, v.videoCodecType, v.colorSpaceType);
}

ColorSpaceType UserSettings::actualColorSpaceType() const
{
    // Same path as the codec: Automatic without a resolution, the preferred colour space for
    // Automatic, else the one actually used.
    Values v = values();
    if (!v.resolution)
        return ColorSpaceType::Automatic;
    float frameRate = static_cast<float>(v.frameRate);
    if (v.colorSpaceType == ColorSpaceType::Automatic)
        return v.resolution->preferredColorSpaceForFrameRate(frameRate, v.videoCodecType, v.colorSpaceType);
    return v.resolution->actualColorSpaceForFrameRate(frameRate, v.videoCodecType, v.colorSpaceType);
}

double UserSettings::videoBitRateMultiplier() const
{
    // Standard and any unlisted setting give 1.0. Example: Low halves the bit rate, UltraHigh
    // triples it.
    switch (videoBitRateSetting()) {
    case VideoBitRateSetting::Low:
        return 0.5;
    case VideoBitRateSetting::High:
        return 2.0;
    case VideoBitRateSetting::UltraHigh:
        return 3.0;
    default:
        return 1.0;
    }
}

float UserSettings::audioSampleRate() const
{
    // Any setting other than Rate44100 gives 48000.
    return audioSampleRateSetting() == AudioSampleRateSetting::Rate44100 ? 44100.0f : 48000.0f;
}

bool UserSettings::isStabilisationSupported() const
{
    auto active = deviceFormat();
    // False without a device format.
    return active && active->isVideoStabilizationModeSupported(VideoStabilizationModeStandard);
}

float UserSettings::aspectRatioValue() const
{
    Values v = values();
    // A named ratio is used only when AspectRatio::isUsableRatio accepts it; otherwise the
    // resolution's own shape, and 0 without a resolution.
    if (v.aspectRatio) {
        float ratio = v.aspectRatio->ratio();
        if (AspectRatio::isUsableRatio(ratio))
            return ratio;
    }
    return v.resolution ? v.resolution->aspectRatio()->ratio() : 0.0f;
}

double UserSettings::videoBitRate() const
{
    Values v = values();
    if (!v.resolution)
        return 0;
    // The codec actually used, not the chosen one, sets the base rate. Example: a base of
    // 20,000,000 with High gives 40,000,000.
    VideoCodecType codec = actualVideoCodecType();
    return v.resolution->videoBitRateForFrameRate(static_cast<float>(v.frameRate), codec, v.colorSpaceType)
        * videoBitRateMultiplier();
}

float UserSettings::maximumSupportedFrameRate() const
{
    auto current = resolution();
    // Both bounds are 0 without a resolution.
    return current ? current->maxSupportedFrameRate() : 0.0f;
}

float UserSettings::minimumSupportedFrameRate() const
{
    auto current = resolution();
    return current ? current->minSupportedFrameRate() : 0.0f;
}

// Option lists.

std::vector<CameraDevice> UserSettings::cameraDeviceValuesForCurrentConfiguration() const
{
    auto manager = CaptureManagerQueries::shared();
    // Empty without a capture manager.
    return manager ? manager->availableCameras() : std::vector<CameraDevice> {};
}

std::vector<std::shared_ptr<NativeResolution>> UserSettings::resolutionsForCurrentConfiguration() const
{
    std::lock_guard lock(m_mutex);
    if (m_resolutionsForCurrentConfiguration)
        return *m_resolutionsForCurrentConfiguration;
    // Without a capture manager there is nothing to cache: the list may come later.
    auto manager = CaptureManagerQueries::shared();
    // Without a capture manager nothing is cached, so a list that shows up later is still found.
    if (!manager)
        return {};
    // Cached per camera: setCameraDevice and setCameraPosition drop it.
    auto resolutions = manager->uniqueResolutionsForSupportedVideoFormatsForCamera(m_values.cameraDevice);
    // A camera that has not run yet has no formats listed: asked again later.
    if (!resolutions.empty())
        m_resolutionsForCurrentConfiguration = resolutions;
    return resolutions;
}

std::vector<long> UserSettings::frameRateValuesForCurrentConfiguration() const
{
    std::lock_guard lock(m_mutex);
    if (m_frameRateValuesForCurrentConfiguration)
        return *m_frameRateValuesForCurrentConfiguration;
    std::vector<long> frameRates;
    // Timelapse lists seconds per frame, 1 to 60, whatever the resolution.
    if (m_values.timelapse) {
        for (long seconds = 1; seconds <= TimelapseLongestSecondsPerFrame; ++seconds)
            frameRates.push_back(seconds);
    } else if (m_values.resolution) {
        // A resolution without formats has the range 0 to +infinity: no frame rates.
        double lowest = std::trunc(static_cast<double>(m_values.resolution->minSupportedFrameRate()));
        double highest = std::trunc(static_cast<double>(m_values.resolution->maxSupportedFrameRate()));
        if (std::isfinite(lowest) && std::isfinite(highest) && lowest >= 0 && highest <= HighestListedFrameRate) {
            for (long rate = static_cast<long>(lowest); rate <= static_cast<long>(highest); ++rate)
                frameRates.push_back(rate);
        }
    }
    // Unlike the resolutions, an empty list is cached too; setResolution, setTimelapse and copy
    // drop it.
    m_frameRateValuesForCurrentConfiguration = frameRates;
    return frameRates;
}

std::vector<long> UserSettings::quickZoomValuesForCurrentConfiguration() const
{
    std::lock_guard lock(m_mutex);
    if (m_quickZoomValuesForCurrentConfiguration)
        return *m_quickZoomValuesForCurrentConfiguration;
    std::vector<long> steps;
    // No format gives a maximum of 0, so an empty list.
    double maximum = m_values.deviceFormat ? m_values.deviceFormat->videoMaxZoomFactor() : 0;
    if (std::isfinite(maximum)) {
        // Steps 1 up to the maximum zoom, capped at 15 and truncated. Example: 10.5 lists 1
        // through 10; 123 lists 1 through 15.
        long highest = static_cast<long>(std::trunc(std::min(maximum, static_cast<double>(CappedMaximumZoomFactor))));
        for (long step = 1; step <= highest; ++step)
            steps.push_back(step);
    }
    m_quickZoomValuesForCurrentConfiguration = steps;
    return steps;
}

// A fixed list: the device is not asked.
std::vector<VideoBitRateSetting> UserSettings::videoBitRateValuesForCurrentConfiguration() const
{
    // The order the screens show: low, standard, high, ultra high.
    return { VideoBitRateSetting::Low, VideoBitRateSetting::Standard, VideoBitRateSetting::High,
        VideoBitRateSetting::UltraHigh };
}

std::vector<VideoCodecType> UserSettings::videoCodecsForCurrentConfiguration() const
{
    std::lock_guard lock(m_mutex);
    // Automatic comes first and is always offered; the rest are filtered by what the device
    // supports.
    return supportedChoices(m_videoCodecsForCurrentConfiguration,
        { VideoCodecType::Automatic, VideoCodecType::H264, VideoCodecType::HEVC, VideoCodecType::ProRes422 },
        [](const CaptureManagerQueries& manager, VideoCodecType codec) { return manager.deviceSupportsCodec(codec); });
}

std::vector<ColorSpaceType> UserSettings::colorSpacesForCurrentConfiguration() const
{
    std::lock_guard lock(m_mutex);
    // Same as the codec list: Automatic first, then each supported colour space.
    return supportedChoices(m_colorSpacesForCurrentConfiguration,
        { ColorSpaceType::Automatic, ColorSpaceType::SRGB, ColorSpaceType::P3, ColorSpaceType::HLGBT2020 },
        [](const CaptureManagerQueries& manager, ColorSpaceType space) {
            return manager.deviceSupportsColorSpace(space);
        });
}

// Display texts.

std::string UserSettings::originalResolutionDisplayValue() const
{
    Values v = values();
    // The full resolution before cropping is shown only when a ratio is named; otherwise " ".
    if (!v.aspectRatio)
        return " ";
    // A missing resolution shows as 0 x 0.
    auto size = sizeOf(v.resolution).value_or(std::pair { 0L, 0L });
    return ::format("%ld x %ld", size.first, size.second);
}

std::string UserSettings::resolutionDisplayValue() const
{
    Values v = values();
    auto size = sizeOf(v.resolution).value_or(std::pair { 0L, 0L });
    Size recorded { static_cast<double>(size.first), static_cast<double>(size.second) };
    // A named ratio crops the size to what is recorded; the result is printed rounded to whole
    // pixels.
    if (v.aspectRatio)
        recorded = v.aspectRatio->sizeByApplyingRatioToSize(recorded, true);
    return ::format("%1.0f x %1.0f", recorded.width, recorded.height);
}

std::string UserSettings::aspectRatioDisplayName() const
{
    Values v = values();
    // The named ratio, else the resolution's own shape, else " ".
    auto shape = v.aspectRatio ? v.aspectRatio : v.resolution ? v.resolution->aspectRatio() : nullptr;
    return shape ? shape->displayName().value_or(" ") : " ";
}

std::string UserSettings::aspectRatioDisplayValue() const
{
    Values v = values();
    auto shape = v.aspectRatio ? v.aspectRatio : v.resolution ? v.resolution->aspectRatio() : nullptr;
    return shape ? shape->displayRatio() : " ";
}

std::optional<std::string> UserSettings::bitRateDisplayName() const
{
    switch (videoBitRateSetting()) {
    case VideoBitRateSetting::Standard:
        return Strings::localized("Standard");
    case VideoBitRateSetting::Low:
        return Strings::localized("Low");
    case VideoBitRateSetting::High:
        return Strings::localized("High");
    case VideoBitRateSetting::UltraHigh:
        return Strings::localized("Ultra High");
    }
    // Only a value outside the listed settings gives no name.
    return std::nullopt;
}

std::string UserSettings::bitRateDisplayValue() const
{
    double bitRate = videoBitRate();
    // The thresholds are strict and must match those in bitRateDisplayUnits so number and unit
    // agree. Example: 24,000,000 shows "24" Mbps; exactly 1,000,000 is not over 1 Mbps and shows
    // "1000" Kbps.
    if (bitRate / 1000000 > 1)
        return ::format("%1.0f", bitRate / 1000000);
    if (bitRate / 1000 > 1)
        return ::format("%1.0f", bitRate / 1000);
    return ::format("%1.0f", bitRate);
}

std::string UserSettings::bitRateDisplayUnits() const
{
    double bitRate = videoBitRate();
    if (bitRate / 1000000 > 1)
        return "Mbps";
    if (bitRate / 1000 > 1)
        return "Kbps";
    return "bps";
}

std::string UserSettings::frameRateDisplayValue() const
{
    return ::format("%1.0f", frameRate());
}

std::string UserSettings::timelapseRateDisplayValue() const
{
    return ::format("%1.0f", static_cast<double>(timelapseSecondsPerFrame()));
}

std::string UserSettings::timelapseDisplayValue() const
{
    return Strings::localized("Timelapse");
}

std::string UserSettings::audioSampleRateDisplayValue() const
{
    Values v = values();
    // "0" when there is no audio: no resolution, a resolution without audio, or timelapse on.
    // Example: 48000 shows "48.0", 44100 shows "44.1".
    if (!v.resolution || !v.resolution->supportsAudio() || v.timelapse)
        return "0";
    return ::format("%1.1f", static_cast<double>(audioSampleRate()) / 1000);
}

std::string UserSettings::audioFormatDisplayName() const
{
    Values v = values();
    // Same no-audio cases as the sample rate; any format other than AAC or LinearPCM shows "ALAC".
    if (!v.resolution || !v.resolution->supportsAudio() || v.timelapse)
        return Strings::localized("No audio");
    switch (v.audioFormatSetting) {
    case AudioFormatSetting::AAC:
        return "AAC";
    case AudioFormatSetting::LinearPCM:
        return "PCM";
    default:
        return "ALAC";
    }
}

std::string UserSettings::cameraDisplayValue() const
{
    switch (cameraDevice()) {
    case CameraDevice::WideAngle:
        // The wide camera is named ": Wide" only when more than two cameras are listed, else ":
        // Back".
        return cameraDeviceValuesForCurrentConfiguration().size() > 2 ? Strings::localized(": Wide")
                                                                      : Strings::localized(": Back");
    case CameraDevice::Telephoto:
        return Strings::localized(": Tele");
    case CameraDevice::Front:
        return Strings::localized(": Front");
    case CameraDevice::Dual:
        return Strings::localized(": Zoom");
    case CameraDevice::UltraWide:
        return Strings::localized(": Ultra Wide");
    default:
        return " ";
    }
}

std::string UserSettings::frameGuideDisplayValue() const
{
    // Only the "On" text is localized.
    return framingGridOn() ? Strings::localized(": On") : ": Off";
}

std::optional<std::string> UserSettings::orientationDisplayValue() const
{
    switch (cameraOrientation()) {
    case CameraOrientation::Automatic:
        return Strings::localized(": Auto");
    case CameraOrientation::Left:
        return Strings::localized(": Left");
    case CameraOrientation::Right:
        return Strings::localized(": Right");
    }
    return std::nullopt;
}

std::string UserSettings::videoCodecTypeDisplayValue() const
{
    return nameForCodec(videoCodecType());
}

std::string UserSettings::videoCodecInUseDisplayValue() const
{
    const auto chosen = videoCodecType();
    // Example: Automatic resolved to HEVC shows "Auto (HEVC)"; H264 chosen shows the codec
    // actually used; with no resolution the used codec is Automatic and the chosen name is shown.
    const auto used = actualVideoCodecType();
    if (used == VideoCodecType::Automatic)
        return nameForCodec(chosen);
    if (chosen == VideoCodecType::Automatic)
        return nameForCodec(chosen) + " (" + nameForCodec(used) + ")";
    return nameForCodec(used);
}

std::string UserSettings::quickZoomDisplayValue(float step) const
{
    // Exactly 1 means no zoom and shows "Off"; 2.5 shows "x2.5".
    if (step == 1.0f)
        return Strings::localized("Off");
    return ::format("x%1.1f", static_cast<double>(step));
}

std::string UserSettings::quickZoom1DisplayValue() const
{
    return quickZoomDisplayValue(quickZoomStep1());
}

std::string UserSettings::quickZoom2DisplayValue() const
{
    return quickZoomDisplayValue(quickZoomStep2());
}

std::string UserSettings::fovDisplayValue() const
{
    auto active = deviceFormat();
    // The field of view and zoom texts show 0.00 without a device format.
    return ::format("%1.2f", active ? active->videoFieldOfView() : 0.0);
}

std::string UserSettings::losslessZoomDisplayValue() const
{
    auto active = deviceFormat();
    return ::format("%1.2f", active ? active->videoZoomFactorUpscaleThreshold() : 0.0);
}

std::string UserSettings::lossyZoomDisplayValue() const
{
    auto active = deviceFormat();
    double maximum = active ? active->videoMaxZoomFactor() : 0.0;
    // Capped at 15, the same cap as the quick zoom list.
    return ::format("%1.2f", std::min(maximum, static_cast<double>(CappedMaximumZoomFactor)));
}

std::string UserSettings::isBinnedDisplayValue() const
{
    auto active = deviceFormat();
    return active && active->isVideoBinned() ? Strings::localized("BINNED") : " ";
}

std::string UserSettings::bitRateDisplayNameAnalytics() const
{
    // Analytics texts are fixed and not localized; Standard and any unlisted setting report
    // "standard".
    switch (videoBitRateSetting()) {
    case VideoBitRateSetting::Low:
        return "low";
    case VideoBitRateSetting::High:
        return "high";
    case VideoBitRateSetting::UltraHigh:
        return "ultra high";
    default:
        return "standard";
    }
}

std::string UserSettings::cameraDisplayValueAnalytics() const
{
    // WideAngle and any camera not listed here report "wide".
    switch (cameraDevice()) {
    case CameraDevice::Telephoto:
        return "tele";
    case CameraDevice::Front:
        return "front";
    case CameraDevice::Dual:
        return "zoom";
    case CameraDevice::UltraWide:
        return "ultra_wide";
    case CameraDevice::None:
        return "unknown";
    default:
        return "wide";
    }
}

std::string UserSettings::orientationDisplayValueAnalytics() const
{
    // Automatic and any other value report "auto".
    switch (cameraOrientation()) {
    case CameraOrientation::Right:
        return "right";
    case CameraOrientation::Left:
        return "left";
    default:
        return "auto";
    }
}

std::string UserSettings::nameForCodec(VideoCodecType codec)
{
    switch (codec) {
    case VideoCodecType::Automatic:
        return "Auto";
    case VideoCodecType::H264:
        return "H264";
    case VideoCodecType::HEVC:
        return "HEVC";
    case VideoCodecType::ProRes422:
        return "ProRes";
    }
    // A value outside the listed codecs is named "HEVC".
    return "HEVC";
}

std::string UserSettings::nameForColorSpace(ColorSpaceType colorSpace)
{
    switch (colorSpace) {
    case ColorSpaceType::Automatic:
        return "Auto";
    case ColorSpaceType::SRGB:
        return "sRGB";
    case ColorSpaceType::P3:
        return "Wide P3";
    case ColorSpaceType::HLGBT2020:
        return "BT 2020";
    }
    // A value outside the listed colour spaces is named "sRGB".
    return "sRGB";
}
