#pragma once
// The settings manager's answers that values of the model read while they are
// computed: the resolution of the settings being edited (or, when none are
// being edited, of the current settings), for the ratio that follows it.
// The settings manager registers itself as the shared instance.
//
// Threading: `shared`/`setShared` from any thread.  Implementations answer
// from any thread and must not create the edited settings to answer.

#include <memory>

class NativeResolution;

// The highest zoom factor any list or display offers.
inline constexpr float CappedMaximumZoomFactor = 15.0f;

class SettingsManagerQueries {
public:
    virtual ~SettingsManagerQueries() = default;

    static std::shared_ptr<SettingsManagerQueries> shared();
    static void setShared(std::shared_ptr<SettingsManagerQueries> queries);

    virtual std::shared_ptr<NativeResolution> resolutionOfEditedOrCurrentSettings() const = 0;
};
