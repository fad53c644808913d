/*
 * Applies camera settings to whatever device the DeviceSource callback returns at call time:
 * format and frame rate, colour space, focus, exposure, white balance and zoom. Most setters go
 * through lockedChange, which fetches the device, takes its configuration lock, runs the change
 * and unlocks, returning the change's result. checked leaves a breadcrumb for every refusal.
 * Clamping helpers bring requested frame rates, exposure durations, ISO values, gains and zoom
 * factors inside the active format's or device's limits before they reach the device. The only
 * state kept is the last custom exposure duration, under a mutex, which changeISO reuses. Exposure
 * slider values map to durations along a cube curve between limits taken from the format and, when
 * the exposure-limit source says so, from the frame duration.
 */
#include "app/core/capture/CaptureDeviceControl.h"

#include "app/core/model/CameraFunctionError.h"
#include "platform/foundation/Breadcrumbs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The shortest exposure the slider reaches, as the single-precision 0.001.
constexpr double SliderMinimumExposureSeconds = static_cast<double>(0.001f);

// A Time(1, 30) gives about 0.0333 seconds; an invalid or infinite time gives 0, which callers
// treat as no rate.
double secondsOf(Time time)
{
    return time.isNumeric() ? static_cast<double>(time.value) / time.timescale : 0.0;
}

// A device's answer, checked: a refusal leaves its breadcrumb and goes back to the caller.
ErrorOr<void> checked(const char* what, ErrorOr<void> result)
{
    if (result.isError())
        BREADCRUMB("device refused %@: %@", std::string(what), result.error());
    return result;
}

ErrorOr<void> unsupportedMode(const char* what)
{
    // Logged with `what`, so each refused setting leaves its own breadcrumb.
    return checked(what, makeCameraFunctionError(CameraFunctionError::modeNotSupported));
}

Error noDevice()
{
    // The same error code as an unsupported mode, but without a breadcrumb.
    return makeCameraFunctionError(CameraFunctionError::modeNotSupported);
}

}

std::shared_ptr<CaptureDeviceControl> CaptureDeviceControl::create(
    DeviceSource device, ExposureLimitSource exposureLimit)
{
    // Only reachable through here, so every instance is owned by a shared_ptr, which the weak
    // pointer taken in setDeviceFormat needs.
    return std::shared_ptr<CaptureDeviceControl>(new CaptureDeviceControl(std::move(device), std::move(exposureLimit)));
}

CaptureDeviceControl::CaptureDeviceControl(DeviceSource device, ExposureLimitSource exposureLimit)
    : m_device(std::move(device))
    , m_exposureLimit(std::move(exposureLimit))
{
}

// Configuration lock.

ErrorOr<void> CaptureDeviceControl::lockDevice(const std::shared_ptr<CaptureDevice>& device)
{
    if (!device)
        return noDevice();
    if (auto locked = device->lockForConfiguration(); locked.isError()) {
        handleLockForConfigurationError(locked.error());
        return locked;
    }
    return {};
}

void CaptureDeviceControl::handleLockForConfigurationError(const Error& error)
{
    BREADCRUMB("lock for configuration error %@", error);
}

template <typename Change> ErrorOr<void> CaptureDeviceControl::lockedChange(Change change)
{
    // Fetched once, so the lock, the change and the unlock all apply to the same device even if
    // the source changes.
    auto device = m_device();
    // When the lock fails, the change never runs and there is nothing to unlock.
    if (auto locked = lockDevice(device); locked.isError())
        return locked;
    ErrorOr<void> done = change(*device);
    // Unlocks whether or not the change succeeded.
    device->unlockForConfiguration();
    return done;
}

std::shared_ptr<const CaptureDeviceFormat> CaptureDeviceControl::activeDeviceFormat() const
{
    auto device = m_device();
    return device ? device->activeFormat() : nullptr;
}

void CaptureDeviceControl::setCurrentExposureDuration(Time duration)
{
    std::lock_guard lock(m_mutex);
    m_currentExposureDuration = duration;
}

// Format and frame rate.

void CaptureDeviceControl::setDeviceFormat(
    const std::shared_ptr<const CaptureDeviceFormat>& format, Time frameDuration, ResultCompletion completion)
{
    // A null completion is allowed; every exit path goes through this wrapper.
    auto finish = [completion](ErrorOr<void> result) {
        if (completion)
            completion(std::move(result));
    };
    auto device = m_device();
    // No device or no format counts as success with nothing changed.
    if (!device || !format)
        return finish({});
    const auto& formats = device->formats();
    // A format that does not belong to this device is ignored, also reported as success.
    if (std::find(formats.begin(), formats.end(), format) == formats.end())
        return finish({});
    if (auto locked = lockDevice(device); locked.isError())
        return finish(locked);
    if (auto made = checked("the format", device->setActiveFormat(format)); made.isError()) {
        device->unlockForConfiguration();
        return finish(made);
    }
    std::weak_ptr<CaptureDeviceControl> weak = weak_from_this();
    // A custom exposure is re-applied with its duration and ISO clamped to the new format. The
    // frame duration is set only once the device reports the exposure in place.
    if (device->exposureMode() == CaptureExposureMode::Custom) {
        Time duration = validatedExposureDuration(device->exposureDuration());
        float iso = validateISO(device->ISO());
        auto resumed = device->setExposureModeCustomWithDuration(duration, iso, [weak, frameDuration, finish](Time) {
            auto self = weak.lock();
            // If this control is gone by then, the completion reports success without touching the
            // frame rate.
            finish(self ? self->setFrameDuration(frameDuration) : ErrorOr<void>());
        });
        // Records the clamped duration so a later changeISO starts from a value the new format
        // accepts.
        setCurrentExposureDuration(duration);
        device->unlockForConfiguration();
        // A refused change has no completion to wait for: go on at once.
        if (checked("the custom exposure", std::move(resumed)).isError())
            finish(setFrameDuration(frameDuration));
        return;
    }
    // Runs while this method's own configuration lock is still held; the unlock comes after.
    auto result = setFrameDuration(frameDuration);
    device->unlockForConfiguration();
    finish(std::move(result));
}

ErrorOr<void> CaptureDeviceControl::setFrameRate(double fps)
{
    auto device = m_device();
    auto format = device ? device->activeFormat() : nullptr;
    if (!format)
        return noDevice();
    if (!std::isfinite(fps))
        return unsupportedMode("a frame rate that is not a number");
    return setFrameDuration(frameDurationForRate(*format, fps));
}

Time CaptureDeviceControl::frameDurationForRate(const CaptureDeviceFormat& format, double fps)
{
    if (!std::isfinite(fps))
        return Time::invalid();
    // Clamps into the format's range first. With no ranges, the upper bound is 0 and the lower
    // bound is the largest double.
    fps = std::max(std::min(fps, maximumFrameRateForFormat(format)), minimumFrameRateForFormat(format));
    fps = format.nearestSupportedFrameRate(fps).value_or(fps);
    auto n = static_cast<std::int32_t>(fps);
    // Truncating may leave a range that starts at a fraction; the next whole rate is in it.
    if (!format.supportsFrameRate(n) && format.supportsFrameRate(n + 1))
        ++n;
    // A rate that ends at 0 or below gives an invalid time, which setFrameDuration accepts without
    // changing anything.
    return n > 0 ? Time(1, n) : Time::invalid();
}

ErrorOr<void> CaptureDeviceControl::setFrameDuration(Time frameDuration)
{
    auto device = m_device();
    if (!device || !device->activeFormat())
        return noDevice();
    // An invalid or non-positive duration is accepted silently, leaving the rate as it is.
    if (!frameDuration.isNumeric() || frameDuration.value <= 0)
        return {};
    // Already fixed at this rate: nothing to change.
    if (device->activeVideoMinFrameDuration() == frameDuration
        && device->activeVideoMaxFrameDuration() == frameDuration)
        return {};
    if (auto locked = lockDevice(device); locked.isError())
        return locked;
    // The longest duration is set first; if it is refused, the shortest is not attempted.
    auto result = checked("the longest frame duration", device->setActiveVideoMaxFrameDuration(frameDuration));
    if (!result.isError())
        result = checked("the shortest frame duration", device->setActiveVideoMinFrameDuration(frameDuration));
    device->unlockForConfiguration();
    return result;
}

double CaptureDeviceControl::maximumFrameRateForFormat(const CaptureDeviceFormat& format)
{
    // A format without rate ranges reports 0 as its highest rate.
    return highestFrameRate(format.videoSupportedFrameRateRanges()).value_or(0);
}

double CaptureDeviceControl::minimumFrameRateForFormat(const CaptureDeviceFormat& format)
{
    // A format without rate ranges reports the largest double as its lowest rate.
    return lowestFrameRate(format.videoSupportedFrameRateRanges()).value_or(std::numeric_limits<double>::max());
}

double CaptureDeviceControl::maximumFrameRateForActiveFormat() const
{
    auto format = activeDeviceFormat();
    return format ? maximumFrameRateForFormat(*format) : 0;
}

double CaptureDeviceControl::minimumFrameRateForActiveFormat() const
{
    auto format = activeDeviceFormat();
    return format ? minimumFrameRateForFormat(*format) : std::numeric_limits<double>::max();
}

double CaptureDeviceControl::currentMaxFrameRate() const
{
    auto device = m_device();
    // The shortest frame duration gives the highest rate: 1/60 second gives 60.
    double seconds = device ? secondsOf(device->activeVideoMinFrameDuration()) : 0;
    return seconds > 0 ? 1 / seconds : 0;
}

double CaptureDeviceControl::currentMinFrameRate() const
{
    auto device = m_device();
    double seconds = device ? secondsOf(device->activeVideoMaxFrameDuration()) : 0;
    return seconds > 0 ? 1 / seconds : 0;
}

ErrorOr<void> CaptureDeviceControl::setColorSpace(ColorSpaceType type)
{
    std::optional<CaptureColorSpace> space;
    switch (type) {
    case ColorSpaceType::SRGB:
        space = CaptureColorSpace::SRGB;
        break;
    case ColorSpaceType::P3:
        space = CaptureColorSpace::P3D65;
        break;
    case ColorSpaceType::HLGBT2020:
        space = CaptureColorSpace::HLGBT2020;
        break;
    default:
        return {}; // automatic: the device keeps its colour space
    }
    return lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        auto format = device.activeFormat();
        // Unsupported on the active format returns modeNotSupported without asking the device.
        if (!format || !format->supportsColorSpace(*space))
            return unsupportedMode("the colour space");
        return checked("the colour space", device.setActiveColorSpace(*space));
    });
}

// Focus.

ErrorOr<void> CaptureDeviceControl::changeFocusMode(CaptureFocusMode mode)
{
    return lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        if (!device.isFocusModeSupported(mode))
            return unsupportedMode("the focus mode");
        return checked("the focus mode", device.setFocusMode(mode));
    });
}

ErrorOr<void> CaptureDeviceControl::changeLensPosition(float position)
{
    if (!std::isfinite(position))
        return unsupportedMode("a lens position that is not a number");
    return lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        if (!device.isFocusModeSupported(CaptureFocusMode::Locked))
            return unsupportedMode("the lens position");
        // The position is clamped to 0 to 1 before it reaches the device, so 1.5 becomes 1.
        return checked(
            "the lens position", device.setFocusModeLockedWithLensPosition(std::clamp(position, 0.0f, 1.0f)));
    });
}

ErrorOr<void> CaptureDeviceControl::lockPointOfInterest(Point point, bool focus)
{
    return lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        bool supported = focus
            ? device.isFocusPointOfInterestSupported() && device.isFocusModeSupported(CaptureFocusMode::AutoFocus)
            : device.isExposurePointOfInterestSupported()
                && device.isExposureModeSupported(CaptureExposureMode::AutoExpose);
        // A device without point-of-interest support or the one-shot mode is left alone, and the
        // call still succeeds.
        if (!supported)
            return {};
        auto setPoint = [&](Point at) {
            return focus ? device.setFocusPointOfInterest(at) : device.setExposurePointOfInterest(at);
        };
        auto result = checked("the point of interest", setPoint(point));
        if (!result.isError())
            result = checked("the one-shot mode",
                focus ? device.setFocusMode(CaptureFocusMode::AutoFocus)
                      : device.setExposureMode(CaptureExposureMode::AutoExpose));
        // The point goes back to the centre whatever happened, so the next automatic pass meters the whole picture.
        auto reset = checked("the centred point of interest", setPoint({ 0.5, 0.5 }));
        // An error from setting the point or the mode wins over the reset's result.
        return result.isError() ? result : reset;
    });
}

ErrorOr<void> CaptureDeviceControl::lockFocusAtDevicePoint(Point point)
{
    return lockPointOfInterest(point, true);
}

// Exposure.

ErrorOr<void> CaptureDeviceControl::lockExposureAtDevicePoint(Point point)
{
    return lockPointOfInterest(point, false);
}

ErrorOr<void> CaptureDeviceControl::changeExposureMode(CaptureExposureMode mode)
{
    auto device = m_device();
    // The duration is recorded before the mode changes, even if the change is then refused.
    setCurrentExposureDuration(device ? device->exposureDuration() : Time::zero());
    auto done = lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        if (!device.isExposureModeSupported(mode))
            return unsupportedMode("the exposure mode");
        return checked("the exposure mode", device.setExposureMode(mode));
    });
    // Automatic exposure on a variable frame rate would vary the rate: fix it at the top.
    if (!done.isError() && mode == CaptureExposureMode::ContinuousAutoExposure
        && currentMaxFrameRate() != currentMinFrameRate())
        return setFrameRate(currentMaxFrameRate());
    // The mode change's own result, unless the frame-rate fix above ran.
    return done;
}

std::optional<ValueRange<double>> CaptureDeviceControl::exposureSliderLimits() const
{
    auto device = m_device();
    auto format = device ? device->activeFormat() : nullptr;
    if (!format)
        return std::nullopt;
    // The shorter end is never below 0.001 s, even when the format allows shorter exposures.
    double minimum = std::max(secondsOf(format->minExposureDuration()), SliderMinimumExposureSeconds);
    // With the limit on, the longest exposure is one frame at the highest rate; otherwise it is
    // the format's own longest exposure.
    double maximum = m_exposureLimit && m_exposureLimit() ? secondsOf(device->activeVideoMinFrameDuration())
                                                          : secondsOf(format->maxExposureDuration());
    return ValueRange<double> { minimum, maximum, minimum };
}

double CaptureDeviceControl::exposureDurationSecondsFromSliderValue(float value) const
{
    auto limits = exposureSliderLimits();
    if (!limits)
        return 0;
    // The cube crowds short exposures at the low end: 0.5 gives 0.125, so between 0.001 and 0.0333
    // s the duration is 0.001 + 0.125 × 0.0323 ≈ 0.00504 s.
    float cube = value * value * value;
    return limits->minimum + static_cast<double>(cube) * (limits->maximum - limits->minimum);
}

float CaptureDeviceControl::exposureSliderValueFromExposureDuration(double seconds) const
{
    auto limits = exposureSliderLimits();
    // An empty range, or a duration outside it, must not give NaN or a value beyond the slider.
    if (!limits || !(limits->maximum > limits->minimum) || !std::isfinite(seconds))
        return 0;
    // Inverts the cube: 0.00504 s gives a ratio of 0.125, whose cube root is 0.5.
    double ratio = std::clamp((seconds - limits->minimum) / (limits->maximum - limits->minimum), 0.0, 1.0);
    return static_cast<float>(std::pow(ratio, static_cast<double>(1.0f / 3.0f)));
}

ErrorOr<void> CaptureDeviceControl::changeExposureDurationISO(float value, float iso)
{
    double seconds = exposureDurationSecondsFromSliderValue(value);
    // Seconds go to a nanosecond timescale through a float, then are clamped into the format's
    // exposure limits.
    Time duration = validatedExposureDuration(Time::withSeconds(static_cast<float>(seconds), 1'000'000'000));
    bool supported = false;
    auto done = lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        supported = device.isExposureModeSupported(CaptureExposureMode::Custom);
        if (!supported)
            return unsupportedMode("the custom exposure");
        return checked("the exposure duration", device.setExposureModeCustomWithDuration(duration, validateISO(iso)));
    });
    // Recorded whenever custom mode is supported, even if the device refused this particular
    // duration.
    if (supported)
        setCurrentExposureDuration(duration);
    return done;
}

Time CaptureDeviceControl::validatedExposureDuration(Time duration) const
{
    // The "keep current" sentinel passes through untouched, whatever the format.
    if (duration.value == ExposureDurationCurrent.value && duration.timescale == ExposureDurationCurrent.timescale)
        return duration;
    auto format = activeDeviceFormat();
    if (!format)
        return duration;
    if (!duration.isNumeric() || duration > format->maxExposureDuration())
        return duration.isNegativeInfinity() ? format->minExposureDuration() : format->maxExposureDuration();
    if (duration < format->minExposureDuration())
        return format->minExposureDuration();
    return duration;
}

float CaptureDeviceControl::validateISO(float iso) const
{
    // The "keep current" ISO passes through untouched.
    if (iso == ISOCurrent)
        return iso;
    auto format = activeDeviceFormat();
    if (!format)
        return iso;
    if (!std::isfinite(iso))
        return std::isnan(iso) ? ISOCurrent : (iso > 0 ? format->maxISO() : format->minISO());
    return format->isoRange().clamp(iso);
}

ErrorOr<void> CaptureDeviceControl::changeISO(float iso)
{
    Time duration = currentExposureDuration();
    // The duration kept from an earlier format may lie outside the active one's limits.
    duration = duration.isNumeric() ? validatedExposureDuration(duration) : ExposureDurationCurrent;
    return lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        if (!device.isExposureModeSupported(CaptureExposureMode::Custom))
            return unsupportedMode("the ISO");
        return checked("the ISO", device.setExposureModeCustomWithDuration(duration, validateISO(iso)));
    });
}

ErrorOr<void> CaptureDeviceControl::changeExposureTargetBias(float bias)
{
    if (!std::isfinite(bias))
        return unsupportedMode("a bias that is not a number");
    return lockedChange([&](CaptureDevice& device) {
        // The bias is clamped to the device's own range, so an out-of-range value is applied at
        // the nearest end.
        return checked("the exposure bias", device.setExposureTargetBias(device.exposureTargetBiasRange().clamp(bias)));
    });
}

Time CaptureDeviceControl::currentExposureDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_currentExposureDuration;
}

// White balance.

ErrorOr<void> CaptureDeviceControl::changeWhiteBalanceMode(CaptureWhiteBalanceMode mode)
{
    return lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        if (!device.isWhiteBalanceModeSupported(mode))
            return unsupportedMode("the white-balance mode");
        return checked("the white-balance mode", device.setWhiteBalanceMode(mode));
    });
}

WhiteBalanceGains CaptureDeviceControl::normalizedGains(WhiteBalanceGains gains) const
{
    auto device = m_device();
    // Without a device, every gain normalizes to 1.
    float maximum = device ? device->maxWhiteBalanceGain() : 1.0f;
    auto normalize = [maximum](float gain) {
        // A gain that is not a number cannot be applied; the neutral gain can.
        return std::isnan(gain) ? 1.0f : std::min(maximum, std::max(gain, 1.0f));
    };
    return { normalize(gains.redGain), normalize(gains.greenGain), normalize(gains.blueGain) };
}

ErrorOr<void> CaptureDeviceControl::setWhiteBalanceGains(
    WhiteBalanceGains gains, CaptureDevice::SyncCompletion completion)
{
    auto normalized = normalizedGains(gains);
    return lockedChange([&](CaptureDevice& device) -> ErrorOr<void> {
        if (!device.isWhiteBalanceModeSupported(CaptureWhiteBalanceMode::Locked))
            return unsupportedMode("the white-balance gains");
        // The completion goes to the device only when the locked mode is supported and the lock
        // was taken.
        return checked("the white-balance gains",
            device.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(normalized, std::move(completion)));
    });
}

ErrorOr<void> CaptureDeviceControl::changeTemperature(float temperature, float tint)
{
    auto device = m_device();
    if (!device)
        return noDevice();
    // The device converts temperature and tint to gains, which are then normalized before use.
    return setWhiteBalanceGains(device->deviceWhiteBalanceGainsForTemperatureAndTintValues({ temperature, tint }), {});
}

ErrorOr<void> CaptureDeviceControl::lockWithGrayWorldWithCompletion(CaptureDevice::SyncCompletion completion)
{
    auto device = m_device();
    if (!device)
        return noDevice();
    return setWhiteBalanceGains(device->grayWorldDeviceWhiteBalanceGains(), std::move(completion));
}

WhiteBalanceTemperatureAndTintValues CaptureDeviceControl::valuesForWhiteBalanceGains(WhiteBalanceGains gains) const
{
    auto device = m_device();
    if (!device)
        return {};
    // Gains are normalized first, so the values describe what setWhiteBalanceGains would actually
    // apply.
    return device->temperatureAndTintValuesForDeviceWhiteBalanceGains(normalizedGains(gains));
}

// Zoom.

double CaptureDeviceControl::maximumZoomFactorForActiveFormat() const
{
    auto format = activeDeviceFormat();
    // Without a format, no zoom beyond 1 is offered.
    return format ? format->videoMaxZoomFactor() : 1.0;
}

double CaptureDeviceControl::maximumLosslessZoomFactorForActiveFormat() const
{
    auto format = activeDeviceFormat();
    return format ? format->videoZoomFactorUpscaleThreshold() : 1.0;
}

ErrorOr<void> CaptureDeviceControl::changeZoomFactorRampRate(float factor, float rate)
{
    if (std::isnan(factor))
        return unsupportedMode("a zoom factor that is not a number");
    // Clamped between 1 and the format's maximum; without a format, the factor always becomes 1.
    factor = static_cast<float>(std::min(static_cast<double>(factor), maximumZoomFactorForActiveFormat()));
    factor = std::max(factor, 1.0f);
    return lockedChange([&](CaptureDevice& device) {
        // A rate of 0 or NaN sets the factor at once; any other rate ramps towards it.
        if (rate == 0 || std::isnan(rate))
            return checked("the zoom factor", device.setVideoZoomFactor(factor));
        return checked("the zoom ramp", device.rampToVideoZoomFactor(factor, rate));
    });
}
