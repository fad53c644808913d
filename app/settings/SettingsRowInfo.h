#pragma once
// SettingsRowInfo: one row of the settings table: the setting it edits and
// the cell that shows it, or the aspect ratio or preset it lists.  A preset
// row without settings is the "Save current settings" row.
// Threading: main thread only.

#include "app/core/model/AspectRatio.h"
#include "app/core/model/UserSettings.h"
#include "app/settings/SettingsIdentifiers.h"

#include <memory>

class SettingsRowInfo {
public:
    static std::shared_ptr<SettingsRowInfo> createWithSettingsIdentifier(
        SettingsRowIdentifier identifier, SettingsCellType cellType);
    static std::shared_ptr<SettingsRowInfo> createWithAspectRatioIdentifier(AspectRatioIdentifier identifier);
    static std::shared_ptr<SettingsRowInfo> createWithAspectRatio(std::shared_ptr<AspectRatio> aspectRatio);
    static std::shared_ptr<SettingsRowInfo> createWithUserSettings(std::shared_ptr<UserSettings> settings);

    SettingsRowInfo(const SettingsRowInfo&) = delete;
    SettingsRowInfo& operator=(const SettingsRowInfo&) = delete;

    SettingsCellType cellType() const { return m_cellType; }
    // Without meaning (0) for aspect-ratio and preset rows.
    SettingsRowIdentifier settingsIdentifier() const { return m_settingsIdentifier; }
    const std::shared_ptr<AspectRatio>& aspectRatio() const { return m_aspectRatio; }
    const std::shared_ptr<UserSettings>& userSettings() const { return m_userSettings; }
    bool needsToHighlight() const { return m_needsToHighlight; }
    void setNeedsToHighlight(bool needs) { m_needsToHighlight = needs; }

private:
    SettingsRowInfo() = default;

    SettingsCellType m_cellType = SettingsCellType::Value;
    SettingsRowIdentifier m_settingsIdentifier = SettingsRowIdentifier::Camera;
    std::shared_ptr<AspectRatio> m_aspectRatio;
    std::shared_ptr<UserSettings> m_userSettings;
    bool m_needsToHighlight = false;
};
