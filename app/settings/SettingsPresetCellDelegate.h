#pragma once
// SettingsPresetCellDelegate: asked when a preset's shortcut switch flips;
// answers whether the change was made (the settings table).
// Threading: main thread only.

class SettingsPresetCell;

class SettingsPresetCellDelegate {
public:
    virtual ~SettingsPresetCellDelegate() = default;
    virtual bool settingsPresetCellWantsToBecomeShortcut(SettingsPresetCell& cell, bool shortcut) = 0;
};
