/*
 * Declares the concrete FunctionCaptureControl that wraps one VideoCaptureSessionManager. The
 * class is final and its constructor private, so instances come only from create as shared_ptrs.
 * The single manager pointer is fixed at construction, and every override either reads the
 * manager's current video device or forwards to a manager operation.
 */
#pragma once
// VideoCaptureSessionFunctionControl: the camera functions' view of the
// capture manager — its camera control operations, the video device's
// values, and the device's announcements through the manager's "videoDevice."
// key paths (which follow a change of camera).  It is what
// FunctionCaptureControl::shared() answers unless another one is set.
//
// Threading: any thread, as the manager and the device.

#include "app/recorder/FunctionCaptureControl.h"

#include <memory>

class CaptureDevice;
class VideoCaptureSessionManager;

class VideoCaptureSessionFunctionControl final : public FunctionCaptureControl {
public:
    static std::shared_ptr<VideoCaptureSessionFunctionControl> create(std::shared_ptr<VideoCaptureSessionManager> manager);

    // key is relative to the video device; initial asks for a call at registration; the callback's
    // bool says whether the value changed.
    ObserverToken observeDevice(const std::string& key, bool initial, ChangeCallback callback) override;
    bool hasVideoDevice() const override;
    bool isRecording() const override;
    double currentSettingsFrameRate() const override;

    bool isFocusModeSupported(CaptureFocusMode mode) const override;
    CaptureFocusMode focusMode() const override;
    float lensPosition() const override;
    bool changeFocusMode(CaptureFocusMode mode) override;
    bool changeLensPosition(float position) override;

    bool isExposureModeSupported(CaptureExposureMode mode) const override;
    CaptureExposureMode exposureMode() const override;
    double exposureDurationSeconds() const override;
    float ISO() const override;
    float exposureTargetBias() const override;
    ValueRange<float> isoRange() const override;
    ValueRange<float> exposureTargetBiasRange() const override;
    bool changeExposureMode(CaptureExposureMode mode) override;
    bool changeExposureDuration(float position) override;
    bool changeExposureDurationISO(float position, float iso) override;
    bool changeISO(float iso) override;
    bool changeExposureTargetBias(float bias) override;
    // The mapping from slider position to seconds and its inverse, both delegated to the manager.
    double exposureDurationSecondsFromSliderValue(float position) const override;
    float exposureSliderValueFromExposureDuration(double seconds) const override;

    bool isWhiteBalanceModeSupported(CaptureWhiteBalanceMode mode) const override;
    CaptureWhiteBalanceMode whiteBalanceMode() const override;
    TemperatureAndTint currentTemperatureAndTint() const override;
    TemperatureAndTint grayWorldTemperatureAndTint() const override;
    bool changeWhiteBalanceMode(CaptureWhiteBalanceMode mode) override;
    bool changeTemperature(float temperature, float tint) override;
    bool lockWithGrayWorld() override;

    double videoZoomFactor() const override;
    bool isRampingVideoZoom() const override;
    double maximumZoomFactorForActiveFormat() const override;
    double maximumLosslessZoomFactorForActiveFormat() const override;
    bool changeZoomFactor(float factor) override;
    bool changeZoomFactorRampRate(float factor, float rate) override;

private:
    explicit VideoCaptureSessionFunctionControl(std::shared_ptr<VideoCaptureSessionManager> manager);
    // The manager's current video device, looked up on each call and possibly null.
    std::shared_ptr<CaptureDevice> device() const;

    // const, so the manager cannot be swapped after construction; it may be shared with other
    // owners.
    const std::shared_ptr<VideoCaptureSessionManager> m_manager;
};
