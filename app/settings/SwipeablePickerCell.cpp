/*
 * Runs a settings row that, when swiped open, shows a horizontal strip of picker items in its
 * right view, with three overlay views marking the centred choice. The weakly held data source
 * supplies the item count, the index in force and the item texts. The weakly held delegate
 * supplies the item width and the value-label text, and it hears each choice. A choice comes from
 * a tap or from dragging the strip: while a finger drags, the item under the centre is chosen and
 * reported. When a drag ends the target offset snaps to a resting item, and once motion stops the
 * strip moves back to the data source's index. The refresh flag, set on nib load and on reuse,
 * makes the strip reload lazily before it opens or is dragged.
 */
#include "app/settings/SwipeablePickerCell.h"

#include "app/toolkit/SwipeablePickerGeometry.h"
#include "app/toolkit/SwipeablePickerUnderlyingCollectionViewCell.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
// Inset of the title label and the toggle image from the row's edges; half of it is the gap at the
// toggle button's right.
constexpr double SideMargin = 16;
}

// Builds the views only; the data source, delegate and button target need the cell inside a
// shared_ptr, so wireUp sets them later.
SwipeablePickerCell::SwipeablePickerCell()
    : SettingsSwipeableCell(ReuseIdentifier)
{
    auto layout = CollectionViewFlowLayout::create();
    layout->scrollDirection = CollectionViewScrollDirection::Horizontal;
    layout->minimumLineSpacing = 0;
    layout->minimumInteritemSpacing = 0;
    // This frame lasts only until layoutSubviews gives the strip the right view's bounds.
    m_collectionView = CollectionView::create(Rect(0, 0, 160, 44), layout);
    m_collectionView->setShowsHorizontalScrollIndicator(false);
    m_collectionView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_collectionView->registerCell(SwipeablePickerUnderlyingCollectionViewCell::ReuseIdentifier,
        [] { return SwipeablePickerUnderlyingCollectionViewCell::create(); });
    m_selectionLeftView = View::create();
    m_selectionRightView = View::create();
    m_selectionCenterView = View::create();
    // The overlays ignore touches, so drags and taps reach the strip beneath them.
    for (auto& view : { m_selectionLeftView, m_selectionRightView, m_selectionCenterView }) {
        view->setUserInteractionEnabled(false);
        rightView().addSubview(view);
    }
    // Index 0 puts the strip below the three selection views already added.
    rightView().insertSubview(m_collectionView, 0);

    m_titleLabel = Label::create();
    m_valueLabel = Label::create();
    m_valueLabel->setTextAlignment(TextAlignment::Right);
    m_toggleButton = Button::create(ButtonType::Custom);
    m_toggleImage = ImageView::create(Image::named("pickerToggle"));
    m_toggleImage->setUserInteractionEnabled(false);
    slidingContent().addSubview(m_titleLabel);
    slidingContent().addSubview(m_valueLabel);
    slidingContent().addSubview(m_toggleImage);
    slidingContent().addSubview(m_toggleButton);
    highlightLabels() = { m_titleLabel, m_valueLabel };
}

void SwipeablePickerCell::wireUp()
{
    // The guard keeps repeated calls from adding a second button target or rebinding the strip.
    if (m_wired)
        return;
    m_wired = true;
    auto self = std::static_pointer_cast<SwipeablePickerCell>(shared_from_this());
    // The aliasing constructor shares the cell's ownership while pointing at the data-source and
    // delegate bases of the cell.
    m_collectionView->setDataSource(std::shared_ptr<CollectionViewDataSource>(self, static_cast<CollectionViewDataSource*>(this)));
    m_collectionView->setCollectionDelegate(std::shared_ptr<CollectionViewDelegate>(self, static_cast<CollectionViewDelegate*>(this)));
    std::weak_ptr<SwipeablePickerCell> weak = self;
    // A weak capture, so the button's action does not keep the cell alive.
    m_toggleButton->addTarget(ControlEventTouchUpInside, [weak](Control&, const Event*) {
        if (auto cell = weak.lock())
            cell->togglePickerButtonTapped();
    });
}

void SwipeablePickerCell::awakeFromNib()
{
    SettingsSwipeableCell::awakeFromNib();
    wireUp();
    // Marks the strip stale, so that it is reloaded, re-inset and re-centred before its first open
    // or drag.
    m_needsRefresh = true;
    configureCollectionView();
}

void SwipeablePickerCell::prepareForReuse()
{
    SettingsSwipeableCell::prepareForReuse();
    // The stale flag set below forces a full refresh with insets and centring before the next
    // open.
    m_collectionView->reloadData();
    m_titleLabel->setText({});
    m_valueLabel->setText({});
    m_needsRefresh = true;
}

void SwipeablePickerCell::configureCollectionView()
{
    m_collectionView->setDecelerationRate(ScrollView::DecelerationRateNormal);
    m_collectionView->setContentInset(
        SwipeablePickerGeometry::contentInsets(cellWidth(), m_collectionView->bounds().width()));
}

void SwipeablePickerCell::setCollectionViewBackgroundColor(const Color& color)
{
    m_collectionViewBackgroundColor = color;
    m_collectionView->setBackgroundColor(color);
}

void SwipeablePickerCell::setCollectionViewSelectionCenterColor(const Color& color)
{
    m_collectionViewSelectionCenterColor = color;
    m_selectionCenterView->setBackgroundColor(color);
}

void SwipeablePickerCell::setCollectionViewSelectionSideColor(const Color& color)
{
    m_collectionViewSelectionSideColor = color;
    m_selectionLeftView->setBackgroundColor(color);
    m_selectionRightView->setBackgroundColor(color);
}

std::int64_t SwipeablePickerCell::itemCount()
{
    auto source = m_dataSource.lock();
    // A negative count is clamped to 0, and no data source also gives 0, so every range check
    // below treats the strip as empty.
    return source ? std::max<std::int64_t>(0, source->numberOfItemsForSwipeablePickerCell(*this)) : 0;
}

void SwipeablePickerCell::configureWithIndexPath(IndexPath indexPath, bool refreshPickerData)
{
    assertMainThread();
    m_indexPath = indexPath;
    auto source = m_dataSource.lock();
    std::int64_t selected = source ? source->selectedIndexForSwipeablePickerCell(*this) : NotFound;
    // When the index is NotFound or out of range, the strip is left where it is and the label
    // shows the delegate's default text, or nothing.
    if (selected == NotFound || selected < 0 || selected >= itemCount()) {
        auto delegate = m_delegate.lock();
        m_valueLabel->setText(delegate ? delegate->defaultTextForValueLabelOfSwipeablePickerCell(*this).value_or("") : "");
    } else {
        selectItemAtIndex(selected, false, false);
    }
    // Configuring closes the cell, so a reused row does not appear already open.
    closeCell(false, true);
    if (refreshPickerData)
        m_collectionView->reloadData();
    // The centre highlight is a bit wider than one item: a width of 40 gives 50, which
    // layoutSubviews centres.
    m_selectionHighlightViewWidth = cellWidth() + 10;
    setNeedsLayout();
}

void SwipeablePickerCell::refreshIfNeeded()
{
    assertMainThread();
    if (m_needsRefresh)
        forceRefresh();
}

void SwipeablePickerCell::forceRefresh()
{
    assertMainThread();
    // The order matters: reload, then insets, then the offset of the index in force;
    // layoutIfNeeded lays the items out at once.
    m_collectionView->reloadData();
    m_needsRefresh = false;
    configureCollectionView();
    auto source = m_dataSource.lock();
    std::int64_t selected = source ? source->selectedIndexForSwipeablePickerCell(*this) : NotFound;
    if (selected != NotFound && selected >= 0 && selected < itemCount())
        selectItemAtIndex(selected, false, false);
    m_collectionView->layoutIfNeeded();
}

void SwipeablePickerCell::selectItemAtIndex(std::int64_t index, bool animated, bool notifyDelegate)
{
    assertMainThread();
    // An out-of-range index is ignored: no scroll, no delegate call and no label change.
    if (index < 0 || index >= itemCount())
        return;
    // The offset from the geometry helper centres the item, so the selection itself is made
    // without another scroll.
    m_collectionView->setContentOffset(Point { offsetForSelectedCellIndex(index), 0 }, animated);
    m_collectionView->selectItemAtIndexPath(IndexPath::forItem(index, 0), false, CollectionViewScrollPosition::None);
    // Syncing from the data source passes false, so that a value shown is not written back as a
    // new choice.
    if (notifyDelegate)
        if (auto delegate = m_delegate.lock())
            delegate->swipeablePickerCellDidSelectValueAtIndex(*this, index);
    updateValueLabelAtIndex(index);
}

double SwipeablePickerCell::offsetForSelectedCellIndex(std::int64_t index) const
{
    return SwipeablePickerGeometry::offsetForSelectedCellIndex(index, cellWidth(), m_collectionView->bounds().width());
}

double SwipeablePickerCell::cellWidth() const
{
    auto delegate = m_delegate.lock();
    // Without a delegate, each item is 40 wide; the const_cast is there only because the delegate
    // takes a non-const cell.
    return delegate ? delegate->widthForSwipeablePickerCell(const_cast<SwipeablePickerCell&>(*this)) : 40;
}

void SwipeablePickerCell::updateValueLabelAtIndex(std::int64_t index)
{
    if (auto delegate = m_delegate.lock())
        m_valueLabel->setText(delegate->swipeablePickerCellTextForValueLabelAtSelectedIndex(*this, index));
}

void SwipeablePickerCell::collectionViewSelectedAtIndexPath(IndexPath indexPath)
{
    if (auto delegate = m_delegate.lock())
        delegate->swipeablePickerCellDidSelectValueAtIndex(*this, indexPath.item());
    updateValueLabelAtIndex(indexPath.item());
}

void SwipeablePickerCell::togglePickerButtonTapped()
{
    assertMainThread();
    if (isOpen())
        closeCell(true, true);
    else
        openCell(true, true);
}

void SwipeablePickerCell::willBeginDragging()
{
    // Only a closed cell refreshes here, so an open strip is not reloaded and re-centred while it
    // is in use.
    if (!isOpen())
        refreshIfNeeded();
}

// Refreshing before the open means a stale strip is never revealed.
void SwipeablePickerCell::willOpen() { refreshIfNeeded(); }

// Stops the strip where it is, so a closing row does not go on choosing.
void SwipeablePickerCell::willClose() { m_collectionView->setContentOffset(m_collectionView->contentOffset(), false); }

std::int64_t SwipeablePickerCell::numberOfItemsInSection(CollectionView&, std::int64_t) { return itemCount(); }

std::shared_ptr<CollectionViewCell> SwipeablePickerCell::cellForItemAtIndexPath(CollectionView& collection, IndexPath indexPath)
{
    // Item texts come from the data source when the item is dequeued; a reused item keeps its old
    // text if the source is gone.
    auto cell = std::static_pointer_cast<SwipeablePickerUnderlyingCollectionViewCell>(
        collection.dequeueReusableCell(SwipeablePickerUnderlyingCollectionViewCell::ReuseIdentifier, indexPath));
    if (auto source = m_dataSource.lock())
        cell->valueLabel().setText(source->swipeablePickerCellTextForPickerItemAtIndex(*this, indexPath.item()));
    // Items are named after their strip, so that a script can read and tap one.
    if (auto& strip = collection.accessibilityIdentifier(); !strip.empty())
        cell->valueLabel().setAccessibilityIdentifier(strip + "." + std::to_string(indexPath.item()));
    return cell;
}

std::optional<Size> SwipeablePickerCell::sizeForItemAtIndexPath(CollectionView& collection, CollectionViewFlowLayout&, IndexPath)
{
    // Each item is as wide as the delegate says and as tall as the strip.
    return Size { cellWidth(), collection.bounds().height() };
}

void SwipeablePickerCell::didSelectItemAtIndexPath(CollectionView&, IndexPath indexPath)
{
    assertMainThread();
    // A tap scrolls to the item and reports it, then showValueInForce may move the strip to the
    // index that the setting actually took.
    selectItemAtIndex(indexPath.item(), true, true);
    showValueInForce();
}

// At rest the strip shows the value in force, which may differ from the item
// chosen (a choice the setting cannot take shows as the one taken instead).
void SwipeablePickerCell::showValueInForce()
{
    auto source = m_dataSource.lock();
    std::int64_t inForce = source ? source->selectedIndexForSwipeablePickerCell(*this) : NotFound;
    if (inForce == NotFound || inForce < 0 || inForce >= itemCount())
        return;
    const auto& selected = m_collectionView->indexPathsForSelectedItems();
    // The move is skipped when the index in force is already selected, which avoids an extra
    // animation.
    if (!selected.empty() && selected.front().item() == inForce)
        return;
    selectItemAtIndex(inForce, true, false);
}

void SwipeablePickerCell::scrollViewDidScroll(ScrollView& scrollView)
{
    // Only a finger drag chooses; offsets set by code, such as centring or snapping back, report
    // nothing.
    if (scrollView.isDragging())
        chooseItemAtCentre(scrollView);
}

// The item under the centre becomes the value, unless it is already.
void SwipeablePickerCell::chooseItemAtCentre(ScrollView& scrollView)
{
    auto item = SwipeablePickerGeometry::itemAtOffset(
        scrollView.contentOffset().x, cellWidth(), scrollView.bounds().width(), itemCount());
    // Nothing is chosen when the geometry helper finds no item at this offset.
    if (!item)
        return;
    const auto& selected = m_collectionView->indexPathsForSelectedItems();
    // Without this check, every scroll tick over the same item would report it again to the
    // delegate.
    if (!selected.empty() && selected.front().item() == *item)
        return;
    m_collectionView->selectItemAtIndexPath(IndexPath::forItem(*item, 0), true, CollectionViewScrollPosition::None);
    collectionViewSelectedAtIndexPath(IndexPath::forItem(*item, 0));
}

void SwipeablePickerCell::scrollViewWillEndDragging(ScrollView& scrollView, Point, Point& targetContentOffset)
{
    // The drag's target offset is replaced with the resting one, so the glide stops with an item
    // centred.
    auto resting = SwipeablePickerGeometry::restingOffset(
        targetContentOffset.x, cellWidth(), scrollView.bounds().width(), itemCount());
    if (resting)
        targetContentOffset = Point { *resting, 0 };
}

// After the finger lifts the strip glides on to its resting item: the value
// is the one shown at the centre where it stops, not where the finger left.
void SwipeablePickerCell::scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate)
{
    assertMainThread();
    if (!willDecelerate) {
        chooseItemAtCentre(scrollView);
        showValueInForce();
    }
}

void SwipeablePickerCell::scrollViewDidEndDecelerating(ScrollView& scrollView)
{
    assertMainThread();
    chooseItemAtCentre(scrollView);
    showValueInForce();
}

void SwipeablePickerCell::layoutSubviews()
{
    SettingsSwipeableCell::layoutSubviews();
    Rect bounds = contentView().bounds();
    double h = bounds.height();
    m_titleLabel->setFrame(Rect(SideMargin, 0, bounds.width() * 0.5, h));
    m_toggleButton->setFrame(Rect(bounds.width() - TitleAreaWidth, 0, TitleAreaWidth - SideMargin / 2, h));
    // The value label's right edge lands at width − 44, just left of the toggle image at width −
    // 36 to width − 16.
    m_valueLabel->setFrame(Rect(bounds.width() - TitleAreaWidth - 60, 0, TitleAreaWidth + 60 - SideMargin - 28, h));
    m_toggleImage->setFrame(Rect(bounds.width() - SideMargin - 20, (h - 20) / 2, 20, 20));
    Rect strip = rightView().bounds();
    // The size is compared before the frame is set; only a change of width or height redoes the
    // insets and the centring.
    bool resized = !(m_collectionView->frame().size == strip.size);
    m_collectionView->setFrame(strip);
    double centre = m_selectionHighlightViewWidth;
    // For a 300-wide strip and a 50-wide centre, the left view covers 0 to 125, the centre 125 to
    // 175 and the right 175 to 300.
    double left = (strip.width() - centre) / 2;
    m_selectionLeftView->setFrame(Rect(0, 0, left, strip.height()));
    m_selectionCenterView->setFrame(Rect(left, 0, centre, strip.height()));
    m_selectionRightView->setFrame(Rect(left + centre, 0, strip.width() - left - centre, strip.height()));
    if (resized) {
        // The insets and the centred item follow the strip's width.
        configureCollectionView();
        const auto& selected = m_collectionView->indexPathsForSelectedItems();
        if (!selected.empty())
            m_collectionView->setContentOffset(Point { offsetForSelectedCellIndex(selected.front().item()), 0 }, false);
    }
}
