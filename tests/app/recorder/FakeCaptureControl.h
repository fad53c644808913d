/*
 * Stands in for the device capture control in the function controllers' tests. Every setter goes
 * through change, which records the call's key and refuses when refuseChanges is set or no device
 * is present. Otherwise it applies the value under the mutex and then runs each observer
 * registered for that key, outside the lock. Getters read the public fields under the same mutex,
 * so a test can set fields directly and announce by hand. Exposure durations map to slider
 * positions by a cube curve, and a zoom ramp finishes only when isRampingVideoZoom is polled.
 */
#pragma once
// A capture control for the function controllers' tests: plain values, the
// calls it received, announcements made by hand, and a zoom ramp that runs on
// the clock at the asked rate.

#include "app/recorder/FunctionCaptureControl.h"
#include "platform/foundation/Clock.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeCaptureControl final : public FunctionCaptureControl {
private:
    // Runs f with the mutex held and returns its result, so getters never read a field while a
    // setter is writing it.
    template <typename F> auto locked(F f) const
    {
        std::lock_guard lock(mutex);
        return f();
    }
    // Cube curve from slider position to seconds: 0 gives minExposure and 1 gives maxExposure. 0.5
    // gives 0.001 + 0.125 × (1/3 − 0.001) ≈ 0.0425 s, so short exposures get the finer steps.
    double secondsFor(float position) const
    {
        return minExposure + std::pow(static_cast<double>(position), 3) * (maxExposure - minExposure);
    }
    // The key is appended to calls even when the change is refused, so tests see every attempt.
    // The lock is released before announce, because announce and any getter an observer calls take
    // the same non-recursive mutex.
    template <typename F> bool change(const std::string& key, F f)
    {
        {
            std::lock_guard lock(mutex);
            calls.push_back(key);
            if (refuseChanges || !device)
                return false;
            f();
        }
        announce(key);
        return true;
    }


public:
    // One requested ramp: its target factor and rate, appended to ramps in call order.
    struct Ramp {
        float factor;
        float rate;
    };

    // Guards the public fields, calls and the observer map.
    mutable std::mutex mutex;
    bool device = true;
    bool recording = false;
    double frameRate = 24;
    bool refuseChanges = false;
    // Mode fields are raw longs that the getters convert to the mode enums, so tests can assign
    // plain numbers.
    long focus = 2;
    float lens = 0.5f;
    long exposure = 2;
    double exposureSeconds = 1.0 / 48;
    float iso = 100;
    float bias = 0;
    float isoMin = 25, isoMax = 1600, biasMin = -8, biasMax = 8;
    double minExposure = 0.001, maxExposure = 1.0 / 3;
    long whiteBalance = 2;
    TemperatureAndTint gains { 5000, 0 };
    TemperatureAndTint grayWorld { 4321, 7 };
    double zoom = 1;
    double maxZoom = 16, maxLosslessZoom = 2.5;
    std::vector<Ramp> ramps;
    std::vector<std::string> calls;

    // Runs every observer of `key` as the device would after a change.
    void announce(const std::string& key, bool changed = true)
    {
        std::vector<ChangeCallback> callbacks;
        {
            std::lock_guard lock(mutex);
            for (auto& [id, observer] : m_observers)
                if (observer.first == key)
                    callbacks.push_back(observer.second);
        }
        for (auto& callback : callbacks)
            callback(changed);
    }
    size_t observerCount(const std::string& key) const
    {
        std::lock_guard lock(mutex);
        size_t count = 0;
        for (auto& [id, observer] : m_observers)
            count += observer.first == key;
        return count;
    }

    // Ids start at 1 and only grow, so a removed registration's id is never reused. With initial
    // set, the callback runs once, outside the lock, before the token is returned.
    ObserverToken observeDevice(const std::string& key, bool initial, ChangeCallback callback) override
    {
        std::uint64_t id;
        {
            std::lock_guard lock(mutex);
            id = ++m_nextObserver;
            m_observers[id] = { key, callback };
        }
        if (initial)
            callback(true);
        // The token holds a Registration whose remove erases this id from the map.
        return ObserverToken(std::make_shared<Registration>(this, id));
    }
    bool hasVideoDevice() const override { return locked([&] { return device; }); }
    bool isRecording() const override { return locked([&] { return recording; }); }
    double currentSettingsFrameRate() const override { return locked([&] { return frameRate; }); }

    // AutoFocus is the only mode reported unsupported; with no device, no mode is.
    bool isFocusModeSupported(CaptureFocusMode mode) const override { return device && mode != CaptureFocusMode::AutoFocus; }
    CaptureFocusMode focusMode() const override { return locked([&] { return CaptureFocusMode(focus); }); }
    float lensPosition() const override { return locked([&] { return lens; }); }
    bool changeFocusMode(CaptureFocusMode mode) override { return change("focusMode", [&] { focus = long(mode); }); }
    // Moving the lens also stores focus mode 0, so focusMode reports that mode afterwards.
    bool changeLensPosition(float position) override { return change("lensPosition", [&] { lens = position; focus = 0; }); }

    bool isExposureModeSupported(CaptureExposureMode) const override { return device; }
    CaptureExposureMode exposureMode() const override { return locked([&] { return CaptureExposureMode(exposure); }); }
    double exposureDurationSeconds() const override { return locked([&] { return exposureSeconds; }); }
    float ISO() const override { return locked([&] { return iso; }); }
    float exposureTargetBias() const override { return locked([&] { return bias; }); }
    ValueRange<float> isoRange() const override { return { isoMin, isoMax, isoMin }; }
    ValueRange<float> exposureTargetBiasRange() const override { return { biasMin, biasMax, 0 }; }
    bool changeExposureMode(CaptureExposureMode mode) override { return change("exposureMode", [&] { exposure = long(mode); }); }
    bool changeExposureDuration(float position) override
    {
        // Both duration setters announce under the same exposureDuration key and store exposure
        // mode 3. The ISO variant also stores the new ISO.
        return change("exposureDuration", [&] { exposureSeconds = secondsFor(position); exposure = 3; });
    }
    bool changeExposureDurationISO(float position, float value) override
    {
        return change("exposureDuration", [&] { exposureSeconds = secondsFor(position); iso = value; exposure = 3; });
    }
    bool changeISO(float value) override { return change("ISO", [&] { iso = value; exposure = 3; }); }
    bool changeExposureTargetBias(float value) override { return change("exposureTargetBias", [&] { bias = value; }); }
    double exposureDurationSecondsFromSliderValue(float position) const override { return secondsFor(position); }
    // Inverse of secondsFor. For example, 1/48 s gives cbrt((0.020833 − 0.001) / 0.332333) ≈
    // 0.391. Durations outside the range clamp to 0 or 1.
    float exposureSliderValueFromExposureDuration(double seconds) const override
    {
        double v = std::cbrt((seconds - minExposure) / (maxExposure - minExposure));
        return static_cast<float>(std::clamp(v, 0.0, 1.0));
    }

    bool isWhiteBalanceModeSupported(CaptureWhiteBalanceMode) const override { return device; }
    CaptureWhiteBalanceMode whiteBalanceMode() const override { return locked([&] { return CaptureWhiteBalanceMode(whiteBalance); }); }
    TemperatureAndTint currentTemperatureAndTint() const override { return locked([&] { return gains; }); }
    TemperatureAndTint grayWorldTemperatureAndTint() const override { return locked([&] { return grayWorld; }); }
    bool changeWhiteBalanceMode(CaptureWhiteBalanceMode mode) override { return change("whiteBalanceMode", [&] { whiteBalance = long(mode); }); }
    bool changeTemperature(float temperature, float tint) override
    {
        // The manual setter and the gray-world lock both announce deviceWhiteBalanceGains and
        // store white balance mode 0. The gray-world lock copies grayWorld into gains.
        return change("deviceWhiteBalanceGains", [&] { gains = { temperature, tint }; whiteBalance = 0; });
    }
    bool lockWithGrayWorld() override
    {
        return change("deviceWhiteBalanceGains", [&] { gains = grayWorld; whiteBalance = 0; });
    }

    double videoZoomFactor() const override { return locked([&] { return zoom; }); }
    bool isRampingVideoZoom() const override
    {
        std::lock_guard lock(mutex);
        // A ramp finishes lazily: the first poll at or after its end time clears it and jumps zoom
        // to the target. Until then, videoZoomFactor keeps the old value.
        if (m_rampEnd && Clock::current().now() >= *m_rampEnd) {
            m_rampEnd.reset();
            const_cast<FakeCaptureControl*>(this)->zoom = m_rampTarget;
        }
        return m_rampEnd.has_value();
    }
    double maximumZoomFactorForActiveFormat() const override { return maxZoom; }
    double maximumLosslessZoomFactorForActiveFormat() const override { return maxLosslessZoom; }
    bool changeZoomFactor(float factor) override
    {
        // Clamped to 1 through maxZoom, so a request of 20 stores 16.
        return change("videoZoomFactor", [&] { zoom = std::clamp<double>(factor, 1, maxZoom); });
    }
    bool changeZoomFactorRampRate(float factor, float rate) override
    {
        // Takes the lock directly instead of going through change, so it never refuses and runs no
        // observers. The duration is |log2(target / current)| / rate, measured from the current
        // zoom: 1 to 4 at rate 2 takes 2 / 2 = 1 s. A new ramp replaces any earlier end time.
        std::lock_guard lock(mutex);
        calls.push_back("changeZoomFactorRampRate");
        ramps.push_back({ factor, rate });
        double seconds = std::fabs(std::log2(factor / zoom) / rate);
        m_rampTarget = factor;
        m_rampEnd = Clock::current().now() + Clock::fromSeconds(seconds);
        return true;
    }

private:
    // Handle for one observer: remove erases its id under the owner's mutex, and erasing an id
    // that is already gone does nothing.
    class Registration final : public ObserverToken::Registration {
    public:
        Registration(FakeCaptureControl* owner, std::uint64_t id) : m_owner(owner), m_id(id) { }
        void remove() override
        {
            std::lock_guard lock(m_owner->mutex);
            m_owner->m_observers.erase(m_id);
        }

    private:
        FakeCaptureControl* m_owner;
        std::uint64_t m_id;
    };

    std::map<std::uint64_t, std::pair<std::string, ChangeCallback>> m_observers;
    std::uint64_t m_nextObserver = 0;
    // Empty when no ramp is running. It is mutable because the const isRampingVideoZoom clears it
    // once the end time passes.
    mutable std::optional<Clock::Instant> m_rampEnd;
    double m_rampTarget = 1;
};
