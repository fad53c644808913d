/*
 * A scrolling table of fixed-height rows grouped in sections with optional headers. readModel asks
 * the data source for counts and the delegate for header heights, and layoutModel stacks the
 * sections into y positions from which every row and header rectangle is computed. tile keeps
 * cells and headers only for what intersects the bounds: it reuses live ones, asks for new ones
 * and returns the rest to pools. Inserts and deletes are batched between beginUpdates and
 * endUpdates; applyUpdates remaps surviving cells to their new paths and runs tile with a
 * thread-local context so that views move, appear and leave in one animation. A tap selects a row,
 * and with a reordering delegate a long press drags a snapshot that moves the row one step at a
 * time, autoscrolling near the edges.
 */
#include "platform/ui/TableView.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/CompletionGroup.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewHeaderFooterView.h"
#include "platform/ui/TableViewReorderingDelegate.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/ViewBuilders.h"
#include "platform/ui/internal/RowUpdateMap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Animation length, in seconds, for inserts, deletes and survivors moving during an update.
constexpr double RowAnimationDuration = 0.3;
// Animation length, in seconds, for each one-row swap while reordering.
constexpr double ReorderMoveDuration = 0.2;
// Distance, in points from the top or bottom of the bounds, within which a dragged row starts
// autoscrolling.
constexpr double AutoscrollEdge = 50;
// The largest autoscroll step, in points per timer tick, reached at the very edge.
constexpr double AutoscrollMaximumStep = 12;

// A view's frame and alpha to animate to once the update's block runs.
struct Move {
    std::shared_ptr<View> view;
    Rect frame;
    // Moves queued by tile always end fully opaque; only departing cells use a lower alpha.
    double alpha = 1;
};

// Gives an inserted row's starting rectangle or a deleted row's final one. Top and Bottom shift it
// by its own height, Right and Left by the full table width, and any other animation leaves it in
// place. Example: a 44-tall row at y 88 with Top starts at y 44.
Rect offsetFor(TableViewRowAnimation animation, Rect r, double width)
{
    switch (animation) {
    case TableViewRowAnimation::Top:
        return r.offsetBy(0, -r.height());
    case TableViewRowAnimation::Bottom:
        return r.offsetBy(0, r.height());
    case TableViewRowAnimation::Right:
        return r.offsetBy(width, 0);
    case TableViewRowAnimation::Left:
        return r.offsetBy(-width, 0);
    default:
        return r;
    }
}

// Fading belongs to every row animation but a pure slide sideways.
double alphaFor(TableViewRowAnimation animation)
{
    // Serves as the starting alpha for an inserted row and the final alpha for a deleted one.
    return animation == TableViewRowAnimation::Right || animation == TableViewRowAnimation::Left
            || animation == TableViewRowAnimation::None
        ? 1
        : 0;
}

} // namespace

// The parts of an update that tile() needs to animate newcomers from the right place.
struct TableUpdateContext {
    // Keyed by the row's index path after the update, as applyUpdates fills it.
    std::map<IndexPath, TableViewRowAnimation> inserted;
    std::map<IndexPath, Rect> oldFrames; // survivors' rectangles before the update
    // Each old section's header rectangle, so a header made during the update slides from where it
    // was.
    std::map<std::int64_t, Rect> oldHeaders;
    // Filled by tile and by applyUpdates, then run together inside one animation block.
    std::vector<Move> moves;
    // Cells visible before the update but not after it; they animate to their new places and are
    // recycled when the animation ends.
    std::vector<std::shared_ptr<TableViewCell>> offscreen;
};

std::shared_ptr<TableView> TableView::create(const Rect& frame)
{
    return std::shared_ptr<TableView>(new TableView(frame));
}

TableView::TableView(const Rect& frame)
    : ScrollView(frame)
{
    // The table bounces vertically even when its content is shorter than the bounds.
    setAlwaysBounceVertical(true);
    setShowsHorizontalScrollIndicator(false);
}

TableView::~TableView()
{
    // Stops the autoscroll timer so it does not keep firing after the table is gone.
    if (m_reorder.autoscroll)
        m_reorder.autoscroll->invalidate();
}

// The recognizers are made once, the first time the table gets a superview. Their actions reach
// the table only through a weak pointer, so they do not keep it alive.
void TableView::didMoveToSuperview()
{
    ScrollView::didMoveToSuperview();
    std::weak_ptr<View> weak = weak_from_this();
    if (!m_tap) {
        m_tap = TapGestureRecognizer::create([weak](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<TableView>(weak.lock()))
                self->handleTap();
        });
        m_longPress = LongPressGestureRecognizer::create([weak](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<TableView>(weak.lock()))
                self->handleLongPress();
        });
        // Long press drives reordering, so it is enabled only while a reordering delegate is set.
        m_longPress->setEnabled(!m_reorderingDelegate.expired());
    }
    // Adding only when the recognizers are not already on this view keeps a move between
    // superviews from adding them twice.
    if (m_tap->view().get() != this) {
        addGestureRecognizer(m_tap);
        addGestureRecognizer(m_longPress);
    }
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> d)
{
    m_dataSource = std::move(d);
    // Changing the data source, the delegate, the row height or the header height marks the model
    // unloaded; the next layout reloads it through loadModel.
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> d)
{
    m_tableDelegate = d;
    // The delegate also goes to the scroll view, so it hears scroll callbacks as well as table
    // callbacks.
    setDelegate(d);
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setReorderingDelegate(std::weak_ptr<TableViewReorderingDelegate> d)
{
    m_reorderingDelegate = std::move(d);
    if (m_longPress)
        m_longPress->setEnabled(!m_reorderingDelegate.expired());
}

void TableView::setRowHeight(double h)
{
    // Kept at least 1 point, which also keeps the many divisions by the row height finite.
    m_rowHeight = std::max(1.0, h);
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h)
{
    m_sectionHeaderHeight = std::max(0.0, h);
    m_loaded = false;
    setNeedsLayout();
}

// Registration and reuse -----------------------------------------------------------

void TableView::registerCell(const std::string& id, CellFactory factory)
{
    m_cellPool.registerFactory(id, std::move(factory));
}

void TableView::registerCellNib(const std::string& nibName, const std::string& id)
{
    // The dynamic cast gives null when the built view is not a TableViewCell.
    registerCell(id, [nibName] { return std::dynamic_pointer_cast<TableViewCell>(ViewBuilders::build(nibName)); });
}

void TableView::registerHeaderFooter(const std::string& id, HeaderFactory factory)
{
    m_headerPool.registerFactory(id, std::move(factory));
}

void TableView::registerHeaderFooterNib(const std::string& nibName, const std::string& id)
{
    registerHeaderFooter(
        id, [nibName] { return std::dynamic_pointer_cast<TableViewHeaderFooterView>(ViewBuilders::build(nibName)); });
}

// The index path is not used; the pool is dequeued by identifier alone.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id, IndexPath)
{
    return m_cellPool.dequeue(id);
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterView(const std::string& id)
{
    return m_headerPool.dequeue(id);
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell)
{
    // Alpha is reset without animation and pending animations are removed, so a cell recycled
    // halfway through a fade comes back opaque when reused.
    View::performWithoutAnimation([&] { cell->setAlpha(1); });
    cell->layer().removeAllAnimations();
    cell->removeFromSuperview();
    m_cellPool.enqueue(cell);
}

void TableView::recycleHeader(const std::shared_ptr<TableViewHeaderFooterView>& header)
{
    header->removeFromSuperview();
    m_headerPool.enqueue(header);
}

std::size_t TableView::cellsAlive() const
{
    // Counts visible cells, cells still animating away and cells waiting in the pool.
    return m_cells.size() + m_leaving.size() + m_cellPool.waiting();
}

// The model ----------------------------------------------------------------------

std::vector<TableView::Section> TableView::readModel()
{
    // With no data source the model is empty. Negative counts are clamped to 0, and a negative
    // header height, or no delegate at all, means the default header height.
    std::vector<Section> sections;
    auto source = m_dataSource.lock();
    if (!source)
        return sections;
    auto delegate = m_tableDelegate.lock();
    std::int64_t count = std::max<std::int64_t>(0, source->numberOfSectionsInTableView(*this));
    sections.resize(std::size_t(count));
    for (std::int64_t s = 0; s < count; ++s) {
        auto& section = sections[std::size_t(s)];
        section.rows = std::max<std::int64_t>(0, source->numberOfRowsInSection(*this, s));
        double h = delegate ? delegate->heightForHeaderInSection(*this, s) : -1;
        section.headerHeight = h < 0 ? m_sectionHeaderHeight : h;
    }
    layoutModel(sections);
    return sections;
}

// Example: a header of 28 and 3 rows of 44 put section 0 at top 0 and section 1 at top 28 + 132 =
// 160.
void TableView::layoutModel(std::vector<Section>& sections) const
{
    double y = 0;
    for (auto& s : sections) {
        s.top = y;
        y += s.headerHeight + double(s.rows) * m_rowHeight;
    }
}

void TableView::loadModel()
{
    m_sections = readModel();
    m_loaded = true;
    // The content height is the bottom of the last section, and the content width follows the
    // bounds.
    double height = m_sections.empty()
        ? 0
        : m_sections.back().top + m_sections.back().headerHeight + double(m_sections.back().rows) * m_rowHeight;
    setContentSizeFromSubclass({ bounds().width(), height });
}

std::int64_t TableView::numberOfRowsInSection(std::int64_t section) const
{
    // A section out of range has 0 rows, so valid() rejects every path in it.
    return section >= 0 && section < numberOfSections() ? m_sections[std::size_t(section)].rows : 0;
}

bool TableView::valid(IndexPath p) const
{
    return p.row >= 0 && p.row < numberOfRowsInSection(p.section);
}

Rect TableView::rectForRowAtIndexPath(IndexPath p) const
{
    if (!valid(p))
        return {};
    auto& s = m_sections[std::size_t(p.section)];
    return Rect(0, s.top + s.headerHeight + double(p.row) * m_rowHeight, bounds().width(), m_rowHeight);
}

Rect TableView::rectForHeaderInSection(std::int64_t section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    auto& s = m_sections[std::size_t(section)];
    return Rect(0, s.top, bounds().width(), s.headerHeight);
}

// Points in a header, or below the last row, give nothing. Example: with a section top of 160, a
// header of 28 and rows of 44, y 200 lies 12 points below rowsTop 188 and falls in row 0.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const
{
    for (std::int64_t s = 0; s < numberOfSections(); ++s) {
        auto& section = m_sections[std::size_t(s)];
        double rowsTop = section.top + section.headerHeight;
        if (p.y < rowsTop || p.y >= rowsTop + double(section.rows) * m_rowHeight)
            continue;
        return IndexPath { s, std::int64_t(std::floor((p.y - rowsTop) / m_rowHeight)) };
    }
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) const
{
    return m_cells.cellAt(p);
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const
{
    return m_cells.pathOf(cell);
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const
{
    return m_cells.cells();
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    return m_cells.paths();
}

std::shared_ptr<TableViewHeaderFooterView> TableView::headerViewForSection(std::int64_t section) const
{
    auto it = m_headers.find(section);
    return it == m_headers.end() ? nullptr : std::dynamic_pointer_cast<TableViewHeaderFooterView>(it->second);
}

// Tiling ----------------------------------------------------------------------

std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath p)
{
    // A cell that comes from the pool may carry an old selection, so it is set from m_selected
    // every time a cell is made.
    std::shared_ptr<TableViewCell> cell;
    if (auto source = m_dataSource.lock())
        cell = source->cellForRowAtIndexPath(*this, p);
    // A data source that answers nothing gets an empty row rather than a hole.
    if (!cell)
        cell = TableViewCell::create();
    cell->setSelected(m_selected == p);
    return cell;
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // The first layout loads the model. After that, only a width change of more than half a point
    // updates the content size, and the height is kept.
    if (!m_loaded)
        loadModel();
    else if (std::abs(contentSize().width - bounds().width()) > 0.5)
        setContentSizeFromSubclass({ bounds().width(), contentSize().height });
    tile();
}

void TableView::didChangeContentOffset()
{
    // Cells follow the offset at once, so the delegate sees them when it hears of the scroll.
    if (m_loaded && !m_tiling)
        tile();
}

namespace {
// Points at applyUpdates' stack context only for the duration of its call to tile; at all other
// times it is null.
thread_local TableUpdateContext* s_update = nullptr;
}

void TableView::tile()
{
    // Guards against re-entry when work done inside tile changes the offset or the layout.
    if (m_tiling)
        return;
    m_tiling = true;
    TableUpdateContext* ctx = s_update;
    Rect visible = bounds();
    double width = visible.width();
    std::map<IndexPath, std::shared_ptr<TableViewCell>> next;
    std::map<std::int64_t, std::shared_ptr<TableViewHeaderFooterView>> nextHeaders;
    auto delegate = m_tableDelegate.lock();
    std::vector<std::pair<std::shared_ptr<TableViewCell>, IndexPath>> appeared;

    // Outside an update, the final frame is set at once without animation. Inside one, the view
    // first jumps to its start frame and alpha without animation, if it has a start, and a move to
    // the final frame at full alpha is queued.
    auto place = [&](const std::shared_ptr<View>& view, Rect final, std::optional<Rect> start, double startAlpha) {
        if (!ctx) {
            View::performWithoutAnimation([&] { view->setFrame(final); });
            return;
        }
        if (start)
            View::performWithoutAnimation([&] {
                view->setFrame(*start);
                view->setAlpha(startAlpha);
            });
        ctx->moves.push_back({ view, final, 1 });
    };

    // Rows that left the screen free their cells before newcomers are asked
    // for, so a jump reuses them instead of growing the pools.
    if (!ctx) {
        // This happens only outside updates. During an update, cells leaving the screen stay in
        // m_cells until the loop after tiling queues their moves.
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            if (valid(it->first) && rectForRowAtIndexPath(it->first).intersects(visible)) {
                ++it;
                continue;
            }
            recycle(it->second);
            it = m_cells.erase(it);
        }
    }
    for (std::int64_t s = 0; s < numberOfSections(); ++s) {
        auto& section = m_sections[std::size_t(s)];
        Rect headerRect = rectForHeaderInSection(s);
        // A header shows only with a positive height and when it meets the bounds. A live header
        // is taken out of m_headers so that whatever remains there afterwards can be recycled. New
        // headers come only from the delegate, so without a delegate no header is shown.
        if (section.headerHeight > 0 && headerRect.intersects(visible)) {
            std::shared_ptr<TableViewHeaderFooterView> header;
            std::optional<Rect> start;
            if (auto it = m_headers.find(s); it != m_headers.end()) {
                header = it->second;
                m_headers.erase(it);
            } else if (delegate) {
                auto made = delegate->viewForHeaderInSection(*this, s);
                header = std::dynamic_pointer_cast<TableViewHeaderFooterView>(made);
                if (!header && made) {
                    // A plain view for a header is wrapped so it can be shown and recycled alike.
                    header = TableViewHeaderFooterView::create();
                    made->setFrame(Rect(Point {}, headerRect.size));
                    made->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
                    header->contentView().addSubview(made);
                }
                if (header) {
                    addSubview(header);
                    // Only a header made during the update starts from its old rectangle; a live
                    // one animates from wherever it is.
                    if (ctx)
                        if (auto old = ctx->oldHeaders.find(s); old != ctx->oldHeaders.end())
                            start = old->second;
                }
            }
            if (header) {
                place(header, headerRect, start, 1);
                nextHeaders[s] = header;
            }
        }
        double rowsTop = section.top + section.headerHeight;
        // Skips sections that have no rows inside the bounds.
        if (section.rows == 0 || rowsTop >= visible.maxY()
            || rowsTop + double(section.rows) * m_rowHeight <= visible.minY())
            continue;
        // Example: bounds from y 100 to 400, rowsTop 188 and rows of 44 give first = max(0,
        // floor(-88 / 44)) = 0 and last = min(rows - 1, ceil(212 / 44) - 1) = 4.
        auto first = std::int64_t(std::max(0.0, std::floor((visible.minY() - rowsTop) / m_rowHeight)));
        auto last = std::min(section.rows - 1, std::int64_t(std::ceil((visible.maxY() - rowsTop) / m_rowHeight)) - 1);
        for (std::int64_t r = first; r <= last; ++r) {
            IndexPath p { s, r };
            Rect rect = rectForRowAtIndexPath(p);
            if (auto it = m_cells.find(p); it != m_cells.end()) {
                next[p] = it->second;
                m_cells.erase(it);
                // A live cell has no start, so during an update it animates from its current
                // frame.
                place(next[p], rect, std::nullopt, 1);
                continue;
            }
            auto cell = makeCell(p);
            std::optional<Rect> start;
            double startAlpha = 1;
            if (ctx) {
                // A newly made cell starts from the offset rectangle and alpha of its insert
                // animation, or from its old frame if it is a survivor that was near the screen.
                // Otherwise it simply appears in place.
                if (auto ins = ctx->inserted.find(p); ins != ctx->inserted.end()) {
                    start = offsetFor(ins->second, rect, width);
                    startAlpha = alphaFor(ins->second);
                } else if (auto old = ctx->oldFrames.find(p); old != ctx->oldFrames.end()) {
                    start = old->second;
                } else {
                    start = rect;
                }
            }
            place(cell, rect, start, startAlpha);
            // Laid out without animation so its subviews do not animate in.
            View::performWithoutAnimation([&] { cell->layoutIfNeeded(); });
            // Inserted at the bottom of the stack so cells stay beneath headers and beneath the
            // reorder snapshot.
            insertSubview(cell, 0);
            next[p] = cell;
            appeared.push_back({ cell, p });
        }
    }
    // What scrolled out goes back to the pools; during an update it first slides to its new place.
    for (auto& [p, cell] : m_cells) {
        if (ctx) {
            ctx->moves.push_back({ cell, rectForRowAtIndexPath(p), 1 });
            ctx->offscreen.push_back(cell);
        } else {
            recycle(cell);
        }
    }
    // Headers that were not reused are recycled at once, even during an update.
    for (auto& [s, header] : m_headers)
        recycleHeader(header);
    m_cells = std::move(next);
    m_headers = std::move(nextHeaders);
    m_tiling = false;
    // willDisplayCell is sent only after the new state is stored and m_tiling is cleared, so the
    // delegate can call back into the table.
    if (delegate)
        for (auto& [cell, p] : appeared)
            delegate->willDisplayCell(*this, *cell, p);
}

// Reloading and updates -------------------------------------------------------------

void TableView::reloadData()
{
    assertMainThread();
    // Everything goes back to the pools, including cells still animating away from an update.
    for (auto& [_, cell] : m_cells)
        recycle(cell);
    for (auto& cell : m_leaving)
        recycle(cell);
    for (auto& [_, header] : m_headers)
        recycleHeader(header);
    m_cells.clear();
    m_leaving.clear();
    m_headers.clear();
    loadModel();
    // A selection whose path no longer exists is dropped.
    if (m_selected && !valid(*m_selected))
        m_selected.reset();
    // The offset stays where it was, as far as the new content allows.
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point o = contentOffset();
    Point kept { std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y) };
    // The offset is not moved while the user is dragging.
    if (kept != o && !isDragging())
        setContentOffset(kept);
    tile();
}

// The animation argument is not used. Only cells on screen are dropped, so tile asks the data
// source for fresh ones; the model is not reread, so row counts stay as they were.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation)
{
    assertMainThread();
    for (auto& p : paths) {
        auto it = m_cells.find(p);
        if (it == m_cells.end())
            continue;
        recycle(it->second);
        m_cells.erase(it);
    }
    tile();
}

void TableView::beginUpdates()
{
    assertMainThread();
    // Calls nest; inserts and deletes are queued until the outermost endUpdates.
    ++m_updateDepth;
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation)
{
    assertMainThread();
    std::vector<Update> updates;
    for (auto& p : paths)
        updates.push_back({ true, p, animation });
    if (m_updateDepth > 0)
        m_updates.insert(m_updates.end(), updates.begin(), updates.end());
    else
        applyUpdates(std::move(updates));
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation)
{
    assertMainThread();
    std::vector<Update> updates;
    for (auto& p : paths)
        updates.push_back({ false, p, animation });
    if (m_updateDepth > 0)
        m_updates.insert(m_updates.end(), updates.begin(), updates.end());
    else
        applyUpdates(std::move(updates));
}

void TableView::endUpdates()
{
    assertMainThread();
    // An endUpdates without a matching beginUpdates is ignored.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth > 0)
        return;
    applyUpdates(std::exchange(m_updates, {}));
}

void TableView::applyUpdates(std::vector<Update> updates)
{
    // Before the model has loaded there is nothing to animate from, so a full reload takes the
    // place of the update.
    if (!m_loaded || updates.empty()) {
        if (!m_loaded)
            reloadData();
        return;
    }
    auto old = m_sections;
    auto fresh = readModel();
    // Deleted rows are numbered before the update, inserted ones after it.
    std::map<std::int64_t, std::set<std::int64_t>> deleted, inserted;
    std::map<IndexPath, TableViewRowAnimation> deleteAnimation;
    TableUpdateContext ctx;
    // Each update is sorted into per-section row sets, and its animation is kept for later.
    for (auto& u : updates) {
        (u.insert ? inserted : deleted)[u.indexPath.section].insert(u.indexPath.row);
        if (u.insert)
            ctx.inserted[u.indexPath] = u.animation;
        else
            deleteAnimation[u.indexPath] = u.animation;
    }
    // The section count must be unchanged, each section's counts must agree with its updates
    // through updateFits, and every named section must lie in the old range; otherwise the table
    // reloads fully without animation. Indexing with [] adds empty sets for sections without
    // updates, and these are all in range.
    bool consistent = fresh.size() == old.size();
    for (std::size_t s = 0; consistent && s < old.size(); ++s)
        consistent = updateFits(old[s].rows, fresh[s].rows, deleted[std::int64_t(s)], inserted[std::int64_t(s)]);
    for (auto& [s, _] : deleted)
        consistent = consistent && s >= 0 && s < std::int64_t(old.size());
    for (auto& [s, _] : inserted)
        consistent = consistent && s >= 0 && s < std::int64_t(old.size());
    if (!consistent) {
        reloadData();
        return;
    }
    // Maps an old path to its path after the update through rowAfterUpdate, giving nothing when
    // that gives no row.
    auto newIndexOf = [&](IndexPath p) -> std::optional<IndexPath> {
        auto row = rowAfterUpdate(p.row, deleted[p.section], inserted[p.section]);
        return row ? std::optional<IndexPath>(IndexPath { p.section, *row }) : std::nullopt;
    };
    for (std::size_t s = 0; s < old.size(); ++s) {
        double rowsTop = old[s].top + old[s].headerHeight;
        Rect visible = bounds();
        // Only rows that were near the screen need an old place to start from.
        auto first = std::int64_t(std::max(0.0, std::floor((visible.minY() - rowsTop) / m_rowHeight) - 1));
        auto last = std::min(old[s].rows - 1, std::int64_t(std::ceil((visible.maxY() - rowsTop) / m_rowHeight)) + 1);
        for (std::int64_t r = first; r <= last; ++r)
            if (auto n = newIndexOf({ std::int64_t(s), r }))
                ctx.oldFrames[*n] = Rect(0, rowsTop + double(r) * m_rowHeight, bounds().width(), m_rowHeight);
        ctx.oldHeaders[std::int64_t(s)] = Rect(0, old[s].top, bounds().width(), old[s].headerHeight);
    }
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    std::vector<std::pair<std::shared_ptr<TableViewCell>, TableViewRowAnimation>> leaving;
    // Live cells that map to a new path move with their rows; the rest leave with their delete
    // animation.
    for (auto& [p, cell] : m_cells) {
        if (auto n = newIndexOf(p))
            moved[*n] = cell;
        else
            leaving.push_back({ cell, deleteAnimation[p] });
    }
    // The selection follows its row, or is cleared when the row has no new path.
    if (m_selected)
        m_selected = newIndexOf(*m_selected);
    m_cells = std::move(moved);
    m_sections = std::move(fresh);
    double height = m_sections.empty()
        ? 0
        : m_sections.back().top + m_sections.back().headerHeight + double(m_sections.back().rows) * m_rowHeight;
    // The new model and size are in place before tiling, so tile computes rectangles in the
    // updated layout.
    setContentSizeFromSubclass({ bounds().width(), height });

    // Setting the context makes place() queue moves rather than set frames directly.
    s_update = &ctx;
    tile();
    s_update = nullptr;
    double width = bounds().width();
    // Departing cells slide and fade from their current frames.
    for (auto& [cell, animation] : leaving) {
        m_leaving.push_back(cell);
        ctx.moves.push_back({ cell, offsetFor(animation, cell->frame(), width), alphaFor(animation) });
    }
    // Cells that scrolled off also join m_leaving, so cellsAlive counts them and reloadData can
    // recycle them.
    for (auto& cell : ctx.offscreen)
        m_leaving.push_back(cell);
    std::vector<std::shared_ptr<TableViewCell>> finished;
    for (auto& [cell, _] : leaving)
        finished.push_back(cell);
    finished.insert(finished.end(), ctx.offscreen.begin(), ctx.offscreen.end());

    // The current completion group, if there is one, is held open until the animation ends, and
    // its leave call carries whether the animation finished.
    auto transaction = Transaction::currentCompletionGroup();
    if (transaction)
        transaction->enter();
    std::weak_ptr<View> weak = weak_from_this();
    auto moves = std::move(ctx.moves);
    View::animate(
        RowAnimationDuration, 0, { AnimationCurve::EaseInOut },
        [&] {
            for (auto& m : moves) {
                m.view->setFrame(m.frame);
                m.view->setAlpha(m.alpha);
            }
        },
        [weak, finished, transaction](bool done) {
            // If the table is already gone, nothing is recycled.
            if (auto self = std::static_pointer_cast<TableView>(weak.lock())) {
                for (auto& cell : finished) {
                    // A cell that scrolled back into view meanwhile stays.
                    if (self->indexPathForCell(*cell))
                        continue;
                    // A cell that is no longer in m_leaving, for example because reloadData
                    // cleared it, is skipped so it is not put in the pool twice.
                    auto it = std::find(self->m_leaving.begin(), self->m_leaving.end(), cell);
                    if (it == self->m_leaving.end())
                        continue;
                    self->m_leaving.erase(it);
                    self->recycle(cell);
                }
            }
            if (transaction)
                transaction->leave(done);
        });
}

// Selection and scrolling ---------------------------------------------------------

void TableView::handleTap()
{
    // A tap is ignored when touchStoppedMotion reports true, during reordering, when selection is
    // off, or unless the tap has ended.
    if (touchStoppedMotion() || m_reorder.active || !m_allowsSelection
        || m_tap->state() != GestureRecognizerState::Ended)
        return;
    auto p = indexPathForRowAtPoint(m_tap->locationInView(this));
    if (!p)
        return;
    auto delegate = m_tableDelegate.lock();
    // The delegate hears the deselection before the selection. Tapping the row already selected
    // selects it again and notifies the delegate again.
    if (m_selected && *m_selected != *p) {
        IndexPath previous = *m_selected;
        deselectRowAtIndexPath(previous, false);
        if (delegate)
            delegate->didDeselectRowAtIndexPath(*this, previous);
    }
    m_selected = p;
    if (auto cell = cellForRowAtIndexPath(*p))
        cell->setSelected(true);
    if (delegate)
        delegate->didSelectRowAtIndexPath(*this, *p);
}

// Selecting from code sends no delegate calls, and a null or invalid path just clears the
// selection.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> p, bool animated, TableViewScrollPosition position)
{
    assertMainThread();
    if (m_selected && m_selected != p)
        deselectRowAtIndexPath(*m_selected, false);
    if (!p || !valid(*p)) {
        m_selected.reset();
        return;
    }
    m_selected = p;
    if (auto cell = cellForRowAtIndexPath(*p))
        cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(*p, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath p, bool animated)
{
    // m_selected is cleared only when it matches, but the cell's look is updated either way.
    if (m_selected == p)
        m_selected.reset();
    if (auto cell = cellForRowAtIndexPath(p))
        cell->setSelected(false, animated);
}

void TableView::scrollToRowAtIndexPath(IndexPath p, TableViewScrollPosition position, bool animated)
{
    assertMainThread();
    if (!m_loaded)
        loadModel();
    if (!valid(p))
        return;
    Rect r = rectForRowAtIndexPath(p);
    double h = bounds().height();
    double y = contentOffset().y;
    switch (position) {
    case TableViewScrollPosition::Top:
        y = r.minY();
        break;
    case TableViewScrollPosition::Middle:
        y = r.midY() - h / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.maxY() - h;
        break;
    case TableViewScrollPosition::None:
        // With None, the table scrolls only as far as needed to show the whole row, and not at all
        // if the row is already fully visible. Example: bounds 400 tall at offset 0 and a row from
        // 440 to 484 give y = 84.
        if (r.minY() < y)
            y = r.minY();
        else if (r.maxY() > y + h)
            y = r.maxY() - h;
        break;
    }
    // The result is clamped, so rows near the ends cannot scroll past the content.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({ contentOffset().x, y }, animated);
}

// Reordering ---------------------------------------------------------------------

void TableView::handleLongPress()
{
    auto delegate = m_reorderingDelegate.lock();
    switch (m_longPress->state()) {
    case GestureRecognizerState::Began: {
        auto p = indexPathForRowAtPoint(m_longPress->locationInView(this));
        auto cell = p ? cellForRowAtIndexPath(*p) : nullptr;
        if (!delegate || !cell || m_reorder.active)
            return;
        // The picture is taken before the delegate blanks the row.
        auto picture = cell->snapshotImage();
        // active is set before the delegate call, so a cancelReordering made inside it is seen
        // just after.
        m_reorder.active = true;
        m_reorder.at = *p;
        m_reorder.object = delegate->saveObjectAndInsertBlankRowAtIndexPath(*this, *p);
        if (!m_reorder.active)
            return; // the owner cancelled inside the call
        // The blanked row is reloaded so it redraws from the data source.
        reloadRowsAtIndexPaths({ *p }, TableViewRowAnimation::None);
        m_reorder.snapshot = ImageView::create(picture);
        m_reorder.snapshot->setUserInteractionEnabled(false);
        View::performWithoutAnimation([&] {
            m_reorder.snapshot->setFrame(rectForRowAtIndexPath(*p));
            m_reorder.snapshot->setAlpha(0.9);
        });
        m_reorder.snapshot->layer().setShadowOpacity(0.5);
        m_reorder.snapshot->layer().setShadowRadius(6);
        addSubview(m_reorder.snapshot);
        Point finger = m_longPress->locationInView(this);
        // grabOffset keeps the finger on the same spot of the snapshot. fingerY is measured from
        // the top of the bounds, so autoscrolling can work out the content position again after
        // the offset changes.
        m_reorder.grabOffset = finger.y - m_reorder.snapshot->center().y;
        m_reorder.fingerY = finger.y - contentOffset().y;
        std::weak_ptr<View> weak = weak_from_this();
        // A repeating timer at 60 ticks per second, reaching the table only through a weak
        // pointer.
        m_reorder.autoscroll = Timer::scheduled(1.0 / 60, true, [weak](Timer&) {
            if (auto self = std::static_pointer_cast<TableView>(weak.lock()))
                self->autoscrollTick();
        });
        break;
    }
    case GestureRecognizerState::Changed:
        if (!m_reorder.active)
            return;
        m_reorder.fingerY = m_longPress->locationInView(this).y - contentOffset().y;
        reorderStep();
        break;
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled:
        // An ended drag and a cancelled one both finish and notify the delegate.
        if (m_reorder.active)
            finishReordering(true);
        break;
    default:
        break;
    }
}

void TableView::reorderStep()
{
    auto delegate = m_reorderingDelegate.lock();
    if (!m_reorder.active || !m_reorder.snapshot || !delegate)
        return;
    // Rows move only within the section where the drag began.
    auto& section = m_sections[std::size_t(m_reorder.at.section)];
    double rowsTop = section.top + section.headerHeight;
    double y = m_reorder.fingerY + contentOffset().y - m_reorder.grabOffset;
    // The snapshot's centre stays between the middles of the section's first and last rows.
    y = std::clamp(y, rowsTop + m_rowHeight / 2, rowsTop + (double(section.rows) - 0.5) * m_rowHeight);
    View::performWithoutAnimation([&] { m_reorder.snapshot->setCenter({ bounds().width() / 2, y }); });
    // Example: rowsTop 28, rows of 44 and a centre at y 150 give target floor(122 / 44) = 2.
    auto target = std::clamp<std::int64_t>(std::int64_t(std::floor((y - rowsTop) / m_rowHeight)), 0, section.rows - 1);
    // One call per row crossed, in order, so the owner's list moves step by step.
    while (m_reorder.active && m_reorder.at.row != target) {
        IndexPath from = m_reorder.at;
        IndexPath to { from.section, from.row + (target > from.row ? 1 : -1) };
        delegate->moveRowAtIndexPath(*this, from, to);
        // The delegate may cancel inside the move; the loop then stops at once.
        if (!m_reorder.active)
            return;
        // The two cells swap their map entries. A row that is off screen has no cell, and only the
        // other one moves.
        auto a = m_cells.find(from);
        auto b = m_cells.find(to);
        std::shared_ptr<TableViewCell> moving = a == m_cells.end() ? nullptr : a->second;
        std::shared_ptr<TableViewCell> other = b == m_cells.end() ? nullptr : b->second;
        m_cells.erase(from);
        m_cells.erase(to);
        if (moving)
            m_cells[to] = moving;
        if (other)
            m_cells[from] = other;
        m_reorder.at = to;
        View::animate(ReorderMoveDuration, [&] {
            if (moving)
                moving->setFrame(rectForRowAtIndexPath(to));
            if (other)
                other->setFrame(rectForRowAtIndexPath(from));
        });
    }
    // Keeps the snapshot above cells that have just moved.
    if (m_reorder.snapshot)
        bringSubviewToFront(m_reorder.snapshot.get());
}

void TableView::autoscrollTick()
{
    if (!m_reorder.active)
        return;
    double h = bounds().height();
    double step = 0;
    // Speed ramps linearly from 0 at 50 points from an edge up to 12 points per tick at the edge
    // or beyond it. Example: fingerY 20 gives -12 * (1 - 20 / 50) = -7.2.
    if (m_reorder.fingerY < AutoscrollEdge)
        step = -AutoscrollMaximumStep * (1 - std::max(0.0, m_reorder.fingerY) / AutoscrollEdge);
    else if (m_reorder.fingerY > h - AutoscrollEdge)
        step = AutoscrollMaximumStep * (1 - std::max(0.0, h - m_reorder.fingerY) / AutoscrollEdge);
    if (step == 0)
        return;
    double y = std::clamp(contentOffset().y + step, minimumContentOffset().y, maximumContentOffset().y);
    // At either end of the content there is nothing to do.
    if (y == contentOffset().y)
        return;
    setContentOffset({ contentOffset().x, y });
    // The snapshot follows the content as it scrolls under a finger that is holding still.
    reorderStep();
}

void TableView::finishReordering(bool notify)
{
    if (!m_reorder.active)
        return;
    // Cleared first, so a call from the delegate back into reordering returns early.
    m_reorder.active = false;
    if (m_reorder.autoscroll)
        m_reorder.autoscroll->invalidate();
    m_reorder.autoscroll.reset();
    if (m_reorder.snapshot)
        m_reorder.snapshot->removeFromSuperview();
    m_reorder.snapshot.reset();
    // The saved object is moved out, so the reorder state no longer holds it once the delegate has
    // it.
    auto object = std::move(m_reorder.object);
    m_reorder.object.reset();
    IndexPath at = m_reorder.at;
    if (notify)
        if (auto delegate = m_reorderingDelegate.lock())
            delegate->finishReorderingWithObject(*this, std::move(object), at);
    // The final row is reloaded so the data source's restored content replaces the blank.
    if (valid(at))
        reloadRowsAtIndexPaths({ at }, TableViewRowAnimation::None);
}

void TableView::cancelReordering()
{
    // Ends reordering without telling the delegate that it finished.
    finishReordering(false);
}
