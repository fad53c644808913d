/*
 * A swipeable table cell for one preset: its name and a shortcut note slide over a Delete label on
 * the left and an Off/On segmented control on the right. create builds the subviews, routes the
 * control's value change to shortcutControlChanged and then applies the appearance.
 * configureWithUserSettings fills the cell from a preset, or shows a save prompt for none. The
 * preset delegate decides whether a toggle holds; a refused toggle is undone before the cell
 * closes.
 */
#include "app/settings/SettingsPresetCell.h"

#include "app/core/model/UserSettings.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"

namespace {
constexpr double SideMargin = 16;
}

std::shared_ptr<SettingsPresetCell> SettingsPresetCell::create()
{
    auto cell = std::shared_ptr<SettingsPresetCell>(new SettingsPresetCell());
    // The cell owns the control, so the handler holds only a weak reference; a strong capture
    // would keep both alive in a cycle.
    std::weak_ptr<SettingsPresetCell> weak = cell;
    cell->m_shortcutControl->addTarget(ControlEventValueChanged, [weak](Control&, const Event*) {
        if (auto self = weak.lock())
            self->shortcutControlChanged();
    });
    // Fonts and colours are applied here rather than in the constructor, so the subviews must
    // already exist.
    cell->awakeFromNib();
    return cell;
}

SettingsPresetCell::SettingsPresetCell()
    : SettingsSwipeableCell(ReuseIdentifier)
{
    m_nameLabel = Label::create(Rect(SideMargin, 0, 200, 44));
    m_valueLabel = Label::create(Rect(200, 0, 100, 44));
    m_valueLabel->setTextAlignment(TextAlignment::Right);
    m_deleteLabel = Label::create(Rect(0, 0, DeleteAreaWidth, 44));
    m_deleteLabel->setTextAlignment(TextAlignment::Center);
    m_deleteLabel->setText(Strings::localized("Delete"));
    m_shortcutControl = SegmentedControl::create({ Strings::localized("Off"), Strings::localized("On") });
    slidingContent().addSubview(m_nameLabel);
    slidingContent().addSubview(m_valueLabel);
    leftView().addSubview(m_deleteLabel);
    rightView().addSubview(m_shortcutControl);
    highlightLabels() = { m_nameLabel, m_valueLabel };
}

void SettingsPresetCell::awakeFromNib()
{
    SettingsSwipeableCell::awakeFromNib();
    for (auto* label : { m_nameLabel.get(), m_valueLabel.get() }) {
        if (auto font = AppearanceHelper::medCondFontOfSize(16))
            label->setFont(*font);
        label->setTextColor(AppearanceHelper::darkTextColor());
        label->setText({});
    }
    if (auto font = AppearanceHelper::lightCondFontOfSize(15))
        m_deleteLabel->setFont(*font);
    m_deleteLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_shortcutControl->setAppearanceApplied(true);
    AppearanceHelper::segmentedControlAppearanceProxy(*m_shortcutControl, AppearanceHelper::veryLightGrayTextColor(),
        AppearanceHelper::whiteTextColor(), Color::clearColor(), 29, true, AppearanceHelper::medCondFontOfSize(16), false);
}

void SettingsPresetCell::prepareForReuse()
{
    SettingsSwipeableCell::prepareForReuse();
    m_nameLabel->setText({});
    m_valueLabel->setText({});
}

void SettingsPresetCell::showShortcutText()
{
    // Segment 1 is "On", so only a shortcut preset shows the note.
    m_valueLabel->setText(m_shortcutControl->selectedSegmentIndex() == 1 ? "shortcut" : "");
}

void SettingsPresetCell::configureWithUserSettings(const std::shared_ptr<UserSettings>& settings)
{
    assertMainThread();
    // A null preset is the save row, and the value label and control keep whatever they held.
    if (!settings) {
        m_nameLabel->setText("Save current settings");
        return;
    }
    m_nameLabel->setText(settings->name().value_or(""));
    // The control and note are set only when force touch is available; otherwise they keep their
    // previous state.
    if (m_forceTouchAvailable) {
        m_shortcutControl->setSelectedSegmentIndex(settings->isShortcut() ? 1 : 0);
        showShortcutText();
    }
}

void SettingsPresetCell::shortcutControlChanged()
{
    assertMainThread();
    auto delegate = m_presetDelegate.lock();
    bool wanted = m_shortcutControl->selectedSegmentIndex() != 0;
    bool done = delegate && delegate->settingsPresetCellWantsToBecomeShortcut(*this, wanted);
    // The control has already moved, so a refusal or a missing delegate flips it back. For
    // example, tapping On with a refusing delegate resets it to 0 and clears the note.
    if (!done)
        m_shortcutControl->setSelectedSegmentIndex(m_shortcutControl->selectedSegmentIndex() == 0 ? 1 : 0);
    showShortcutText();
    closeCell(true, false);
}

void SettingsPresetCell::layoutSubviews()
{
    SettingsSwipeableCell::layoutSubviews();
    Rect bounds = contentView().bounds();
    m_nameLabel->setFrame(Rect(SideMargin, 0, bounds.width() * 0.6, bounds.height()));
    // With a 320-point width the value label starts at x 192 and is 112 wide, ending 16 points
    // from the edge.
    m_valueLabel->setFrame(Rect(bounds.width() * 0.6, 0, bounds.width() * 0.4 - SideMargin, bounds.height()));
    m_deleteLabel->setFrame(leftView().bounds());
    Rect right = rightView().bounds();
    // The 29-point control is centred vertically, inset 10 points on each side.
    m_shortcutControl->setFrame(Rect(10, (right.height() - 29) / 2, right.width() - 20, 29));
}
