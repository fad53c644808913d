/*
 * A section header that shows the section's title and toggles the section open or closed when
 * tapped. create() runs the constructor, which adds the background and label, and then
 * awakeFromNib(), which styles them and attaches the tap recogniser. The section is held weakly.
 * setSectionInfo, prepareForReuse and toggleOpen all read it back and do nothing when it is gone.
 * The opaque look follows the section's open flag.
 */
#include "app/settings/SettingsSectionHeaderView.h"

#include "app/settings/SettingsSectionInfo.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

std::shared_ptr<SettingsSectionHeaderView> SettingsSectionHeaderView::create()
{
    auto header = std::shared_ptr<SettingsSectionHeaderView>(new SettingsSectionHeaderView());
    // awakeFromNib runs only after the shared pointer exists, because weak_from_this() inside the
    // constructor would be empty and the tap could never reach the header.
    header->awakeFromNib();
    return header;
}

SettingsSectionHeaderView::SettingsSectionHeaderView()
    : TableViewHeaderFooterView(ReuseIdentifier)
{
    m_background = View::create();
    m_settingCategoryLabel = Label::create();
    contentView().addSubview(m_background);
    contentView().addSubview(m_settingCategoryLabel);
}

void SettingsSectionHeaderView::awakeFromNib()
{
    m_background->setBackgroundColor(AppearanceHelper::overlayHeaderBackgroundColor());
    m_settingCategoryLabel->setTextColor(AppearanceHelper::orangeTextColor());
    if (auto font = AppearanceHelper::lightExtFontOfSize(18))
        m_settingCategoryLabel->setFont(*font);
    // A weak capture, because the header owns m_tap and m_tap owns this closure; a strong capture
    // would keep the header alive forever. Only the Ended state toggles, so a tap that is still in
    // progress or cancelled does nothing.
    std::weak_ptr<View> weak = weak_from_this();
    m_tap = TapGestureRecognizer::create([weak](GestureRecognizer& recognizer) {
        auto self = std::static_pointer_cast<SettingsSectionHeaderView>(weak.lock());
        if (self && recognizer.state() == GestureRecognizerState::Ended)
            self->toggleOpen();
    });
    addGestureRecognizer(m_tap);
}

void SettingsSectionHeaderView::setSectionInfo(const std::shared_ptr<SettingsSectionInfo>& section)
{
    assertMainThread();
    m_sectionInfo = section;
    m_settingCategoryLabel->setText(section ? section->title() : std::string());
    // For example, a section with identifier 2 gets "settings.section.2". A null section clears
    // both the title and the identifier and shows the unselected look.
    setAccessibilityIdentifier(section ? "settings.section." + std::to_string(section->identifier()) : std::string());
    showAsSelected(section && section->open());
}

void SettingsSectionHeaderView::prepareForReuse()
{
    auto section = m_sectionInfo.lock();
    // Reapplies the look from the section still linked to this header, which may have opened or
    // closed since the header was last shown.
    showAsSelected(section && section->open());
}

void SettingsSectionHeaderView::toggleOpen()
{
    assertMainThread();
    // Passes true, so the section's delegate hears the opening or closing.
    if (auto section = m_sectionInfo.lock())
        section->setOpen(!section->open(), true);
}

void SettingsSectionHeaderView::showAsSelected(bool selected)
{
    assertMainThread();
    auto color = AppearanceHelper::overlayHeaderBackgroundColor();
    // Selected uses the header colour at full opacity; otherwise it uses the colour exactly as
    // AppearanceHelper returns it.
    m_background->setBackgroundColor(selected ? color.withAlpha(1.0) : color);
}

void SettingsSectionHeaderView::layoutSubviews()
{
    TableViewHeaderFooterView::layoutSubviews();
    Rect bounds = contentView().bounds();
    m_background->setFrame(bounds);
    // The label is inset by 16 on each side. For example, a width of 320 gives a label from x 16
    // with width 288. Widths under 32 clamp the label's width to 0 instead of making it negative.
    m_settingCategoryLabel->setFrame(Rect(16, 0, std::max(0.0, bounds.width() - 32), bounds.height()));
}
