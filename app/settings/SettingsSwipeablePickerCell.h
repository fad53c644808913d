#pragma once
// SettingsSwipeablePickerCell: the swipeable picker row in the settings'
// look: dark strip, clear centre slot, pale side bands.
// Threading: main thread only.

#include "app/settings/SwipeablePickerCell.h"

class SettingsSwipeablePickerCell : public SwipeablePickerCell {
public:
    static std::shared_ptr<SettingsSwipeablePickerCell> create();
    void awakeFromNib() override;
    std::string className() const override { return "SettingsSwipeablePickerCell"; }

private:
    SettingsSwipeablePickerCell() = default;
};
