/*
 * Builds and drives one sequence row: the step's labels on a content view that slides, and a
 * right-hand strip holding a horizontal picker of whole seconds under a fixed orange centre mark.
 * `create` builds the views, then `awakeFromNib` makes the cell its own picker data source and
 * delegate and styles the labels. `configureWithSequenceStep` fills the labels and centres the
 * picker on the step's duration. Every picker choice (tap, drag or resting point) goes through
 * `selectItemAtIndex`, which clamps, records `m_selectedIndex` and writes the seconds straight
 * into the shared step.
 */
#include "app/recorder/SequenceCell.h"

#include "app/core/model/FunctionValues.h"
#include "app/recorder/ExposureSliderText.h"
#include "app/recorder/SequenceRowLayout.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/SwipeablePickerGeometry.h"
#include "app/toolkit/SwipeablePickerUnderlyingCollectionViewCell.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

namespace {

// Widths used only by `layoutSubviews` to split the row among step number, function text and
// duration.
constexpr double StepLabelWidth = 40;
constexpr double DurationWidth = 76;
constexpr double Inset = 14;

}

std::shared_ptr<SequenceCell> SequenceCell::create()
{
    // The constructor is protected, so the cell is made with `new` and wrapped. `build` must run
    // before `awakeFromNib`, which uses the picker and `m_labels` that `build` creates.
    auto cell = std::shared_ptr<SequenceCell>(new SequenceCell());
    cell->build();
    cell->awakeFromNib();
    return cell;
}

SequenceCell::SequenceCell()
    : QVMSwipeableCell(ReuseIdentifier)
{
}

void SequenceCell::build()
{
    double height = contentView().bounds().height();
    // The strip is PickerWidth wide and pinned to the row's right edge; the flexible left margin
    // keeps it there as the row's width changes.
    m_rightView = View::create(Rect(contentView().bounds().width() - PickerWidth, 0, PickerWidth, height));
    m_rightView->setAutoresizingMask(FlexibleLeftMargin | FlexibleHeight);
    m_rightView->setBackgroundColor(AppearanceHelper::veryVeryDarkGrayColor());
    auto layout = CollectionViewFlowLayout::create();
    layout->scrollDirection = CollectionViewScrollDirection::Horizontal;
    // Each item is cellWidth (40) wide, so the 181 items make a strip 7240 wide.
    layout->itemSize = { cellWidth, height };
    layout->minimumLineSpacing = 0;
    layout->minimumInteritemSpacing = 0;
    m_durationCollectionView = CollectionView::create(Rect(0, 0, PickerWidth, height), layout);
    m_durationCollectionView->setAutoresizingMask(FlexibleHeight);
    m_durationCollectionView->setBackgroundColor(Color::clearColor());
    m_durationCollectionView->setShowsHorizontalScrollIndicator(false);
    // The mark's x is 280 / 2 − 40 / 2 = 120, exactly over the item centred in the strip, inset 6
    // at top and bottom.
    m_centreMark = View::create(Rect(PickerWidth / 2 - cellWidth / 2, 6, cellWidth, height - 12));
    m_centreMark->setAutoresizingMask(FlexibleHeight);
    // With interaction off, touches on the mark reach the picker beneath it.
    m_centreMark->setUserInteractionEnabled(false);
    m_centreMark->layer().setBorderColor(AppearanceHelper::orangeColor());
    m_centreMark->layer().setBorderWidth(1);
    m_centreMark->layer().setCornerRadius(3);
    m_rightView->addSubview(m_durationCollectionView);
    m_rightView->addSubview(m_centreMark);

    auto parts = SequenceRowLayout::build(*this, m_rightView);
    m_content = parts.content;
    m_leftView = parts.leftView;
    m_deleteLabel = parts.deleteLabel;
    m_stepLabel = SequenceRowLayout::makeLabel(TextAlignment::Right);
    m_functionLabel = SequenceRowLayout::makeLabel(TextAlignment::Left);
    m_durationLabel = SequenceRowLayout::makeLabel(TextAlignment::Right);
    m_durationButton = Button::create(ButtonType::Custom);
    m_durationButton->setBackgroundImage(nullptr, ControlStateNormal);
    // Kept together so `awakeFromNib` styles all three; the duration label's colour is then
    // overridden to orange.
    m_labels = { m_stepLabel, m_functionLabel, m_durationLabel };
    for (auto& label : m_labels)
        m_content->addSubview(label);
    m_content->addSubview(m_durationButton);
    // The button belongs to the cell, so its target captures the cell weakly; a strong capture
    // would make the cell own itself through its own button.
    std::weak_ptr<View> weak = weak_from_this();
    m_durationButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto self = std::static_pointer_cast<SequenceCell>(weak.lock()))
            self->durationTapped();
    });
}

void SequenceCell::awakeFromNib()
{
    QVMSwipeableCell::awakeFromNib();
    m_durationCollectionView->registerCell(SwipeablePickerUnderlyingCollectionViewCell::ReuseIdentifier,
        [] { return SwipeablePickerUnderlyingCollectionViewCell::create(); });
    // `shared_from_this` needs the cell to be owned by a shared_ptr already, which `create`
    // ensures. The aliasing constructors share the cell's ownership while pointing at the
    // interface bases.
    auto self = std::static_pointer_cast<SequenceCell>(shared_from_this());
    m_durationCollectionView->setDataSource(std::shared_ptr<CollectionViewDataSource>(self, self.get()));
    m_durationCollectionView->setCollectionDelegate(std::shared_ptr<CollectionViewDelegate>(self, self.get()));
    m_durationCollectionView->setDecelerationRate(ScrollView::DecelerationRateNormal);
    // The insets let the first and last items scroll to the centre mark.
    m_durationCollectionView->setContentInset(SwipeablePickerGeometry::contentInsets(cellWidth, PickerWidth));
    for (auto& label : m_labels) {
        label->setFont(AppearanceHelper::lightCondFontOfSize(15).value_or(Font::systemFont(15)));
        label->setTextColor(AppearanceHelper::whiteTextColor());
    }
    m_durationLabel->setTextColor(AppearanceHelper::orangeTextColor());
    m_deleteLabel->setText(Strings::localized("Delete"));
}

void SequenceCell::layoutSubviews()
{
    QVMSwipeableCell::layoutSubviews();
    // The content's own frame comes from constraints solved later in the pass; it is always as wide as the row.
    Rect b = contentView().bounds();
    m_stepLabel->setFrame(Rect(0, 0, StepLabelWidth, b.height()));
    m_functionLabel->setFrame(
        Rect(StepLabelWidth + Inset, 0, std::max(0.0, b.width() - StepLabelWidth - DurationWidth - 2 * Inset), b.height()));
    m_durationLabel->setFrame(Rect(b.width() - DurationWidth - Inset, 0, DurationWidth, b.height()));
    // The button starts one Inset left of the duration label and is 2 × Inset wider, so it covers
    // the label plus a margin on each side.
    m_durationButton->setFrame(Rect(b.width() - DurationWidth - 2 * Inset, 0, DurationWidth + 2 * Inset, b.height()));
}

void SequenceCell::prepareForReuse()
{
    QVMSwipeableCell::prepareForReuse();
    // The step label is not cleared here; `updateView` resets it whenever a step is configured.
    m_functionLabel->setText("");
    m_durationLabel->setText("");
    m_durationButton->setSelected(false);
}

void SequenceCell::setRowIdentifier(const std::string& identifier)
{
    setAccessibilityIdentifier(identifier);
    m_durationButton->setAccessibilityIdentifier(identifier + ".duration");
    m_durationCollectionView->setAccessibilityIdentifier(identifier + ".picker");
}

void SequenceCell::configureWithSequenceStep(std::shared_ptr<SequenceStep> step)
{
    m_sequenceStep = std::move(step);
    // A null step hides the content through alpha alone; the labels and picker keep whatever they
    // last showed.
    m_content->setAlpha(m_sequenceStep ? 1 : 0);
    if (!m_sequenceStep)
        return;
    updateView();
    updateDurationPicker();
}

void SequenceCell::updateView()
{
    if (!m_sequenceStep)
        return;
    // Step 3 shows as "3.".
    m_stepLabel->setText(format("%ld.", static_cast<long>(m_sequenceStep->stepNumber())));
    m_functionLabel->setText(format("%@ : %@", m_sequenceStep->sequenceStepTypeDisplayName(), textForFunctionValues()));
    updateDurationLabel();
}

std::string SequenceCell::textForFunctionValues() const
{
    if (!m_sequenceStep || !m_sequenceStep->functionValues())
        return {};
    auto& values = *m_sequenceStep->functionValues();
    switch (m_sequenceStep->sequenceStepType()) {
    case SequenceStepType::Focus:
        return format(Strings::localized("lens = %1.2f"), values.lensPosition());
    case SequenceStepType::Exposure:
        return format(Strings::localized("sttr = %@, ISO = %1.0f"),
            ExposureSliderText::stringFromExposureSliderValue(values.exposureDuration()), values.exposureISO());
    case SequenceStepType::WhiteBalance:
        return format(Strings::localized("temp = %1.0f, tint = %1.0f"), values.temperature(), values.tint());
    case SequenceStepType::Zoom:
        return format(Strings::localized("magnification = %1.2fx"), values.zoomFactor());
    // Wait steps, like steps without values, show no values after the colon.
    case SequenceStepType::Wait:
        break;
    }
    return {};
}

void SequenceCell::updateDurationLabel()
{
    if (m_sequenceStep)
        m_durationLabel->setText(format(Strings::localized("%1.0f s"), m_sequenceStep->duration()));
}

void SequenceCell::updateDurationPicker()
{
    if (!m_sequenceStep)
        return;
    // A stored duration out of the picker's range (or not a number) shows, and becomes, its nearest end.
    double duration = m_sequenceStep->duration();
    // Traces: 12.7 → 12, −3 → 0, 500 → 180, NaN → 0. `selectItemAtIndex` below then writes that
    // whole number back into the step.
    std::int64_t index = std::isnan(duration) ? 0
                                              : static_cast<std::int64_t>(std::clamp(
                                                    std::trunc(duration), 0.0, static_cast<double>(MaximumDuration)));
    // Lays out the items before the offset is set, so the offset is applied to a strip that
    // already has its items.
    m_durationCollectionView->layoutIfNeeded();
    m_durationCollectionView->setContentOffset({ offsetForSelectedCellIndex(index, PickerWidth), 0 });
    selectItemAtIndex(index, false);
    // After each configure the row shows its labels, picker closed, with the button's selected
    // state matching.
    closeCell(true, false);
    m_durationButton->setSelected(false);
}

void SequenceCell::durationTapped()
{
    // The button's selected state stands for "row open", so it decides which way to slide and is
    // flipped afterwards.
    if (m_durationButton->isSelected())
        closeCell(true, false);
    else
        openCell(true, false);
    m_durationButton->setSelected(!m_durationButton->isSelected());
}

double SequenceCell::offsetForSelectedCellIndex(std::int64_t index, double stripWidth)
{
    return SwipeablePickerGeometry::offsetForSelectedCellIndex(index, cellWidth, stripWidth);
}

std::int64_t SequenceCell::itemIndexAtOffset(double x, double stripWidth)
{
    // An offset that maps to no item gives 0; there are MaximumDuration + 1 = 181 items.
    return SwipeablePickerGeometry::itemAtOffset(x, cellWidth, stripWidth, MaximumDuration + 1).value_or(0);
}

void SequenceCell::selectItemAtIndex(std::int64_t index, bool forceScroll)
{
    index = std::clamp<std::int64_t>(index, 0, MaximumDuration);
    if (forceScroll)
        m_durationCollectionView->setContentOffset({ offsetForSelectedCellIndex(index, PickerWidth), 0 }, true);
    setPickerItemSelected(index);
    if (m_sequenceStep) {
        // The step is shared with the function controller's list, so the new duration is seen by
        // any play that reads it later.
        m_sequenceStep->setDuration(static_cast<double>(index));
        updateDurationLabel();
    }
}

void SequenceCell::setPickerItemSelected(std::int64_t index)
{
    m_selectedIndex = index;
    // Selection moves without scrolling; scrolling is left to the callers.
    m_durationCollectionView->selectItemAtIndexPath(IndexPath::forItem(index, 0), false, CollectionViewScrollPosition::None);
}

std::shared_ptr<CollectionViewCell> SequenceCell::cellForItemAtIndexPath(CollectionView& view, IndexPath indexPath)
{
    auto cell = std::static_pointer_cast<SwipeablePickerUnderlyingCollectionViewCell>(
        view.dequeueReusableCell(SwipeablePickerUnderlyingCollectionViewCell::ReuseIdentifier, indexPath));
    // An item's label is its index, which is its number of seconds.
    cell->valueLabel().setText(std::to_string(indexPath.item()));
    return cell;
}

void SequenceCell::didSelectItemAtIndexPath(CollectionView&, IndexPath indexPath)
{
    selectItemAtIndex(indexPath.item(), true);
}

void SequenceCell::scrollViewDidScroll(ScrollView& scrollView)
{
    // Programmatic offsets, from `updateDurationPicker` and tap scrolls, also arrive here. Only a
    // user's drag may change the selection from intermediate offsets.
    if (!scrollView.isDragging())
        return;
    auto index = itemIndexAtOffset(scrollView.contentOffset().x, scrollView.bounds().width());
    // Skipping an unchanged index avoids rewriting the step on every scroll event.
    if (index != m_selectedIndex)
        selectItemAtIndex(index, false);
}

void SequenceCell::scrollViewWillEndDragging(ScrollView& scrollView, Point, Point& targetContentOffset)
{
    double width = scrollView.bounds().width();
    auto index = itemIndexAtOffset(targetContentOffset.x, width);
    // Retargets the deceleration to the centre of an item, so the picker always stops squarely on
    // one.
    targetContentOffset = { offsetForSelectedCellIndex(index, width), 0 };
    // The duration is the item the picker comes to rest on, not the one under the finger at release.
    if (index != m_selectedIndex)
        selectItemAtIndex(index, false);
}

void SequenceCell::isPartOpenFromRight(bool fromRight, double amount)
{
    // Only opening from the left side reveals Delete, with its progress following `amount`; the
    // right side is the picker and needs no feedback.
    if (!fromRight)
        SequenceRowLayout::showDeleteProgress(*m_leftView, amount);
}
