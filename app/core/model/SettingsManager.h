#pragma once
// SettingsManager: the one owner of the settings in use — the current
// settings (what the camera runs with), the default settings (completed from
// the device at start-up) and the edited settings (what the settings screens
// change before they are applied).  It applies settings through the capture
// engine and takes over where the device ended up elsewhere, stores the
// current settings as the "last used" preset when an apply came back in sync
// (the engine's applied plan says what it changed, and only that is taken over),
// keeps the default preset, finds the saved preset the edited settings match,
// publishes presets as launcher shortcuts and describes settings for analytics.
//
// Observable keys: "currentSettings", "updatedSettings", "presetSettingName".
// Changes are announced on the thread that made them — the settings queue for
// "presetSettingName", the capture session queue for corrections — so
// interface observers hop to the main queue.
//
// Threading: any thread.  One mutex guards the making of the three settings;
// each settings object guards itself.  Work for the settings-saving queue is
// handed copies taken on the calling thread.  Launcher shortcuts are published
// from the main thread.

#include "app/core/model/CapturePlan.h"
#include "app/core/model/SettingsManagerQueries.h"
#include "app/core/model/SettingsSelection.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DispatchQueue;

inline constexpr const char* QVMSettingsCurrentSettingsRealmIdentifier = "QVMSettingsCurrentSettingsRealmIdentifier";
inline constexpr const char* QVMSettingsDefaultSettingsRealmIdentifier = "QVMSettingsDefaultSettingsRealmIdentifier";
inline constexpr const char* QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification
    = "QVMSettingsManagerWillApplyAndPurgeUpdatedSettingsNotification";
inline constexpr const char* QVMShortcutTypePreset = "QVMShortcutTypePreset";
inline constexpr const char* QVMShortcutInfoPresetIdentifierKey = "QVMShortcutInfoPresetIdentifierKey";

class SettingsManager final : public ObservableObject,
                              public SettingsManagerQueries,
                              public std::enable_shared_from_this<SettingsManager> {
public:
    using Completion = std::function<void()>;

    // The process's one instance: the one the app's environment installed,
    // else made on first use (it then also answers the settings model's queries).
    static std::shared_ptr<SettingsManager> sharedManager();
    // Installed by the app's environment; null goes back to the one made on first use.
    static void setSharedManager(std::shared_ptr<SettingsManager> manager);
    // A manager of its own (tests).
    static std::shared_ptr<SettingsManager> create();
    ~SettingsManager() override;

    // The stored "Last used settings", else the default settings object itself.
    std::shared_ptr<UserSettings> currentSettings();
    // Keeps a copy.
    void setCurrentSettings(const std::shared_ptr<UserSettings>& settings);
    std::shared_ptr<UserSettings> defaultSettings();
    // Made on first read as a copy of the current settings, without announcing it.
    std::shared_ptr<UserSettings> updatedSettings();
    // Keeps a copy, announces it, observes it and checks it against the presets.
    void setUpdatedSettings(const std::shared_ptr<UserSettings>& settings);
    const std::shared_ptr<DispatchQueue>& settingsSavingQueue() const { return m_settingsSavingQueue; }
    std::string presetSettingName() const { return m_presetSettingName.get(); }
    // The settings screens name the preset they have just saved.
    void setPresetSettingName(const std::string& name);
    float cappedMaximumZoomFactor() const { return CappedMaximumZoomFactor; }

    void createDefaultSettingsWithCamera(
        CameraDevice camera, UserSettings::Format deviceFormat, float frameRate, bool stabilisation);
    void applyUserSettingsWithIdentifier(const SettingsSelection& selection, Completion completion);
    void applyUpdatedSettings();
    // What closing the settings screens does, for the app's ending: the
    // edited settings (when there are any) become the current settings and
    // are stored as "Last used settings" on the calling thread before it
    // returns; the camera, which is stopping, is not asked.  Main thread.
    void applyUpdatedSettingsAtEnding();
    void changeUpdatedSettingsToUserSettings(const std::shared_ptr<UserSettings>& settings);
    void setCamera(CameraDevice camera, Completion completion);
    void applyCurrentSettingsWithCompletion(Completion completion);
    void saveCurrentSettings();
    void updateApplicationShortcutItems();
    void checkUpdatedSettingsIsSameAsSavedPreset();
    void addObserversToUpdatedSettings(const std::shared_ptr<UserSettings>& settings);
    void removeObservers();

    // `recordedCodec`: the codec the applied plan records, named in place of
    // the settings' own working out.
    void logSettingsChange(const std::shared_ptr<UserSettings>& settings, bool inSync,
        std::optional<VideoCodecType> recordedCodec = std::nullopt);
    ValueDictionary analyticsDictionaryForCurrentSettings();
    static ValueDictionary analyticsDictionaryForSettings(const UserSettings& settings);

    // The keys of the edited settings whose change re-runs the preset check.
    static const std::vector<std::string>& observedKeys();

    std::shared_ptr<NativeResolution> resolutionOfEditedOrCurrentSettings() const override;

private:
    SettingsManager();
    void start();
    std::shared_ptr<UserSettings> defaultSettingsLocked();
    void didApplyCurrentSettings(
        const std::shared_ptr<UserSettings>& settings, const CapturePlan& applied, const Completion& completion);
    void checkPreset(std::shared_ptr<UserSettings> edited);
    // Writes the "Last used settings" row on the calling thread's database handle.
    static ErrorOr<void> storeAsLastUsedSettings(const UserSettings& settings);

    std::recursive_mutex m_mutex; // guards making the three settings and the edited-settings observation
    ObservableProperty<std::shared_ptr<UserSettings>> m_currentSettings { this, "currentSettings" };
    std::shared_ptr<UserSettings> m_defaultSettings;
    ObservableProperty<std::shared_ptr<UserSettings>> m_updatedSettings { this, "updatedSettings" };
    ObservableProperty<std::string> m_presetSettingName { this, "presetSettingName" };
    std::shared_ptr<DispatchQueue> m_settingsSavingQueue;
    ObserverToken m_updatedSettingsObservation;
    ObserverToken m_purgeRegistration;
};
