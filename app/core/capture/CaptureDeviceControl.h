#pragma once
// CaptureDeviceControl: the changes the capture engine makes to the current
// camera — format, frame rate, colour space, focus, exposure, white balance
// and zoom — and the questions about its limits.  The engine owns it and
// forwards its design operations here.
//
// Every change is made inside the device's configuration lock (lock, check
// support, change, unlock).  Every result the device gives is checked: a
// refused lock leaves "lock for configuration error %@", any other refusal
// leaves "device refused %@: %@"; both come back to the caller as the Error.
//
// Threading: any thread; the device serialises its own changes.  One mutex
// guards the remembered exposure duration and is never held while calling out.

#include "app/core/model/CaptureSettingsTypes.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/ValueRange.h"
#include "platform/media/capture/CaptureDevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CaptureDeviceControl final : public std::enable_shared_from_this<CaptureDeviceControl> {
public:
    // The camera the engine currently records from (may be null).
    using DeviceSource = std::function<std::shared_ptr<CaptureDevice>()>;
    // Whether the settings in effect limit exposures to one frame.
    using ExposureLimitSource = std::function<bool()>;

    static std::shared_ptr<CaptureDeviceControl> create(DeviceSource device, ExposureLimitSource exposureLimit);

    // Takes the configuration lock of `device`; a refusal leaves its breadcrumb.
    static ErrorOr<void> lockDevice(const std::shared_ptr<CaptureDevice>& device);
    static void handleLockForConfigurationError(const Error& error);
    std::shared_ptr<CaptureDevice> device() const { return m_device(); }
    std::shared_ptr<const CaptureDeviceFormat> activeDeviceFormat() const;

    // Format and frame rate.  The completion runs in every case, once
    // `frameDuration` (invalid: keep the rate) has been set on the new
    // format, with the first refusal met on the way.
    using ResultCompletion = std::function<void(ErrorOr<void>)>;
    void setDeviceFormat(
        const std::shared_ptr<const CaptureDeviceFormat>& format, Time frameDuration, ResultCompletion completion);
    ErrorOr<void> setFrameRate(double fps);
    ErrorOr<void> setFrameDuration(Time frameDuration);
    // One frame at the whole rate nearest `fps` that `format` runs at.
    static Time frameDurationForRate(const CaptureDeviceFormat& format, double fps);
    static double maximumFrameRateForFormat(const CaptureDeviceFormat& format);
    static double minimumFrameRateForFormat(const CaptureDeviceFormat& format);
    double maximumFrameRateForActiveFormat() const;
    double minimumFrameRateForActiveFormat() const;
    double currentMinFrameRate() const;
    double currentMaxFrameRate() const;
    ErrorOr<void> setColorSpace(ColorSpaceType type);

    // Focus.
    ErrorOr<void> changeFocusMode(CaptureFocusMode mode);
    ErrorOr<void> changeLensPosition(float position);
    ErrorOr<void> lockFocusAtDevicePoint(Point point);

    // Exposure.
    ErrorOr<void> lockExposureAtDevicePoint(Point point);
    ErrorOr<void> changeExposureMode(CaptureExposureMode mode);
    double exposureDurationSecondsFromSliderValue(float value) const;
    float exposureSliderValueFromExposureDuration(double seconds) const;
    ErrorOr<void> changeExposureDurationISO(float value, float iso);
    Time validatedExposureDuration(Time duration) const;
    float validateISO(float iso) const;
    ErrorOr<void> changeISO(float iso);
    ErrorOr<void> changeExposureTargetBias(float bias);
    Time currentExposureDuration() const;

    // White balance.
    ErrorOr<void> changeWhiteBalanceMode(CaptureWhiteBalanceMode mode);
    WhiteBalanceGains normalizedGains(WhiteBalanceGains gains) const;
    ErrorOr<void> setWhiteBalanceGains(WhiteBalanceGains gains, CaptureDevice::SyncCompletion completion);
    ErrorOr<void> changeTemperature(float temperature, float tint);
    ErrorOr<void> lockWithGrayWorldWithCompletion(CaptureDevice::SyncCompletion completion);
    WhiteBalanceTemperatureAndTintValues valuesForWhiteBalanceGains(WhiteBalanceGains gains) const;

    // Zoom.
    double maximumZoomFactorForActiveFormat() const;
    double maximumLosslessZoomFactorForActiveFormat() const;
    ErrorOr<void> changeZoomFactorRampRate(float factor, float rate);

    CaptureDeviceControl(const CaptureDeviceControl&) = delete;
    CaptureDeviceControl& operator=(const CaptureDeviceControl&) = delete;

private:
    CaptureDeviceControl(DeviceSource device, ExposureLimitSource exposureLimit);
    // Runs `change` on the current device inside its configuration lock.
    template <typename Change> ErrorOr<void> lockedChange(Change change);
    ErrorOr<void> lockPointOfInterest(Point point, bool focus);
    // The shortest and longest exposure the slider reaches, in seconds.
    std::optional<ValueRange<double>> exposureSliderLimits() const;
    void setCurrentExposureDuration(Time duration);

    const DeviceSource m_device;
    const ExposureLimitSource m_exposureLimit;
    mutable std::mutex m_mutex; // guards m_currentExposureDuration
    Time m_currentExposureDuration;
};
