/*
 * A scroll view that shows the items of section 0 in frames computed by a flow layout. load caches
 * the item count, prepares the layout and sets the content size. tile keeps exactly one cell for
 * each item whose frame meets the bounds, reusing cells through a pool keyed by identifier.
 * Inserts and deletes go through applyUpdates, which remaps visible cells and the selection to
 * their new rows, retiles, and animates cells from their old frames while deleted ones fade out. A
 * tap recogniser installed when the view joins a superview drives selection and reports it to the
 * delegate.
 */
#include "platform/ui/CollectionView.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/CompletionGroup.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/ViewBuilders.h"
#include "platform/ui/internal/RowUpdateMap.h"

#include <algorithm>

namespace {
// The duration passed to View::animate for item inserts and deletes.
constexpr double ItemAnimationDuration = 0.3;
}

std::shared_ptr<CollectionView> CollectionView::create(
    const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout)
{
    return std::shared_ptr<CollectionView>(new CollectionView(frame, std::move(layout)));
}

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : ScrollView(frame)
    , m_layout(layout ? std::move(layout) : CollectionViewFlowLayout::create())
{
}

namespace {
// Selection yields to the taps the collection's owner added to it, as a
// collection's own touch handling yields to recognisers on the phone.
class SelectionYieldsToOwnTaps : public GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldRequireFailureOf(GestureRecognizer& selection, GestureRecognizer& other) override
    {
        // The selection recogniser waits only for other tap recognisers on the same view, and
        // never for itself.
        return &other != &selection && other.view() == selection.view()
            && dynamic_cast<TapGestureRecognizer*>(&other) != nullptr;
    }
};
} // namespace

void CollectionView::didMoveToSuperview()
{
    ScrollView::didMoveToSuperview();
    if (!m_tap) {
        // A weak capture is used because the view holds the recogniser, so a strong capture would
        // keep the view alive through its own recogniser.
        std::weak_ptr<View> weak = weak_from_this();
        m_tap = TapGestureRecognizer::create([weak](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<CollectionView>(weak.lock()))
                self->handleTap();
        });
        // The member keeps the yielding delegate object alive alongside the recogniser.
        m_tapYields = std::make_shared<SelectionYieldsToOwnTaps>();
        m_tap->setDelegate(m_tapYields);
    }
    // The recogniser is added only when it is not already on this view, so moving the view again
    // does not add it twice.
    if (m_tap->view().get() != this)
        addGestureRecognizer(m_tap);
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> d)
{
    m_dataSource = std::move(d);
    // Reloading waits for the next layout pass.
    m_loaded = false;
    setNeedsLayout();
}

void CollectionView::setCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d)
{
    m_collectionDelegate = d;
    setDelegate(d);
    m_loaded = false;
    setNeedsLayout();
}

void CollectionView::invalidateLayout()
{
    assertMainThread();
    m_loaded = false;
    setNeedsLayout();
}

void CollectionView::registerCell(const std::string& id, CellFactory factory)
{
    m_pool.registerFactory(id, std::move(factory));
}

void CollectionView::registerCellNib(const std::string& nibName, const std::string& id)
{
    // A nib view that is not a CollectionViewCell comes back as null from the cast.
    registerCell(id, [nibName] { return std::dynamic_pointer_cast<CollectionViewCell>(ViewBuilders::build(nibName)); });
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& id, IndexPath)
{
    return m_pool.dequeue(id);
}

void CollectionView::recycle(const std::shared_ptr<CollectionViewCell>& cell)
{
    // Alpha and animations are reset so a reused cell does not carry a fade or scale from a delete
    // animation.
    View::performWithoutAnimation([&] { cell->setAlpha(1); });
    cell->layer().removeAllAnimations();
    cell->removeFromSuperview();
    m_pool.enqueue(cell);
}

// The model ----------------------------------------------------------------------

void CollectionView::load()
{
    auto source = m_dataSource.lock();
    // A negative count, or no data source at all, gives zero items.
    m_count = source ? std::max<std::int64_t>(0, source->numberOfItemsInSection(*this, 0)) : 0;
    m_layout->prepare(*this);
    // The size is recorded so that layoutSubviews reloads when the bounds size changes.
    m_laidOutFor = bounds().size;
    m_loaded = true;
    setContentSizeFromSubclass(m_layout->contentSize());
    // Selected paths beyond the new count are dropped.
    std::erase_if(m_selected, [&](auto& p) { return !valid(p); });
}

Rect CollectionView::frameForItemAtIndexPath(IndexPath p) const
{
    return valid(p) ? m_layout->frameForItem(p.item()) : Rect();
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point point) const
{
    // The first item whose frame meets a tiny rect at the point wins.
    for (auto i : m_layout->itemsInRect(Rect(point.x, point.y, 0.01, 0.01)))
        return IndexPath::forItem(i, 0);
    return std::nullopt;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(IndexPath p) const
{
    return m_cells.cellAt(p);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const
{
    return m_cells.pathOf(cell);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const
{
    return m_cells.cells();
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const
{
    return m_cells.paths();
}

bool CollectionView::isSelected(IndexPath p) const
{
    return std::find(m_selected.begin(), m_selected.end(), p) != m_selected.end();
}

// Tiling ----------------------------------------------------------------------

void CollectionView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (!m_loaded || m_laidOutFor != bounds().size)
        load();
    tile();
}

void CollectionView::didChangeContentOffset()
{
    // Scrolling retiles only after a load, and m_tiling stops a nested tile when an offset change
    // happens during one.
    if (m_loaded && !m_tiling)
        tile();
}

void CollectionView::tile()
{
    if (m_tiling)
        return;
    m_tiling = true;
    auto items = m_layout->itemsInRect(bounds());
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> next;
    for (auto i : items) {
        IndexPath p = IndexPath::forItem(i, 0);
        // Cells whose items stay visible move to the new map untouched.
        if (auto it = m_cells.find(p); it != m_cells.end()) {
            next[p] = it->second;
            m_cells.erase(it);
        }
    }
    // Cells that left the screen are free for the newcomers.
    for (auto& [_, cell] : m_cells)
        recycle(cell);
    m_cells.clear();
    auto delegate = m_collectionDelegate.lock();
    auto source = m_dataSource.lock();
    std::vector<std::pair<std::shared_ptr<CollectionViewCell>, IndexPath>> appeared;
    for (auto i : items) {
        IndexPath p = IndexPath::forItem(i, 0);
        Rect frame = m_layout->frameForItem(i);
        // operator[] creates an empty slot for each item that has no reused cell.
        auto& cell = next[p];
        if (!cell) {
            cell = source ? source->cellForItemAtIndexPath(*this, p) : nullptr;
            // A data source that answers nothing gets an empty item rather than a hole.
            if (!cell)
                cell = CollectionViewCell::create();
            cell->setSelected(isSelected(p));
            View::performWithoutAnimation([&] {
                cell->setFrame(frame);
                // New cells are placed and laid out at their final frame without animation, so
                // they do not animate in from a zero frame.
                cell->layoutIfNeeded();
            });
            // Index 0 puts new cells beneath the existing subviews.
            insertSubview(cell, 0);
            appeared.push_back({ cell, p });
        } else if (cell->frame() != frame) {
            View::performWithoutAnimation([&] { cell->setFrame(frame); });
        }
    }
    m_cells = std::move(next);
    m_tiling = false;
    // The delegate is told only after m_cells and m_tiling are updated, so its callbacks see the
    // new set of cells.
    if (delegate)
        for (auto& [cell, p] : appeared)
            delegate->willDisplayCell(*this, *cell, p);
}

// Updates ----------------------------------------------------------------------

void CollectionView::reloadData()
{
    assertMainThread();
    for (auto& [_, cell] : m_cells)
        recycle(cell);
    // Cells still fading from a delete are recycled here; their animation's completion then no
    // longer finds them in m_leaving and leaves them alone.
    for (auto& cell : m_leaving)
        recycle(cell);
    m_cells.clear();
    m_leaving.clear();
    load();
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point o = contentOffset();
    Point kept { std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y) };
    // Example: if the content shrank so that the maximum y offset is 200 while the offset is 500,
    // the offset becomes 200; this is skipped while the user is dragging.
    if (kept != o && !isDragging())
        setContentOffset(kept);
    tile();
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& paths)
{
    assertMainThread();
    std::set<std::int64_t> inserted;
    // Only section 0 is modelled; paths in other sections are entered as −1.
    for (auto& p : paths)
        inserted.insert(p.section == 0 ? p.item() : -1);
    applyUpdates({}, inserted);
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& paths)
{
    assertMainThread();
    std::set<std::int64_t> deleted;
    for (auto& p : paths)
        deleted.insert(p.section == 0 ? p.item() : -1);
    applyUpdates(deleted, {});
}

void CollectionView::applyUpdates(const std::set<std::int64_t>& deleted, const std::set<std::int64_t>& inserted)
{
    // Before the first load there is nothing on screen to animate, so a full reload is done.
    if (!m_loaded) {
        reloadData();
        return;
    }
    std::int64_t oldCount = m_count;
    std::map<std::int64_t, Rect> oldFrames;
    // Old frames are keyed by new row, for cells that tile creates for items that were off screen
    // before the update.
    for (std::int64_t i = 0; i < oldCount; ++i)
        if (auto n = rowAfterUpdate(i, deleted, inserted))
            oldFrames[*n] = m_layout->frameForItem(i);
    auto source = m_dataSource.lock();
    std::int64_t newCount = source ? std::max<std::int64_t>(0, source->numberOfItemsInSection(*this, 0)) : 0;
    // When updateFits rejects the new count for these changes, the view reloads instead of
    // animating.
    if (!updateFits(oldCount, newCount, deleted, inserted)) {
        reloadData();
        return;
    }
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> moved;
    std::vector<std::shared_ptr<CollectionViewCell>> leaving;
    // Visible cells follow their items to the new rows; cells whose items have no new row go to
    // the leaving list.
    for (auto& [p, cell] : m_cells) {
        if (auto n = rowAfterUpdate(p.item(), deleted, inserted))
            moved[IndexPath::forItem(*n, 0)] = cell;
        else
            leaving.push_back(cell);
    }
    std::vector<IndexPath> selection;
    for (auto& p : m_selected)
        if (auto n = rowAfterUpdate(p.item(), deleted, inserted))
            selection.push_back(IndexPath::forItem(*n, 0));
    m_selected = std::move(selection);
    // Keep every cell where it is on screen; tile() then gives the newcomers their final frames.
    std::map<IndexPath, Rect> from;
    for (auto& [p, cell] : moved)
        from[p] = cell->frame();
    m_cells = std::move(moved);
    m_count = newCount;
    m_layout->prepare(*this);
    setContentSizeFromSubclass(m_layout->contentSize());
    // This snapshot lets the loop below tell cells kept from before the update apart from cells
    // tile created.
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> before = m_cells;
    tile();
    struct Move {
        std::shared_ptr<CollectionViewCell> cell;
        Rect frame;
        double alpha;
    };
    std::vector<Move> moves;
    for (auto& entry : m_cells) {
        // Named, not bound: lambdas below capture them.
        const auto& p = entry.first;
        auto& cell = entry.second;
        Rect final = cell->frame();
        bool kept = before.count(p) && before[p] == cell;
        View::performWithoutAnimation([&] {
            if (kept) {
                // A kept cell is put back at its old on-screen frame, so it animates to its new
                // one.
                cell->setFrame(from[p]);
            } else if (inserted.count(p.item())) {
                // Inserted items start transparent at 0.8 scale and grow in.
                cell->setAlpha(0);
                cell->setTransform(AffineTransform::scale(0.8));
            } else if (auto old = oldFrames.find(p.item()); old != oldFrames.end()) {
                // Items that were off screen start from their old layout frame.
                cell->setFrame(old->second);
            }
        });
        // Every visible cell ends at its tiled frame with alpha 1.
        moves.push_back({ cell, final, 1 });
    }
    // Cells whose items moved off screen went back to the pool in tile(); deleted ones fade out.
    // The list holds the leaving cells; the animation, which their layers hold, only names them.
    std::vector<std::weak_ptr<CollectionViewCell>> finished(leaving.begin(), leaving.end());
    for (auto& cell : leaving)
        moves.push_back({ cell, cell->frame(), 0 });
    m_leaving.insert(m_leaving.end(), leaving.begin(), leaving.end());

    auto transaction = Transaction::currentCompletionGroup();
    // The enclosing transaction's completion group stays entered until the animation's completion
    // leaves it.
    if (transaction)
        transaction->enter();
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        ItemAnimationDuration,
        [&] {
            for (auto& m : moves) {
                m.cell->setFrame(m.frame);
                m.cell->setAlpha(m.alpha);
                m.cell->setTransform(m.alpha > 0 ? AffineTransform() : AffineTransform::scale(0.8));
            }
        },
        [weak, finished, transaction](bool done) {
            if (auto self = std::static_pointer_cast<CollectionView>(weak.lock()))
                for (auto& weakCell : finished) {
                    auto cell = weakCell.lock();
                    auto it = std::find(self->m_leaving.begin(), self->m_leaving.end(), cell);
                    // Skipped cells include those already recycled by reloadData and those that
                    // were given an item again since.
                    if (!cell || it == self->m_leaving.end() || self->indexPathForCell(*cell))
                        continue;
                    self->m_leaving.erase(it);
                    // The shrink transform is cleared before the cell goes back to the pool.
                    View::performWithoutAnimation([&] { cell->setTransform(AffineTransform()); });
                    self->recycle(cell);
                }
            if (transaction)
                transaction->leave(done);
        });
}

// Selection and scrolling ---------------------------------------------------------

void CollectionView::handleTap()
{
    if (touchStoppedMotion() || !m_allowsSelection || m_tap->state() != GestureRecognizerState::Ended)
        return;
    auto p = indexPathForItemAtPoint(m_tap->locationInView(this));
    if (!p)
        return;
    auto delegate = m_collectionDelegate.lock();
    // With multiple selection, tapping a selected item deselects it and reports only the deselect.
    if (m_allowsMultipleSelection && isSelected(*p)) {
        deselectItemAtIndexPath(*p, true);
        if (delegate)
            delegate->didDeselectItemAtIndexPath(*this, *p);
        return;
    }
    if (!m_allowsMultipleSelection)
        for (auto& other : std::vector(m_selected))
            if (other != *p) {
                deselectItemAtIndexPath(other, true);
                if (delegate)
                    delegate->didDeselectItemAtIndexPath(*this, other);
            }
    if (!isSelected(*p)) {
        m_selected.push_back(*p);
        if (auto cell = cellForItemAtIndexPath(*p))
            cell->setSelected(true);
    }
    // didSelect is reported even when the tapped item was already selected.
    if (delegate)
        delegate->didSelectItemAtIndexPath(*this, *p);
}

void CollectionView::selectItemAtIndexPath(
    std::optional<IndexPath> p, bool animated, CollectionViewScrollPosition position)
{
    assertMainThread();
    // A nullopt path deselects everything, and with single selection every other item is
    // deselected too, even when the new path turns out to be invalid.
    if (!m_allowsMultipleSelection || !p)
        for (auto& other : std::vector(m_selected))
            if (other != p)
                deselectItemAtIndexPath(other, false);
    if (!p || !valid(*p))
        return;
    if (!isSelected(*p))
        m_selected.push_back(*p);
    if (auto cell = cellForItemAtIndexPath(*p))
        cell->setSelected(true);
    if (position != CollectionViewScrollPosition::None)
        scrollToItemAtIndexPath(*p, position, animated);
}

void CollectionView::deselectItemAtIndexPath(IndexPath p, bool)
{
    // The delegate is not told here; only handleTap reports deselections.
    std::erase(m_selected, p);
    if (auto cell = cellForItemAtIndexPath(p))
        cell->setSelected(false);
}

void CollectionView::scrollToItemAtIndexPath(IndexPath p, CollectionViewScrollPosition position, bool animated)
{
    assertMainThread();
    // The layout is loaded first so that item frames are current.
    if (!m_loaded)
        load();
    if (!valid(p))
        return;
    Rect r = m_layout->frameForItem(p.item());
    Size view = bounds().size;
    Point o = contentOffset();
    switch (position) {
    case CollectionViewScrollPosition::Top:
        o.y = r.minY();
        break;
    case CollectionViewScrollPosition::CenteredVertically:
        // Example: an item spanning y 400–500 in a 300-point-high view is centred by an offset of
        // 450 − 150 = 300, before clamping.
        o.y = r.midY() - view.height / 2;
        break;
    case CollectionViewScrollPosition::Bottom:
        o.y = r.maxY() - view.height;
        break;
    case CollectionViewScrollPosition::Left:
        o.x = r.minX();
        break;
    case CollectionViewScrollPosition::CenteredHorizontally:
        o.x = r.midX() - view.width / 2;
        break;
    case CollectionViewScrollPosition::Right:
        o.x = r.maxX() - view.width;
        break;
    case CollectionViewScrollPosition::None:
        break;
    }
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // The offset is clamped, so items near the ends scroll only as far as the content allows.
    o = { std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y) };
    setContentOffset(o, animated);
}
