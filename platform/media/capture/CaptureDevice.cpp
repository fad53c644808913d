/*
 * Models a capture device: a camera takes its formats, modes and frame source from a
 * CameraProfile, while a microphone wraps a Microphone object. Settings change only while the
 * configuration lock is held; each is checked against the device's modes or the active format and
 * stored in a property. While streaming, the frame source calls beginFrame for a snapshot of the
 * settings and finishFrame with the frame's statistics. finishFrame releases completions queued
 * before that frame began and moves the automatic focus, exposure, white balance and zoom ramp
 * toward their targets by the time elapsed. Every completion runs on one process-wide serial
 * queue. Access permissions are process-wide, one slot per media type.
 */
#include "platform/media/capture/CaptureDevice.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/capture/CaptureError.h"
#include "platform/media/capture/internal/WhiteBalanceModel.h"

#include <algorithm>
#include <cmath>

namespace {

// In approach, after this much time 1 - e^-1 of the gap is closed; one frame at 30 fps (1/30 s)
// closes about 20% of it.
constexpr double kConvergenceTime = 0.15; // seconds for automatic modes to close 63% of the gap
constexpr double kMeteringTarget = 0.18; // the grey that automatic exposure aims for

// Slot 0 is video and slot 1 audio (see indexOf); answer is what a first access request settles
// to, and it defaults to a grant.
struct Permissions {
    std::mutex mutex;
    CaptureAuthorizationStatus status[2] = { CaptureAuthorizationStatus::NotDetermined, CaptureAuthorizationStatus::NotDetermined };
    bool answer[2] = { true, true };
};

Permissions& permissions()
{
    // A function-local static is built once, and C++ makes its initialisation thread-safe.
    static Permissions instance;
    return instance;
}

// Every media type other than Video shares the audio slot.
int indexOf(MediaType type) { return type == MediaType::Video ? 0 : 1; }

// Completions run here, never on the caller's stack or the frame thread.  The
// queue lives as long as the process: its worker must not wake during exit.
std::shared_ptr<DispatchQueue> completionQueue()
{
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("capture device completions"));
    return *queue;
}

// The current clock time as a Time with a nanosecond timescale.
Time nowAsTime() { return Time::withSeconds(Clock::toSeconds(Clock::current().now()), 1000000000); }

// Uses 30 fps when any range includes 30; otherwise the first range's maximum, so ranges [1, 24]
// and [60, 120] give 24; with no ranges at all it uses 30.
double defaultFrameRate(const CaptureDeviceFormat& format)
{
    for (auto& range : format.videoSupportedFrameRateRanges())
        if (range.minFrameRate <= 30 && range.maxFrameRate >= 30)
            return 30;
    return format.videoSupportedFrameRateRanges().empty() ? 30 : format.videoSupportedFrameRateRanges().front().maxFrameRate;
}

// The default rate becomes the top of a range starting at 0, and that range's minimum frame
// duration is the result.
Time defaultFrameDuration(const CaptureDeviceFormat& format) { return FrameRateRange { 0, defaultFrameRate(format) }.minFrameDuration(); }

// Closes the fraction 1 - e^(-elapsed/kConvergenceTime) of the gap; the result never passes the
// target for a positive elapsed time.
double approach(double current, double target, double elapsed)
{
    return current + (target - current) * (1 - std::exp(-elapsed / kConvergenceTime));
}

template <typename T> bool contains(const std::vector<T>& list, T value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Every validation failure in this file reports UnsupportedValue with a readable message.
Error unsupported(const std::string& what) { return makeCaptureError(CaptureErrorCode::UnsupportedValue, what); }

} // namespace

CaptureDevice::CaptureDevice(MediaType mediaType, std::string uniqueID, std::string localizedName, CaptureDeviceType type,
    CaptureDevicePosition position)
    : m_mediaType(mediaType)
    , m_uniqueID(std::move(uniqueID))
    , m_localizedName(std::move(localizedName))
    , m_deviceType(type)
    , m_position(this, "position", position)
{
}

// Stops the source and hands any pending completions to the completion queue, so none are dropped
// with the device.
CaptureDevice::~CaptureDevice()
{
    if (m_frameSource)
        m_frameSource->stop();
    flushCompletions();
}

// profile.formats.at throws when activeFormatIndex is out of range, and the format must offer at
// least one colour space. Initial values are stored with setQuietly rather than set.
std::shared_ptr<CaptureDevice> CaptureDevice::createCamera(const CameraProfile& profile, std::shared_ptr<CaptureFrameSource> source)
{
    std::shared_ptr<CaptureDevice> device(
        new CaptureDevice(MediaType::Video, profile.uniqueID, profile.localizedName, profile.deviceType, profile.position));
    device->m_profile = profile;
    device->m_formats = profile.formats;
    device->m_frameSource = std::move(source);
    auto format = profile.formats.at(profile.activeFormatIndex);
    auto duration = defaultFrameDuration(*format);
    device->m_activeVideoMinFrameDuration.setQuietly(duration);
    device->m_activeVideoMaxFrameDuration.setQuietly(duration);
    device->m_activeColorSpace.setQuietly(format->supportedColorSpaces().front());
    device->m_activeFormat.setQuietly(format);
    // Each automatic mode starts in its continuous form when the profile lists it, and otherwise
    // starts Locked.
    auto pick = [](auto& modes, auto continuous, auto fallback) { return contains(modes, continuous) ? continuous : fallback; };
    device->m_focusMode.setQuietly(pick(profile.focusModes, CaptureFocusMode::ContinuousAutoFocus, CaptureFocusMode::Locked));
    device->m_exposureMode.setQuietly(
        pick(profile.exposureModes, CaptureExposureMode::ContinuousAutoExposure, CaptureExposureMode::Locked));
    device->m_whiteBalanceMode.setQuietly(
        pick(profile.whiteBalanceModes, CaptureWhiteBalanceMode::ContinuousAutoWhiteBalance, CaptureWhiteBalanceMode::Locked));
    // Exposure starts at 1/60 s and ISO at 100, each clamped into the active format's limits.
    device->m_exposureDuration.setQuietly(Time::withSeconds(std::clamp(1.0 / 60, format->properties().minExposureDuration,
                                                                format->properties().maxExposureDuration),
        1000000000));
    device->m_ISO.setQuietly(std::clamp(100.0f, format->minISO(), format->maxISO()));
    // A camera is switched on already settled: let the automatic modes meet the scene at once.
    if (device->m_frameSource)
        device->advanceAutomaticModes(device->latestStatistics(), 60);
    return device;
}

std::shared_ptr<CaptureDevice> CaptureDevice::createMicrophone(std::string uniqueID, std::string localizedName,
    std::shared_ptr<Microphone> microphone)
{
    std::shared_ptr<CaptureDevice> device(new CaptureDevice(MediaType::Audio, std::move(uniqueID), std::move(localizedName),
        CaptureDeviceType::BuiltInMicrophone, CaptureDevicePosition::Unspecified));
    device->m_microphone = std::move(microphone);
    // A microphone lists no focus modes, so isFocusModeSupported is false for every mode.
    device->m_profile.focusModes.clear();
    return device;
}

CaptureAuthorizationStatus CaptureDevice::authorizationStatusForMediaType(MediaType type)
{
    std::lock_guard lock(permissions().mutex);
    return permissions().status[indexOf(type)];
}

void CaptureDevice::requestAccessForMediaType(MediaType type, std::function<void(bool)> completion)
{
    bool granted;
    {
        std::lock_guard lock(permissions().mutex);
        auto& status = permissions().status[indexOf(type)];
        // Only the first request turns NotDetermined into the configured answer; later requests
        // return the settled status, even if the answer changes afterwards.
        if (status == CaptureAuthorizationStatus::NotDetermined)
            status = permissions().answer[indexOf(type)] ? CaptureAuthorizationStatus::Authorized : CaptureAuthorizationStatus::Denied;
        granted = status == CaptureAuthorizationStatus::Authorized;
    }
    if (completion)
        completionQueue()->async([completion = std::move(completion), granted] { completion(granted); });
}

void CaptureDevice::setAuthorizationStatus(MediaType type, CaptureAuthorizationStatus status)
{
    std::lock_guard lock(permissions().mutex);
    permissions().status[indexOf(type)] = status;
}

void CaptureDevice::setAccessRequestAnswer(MediaType type, bool granted)
{
    std::lock_guard lock(permissions().mutex);
    permissions().answer[indexOf(type)] = granted;
}

void CaptureDevice::setConnected(bool connected)
{
    // Disconnecting also stops streaming, which flushes pending completions.
    m_connected.set(connected);
    if (!connected)
        stopStreaming();
}

ErrorOr<void> CaptureDevice::lockForConfiguration()
{
    // A refused lock is reported before the connection check; the lock is a count, so nested locks
    // need as many unlocks.
    if (m_refusesLock)
        return makeCaptureError(CaptureErrorCode::ConfigurationLockRefused,
            "The device " + m_localizedName + " is locked for configuration by another client");
    if (!isConnected())
        return makeCaptureError(CaptureErrorCode::DeviceNotAvailable, "The device " + m_localizedName + " is not connected");
    ++m_lockCount;
    return {};
}

void CaptureDevice::unlockForConfiguration()
{
    int count = m_lockCount.load();
    // Decrements only while the count is positive, so extra unlocks leave it at zero; a failed
    // compare_exchange_weak reloads count and tries again.
    while (count > 0 && !m_lockCount.compare_exchange_weak(count, count - 1)) { }
}

ErrorOr<void> CaptureDevice::requireLock() const
{
    if (m_lockCount.load() <= 0)
        return makeCaptureError(CaptureErrorCode::NotLockedForConfiguration,
            "The device " + m_localizedName + " must be locked for configuration first");
    return {};
}

// Returns early from the enclosing function with the error of a failed ErrorOr.
#define TRY(expression)                     \
    do {                                    \
        auto result_ = (expression);        \
        if (result_.isError())              \
            return result_.error();         \
    } while (0)

// Frame durations return to the new format's default, while exposure, ISO, zoom and the ramp
// target are clamped into its limits. An unsupported colour space falls back to the format's first
// one. Only values that actually change are set, and the format itself is stored last.
ErrorOr<void> CaptureDevice::setActiveFormat(std::shared_ptr<const CaptureDeviceFormat> format)
{
    TRY(requireLock());
    if (!format || !contains(m_formats, format))
        return unsupported("The format is not one of the device's formats");
    auto duration = defaultFrameDuration(*format);
    m_activeVideoMinFrameDuration.set(duration);
    m_activeVideoMaxFrameDuration.set(duration);
    auto exposure = std::clamp(m_exposureDuration.get(), format->minExposureDuration(), format->maxExposureDuration());
    if (exposure != m_exposureDuration.get())
        m_exposureDuration.set(exposure);
    float iso = std::clamp(m_ISO.get(), format->minISO(), format->maxISO());
    if (iso != m_ISO.get())
        m_ISO.set(iso);
    {
        std::lock_guard lock(m_controlMutex);
        // Caps any running ramp so it cannot head past the new format's maximum zoom.
        m_rampTarget = std::min(m_rampTarget, format->videoMaxZoomFactor());
    }
    if (m_videoZoomFactor.get() > format->videoMaxZoomFactor())
        m_videoZoomFactor.set(format->videoMaxZoomFactor());
    if (!format->supportsColorSpace(m_activeColorSpace.get()))
        m_activeColorSpace.set(format->supportedColorSpaces().front());
    m_activeFormat.set(std::move(format));
    return {};
}

ErrorOr<void> CaptureDevice::checkFrameDuration(Time duration) const
{
    // The check is on the rate: 1/30 s must fall inside a supported range as 30 fps.
    if (activeFormat()->supportsFrameRate(1 / duration.seconds()))
        return {};
    return unsupported("The frame duration " + duration.description() + " is outside the active format's frame rates");
}

ErrorOr<void> CaptureDevice::setFrameDuration(Time duration, bool minimum)
{
    TRY(requireLock());
    if (m_mediaType != MediaType::Video)
        return unsupported("A microphone has no frame duration");
    // A non-numeric duration restores the active format's default.
    if (!duration.isNumeric())
        duration = defaultFrameDuration(*activeFormat());
    TRY(checkFrameDuration(duration));
    // The shortest frame may not outlast the longest: the other end follows.
    auto& changed = minimum ? m_activeVideoMinFrameDuration : m_activeVideoMaxFrameDuration;
    auto& other = minimum ? m_activeVideoMaxFrameDuration : m_activeVideoMinFrameDuration;
    // Setting the minimum to 1/15 s while the maximum is 1/30 s raises the maximum to 1/15 s;
    // setting the maximum to 1/60 s while the minimum is 1/30 s lowers the minimum to 1/60 s.
    if (minimum ? other.get() < duration : other.get() > duration)
        other.set(duration);
    changed.set(duration);
    return {};
}

ErrorOr<void> CaptureDevice::setActiveVideoMinFrameDuration(Time duration) { return setFrameDuration(duration, true); }

ErrorOr<void> CaptureDevice::setActiveVideoMaxFrameDuration(Time duration) { return setFrameDuration(duration, false); }

bool CaptureDevice::isFocusModeSupported(CaptureFocusMode mode) const { return contains(m_profile.focusModes, mode); }

ErrorOr<void> CaptureDevice::setFocusMode(CaptureFocusMode mode)
{
    TRY(requireLock());
    if (!isFocusModeSupported(mode))
        return unsupported("The focus mode is not supported");
    // Starting a one-shot focus captures the point and bumps the scan serial, so frames begun
    // earlier are not taken as metering this pass.
    if (mode == CaptureFocusMode::AutoFocus) {
        Point point = focusPointOfInterest();
        std::lock_guard lock(m_controlMutex);
        m_focusScanPoint = point;
        ++m_scanSerial;
    }
    m_focusMode.set(mode);
    return {};
}

ErrorOr<void> CaptureDevice::setFocusModeLockedWithLensPosition(float lensPosition, SyncCompletion completion)
{
    TRY(requireLock());
    if (!isFocusModeSupported(CaptureFocusMode::Locked))
        return unsupported("The focus mode is not supported");
    // LensPositionCurrent keeps the present position; any other value must lie in [0, 1], and the
    // negated test also rejects NaN.
    if (lensPosition != LensPositionCurrent && !(lensPosition >= 0 && lensPosition <= 1))
        return unsupported("The lens position must lie between 0 and 1");
    m_focusMode.set(CaptureFocusMode::Locked);
    if (lensPosition != LensPositionCurrent)
        m_lensPosition.set(lensPosition);
    // While streaming, the completion waits for the first frame begun after this change; otherwise
    // it is queued at once.
    addCompletion(std::move(completion));
    return {};
}

// The unit square includes its edges.
static bool isUnitPoint(Point p) { return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1; }

ErrorOr<void> CaptureDevice::setFocusPointOfInterest(Point point)
{
    TRY(requireLock());
    if (!isFocusPointOfInterestSupported())
        return unsupported("The device has no focus point of interest");
    if (!isUnitPoint(point))
        return unsupported("A point of interest lies between (0, 0) and (1, 1)");
    m_focusPointOfInterest.set(point);
    return {};
}

bool CaptureDevice::isExposureModeSupported(CaptureExposureMode mode) const { return contains(m_profile.exposureModes, mode); }

ErrorOr<void> CaptureDevice::setExposureMode(CaptureExposureMode mode)
{
    TRY(requireLock());
    if (!isExposureModeSupported(mode))
        return unsupported("The exposure mode is not supported");
    if (mode == CaptureExposureMode::AutoExpose) {
        Point point = exposurePointOfInterest();
        std::lock_guard lock(m_controlMutex);
        m_exposureScanPoint = point;
        ++m_scanSerial;
    }
    m_exposureMode.set(mode);
    return {};
}

ErrorOr<void> CaptureDevice::setExposureModeCustomWithDuration(Time duration, float iso, SyncCompletion completion)
{
    TRY(requireLock());
    if (!isExposureModeSupported(CaptureExposureMode::Custom))
        return unsupported("The exposure mode is not supported");
    auto format = activeFormat();
    // A Time whose value and timescale are both 0 keeps the current duration; any other must be
    // numeric and within the active format's exposure limits.
    bool keepDuration = duration.timescale == 0 && duration.value == 0;
    if (!keepDuration && !(duration.isNumeric() && duration >= format->minExposureDuration() && duration <= format->maxExposureDuration()))
        return unsupported("The exposure duration " + duration.description() + " is outside the active format's limits");
    // ISOCurrent keeps the present ISO; NaN fails the range test.
    if (iso != ISOCurrent && !(iso >= format->minISO() && iso <= format->maxISO()))
        return unsupported("The ISO " + std::to_string(iso) + " is outside the active format's limits");
    m_exposureMode.set(CaptureExposureMode::Custom);
    if (!keepDuration)
        m_exposureDuration.set(duration);
    if (iso != ISOCurrent)
        m_ISO.set(iso);
    addCompletion(std::move(completion));
    return {};
}

ErrorOr<void> CaptureDevice::setExposureTargetBias(float bias, SyncCompletion completion)
{
    TRY(requireLock());
    // Written in negated form so that a NaN bias is rejected.
    if (!(bias >= minExposureTargetBias() && bias <= maxExposureTargetBias()))
        return unsupported("The exposure target bias " + std::to_string(bias) + " is outside the device's limits");
    m_exposureTargetBias.set(bias);
    addCompletion(std::move(completion));
    return {};
}

ErrorOr<void> CaptureDevice::setExposurePointOfInterest(Point point)
{
    TRY(requireLock());
    if (!isExposurePointOfInterestSupported())
        return unsupported("The device has no exposure point of interest");
    if (!isUnitPoint(point))
        return unsupported("A point of interest lies between (0, 0) and (1, 1)");
    m_exposurePointOfInterest.set(point);
    return {};
}

bool CaptureDevice::isWhiteBalanceModeSupported(CaptureWhiteBalanceMode mode) const
{
    return contains(m_profile.whiteBalanceModes, mode);
}

ErrorOr<void> CaptureDevice::setWhiteBalanceMode(CaptureWhiteBalanceMode mode)
{
    TRY(requireLock());
    if (!isWhiteBalanceModeSupported(mode))
        return unsupported("The white balance mode is not supported");
    m_whiteBalanceMode.set(mode);
    return {};
}

ErrorOr<void> CaptureDevice::setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(WhiteBalanceGains gains, SyncCompletion completion)
{
    TRY(requireLock());
    if (!isWhiteBalanceModeSupported(CaptureWhiteBalanceMode::Locked))
        return unsupported("The white balance mode is not supported");
    // Each of the three gains must lie between 1 and the device's maximum gain, inclusive.
    auto inRange = [&](float g) { return g >= 1 && g <= maxWhiteBalanceGain(); };
    if (!inRange(gains.redGain) || !inRange(gains.greenGain) || !inRange(gains.blueGain))
        return unsupported("White balance gains lie between 1 and the device's maximum gain");
    m_whiteBalanceMode.set(CaptureWhiteBalanceMode::Locked);
    m_deviceWhiteBalanceGains.set(gains);
    addCompletion(std::move(completion));
    return {};
}

// Scales each channel up to the brightest one: means of R 0.2, G 0.4 and B 0.1 give gains 2, 1 and
// 4 when the maximum gain allows it. The 1e-9 floors prevent division by zero on black frames.
static WhiteBalanceGains grayWorld(const CaptureFrameStatistics& s, float maxGain)
{
    double largest = std::max({ s.meanRed, s.meanGreen, s.meanBlue, 1e-9 });
    auto gain = [&](double mean) { return float(std::clamp(largest / std::max(mean, 1e-9), 1.0, double(maxGain))); };
    return { gain(s.meanRed), gain(s.meanGreen), gain(s.meanBlue) };
}

WhiteBalanceGains CaptureDevice::grayWorldDeviceWhiteBalanceGains() const
{
    return grayWorld(latestStatistics(), maxWhiteBalanceGain());
}

WhiteBalanceGains CaptureDevice::deviceWhiteBalanceGainsForTemperatureAndTintValues(WhiteBalanceTemperatureAndTintValues values) const
{
    return WhiteBalanceModel::gainsForTemperatureAndTint(values);
}

WhiteBalanceTemperatureAndTintValues CaptureDevice::temperatureAndTintValuesForDeviceWhiteBalanceGains(WhiteBalanceGains gains) const
{
    return WhiteBalanceModel::temperatureAndTintForGains(gains);
}

ErrorOr<void> CaptureDevice::setVideoZoomFactor(double factor)
{
    TRY(requireLock());
    // A NaN factor fails the range test; setting the factor directly also ends any ramp.
    if (m_mediaType != MediaType::Video || !(factor >= 1 && factor <= activeFormat()->videoMaxZoomFactor()))
        return unsupported("The zoom factor lies between 1 and the active format's maximum");
    {
        std::lock_guard lock(m_controlMutex);
        m_rampRate = 0;
        m_rampTarget = factor;
    }
    if (m_rampingVideoZoom.get())
        m_rampingVideoZoom.set(false);
    m_videoZoomFactor.set(factor);
    return {};
}

ErrorOr<void> CaptureDevice::rampToVideoZoomFactor(double factor, float rate)
{
    TRY(requireLock());
    // A rate of zero jumps straight to the factor.
    if (rate == 0)
        return setVideoZoomFactor(factor);
    if (m_mediaType != MediaType::Video || !(factor >= 1 && factor <= activeFormat()->videoMaxZoomFactor()) || !std::isfinite(rate))
        return unsupported("The zoom factor lies between 1 and the active format's maximum");
    {
        std::lock_guard lock(m_controlMutex);
        // The sign of the rate is dropped; the direction comes from comparing the current zoom
        // with the target when frames advance.
        m_rampRate = std::fabs(rate);
        m_rampTarget = factor;
    }
    m_rampingVideoZoom.set(true);
    return {};
}

ErrorOr<void> CaptureDevice::cancelVideoZoomRamp()
{
    TRY(requireLock());
    {
        std::lock_guard lock(m_controlMutex);
        m_rampRate = 0;
        // Pins the target to the current zoom, so the ramp stops where it is.
        m_rampTarget = m_videoZoomFactor.get();
    }
    if (m_rampingVideoZoom.get())
        m_rampingVideoZoom.set(false);
    return {};
}

ErrorOr<void> CaptureDevice::setActiveColorSpace(CaptureColorSpace space)
{
    TRY(requireLock());
    if (m_mediaType != MediaType::Video || !activeFormat()->supportsColorSpace(space))
        return unsupported("The active format does not offer the colour space " + toString(space));
    m_activeColorSpace.set(space);
    return {};
}

void CaptureDevice::addCompletion(SyncCompletion completion)
{
    if (!completion)
        return;
    {
        std::lock_guard lock(m_controlMutex);
        // While streaming, the completion is tagged with a new change serial, and finishFrame
        // releases it once a frame has begun at or after that serial.
        if (m_streaming) {
            m_pendingCompletions.push_back({ ++m_changeSerial, std::move(completion) });
            return;
        }
    }
    // When not streaming, no frame will come, so it runs on the queue with the current clock time.
    completionQueue()->async([completion = std::move(completion)] { completion(nowAsTime()); });
}

void CaptureDevice::flushCompletions()
{
    std::vector<PendingCompletion> pending;
    {
        std::lock_guard lock(m_controlMutex);
        // Takes the whole list under the lock, then runs it off the lock with one shared
        // timestamp.
        pending.swap(m_pendingCompletions);
    }
    if (pending.empty())
        return;
    completionQueue()->async([pending = std::move(pending)] {
        auto now = nowAsTime();
        for (auto& p : pending)
            p.completion(now);
    });
}

void CaptureDevice::startStreaming(CaptureFrameSource::FrameHandler handler)
{
    // Without a frame source, or when already streaming, this does nothing. Clearing the last
    // presentation time makes the first frame use the frame duration as its elapsed time.
    if (!m_frameSource)
        return;
    {
        std::lock_guard lock(m_controlMutex);
        if (m_streaming)
            return;
        m_streaming = true;
        m_lastPresentationTime = Time::invalid();
    }
    // weak_from_this requires the device to be owned by a shared_ptr, as both create functions
    // ensure.
    m_frameSource->start(weak_from_this(), std::move(handler));
}

void CaptureDevice::stopStreaming()
{
    {
        std::lock_guard lock(m_controlMutex);
        if (!m_streaming)
            return;
        // The flag is cleared under the lock before the source stops, so completions added from
        // here on run at once instead of waiting for a frame.
        m_streaming = false;
    }
    if (m_frameSource)
        m_frameSource->stop();
    flushCompletions();
}

bool CaptureDevice::isStreaming() const
{
    std::lock_guard lock(m_controlMutex);
    return m_streaming;
}

CaptureDeviceFrameSettings CaptureDevice::currentSettings() const
{
    CaptureDeviceFrameSettings s;
    s.format = activeFormat();
    // Frames are timed by the minimum frame duration.
    s.frameDuration = activeVideoMinFrameDuration().seconds();
    s.zoomFactor = videoZoomFactor();
    s.lensPosition = lensPosition();
    s.minimumFocusDistance = m_profile.minimumFocusDistance;
    s.exposureDuration = exposureDuration().seconds();
    s.ISO = ISO();
    s.exposureTargetBias = exposureTargetBias();
    s.gains = deviceWhiteBalanceGains();
    s.colorSpace = activeColorSpace();
    s.focusPointOfInterest = focusPointOfInterest();
    s.exposurePointOfInterest = exposurePointOfInterest();
    bool focusScan = focusMode() == CaptureFocusMode::AutoFocus;
    bool exposureScan = exposureMode() == CaptureExposureMode::AutoExpose;
    // During a one-shot pass, the point captured when the pass began replaces the live point of
    // interest.
    if (focusScan || exposureScan) {
        std::lock_guard lock(m_controlMutex);
        if (focusScan)
            s.focusPointOfInterest = m_focusScanPoint;
        if (exposureScan)
            s.exposurePointOfInterest = m_exposureScanPoint;
    }
    return s;
}

CaptureFrameStatistics CaptureDevice::latestStatistics() const
{
    {
        std::lock_guard lock(m_controlMutex);
        // Cached statistics from the last frame are returned when present.
        if (m_statistics)
            return *m_statistics;
    }
    if (!m_frameSource)
        return {};
    // Measuring happens outside the lock; if another thread stored statistics meanwhile, those are
    // kept and this measurement is dropped.
    auto statistics = m_frameSource->measure(currentSettings());
    std::lock_guard lock(m_controlMutex);
    if (!m_statistics)
        m_statistics = statistics;
    return *m_statistics;
}

CaptureDeviceFrameSettings CaptureDevice::beginFrame()
{
    {
        std::lock_guard lock(m_controlMutex);
        // Records which configuration changes and which one-shot pass this frame starts from, for
        // finishFrame.
        m_frameSerial = m_changeSerial;
        m_frameScanSerial = m_scanSerial;
    }
    return currentSettings();
}

void CaptureDevice::finishFrame(const CaptureFrameStatistics& statistics, Time presentationTime)
{
    std::vector<PendingCompletion> due;
    double elapsed;
    bool scanMetered;
    {
        std::lock_guard lock(m_controlMutex);
        m_statistics = statistics;
        // The frame counts as metering the current one-shot pass only if no new pass started after
        // beginFrame.
        scanMetered = m_frameScanSerial == m_scanSerial;
        // Elapsed time is the gap between presentation times; the first frame after starting uses
        // the minimum frame duration instead.
        elapsed = m_lastPresentationTime.isNumeric() ? (presentationTime - m_lastPresentationTime).seconds()
                                                     : activeVideoMinFrameDuration().seconds();
        m_lastPresentationTime = presentationTime;
        // With pending serials 3, 4 and 5 and a frame begun at serial 4, completions 3 and 4
        // become due in their original order, while 5 waits for a later frame.
        auto firstLater = std::stable_partition(m_pendingCompletions.begin(), m_pendingCompletions.end(),
            [&](const PendingCompletion& p) { return p.serial <= m_frameSerial; });
        due.assign(std::make_move_iterator(m_pendingCompletions.begin()), std::make_move_iterator(firstLater));
        m_pendingCompletions.erase(m_pendingCompletions.begin(), firstLater);
    }
    // Completions are the app's code: they run off the frame queue, so one that
    // stops the session cannot wait on the frame that is calling it.
    if (!due.empty())
        completionQueue()->async([due = std::move(due), presentationTime] {
            for (auto& p : due)
                p.completion(presentationTime);
        });
    // A zero, negative or non-finite gap, such as a repeated timestamp, skips the automatic modes
    // for this frame.
    if (elapsed > 0 && std::isfinite(elapsed))
        advanceAutomaticModes(statistics, elapsed, scanMetered);
}

void CaptureDevice::advanceAutomaticModes(const CaptureFrameStatistics& statistics, double elapsed, bool scanMetered)
{
    auto format = activeFormat();
    if (!format)
        return;

    // A frame begun before a one-shot pass metered the old point: the pass
    // would take that reading for its own and stop at once where it started.
    auto focus = focusMode();
    if (focus != CaptureFocusMode::Locked && (scanMetered || focus != CaptureFocusMode::AutoFocus)) {
        // The lens target is 1 - minimumFocusDistance/distance: with a minimum of 0.1 and a
        // subject at 0.5 it is 0.8, and at or inside the minimum distance it is 0.
        double target = std::clamp(1.0 - m_profile.minimumFocusDistance / std::max(statistics.focusDistance, 1e-3), 0.0, 1.0);
        double current = lensPosition();
        double next = approach(current, target, elapsed);
        // Within 0.001 of the target the lens snaps to it, and a one-shot focus then locks.
        bool converged = std::fabs(next - target) < 0.001;
        if (converged)
            next = target;
        // The comparison uses float, so steps too small to change the stored value are not
        // written.
        if (float(next) != float(current))
            m_lensPosition.set(float(next));
        if (converged && focus == CaptureFocusMode::AutoFocus)
            m_focusMode.set(CaptureFocusMode::Locked);
    }

    auto exposure = exposureMode();
    if (exposure == CaptureExposureMode::ContinuousAutoExposure
        || (exposure == CaptureExposureMode::AutoExpose && scanMetered)) {
        double minDuration = format->properties().minExposureDuration;
        // The longest exposure cannot exceed one frame, but it is never allowed below the format's
        // shortest exposure.
        double maxDuration = std::min(format->properties().maxExposureDuration, activeVideoMinFrameDuration().seconds());
        maxDuration = std::max(maxDuration, minDuration);
        // Exposure works on the product of seconds and ISO: the product that would bring metered
        // luminance to the target grey, clamped into what the format can reach and approached in
        // log2 steps.
        double wanted = kMeteringTarget / (std::max(statistics.meteredLuminance, 1e-6) * SensorExposureScale);
        double lowest = minDuration * format->minISO(), highest = maxDuration * format->maxISO();
        double targetLog = std::log2(std::clamp(wanted, lowest, highest));
        double currentLog = std::log2(std::max(exposureDuration().seconds() * ISO(), 1e-12));
        double nextLog = approach(currentLog, targetLog, elapsed);
        // Converged means within 0.01 of a stop, about 0.7%.
        bool converged = std::fabs(nextLog - targetLog) < 0.01;
        if (converged)
            nextLog = targetLog;
        double product = std::exp2(nextLog);
        // The product is split so ISO stays as low as possible: with a product of 1.0, a minimum
        // ISO of 50 and a longest exposure of 1/60 s, the duration is 1/60 s and the ISO is 60.
        double duration = std::clamp(product / format->minISO(), minDuration, maxDuration);
        float iso = float(std::clamp(product / duration, double(format->minISO()), double(format->maxISO())));
        auto durationTime = Time::withSeconds(duration, 1000000000);
        if (durationTime != exposureDuration())
            m_exposureDuration.set(durationTime);
        if (iso != ISO())
            m_ISO.set(iso);
        if (converged && exposure == CaptureExposureMode::AutoExpose)
            m_exposureMode.set(CaptureExposureMode::Locked);
    }

    // Each gain moves toward its gray-world target in log space, and all three must be within
    // 0.002 in log for the step to count as converged.
    auto whiteBalance = whiteBalanceMode();
    if (whiteBalance != CaptureWhiteBalanceMode::Locked) {
        auto target = grayWorld(statistics, maxWhiteBalanceGain());
        auto current = deviceWhiteBalanceGains();
        bool converged = true;
        auto step = [&](float now, float goal) {
            double next = std::exp(approach(std::log(now), std::log(goal), elapsed));
            if (std::fabs(std::log(next) - std::log(goal)) >= 0.002)
                converged = false;
            return float(std::clamp(next, 1.0, double(maxWhiteBalanceGain())));
        };
        WhiteBalanceGains next { step(current.redGain, target.redGain), step(current.greenGain, target.greenGain),
            step(current.blueGain, target.blueGain) };
        if (converged)
            next = target;
        if (next != current)
            m_deviceWhiteBalanceGains.set(next);
        // A one-shot balance locks once it converges, while continuous keeps tracking.
        if (converged && whiteBalance == CaptureWhiteBalanceMode::AutoWhiteBalance)
            m_whiteBalanceMode.set(CaptureWhiteBalanceMode::Locked);
    }

    double rampRate, rampTarget;
    {
        std::lock_guard lock(m_controlMutex);
        // The ramp is read under the lock and computed outside it.
        rampRate = m_rampRate;
        rampTarget = m_rampTarget;
    }
    if (rampRate > 0) {
        double zoom = videoZoomFactor();
        // The rate counts doublings per second: at rate 2, 0.25 s multiplies or divides the zoom
        // by about 1.414, stopping exactly at the target.
        double factor = std::exp2(rampRate * elapsed);
        double next = zoom < rampTarget ? std::min(zoom * factor, rampTarget) : std::max(zoom / factor, rampTarget);
        bool done = next == rampTarget;
        if (done) {
            std::lock_guard lock(m_controlMutex);
            // A new ramp or a set factor may have replaced this one meanwhile.
            if (m_rampRate == rampRate && m_rampTarget == rampTarget)
                m_rampRate = 0;
            else
                done = false;
        }
        if (next != zoom)
            m_videoZoomFactor.set(next);
        if (done)
            m_rampingVideoZoom.set(false);
    }
}
