/*
 * Builds and lays out an aspect-ratio settings row on a swipeable cell. The name and value labels
 * and the disclosure arrow sit on the sliding content, and the delete label sits in the left view.
 * configureWithAspectRatio fills the labels and fills the three icon slots from the left, one per
 * active flag. prepareForReuse and awakeFromNib clear the slots, so a reused row starts empty.
 * Selection states switch the icons to their highlighted images, and layoutSubviews places the
 * icons just after the name's measured width.
 */
#include "app/settings/AspectRatioCell.h"

#include "app/core/model/AspectRatio.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
constexpr double SideMargin = 16;
constexpr double IconSize = 18;
}

std::shared_ptr<AspectRatioCell> AspectRatioCell::create()
{
    auto cell = std::shared_ptr<AspectRatioCell>(new AspectRatioCell());
    // The cell is built in code, so awakeFromNib is called by hand to apply the fonts and colours.
    cell->awakeFromNib();
    return cell;
}

AspectRatioCell::AspectRatioCell()
    : SettingsSwipeableCell(ReuseIdentifier)
{
    m_nameLabel = Label::create(Rect(SideMargin, 0, 200, 44));
    m_valueLabel = Label::create(Rect(200, 0, 100, 44));
    m_valueLabel->setTextAlignment(TextAlignment::Right);
    m_deleteLabel = Label::create(Rect(0, 0, DeleteAreaWidth, 44));
    m_deleteLabel->setTextAlignment(TextAlignment::Center);
    m_deleteLabel->setText(Strings::localized("Delete"));
    for (auto& icon : m_icons) {
        icon = ImageView::create(Rect(0, 0, IconSize, IconSize));
        slidingContent().addSubview(icon);
    }
    m_disclosureIcon = ImageView::create(Image::named("settingsDisclosure"));
    slidingContent().addSubview(m_nameLabel);
    slidingContent().addSubview(m_valueLabel);
    slidingContent().addSubview(m_disclosureIcon);
    leftView().addSubview(m_deleteLabel);
    highlightLabels() = { m_nameLabel, m_valueLabel };
    // Only the delete area lies under this row.
    setCannotOpenFromRight(true);
}

void AspectRatioCell::awakeFromNib()
{
    SettingsSwipeableCell::awakeFromNib();
    for (auto* label : { m_nameLabel.get(), m_valueLabel.get() }) {
        if (auto font = AppearanceHelper::medCondFontOfSize(16))
            label->setFont(*font);
        label->setTextColor(AppearanceHelper::darkTextColor());
    }
    if (auto font = AppearanceHelper::lightCondFontOfSize(15))
        m_deleteLabel->setFont(*font);
    m_deleteLabel->setTextColor(AppearanceHelper::whiteTextColor());
    clearIcons();
}

void AspectRatioCell::clearIcons()
{
    for (auto& icon : m_icons) {
        icon->setImage(nullptr);
        icon->setHighlightedImage(nullptr);
    }
}

void AspectRatioCell::prepareForReuse()
{
    SettingsSwipeableCell::prepareForReuse();
    clearIcons();
    // Hidden again so a reused row shows no arrow until configureWithAspectRatio decides.
    m_disclosureIcon->setHidden(true);
}

void AspectRatioCell::configureWithAspectRatio(const AspectRatio& ratio)
{
    assertMainThread();
    clearIcons();
    // The native-ratio row shows no value, icons or arrow.
    if (ratio.identifier() == AspectRatioIdentifier::Native) {
        m_nameLabel->setText("Native resolution ratio");
        m_valueLabel->setText({});
        m_disclosureIcon->setHidden(true);
        setNeedsLayout();
        return;
    }
    m_nameLabel->setText(ratio.displayName().value_or(""));
    m_valueLabel->setText(ratio.displayRatio());
    // The arrow shows only on the add-custom-ratio row.
    m_disclosureIcon->setHidden(ratio.identifier() != AspectRatioIdentifier::AddCustomRatio);
    struct Flag {
        bool set;
        const char* image;
    };
    std::size_t next = 0;
    // Icons are packed: with mirrored false, rotated true and gravity 1, slot 0 gets
    // rotateIconSmall and slot 1 resizeIconSmall, leaving slot 2 empty; three flags fit the three
    // slots.
    for (const Flag& flag : { Flag { ratio.mirrored(), "mirrorIconSmall" }, Flag { ratio.rotated(), "rotateIconSmall" },
             Flag { ratio.gravity() == 1, "resizeIconSmall" } }) {
        if (!flag.set)
            continue;
        m_icons[next]->setImage(Image::named(flag.image));
        // The highlighted image is the same name with Selected appended, shown while the row is
        // selected.
        m_icons[next]->setHighlightedImage(Image::named(std::string(flag.image) + "Selected"));
        ++next;
    }
    setNeedsLayout();
}

void AspectRatioCell::selectedState()
{
    SettingsSwipeableCell::selectedState();
    for (auto& icon : m_icons)
        icon->setHighlighted(true);
}

void AspectRatioCell::unselectedState()
{
    SettingsSwipeableCell::unselectedState();
    for (auto& icon : m_icons)
        icon->setHighlighted(false);
}

void AspectRatioCell::layoutSubviews()
{
    SettingsSwipeableCell::layoutSubviews();
    Rect bounds = contentView().bounds();
    double h = bounds.height();
    m_disclosureIcon->setFrame(Rect(bounds.width() - SideMargin - 12, (h - 20) / 2, 12, 20));
    // When the arrow shows, the value label's right edge moves 24 points left to clear it.
    double valueRight = m_disclosureIcon->isHidden() ? bounds.width() - SideMargin : bounds.width() - SideMargin - 24;
    m_valueLabel->setFrame(Rect(valueRight - 120, 0, 120, h));
    // The icons follow the name.
    double nameWidth = std::min(m_nameLabel->intrinsicContentSize().width, bounds.width() * 0.45);
    m_nameLabel->setFrame(Rect(SideMargin, 0, nameWidth, h));
    double x = SideMargin + nameWidth + 12;
    for (auto& icon : m_icons) {
        icon->setFrame(Rect(x, (h - IconSize) / 2, IconSize, IconSize));
        // Empty slots still advance x, but since slots fill from 0, gaps fall only after the last
        // shown icon.
        x += IconSize + 6;
    }
    // The delete label fills the left view at whatever width it has.
    m_deleteLabel->setFrame(leftView().bounds());
}
