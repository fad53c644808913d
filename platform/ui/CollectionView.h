#pragma once
// CollectionView: the items of one section placed by a flow layout (a
// vertical grid or pages, or a horizontal strip), with cells only for the
// items on screen, recycled by reuse identifier.  Items are selected by tap
// (one at a time, or several with multiple selection, which a second tap
// clears) or from code; the selection keeps its order.  A tap recogniser
// its owner adds to the collection takes the tap first: selection waits for
// it to fail.  Inserted and deleted items animate (fading in and out while
// the others move to their places) and join the current Transaction, as
// scrolling to an item does.  Counts that do not match the updates make the
// collection reload.
//
// Ownership: the collection owns its layout and cells; data source and delegate are weak.
// Threading: main thread only.

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewDelegate.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/internal/ReusePool.h"
#include "platform/ui/internal/ShownCells.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

class GestureRecognizerDelegate;
class TapGestureRecognizer;

enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };

class CollectionView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
    static std::shared_ptr<CollectionView> create(
        const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout = nullptr);

    std::weak_ptr<CollectionViewDataSource> dataSource() const { return m_dataSource; }
    void setDataSource(std::weak_ptr<CollectionViewDataSource> d);
    std::weak_ptr<CollectionViewDelegate> collectionDelegate() const { return m_collectionDelegate; }
    // Also the scroll view's delegate.
    void setCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d);
    CollectionViewFlowLayout& collectionViewLayout() const { return *m_layout; }
    // After changing the layout's properties.
    void invalidateLayout();

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool a) { m_allowsSelection = a; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool a) { m_allowsMultipleSelection = a; }

    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    void registerCellNib(const std::string& nibName, const std::string& reuseIdentifier);
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);

    std::int64_t numberOfItemsInSection(std::int64_t section) const { return section == 0 ? m_count : 0; }
    Rect frameForItemAtIndexPath(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point point) const;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::size_t cellsAlive() const { return m_cells.size() + m_leaving.size() + m_pool.waiting(); }

    void reloadData();
    void insertItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths);
    void deleteItemsAtIndexPaths(const std::vector<IndexPath>& indexPaths);

    void selectItemAtIndexPath(
        std::optional<IndexPath> indexPath, bool animated, CollectionViewScrollPosition position);
    void deselectItemAtIndexPath(IndexPath indexPath, bool animated);
    // In the order they were selected.
    const std::vector<IndexPath>& indexPathsForSelectedItems() const { return m_selected; }
    void scrollToItemAtIndexPath(IndexPath indexPath, CollectionViewScrollPosition position, bool animated);

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    std::string className() const override { return "CollectionView"; }

protected:
    CollectionView(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout);
    void didChangeContentOffset() override;

private:
    void load();
    void tile();
    void recycle(const std::shared_ptr<CollectionViewCell>& cell);
    void handleTap();
    void applyUpdates(const std::set<std::int64_t>& deleted, const std::set<std::int64_t>& inserted);
    bool valid(IndexPath p) const { return p.section == 0 && p.item() >= 0 && p.item() < m_count; }
    bool isSelected(IndexPath p) const;

    std::shared_ptr<CollectionViewFlowLayout> m_layout;
    std::weak_ptr<CollectionViewDataSource> m_dataSource;
    std::weak_ptr<CollectionViewDelegate> m_collectionDelegate;
    bool m_allowsSelection = true;
    bool m_allowsMultipleSelection = false;
    bool m_loaded = false;
    bool m_tiling = false;
    Size m_laidOutFor;
    std::int64_t m_count = 0;
    ShownCells<CollectionViewCell> m_cells;
    std::vector<std::shared_ptr<CollectionViewCell>> m_leaving;
    ReusePool<CollectionViewCell> m_pool;
    std::vector<IndexPath> m_selected;
    std::shared_ptr<TapGestureRecognizer> m_tap;
    std::shared_ptr<GestureRecognizerDelegate> m_tapYields;
};
