#pragma once
// SettingsCellDelegate: hears a settings row's segmented control change (the settings table).
// Threading: main thread only.

class SettingsCell;

class SettingsCellDelegate {
public:
    virtual ~SettingsCellDelegate() = default;
    virtual void settingsCellDidChangeSegmentedControlIndex(SettingsCell& cell, int index) = 0;
};
