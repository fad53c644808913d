#pragma once
// FunctionCaptureControl: what the camera-function controllers and their
// sequence operations ask of the capture engine — the device's modes and
// values, the operations that change them, and announcements of their
// changes.  Modes are the capture device's own (CaptureTypes.h).  Without a
// device every query answers 0 (the locked mode) and every change answers
// false; a refused change answers false and has left its breadcrumb.
//
// The shared instance is the one the app's environment installed
// (AppEnvironment.h), else the capture manager's, made on first use; tests
// install an environment with a fake in its place.
//
// Threading: every operation is safe from any thread.  Callbacks of
// `observeDevice` arrive on the thread that made the change.

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/ValueRange.h"
#include "platform/media/capture/CaptureTypes.h"

#include <functional>
#include <memory>
#include <string>

class FunctionCaptureControl {
public:
    struct TemperatureAndTint {
        float temperature = 0;
        float tint = 0;
    };
    // `changed` is false when the new value equals the old one.
    using ChangeCallback = std::function<void(bool changed)>;

    virtual ~FunctionCaptureControl() = default;

    static std::shared_ptr<FunctionCaptureControl> shared();
    static void setShared(std::shared_ptr<FunctionCaptureControl> control);

    // Keys of the video device: "activeFormat", "focusMode", "lensPosition",
    // "exposureMode", "exposureDuration", "ISO", "whiteBalanceMode",
    // "deviceWhiteBalanceGains", "videoZoomFactor".  With `initial` the
    // callback runs once at once.
    virtual ObserverToken observeDevice(const std::string& key, bool initial, ChangeCallback callback) = 0;
    virtual bool hasVideoDevice() const = 0;
    virtual bool isRecording() const = 0;
    // The current settings' frame rate.
    virtual double currentSettingsFrameRate() const = 0;

    virtual bool isFocusModeSupported(CaptureFocusMode mode) const = 0;
    virtual CaptureFocusMode focusMode() const = 0;
    virtual float lensPosition() const = 0;
    virtual bool changeFocusMode(CaptureFocusMode mode) = 0;
    virtual bool changeLensPosition(float position) = 0;

    virtual bool isExposureModeSupported(CaptureExposureMode mode) const = 0;
    virtual CaptureExposureMode exposureMode() const = 0;
    virtual double exposureDurationSeconds() const = 0;
    virtual float ISO() const = 0;
    virtual float exposureTargetBias() const = 0;
    virtual ValueRange<float> isoRange() const = 0;
    virtual ValueRange<float> exposureTargetBiasRange() const = 0;
    virtual bool changeExposureMode(CaptureExposureMode mode) = 0;
    // Shutter values are slider positions 0 to 1.
    virtual bool changeExposureDuration(float position) = 0;
    virtual bool changeExposureDurationISO(float position, float iso) = 0;
    virtual bool changeISO(float iso) = 0;
    virtual bool changeExposureTargetBias(float bias) = 0;
    virtual double exposureDurationSecondsFromSliderValue(float position) const = 0;
    virtual float exposureSliderValueFromExposureDuration(double seconds) const = 0;

    virtual bool isWhiteBalanceModeSupported(CaptureWhiteBalanceMode mode) const = 0;
    virtual CaptureWhiteBalanceMode whiteBalanceMode() const = 0;
    // The device's gains, and the grey-world gains, as temperature and tint.
    virtual TemperatureAndTint currentTemperatureAndTint() const = 0;
    virtual TemperatureAndTint grayWorldTemperatureAndTint() const = 0;
    virtual bool changeWhiteBalanceMode(CaptureWhiteBalanceMode mode) = 0;
    virtual bool changeTemperature(float temperature, float tint) = 0;
    virtual bool lockWithGrayWorld() = 0;

    virtual double videoZoomFactor() const = 0;
    virtual bool isRampingVideoZoom() const = 0;
    virtual double maximumZoomFactorForActiveFormat() const = 0;
    virtual double maximumLosslessZoomFactorForActiveFormat() const = 0;
    virtual bool changeZoomFactor(float factor) = 0;
    virtual bool changeZoomFactorRampRate(float factor, float rate) = 0;
};
