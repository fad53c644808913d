#pragma once
// SettingsCaptureEngine: what the settings manager asks of the capture
// manager — apply a set of settings and hand back the plan as applied, switch
// camera, and tell where the device is (camera, active format, frame rate,
// stabilisation).  The capture
// manager registers itself as the shared instance; tests register a fake.
// With none registered, applying and switching camera complete at once with
// nothing changed.
//
// Threading: `shared`/`setShared` from any thread.  Completions run on the
// capture session queue (or the device's exposure-completion thread); the
// queries answer from any thread.

#include "app/core/model/CaptureDeviceFormatInfo.h"
#include "app/core/model/CapturePlan.h"
#include "app/core/model/CaptureSettingsTypes.h"

#include <functional>
#include <memory>

class UserSettings;

class SettingsCaptureEngine {
public:
    using Completion = std::function<void()>;

    virtual ~SettingsCaptureEngine() = default;

    static std::shared_ptr<SettingsCaptureEngine> shared();
    static void setShared(std::shared_ptr<SettingsCaptureEngine> engine);

    virtual void applyUserSettings(std::shared_ptr<UserSettings> settings, Completion completion) = 0;
    // Validates the settings, applies the plan once and hands it back as
    // applied.  An engine without a catalogue applies the settings as they
    // stand and notes where its device ended up.
    using PlanCompletion = std::function<void(const CapturePlan& applied)>;
    virtual void validateAndApply(std::shared_ptr<UserSettings> settings, PlanCompletion completion);
    virtual void changeToCamera(CameraDevice camera, Completion completion) = 0;

    virtual CameraDevice currentCamera() const = 0;
    // The capture device's active format; none without a device.
    virtual std::shared_ptr<const CaptureDeviceFormatInfo> activeFormat() const = 0;
    virtual double currentFrameRate() const = 0;
    virtual bool isStabilisationEnabled() const = 0;
};
