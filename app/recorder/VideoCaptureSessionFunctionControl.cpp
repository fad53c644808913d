/*
 * Adapts VideoCaptureSessionManager to the FunctionCaptureControl interface used by the camera
 * function panels. Readers ask the manager for its current video device on every call instead of
 * caching it, so they follow a change of camera. When there is no device they fall back to neutral
 * values: Locked modes, zero readings, a zoom factor of 1 and empty ranges. Each change request is
 * forwarded to the manager, and its answer comes back as a bool. Device observation goes through
 * the manager's "videoDevice." key paths, and each notification is reduced to whether the value
 * really changed.
 */
#include "app/recorder/VideoCaptureSessionFunctionControl.h"

#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/UserSettings.h"

// Construction goes through create, so the object is always held by a shared_ptr; the manager
// pointer is moved in.
std::shared_ptr<VideoCaptureSessionFunctionControl> VideoCaptureSessionFunctionControl::create(
    std::shared_ptr<VideoCaptureSessionManager> manager)
{
    return std::shared_ptr<VideoCaptureSessionFunctionControl>(new VideoCaptureSessionFunctionControl(std::move(manager)));
}

VideoCaptureSessionFunctionControl::VideoCaptureSessionFunctionControl(std::shared_ptr<VideoCaptureSessionManager> manager)
    : m_manager(std::move(manager))
{
}

std::shared_ptr<CaptureDevice> VideoCaptureSessionFunctionControl::device() const
{
    // Fetched afresh on each call; it is null when the manager has no video device, and every
    // reader below checks for that.
    return m_manager->videoDevice();
}

ObserverToken VideoCaptureSessionFunctionControl::observeDevice(const std::string& key, bool initial, ChangeCallback callback)
{
    // Old and new values are both requested so the callback can compare them; Initial is added
    // only when the caller asks for a call at registration.
    auto options = ObservingOptions::New | ObservingOptions::Old;
    if (initial)
        options = options | ObservingOptions::Initial;
    // The key is appended to "videoDevice.", so "whiteBalanceMode" observes
    // "videoDevice.whiteBalanceMode"; the callback gets true only when the old and new values
    // differ.
    return m_manager->observe("videoDevice." + key, options,
        [callback = std::move(callback)](const ObservedChange& change) { callback(change.oldValue != change.newValue); });
}

bool VideoCaptureSessionFunctionControl::hasVideoDevice() const { return device() != nullptr; }
bool VideoCaptureSessionFunctionControl::isRecording() const { return m_manager->recording(); }

double VideoCaptureSessionFunctionControl::currentSettingsFrameRate() const
{
    auto settings = m_manager->currentSettings();
    // With no current settings object, the frame rate reads as 0.
    return settings ? settings->frameRate() : 0;
}

bool VideoCaptureSessionFunctionControl::isFocusModeSupported(CaptureFocusMode mode) const
{
    auto d = device();
    return d && d->isFocusModeSupported(mode);
}

CaptureFocusMode VideoCaptureSessionFunctionControl::focusMode() const
{
    auto d = device();
    // Reports Locked when there is no device, as the exposure and white balance readers do.
    return d ? d->focusMode() : CaptureFocusMode::Locked;
}

float VideoCaptureSessionFunctionControl::lensPosition() const
{
    auto d = device();
    return d ? d->lensPosition() : 0;
}

// Each change returns the manager's own success flag; no device check is made here.
bool VideoCaptureSessionFunctionControl::changeFocusMode(CaptureFocusMode mode) { return m_manager->changeFocusMode(mode); }

bool VideoCaptureSessionFunctionControl::changeLensPosition(float position) { return m_manager->changeLensPosition(position); }

bool VideoCaptureSessionFunctionControl::isExposureModeSupported(CaptureExposureMode mode) const
{
    auto d = device();
    return d && d->isExposureModeSupported(mode);
}

CaptureExposureMode VideoCaptureSessionFunctionControl::exposureMode() const
{
    auto d = device();
    return d ? d->exposureMode() : CaptureExposureMode::Locked;
}

double VideoCaptureSessionFunctionControl::exposureDurationSeconds() const
{
    auto d = device();
    // The device's exposure duration in seconds, or 0 without a device.
    return d ? d->exposureDuration().seconds() : 0;
}

float VideoCaptureSessionFunctionControl::ISO() const
{
    auto d = device();
    return d ? d->ISO() : 0;
}

float VideoCaptureSessionFunctionControl::exposureTargetBias() const
{
    auto d = device();
    return d ? d->exposureTargetBias() : 0;
}

ValueRange<float> VideoCaptureSessionFunctionControl::isoRange() const
{
    auto d = device();
    // The ISO range comes from the device's active format, so both a missing device and a missing
    // format give an empty range.
    auto format = d ? d->activeFormat() : nullptr;
    return format ? format->isoRange() : ValueRange<float> {};
}

ValueRange<float> VideoCaptureSessionFunctionControl::exposureTargetBiasRange() const
{
    auto d = device();
    // This range is read from the device itself, not from its format.
    return d ? d->exposureTargetBiasRange() : ValueRange<float> {};
}

bool VideoCaptureSessionFunctionControl::changeExposureMode(CaptureExposureMode mode)
{
    return m_manager->changeExposureMode(mode);
}

// Forwards the position unchanged; any conversion to seconds is the manager's.
bool VideoCaptureSessionFunctionControl::changeExposureDuration(float position) { return m_manager->changeExposureDuration(position); }

bool VideoCaptureSessionFunctionControl::changeExposureDurationISO(float position, float iso)
{
    return m_manager->changeExposureDurationISO(position, iso);
}

bool VideoCaptureSessionFunctionControl::changeISO(float iso) { return m_manager->changeISO(iso); }
bool VideoCaptureSessionFunctionControl::changeExposureTargetBias(float bias) { return m_manager->changeExposureTargetBias(bias); }

double VideoCaptureSessionFunctionControl::exposureDurationSecondsFromSliderValue(float position) const
{
    // Both directions of the slider mapping are the manager's, so the slider and the device share
    // one mapping.
    return m_manager->exposureDurationSecondsFromSliderValue(position);
}

float VideoCaptureSessionFunctionControl::exposureSliderValueFromExposureDuration(double seconds) const
{
    return m_manager->exposureSliderValueFromExposureDuration(seconds);
}

bool VideoCaptureSessionFunctionControl::isWhiteBalanceModeSupported(CaptureWhiteBalanceMode mode) const
{
    auto d = device();
    return d && d->isWhiteBalanceModeSupported(mode);
}

CaptureWhiteBalanceMode VideoCaptureSessionFunctionControl::whiteBalanceMode() const
{
    auto d = device();
    return d ? d->whiteBalanceMode() : CaptureWhiteBalanceMode::Locked;
}

FunctionCaptureControl::TemperatureAndTint VideoCaptureSessionFunctionControl::currentTemperatureAndTint() const
{
    auto d = device();
    // Without a device, the default-constructed pair is returned.
    if (!d)
        return {};
    // The manager turns the device's current gains into temperature and tint.
    auto values = m_manager->valuesForWhiteBalanceGains(d->deviceWhiteBalanceGains());
    return { values.temperature, values.tint };
}

FunctionCaptureControl::TemperatureAndTint VideoCaptureSessionFunctionControl::grayWorldTemperatureAndTint() const
{
    auto d = device();
    if (!d)
        return {};
    // Applies the same conversion to the device's gray-world gains; the white balance panel shows
    // these values when it locks with gray world.
    auto values = m_manager->valuesForWhiteBalanceGains(d->grayWorldDeviceWhiteBalanceGains());
    return { values.temperature, values.tint };
}

bool VideoCaptureSessionFunctionControl::changeWhiteBalanceMode(CaptureWhiteBalanceMode mode)
{
    return m_manager->changeWhiteBalanceMode(mode);
}

bool VideoCaptureSessionFunctionControl::changeTemperature(float temperature, float tint)
{
    return m_manager->changeTemperature(temperature, tint);
}

// Passes an empty completion, so the outcome is known only from the returned flag and from later
// device announcements.
bool VideoCaptureSessionFunctionControl::lockWithGrayWorld() { return m_manager->lockWithGrayWorldWithCompletion({}); }

double VideoCaptureSessionFunctionControl::videoZoomFactor() const
{
    auto d = device();
    // A factor of 1, meaning no zoom, when there is no device.
    return d ? d->videoZoomFactor() : 1;
}

bool VideoCaptureSessionFunctionControl::isRampingVideoZoom() const
{
    auto d = device();
    return d && d->isRampingVideoZoom();
}

double VideoCaptureSessionFunctionControl::maximumZoomFactorForActiveFormat() const
{
    return m_manager->maximumZoomFactorForActiveFormat();
}

double VideoCaptureSessionFunctionControl::maximumLosslessZoomFactorForActiveFormat() const
{
    return m_manager->maximumLosslessZoomFactorForActiveFormat();
}

// The manager answers a zoom change with a result object; here only whether it is an error is
// kept.
bool VideoCaptureSessionFunctionControl::changeZoomFactor(float factor) { return !m_manager->changeZoomFactor(factor).isError(); }

bool VideoCaptureSessionFunctionControl::changeZoomFactorRampRate(float factor, float rate)
{
    // Same reduction for a ramped zoom change.
    return !m_manager->changeZoomFactorRampRate(factor, rate).isError();
}
