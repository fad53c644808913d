#pragma once
// TableView: a vertical list of sections of fixed-height rows, each section
// under an optional header view.  Only the rows on screen have cells: the
// table asks its data source for a cell as a row scrolls in and keeps the
// cells that scroll out for reuse by identifier, so a list of any length
// costs the cells that fit plus a few.
//
// Changes: `reloadData` asks for everything again.  Between `beginUpdates`
// and `endUpdates` rows are inserted and deleted (the data source already
// answering the new counts when `endUpdates` is called); the rows then slide
// in and out as asked (Top, Bottom, Right, Left, Fade) while the others move
// to their new places.  Row and scroll animations join the current
// Transaction: its completion runs once they have all ended.  Counts that do
// not match the updates make the table reload instead of guessing.
//
// Selection is by tap only: the end of a scroll, a finger that stops moving
// content, or a pan of a cell's own never selects.  With a reordering
// delegate a long press lifts a row (see TableViewReorderingDelegate.h).
//
// Ownership: the table owns its cells and headers; data source and delegates are weak.
// Threading: main thread only.

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TableViewHeaderFooterView.h"
#include "platform/ui/internal/ReusePool.h"
#include "platform/ui/internal/ShownCells.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class ImageView;
class LongPressGestureRecognizer;
class TableViewCell;
class TableViewHeaderFooterView;
class TableViewReorderingDelegate;
class TapGestureRecognizer;

enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;
    using HeaderFactory = std::function<std::shared_ptr<TableViewHeaderFooterView>()>;
    static std::shared_ptr<TableView> create(const Rect& frame = {});
    ~TableView() override;

    std::weak_ptr<TableViewDataSource> dataSource() const { return m_dataSource; }
    void setDataSource(std::weak_ptr<TableViewDataSource> d);
    std::weak_ptr<TableViewDelegate> tableDelegate() const { return m_tableDelegate; }
    // Also the scroll view's delegate.
    void setTableDelegate(std::weak_ptr<TableViewDelegate> d);
    void setReorderingDelegate(std::weak_ptr<TableViewReorderingDelegate> d);

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double h);
    // Header height when the delegate gives none.
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double h);
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool a) { m_allowsSelection = a; }

    // Registration and reuse.
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    // Cells from the view builder of that nib name.
    void registerCellNib(const std::string& nibName, const std::string& reuseIdentifier);
    void registerHeaderFooter(const std::string& reuseIdentifier, HeaderFactory factory);
    void registerHeaderFooterNib(const std::string& nibName, const std::string& reuseIdentifier);
    // A recycled cell (after prepareForReuse) or a new one; none for an unregistered identifier.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
    std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterView(const std::string& reuseIdentifier);

    // The model as last loaded.
    std::int64_t numberOfSections() const { return std::int64_t(m_sections.size()); }
    std::int64_t numberOfRowsInSection(std::int64_t section) const;
    Rect rectForRowAtIndexPath(IndexPath indexPath) const;
    Rect rectForHeaderInSection(std::int64_t section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;

    // On-screen cells only.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
    // Nothing for a cell the table no longer shows.
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::shared_ptr<TableViewHeaderFooterView> headerViewForSection(std::int64_t section) const;
    // Every cell the table holds, shown or waiting for reuse (for checking reuse).
    std::size_t cellsAlive() const;

    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);
    void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated);

    // Reordering.
    bool isReordering() const { return m_reorder.active; }
    // Ends a drag at once: the lifted row is dropped and nothing more is called.
    void cancelReordering();

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    std::string className() const override { return "TableView"; }

protected:
    explicit TableView(const Rect& frame);
    void didChangeContentOffset() override;

private:
    struct Section {
        std::int64_t rows = 0;
        double headerHeight = 0;
        double top = 0; // y of the header
    };
    struct Update {
        bool insert;
        IndexPath indexPath;
        TableViewRowAnimation animation;
    };
    void loadModel();
    std::vector<Section> readModel();
    void layoutModel(std::vector<Section>& sections) const;
    bool valid(IndexPath p) const;
    void tile();
    std::shared_ptr<TableViewCell> makeCell(IndexPath p);
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void recycleHeader(const std::shared_ptr<TableViewHeaderFooterView>& header);
    void handleTap();
    void applyUpdates(std::vector<Update> updates);
    void handleLongPress();
    void reorderStep();
    void finishReordering(bool notify);
    void autoscrollTick();

    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_tableDelegate;
    std::weak_ptr<TableViewReorderingDelegate> m_reorderingDelegate;
    double m_rowHeight = 44;
    double m_sectionHeaderHeight = 0;
    bool m_allowsSelection = true;
    bool m_loaded = false;
    bool m_tiling = false;
    std::vector<Section> m_sections;
    ShownCells<TableViewCell> m_cells;
    std::map<std::int64_t, std::shared_ptr<TableViewHeaderFooterView>> m_headers;
    // Cells sliding out after a deletion; recycled when their animation ends.
    std::vector<std::shared_ptr<TableViewCell>> m_leaving;
    ReusePool<TableViewCell> m_cellPool;
    ReusePool<TableViewHeaderFooterView> m_headerPool;
    std::optional<IndexPath> m_selected;
    int m_updateDepth = 0;
    std::vector<Update> m_updates;
    std::shared_ptr<TapGestureRecognizer> m_tap;
    std::shared_ptr<LongPressGestureRecognizer> m_longPress;

    struct Reorder {
        bool active = false;
        IndexPath at;
        std::any object;
        std::shared_ptr<ImageView> snapshot;
        double grabOffset = 0; // finger y minus the snapshot's centre
        double fingerY = 0; // in the table's frame coordinates
        std::shared_ptr<class Timer> autoscroll;
    } m_reorder;
};
