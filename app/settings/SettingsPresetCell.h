#pragma once
// SettingsPresetCell: a preset row, or the "Save current settings" row.
// Pulled fully to the right it is deleted; pulled to the left it shows the
// preset's launcher-shortcut switch (only where pressure is available).
//
// Ownership: the table owns its cells; the delegates are weak.
// Threading: main thread only.

#include "app/settings/SettingsPresetCellDelegate.h"
#include "app/settings/SettingsSwipeableCell.h"

class SegmentedControl;
class UserSettings;

class SettingsPresetCell : public SettingsSwipeableCell {
public:
    static constexpr const char* ReuseIdentifier = "SettingsPresetCell";
    static std::shared_ptr<SettingsPresetCell> create();

    Label* nameLabel() const { return m_nameLabel.get(); }
    Label* valueLabel() const { return m_valueLabel.get(); }
    Label* deleteLabel() const { return m_deleteLabel.get(); }
    SegmentedControl* shortcutControl() const { return m_shortcutControl.get(); }
    std::weak_ptr<SettingsPresetCellDelegate> presetDelegate() const { return m_presetDelegate; }
    void setPresetDelegate(std::weak_ptr<SettingsPresetCellDelegate> d) { m_presetDelegate = std::move(d); }
    // Whether the pressure trait is on; set by the table before configuring.
    void setForceTouchAvailable(bool available) { m_forceTouchAvailable = available; }

    void awakeFromNib() override;
    void prepareForReuse() override;
    void configureWithUserSettings(const std::shared_ptr<UserSettings>& settings);
    void shortcutControlChanged();

    void layoutSubviews() override;
    std::string className() const override { return "SettingsPresetCell"; }

private:
    SettingsPresetCell();
    void showShortcutText();

    std::shared_ptr<Label> m_nameLabel;
    std::shared_ptr<Label> m_valueLabel;
    std::shared_ptr<Label> m_deleteLabel;
    std::shared_ptr<SegmentedControl> m_shortcutControl;
    std::weak_ptr<SettingsPresetCellDelegate> m_presetDelegate;
    bool m_forceTouchAvailable = false;
};
