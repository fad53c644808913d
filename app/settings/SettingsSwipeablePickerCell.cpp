/*
 * Builds the settings picker row in code and gives it the settings colours. create() calls
 * awakeFromNib itself, so a cell made this way gets the same styling.
 */
#include "app/settings/SettingsSwipeablePickerCell.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/ui/Label.h"

std::shared_ptr<SettingsSwipeablePickerCell> SettingsSwipeablePickerCell::create()
{
    auto cell = std::shared_ptr<SettingsSwipeablePickerCell>(new SettingsSwipeablePickerCell());
    cell->awakeFromNib();
    return cell;
}

void SettingsSwipeablePickerCell::awakeFromNib()
{
    SwipeablePickerCell::awakeFromNib();
    // Both labels get dark text, and the medium condensed 16-point font when that font is
    // available.
    for (auto* label : { titleLabel(), valueLabel() }) {
        label->setTextColor(AppearanceHelper::darkTextColor());
        if (auto font = AppearanceHelper::medCondFontOfSize(16))
            label->setFont(*font);
    }
    setCollectionViewBackgroundColor(AppearanceHelper::veryVeryDarkGrayColor());
    setCollectionViewSelectionCenterColor(Color::clearColor());
    setCollectionViewSelectionSideColor(AppearanceHelper::whiteColor().withAlpha(0.3));
}
