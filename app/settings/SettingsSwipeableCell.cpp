/*
 * Builds a swipeable settings row from four views. A sliding content view holds a highlight view,
 * and a left delete area and a right view lie beneath it; all four are handed to the
 * QVMSwipeableCell base. awakeFromNib sets the resting colours, and layoutSubviews sizes the two
 * views under the ends. The selected and unselected states recolour the content and the highlight
 * labels. isPartOpenFromRight tints the row while it is pulled, and highlightCellWithDuration
 * flashes the row into the selected look and fades it back.
 */
#include "app/settings/SettingsSwipeableCell.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"

namespace {
// Seconds taken by the flash into the selected look; the fade back takes the duration the caller
// passes.
constexpr double FlashInDuration = 0.1;
}

SettingsSwipeableCell::SettingsSwipeableCell(std::string reuseIdentifier)
    : QVMSwipeableCell(std::move(reuseIdentifier))
{
    auto& content = contentView();
    // These frames are only starting sizes; layoutSubviews resets the left and right views to the
    // row's real height.
    m_leftView = View::create(Rect(0, 0, DeleteAreaWidth, 44));
    m_rightView = View::create(Rect(160, 0, 160, 44));
    m_content = View::create(Rect(0, 0, 320, 44));
    m_highlight = View::create(Rect(0, 0, 320, 44));
    // The highlight stretches with the sliding content and lets touches pass through to it.
    m_highlight->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_highlight->setUserInteractionEnabled(false);
    m_content->addSubview(m_highlight);
    // The left and right views are added before the content, so the content lies above them and
    // hides them until the row is pulled.
    content.addSubview(m_leftView);
    content.addSubview(m_rightView);
    content.addSubview(m_content);
    m_content->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Only the top and bottom of the content are constrained, which keeps it the full height of
    // the row.
    LayoutConstraint::activate({ m_content->topAnchor().constraintEqualTo(content.topAnchor()),
        m_content->bottomAnchor().constraintEqualTo(content.bottomAnchor()) });
    // The base class moves, highlights and reveals these four views.
    setSwipeableContentView(m_content);
    setHighlightView(m_highlight);
    setUnderlyingLeftView(m_leftView);
    setUnderlyingRightView(m_rightView);
}

void SettingsSwipeableCell::awakeFromNib()
{
    QVMSwipeableCell::awakeFromNib();
    contentView().setBackgroundColor(AppearanceHelper::veryVeryDarkGrayColor());
    // The delete area starts as fully transparent red; isPartOpenFromRight raises the alpha as the
    // row is pulled.
    m_leftView->setBackgroundColor(AppearanceHelper::redColor().withAlpha(0));
    m_highlight->setBackgroundColor(Color::clearColor());
    // Each row starts in the unselected look.
    unselectedState();
}

void SettingsSwipeableCell::layoutSubviews()
{
    QVMSwipeableCell::layoutSubviews();
    Rect bounds = contentView().bounds();
    // The subclass supplies the right view's width, capped at the row width. For example, the
    // default 160 in a 320-wide row gives x 160 to 320; in a 120-wide row it is capped to 120 at x
    // 0.
    double width = std::min(rightViewWidth(bounds.width()), bounds.width());
    m_rightView->setFrame(Rect(bounds.width() - width, 0, width, bounds.height()));
    // The delete area is always DeleteAreaWidth (110) wide at the left edge, at full row height.
    m_leftView->setFrame(Rect(0, 0, DeleteAreaWidth, bounds.height()));
}

void SettingsSwipeableCell::selectedState()
{
    m_content->setBackgroundColor(AppearanceHelper::settingsSelectedBackgroundColor());
    for (auto& label : highlightLabels())
        label->setTextColor(AppearanceHelper::whiteTextColor());
}

void SettingsSwipeableCell::unselectedState()
{
    m_content->setBackgroundColor(AppearanceHelper::settingsBackgroundColor());
    for (auto& label : highlightLabels())
        label->setTextColor(AppearanceHelper::darkTextColor());
}

void SettingsSwipeableCell::setSelectedSettingCell(bool selected, bool)
{
    // The look is applied at once, whatever `animated` says. The stored flag is what
    // isPartOpenFromRight checks before it tints.
    assertMainThread();
    if (selected)
        selectedState();
    else
        unselectedState();
    m_settingCellSelected = selected;
}

// The flash fades back over 1.5 seconds.
void SettingsSwipeableCell::highlightCell() { highlightCellWithDuration(1.5); }

// The flash ends in the normal look whatever the selection.
void SettingsSwipeableCell::highlightCellWithDuration(double duration)
{
    assertMainThread();
    ViewAnimationOptions easeOut;
    easeOut.curve = AnimationCurve::EaseOut;
    ViewAnimationOptions dissolve;
    dissolve.transitionCrossDissolve = true;
    // The blocks capture a shared copy of the content view, so it stays alive until both
    // animations have finished.
    auto content = m_content;
    // The content turns to the selected colour in 0.1 s, then eases out to the normal background
    // over `duration`. The completion sets the normal colour again, so an interrupted fade still
    // ends in the normal look.
    View::animate(
        FlashInDuration, [content] { content->setBackgroundColor(AppearanceHelper::settingsSelectedBackgroundColor()); },
        [content, duration, easeOut](bool) {
            View::animate(
                duration, 0, easeOut, [content] { content->setBackgroundColor(AppearanceHelper::settingsBackgroundColor()); },
                [content](bool) { content->setBackgroundColor(AppearanceHelper::settingsBackgroundColor()); });
        });
    // Each label cross-dissolves to white text and then back to dark text, following the same
    // two-step timing as the background.
    for (auto& label : highlightLabels()) {
        View::transition(*label, FlashInDuration, dissolve, [label] { label->setTextColor(AppearanceHelper::whiteTextColor()); },
            [label, duration, dissolve](bool) {
                View::transition(*label, duration, dissolve,
                    [label] { label->setTextColor(AppearanceHelper::darkTextColor()); });
            });
    }
}

void SettingsSwipeableCell::isPartOpenFromRight(bool fromRight, double amount)
{
    if (!fromRight) {
        m_leftView->setBackgroundColor(AppearanceHelper::redColor().withAlpha(amount));
        return;
    }
    if (m_settingCellSelected)
        return;
    m_highlight->setBackgroundColor(AppearanceHelper::veryLightGrayColor().withAlpha(amount));
    for (auto& label : highlightLabels())
        label->setTextColor(Color::white(amount + 0.2));
}
