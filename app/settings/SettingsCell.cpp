/*
 * Builds and runs a plain settings row. The constructor makes the name and value labels, the
 * disclosure image and both segmented controls, and adds them to the content view. create then
 * routes value-changed events through a weak pointer to segmentedControlDidChange and calls
 * awakeFromNib for fonts and colours. configureWithStyle picks which of the value label, the
 * two-segment control or the three-segment control shows, and layoutSubviews places them from the
 * right edge. The selected look and the timed flash repaint the content background, the name text
 * and the control colours.
 */
#include "app/settings/SettingsCell.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"

namespace {
constexpr double SideMargin = 16;
// Used both by the appearance proxy and for the control frame in layoutSubviews.
constexpr double ControlHeight = 29;
constexpr double DoubleControlWidth = 150;
constexpr double TripleControlWidth = 225;
// Flash-in length in seconds; the fade back uses the caller's duration.
constexpr double FlashInDuration = 0.1;

// flash true gives dark normal text and white selected text, false gives light grey normal and
// dark selected, over a clear background; setNeedsDisplay makes the new look show at once.
void styleControl(SegmentedControl& control, bool flash)
{
    auto text = flash ? AppearanceHelper::darkTextColor() : AppearanceHelper::veryLightGrayTextColor();
    auto selected = flash ? AppearanceHelper::whiteTextColor() : AppearanceHelper::darkTextColor();
    AppearanceHelper::segmentedControlAppearanceProxy(control, text, selected, Color::clearColor(), ControlHeight, true,
        AppearanceHelper::medCondFontOfSize(16), false);
    control.setNeedsDisplay();
}
}

std::shared_ptr<SettingsCell> SettingsCell::create()
{
    auto cell = std::shared_ptr<SettingsCell>(new SettingsCell());
    // The handlers hold the cell weakly, so controls the cell owns don't keep it alive.
    auto weak = std::weak_ptr<SettingsCell>(cell);
    for (auto* control : { cell->m_doubleSegmentedControl.get(), cell->m_tripleSegmentedControl.get() })
        control->addTarget(ControlEventValueChanged, [weak](Control& sender, const Event*) {
            if (auto self = weak.lock())
                self->segmentedControlDidChange(static_cast<SegmentedControl&>(sender));
        });
    // Runs after construction because it styles the labels and controls the constructor just made.
    cell->awakeFromNib();
    return cell;
}

SettingsCell::SettingsCell()
    : TableViewCell(ReuseIdentifier)
{
    m_nameLabel = Label::create();
    m_valueLabel = Label::create();
    m_valueLabel->setTextAlignment(TextAlignment::Right);
    m_disclosureImageView = ImageView::create(Image::named("settingsDisclosure"));
    // Only the number of segments is fixed here; the titles start empty.
    m_doubleSegmentedControl = SegmentedControl::create({ "", "" });
    m_tripleSegmentedControl = SegmentedControl::create({ "", "", "" });
    for (auto view : std::initializer_list<std::shared_ptr<View>> { m_nameLabel, m_valueLabel, m_disclosureImageView,
             m_doubleSegmentedControl, m_tripleSegmentedControl })
        contentView().addSubview(view);
    setSelectionStyle(TableViewCellSelectionStyle::None);
}

void SettingsCell::awakeFromNib()
{
    for (auto* label : { m_nameLabel.get(), m_valueLabel.get() }) {
        label->setTextColor(AppearanceHelper::darkTextColor());
        // A font is set only when the helper returns one; otherwise the label keeps its own.
        if (auto font = AppearanceHelper::medCondFontOfSize(16))
            label->setFont(*font);
    }
    // The cell gives its controls the settings look itself: the overlay sits over the recorder,
    // whose default looks would otherwise reach them.
    for (auto* control : { m_doubleSegmentedControl.get(), m_tripleSegmentedControl.get() }) {
        control->setAppearanceApplied(true);
        styleControl(*control, false);
    }
    contentView().setBackgroundColor(AppearanceHelper::whiteColor());
}

SegmentedControl* SettingsCell::visibleSegmentedControl() const
{
    if (!m_doubleSegmentedControl->isHidden())
        return m_doubleSegmentedControl.get();
    if (!m_tripleSegmentedControl->isHidden())
        return m_tripleSegmentedControl.get();
    return nullptr;
}

void SettingsCell::configureWithStyle(unsigned style, IndexPath indexPath, bool disclosure)
{
    assertMainThread();
    // Every optional view is hidden first, so a reused cell shows only what this style asks for.
    // Style 1 shows the two-segment control, 2 the three-segment one and 0 the value label; any
    // other style leaves all three hidden.
    m_valueLabel->setHidden(true);
    m_doubleSegmentedControl->setHidden(true);
    m_tripleSegmentedControl->setHidden(true);
    m_indexPath = indexPath;
    if (style == 1) {
        m_doubleSegmentedControl->setHidden(false);
        m_doubleSegmentedControl->setEnabled(true);
    } else if (style == 2) {
        m_tripleSegmentedControl->setHidden(false);
        m_tripleSegmentedControl->setEnabled(true);
    } else if (style == 0) {
        m_valueLabel->setHidden(false);
    }
    m_disclosureImageView->setHidden(!disclosure);
    // Frames depend on which control and disclosure are visible, so layout is redone.
    setNeedsLayout();
}

void SettingsCell::segmentedControlDidChange(SegmentedControl& control)
{
    assertMainThread();
    // The cell passes itself, whose stored index path tells which row changed; nothing is sent
    // once the delegate is gone.
    if (auto delegate = m_delegate.lock())
        delegate->settingsCellDidChangeSegmentedControlIndex(*this, control.selectedSegmentIndex());
}

void SettingsCell::selectedState()
{
    contentView().setBackgroundColor(AppearanceHelper::veryLightGrayColor());
    m_nameLabel->setTextColor(AppearanceHelper::whiteTextColor());
    m_valueLabel->setTextColor(AppearanceHelper::whiteTextColor());
}

void SettingsCell::unselectedState()
{
    contentView().setBackgroundColor(AppearanceHelper::whiteColor());
    m_nameLabel->setTextColor(AppearanceHelper::darkTextColor());
    m_valueLabel->setTextColor(AppearanceHelper::darkTextColor());
}

// A plain row never animates its selected look.
void SettingsCell::setSelectedSettingCell(bool selected, bool)
{
    assertMainThread();
    if (selected)
        selectedState();
    else
        unselectedState();
}

// The standard flash fades back over one second.
void SettingsCell::highlightCell() { highlightCellWithDuration(1.0); }

void SettingsCell::highlightCellWithDuration(double duration)
{
    assertMainThread();
    // Each part flashes in over 0.1 s, and its completion starts the fade back over duration; the
    // fade's completion sets the final value again, so a cut-short animation still ends in the
    // normal look.
    ViewAnimationOptions easeOut;
    easeOut.curve = AnimationCurve::EaseOut;
    ViewAnimationOptions dissolve;
    dissolve.transitionCrossDissolve = true;
    auto weak = std::weak_ptr<SettingsCell>(std::static_pointer_cast<SettingsCell>(shared_from_this()));

    auto content = contentViewShared();
    View::animate(FlashInDuration, [content] { content->setBackgroundColor(AppearanceHelper::veryLightGrayColor()); },
        [content, duration, easeOut](bool) {
            View::animate(duration, 0, easeOut, [content] { content->setBackgroundColor(AppearanceHelper::whiteColor()); },
                [content](bool) { content->setBackgroundColor(AppearanceHelper::whiteColor()); });
        });

    auto name = m_nameLabel;
    View::transition(*name, FlashInDuration, dissolve, [name] { name->setTextColor(AppearanceHelper::whiteTextColor()); },
        [name, duration, dissolve](bool) {
            View::transition(*name, duration, dissolve, [name] { name->setTextColor(AppearanceHelper::darkTextColor()); },
                [name](bool) { name->setTextColor(AppearanceHelper::darkTextColor()); });
        });

    // The three-segment control is taken whenever the two-segment one is hidden.
    auto* visible = m_doubleSegmentedControl->isHidden() ? m_tripleSegmentedControl.get() : m_doubleSegmentedControl.get();
    auto control = std::static_pointer_cast<SegmentedControl>(visible->shared_from_this());
    View::transition(*control, FlashInDuration, dissolve, [control] { styleControl(*control, true); },
        [control, duration, dissolve](bool) {
            View::transition(*control, duration, dissolve, [control] { styleControl(*control, false); },
                [control](bool) { styleControl(*control, false); });
        });
}

void SettingsCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    Rect bounds = contentView().bounds();
    // Frames are laid from the right; a shown disclosure takes 12 points plus 8 of space. Example:
    // a 375-point content view gives right 359, or 339 with the disclosure, and a double control
    // then spans 189 to 339.
    double right = bounds.width() - SideMargin;
    if (!m_disclosureImageView->isHidden()) {
        m_disclosureImageView->setFrame(Rect(right - 12, (bounds.height() - 20) / 2, 12, 20));
        right -= 20;
    }
    double controlWidth = m_tripleSegmentedControl->isHidden() ? DoubleControlWidth : TripleControlWidth;
    Rect controlFrame(right - controlWidth, (bounds.height() - ControlHeight) / 2, controlWidth, ControlHeight);
    m_doubleSegmentedControl->setFrame(controlFrame);
    m_tripleSegmentedControl->setFrame(controlFrame);
    // The name ends one margin before the control; max keeps the width from going negative on a
    // narrow cell.
    m_nameLabel->setFrame(Rect(SideMargin, 0, std::max(0.0, controlFrame.x() - 2 * SideMargin), bounds.height()));
    // The value label takes the right half up to right, sharing the control's place since style 0
    // shows no control.
    m_valueLabel->setFrame(Rect(bounds.width() / 2, 0, right - bounds.width() / 2, bounds.height()));
}
