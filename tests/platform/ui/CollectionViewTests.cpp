/*
 * Tests a flow-layout CollectionView, and one nested in a table row, driven by real injected
 * touches. Items answers as both data source and delegate: 30 items, a cell tagged with its item,
 * two cells per row while twoPerRow is set, and a log of selection changes. The Collections
 * fixture builds a 400 by 600 key window and an injector for it. Its make helper wires a new
 * collection view to Items and lays it out, so frames and visible cells can be read straight away.
 */
#include "platform/ui/CollectionView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class Items : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& c, IndexPath p) override
    {
        auto cell = c.dequeueReusableCell("item", p);
        cell->setTag(int(p.item()));
        return cell;
    }
    // Returning nullopt leaves the layout's own itemSize in force, which the strip test sets to 40
    // by 50.
    std::optional<Size> sizeForItemAtIndexPath(CollectionView& c, CollectionViewFlowLayout& layout, IndexPath) override
    {
        if (!twoPerRow)
            return std::nullopt;
        // Worked sizes: a 400-wide view with 10 points between items gives (400 - 10) / 2 = 195,
        // so item 1 starts at 195 + 10 = 205.
        return Size { (c.bounds().width() - layout.minimumInteritemSpacing) / 2, 120 };
    }
    void didSelectItemAtIndexPath(CollectionView&, IndexPath p) override
    {
        log.push_back("select " + std::to_string(p.item()));
    }
    void didDeselectItemAtIndexPath(CollectionView&, IndexPath p) override
    {
        log.push_back("deselect " + std::to_string(p.item()));
    }
    std::int64_t count = 30;
    bool twoPerRow = true;
    std::vector<std::string> log;
};

class Collections : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window::create(Rect(0, 0, 400, 600));
        window->makeKeyAndVisible();
        // The injector is declared empty because the window only exists once SetUp runs.
        inject = TouchInjector(window);
    }
    std::shared_ptr<CollectionView> make(Rect frame, CollectionViewScrollDirection direction)
    {
        auto layout = CollectionViewFlowLayout::create();
        layout->scrollDirection = direction;
        auto c = CollectionView::create(frame, layout);
        c->registerCell("item", [] { return CollectionViewCell::create(); });
        c->setDataSource(items);
        c->setCollectionDelegate(items);
        window->addSubview(c);
        // Laying out here means cells and the content size exist before the test reads them.
        window->layoutIfNeeded();
        return c;
    }
    std::vector<IndexPath> paths(std::initializer_list<std::int64_t> list)
    {
        std::vector<IndexPath> out;
        for (auto i : list)
            out.push_back(IndexPath::forItem(i, 0));
        return out;
    }

    TestEnvironment env;
    std::shared_ptr<Window> window;
    // A single Items object serves both roles for every view that make builds, so counts and the
    // log are shared.
    std::shared_ptr<Items> items = std::make_shared<Items>();
    TouchInjector inject { nullptr };
};

} // namespace

TEST_F(Collections, FlowLayoutMakesAGridAndAStrip)
{
    auto grid = make(Rect(0, 0, 400, 600), CollectionViewScrollDirection::Vertical);
    EXPECT_EQ(grid->frameForItemAtIndexPath(IndexPath::forItem(0, 0)), Rect(0, 0, 195, 120));
    EXPECT_EQ(grid->frameForItemAtIndexPath(IndexPath::forItem(1, 0)), Rect(205, 0, 195, 120));
    // Rows are 120 high with 10 between them, so each row adds 130 and item 2 begins the second
    // row at y 130.
    EXPECT_EQ(grid->frameForItemAtIndexPath(IndexPath::forItem(2, 0)), Rect(0, 130, 195, 120));
    // Fifteen rows of two hold 30 items, and no spacing follows the last row: 15 * 130 - 10 =
    // 1940.
    EXPECT_EQ(grid->contentSize().height, 15 * 130 - 10);
    // 600 / 130 is about 4.6, so rows 0 to 4 are at least partly on screen: five rows of two
    // cells.
    EXPECT_EQ(grid->visibleCells().size(), 10u) << "five rows of two fit";
    grid->removeFromSuperview();

    items->twoPerRow = false;
    auto strip = make(Rect(0, 0, 400, 50), CollectionViewScrollDirection::Horizontal);
    strip->collectionViewLayout().minimumLineSpacing = 0;
    strip->collectionViewLayout().itemSize = { 40, 50 };
    // Layout fields changed after creation take effect only after invalidateLayout and the next
    // layout pass.
    strip->invalidateLayout();
    window->layoutIfNeeded();
    // With no line spacing each 40-wide item follows the last, so item 7 begins at 7 * 40 = 280.
    EXPECT_EQ(strip->frameForItemAtIndexPath(IndexPath::forItem(7, 0)), Rect(280, 0, 40, 50));
    EXPECT_EQ(strip->contentSize(), (Size { 1200, 50 }));
    strip->scrollToItemAtIndexPath(
        IndexPath::forItem(20, 0), CollectionViewScrollPosition::CenteredHorizontally, false);
    // Item 20's centre is at 20 * 40 + 20 = 820. Centring it in a 400-wide view subtracts 200,
    // giving an offset of 620.
    EXPECT_EQ(strip->contentOffset().x, 20 * 40 + 20 - 200);
    EXPECT_TRUE(strip->cellForItemAtIndexPath(IndexPath::forItem(20, 0)));
    EXPECT_FALSE(strip->cellForItemAtIndexPath(IndexPath::forItem(0, 0)));
    // The 400-point strip fits ten 40-point cells. The bound of 13 shows that the items scrolled
    // past are not all kept alive.
    EXPECT_LE(strip->cellsAlive(), 13u);
}

TEST_F(Collections, SelectionKeepsItsOrder)
{
    auto grid = make(Rect(0, 0, 400, 600), CollectionViewScrollDirection::Vertical);
    // Single selection: a tap moves it and both ends hear of it.
    env.advance(inject.tap({ 300, 60 }) + 1);
    // The first tap hits item 1 (right column, first row). The second hits item 2 (left column, y
    // 130 to 250). With single selection the old item is deselected before the new one is
    // selected.
    env.advance(inject.tap({ 100, 200 }) + 1);
    EXPECT_EQ(items->log, (std::vector<std::string> { "select 1", "deselect 1", "select 2" }));
    EXPECT_EQ(grid->indexPathsForSelectedItems(), paths({ 2 }));
    EXPECT_FALSE(grid->cellForItemAtIndexPath(IndexPath::forItem(1, 0))->isSelected());

    grid->setAllowsMultipleSelection(true);
    grid->selectItemAtIndexPath(IndexPath::forItem(5, 0), false, CollectionViewScrollPosition::None);
    grid->selectItemAtIndexPath(IndexPath::forItem(0, 0), false, CollectionViewScrollPosition::None);
    // The list keeps the order of selection, 2 then 5 then 0, rather than sorting by index.
    EXPECT_EQ(grid->indexPathsForSelectedItems(), paths({ 2, 5, 0 }));
    EXPECT_TRUE(grid->cellForItemAtIndexPath(IndexPath::forItem(5, 0))->isSelected());
    items->log.clear();
    // Point (300, 320) lies in the third row, y 260 to 380, in the right column: item 5.
    env.advance(inject.tap({ 300, 320 }) + 1); // item 5 again: cleared
    EXPECT_EQ(items->log, (std::vector<std::string> { "deselect 5" }));
    EXPECT_EQ(grid->indexPathsForSelectedItems(), paths({ 2, 0 }));
    grid->setAllowsMultipleSelection(false);
    // Once multiple selection is off, selecting item 3 drops every earlier selection.
    grid->selectItemAtIndexPath(IndexPath::forItem(3, 0), false, CollectionViewScrollPosition::None);
    EXPECT_EQ(grid->indexPathsForSelectedItems(), paths({ 3 }));
    // Passing nullopt clears all selections.
    grid->selectItemAtIndexPath(std::nullopt, false, CollectionViewScrollPosition::None);
    EXPECT_TRUE(grid->indexPathsForSelectedItems().empty());
}

// A tap recogniser the owner adds takes the tap; selection has it only once that one is out of the way.
TEST_F(Collections, TheOwnersTapTakesATapBeforeSelection)
{
    auto grid = make(Rect(0, 0, 400, 600), CollectionViewScrollDirection::Vertical);
    int ownTaps = 0;
    auto own = TapGestureRecognizer::create(
        [&](GestureRecognizer& r) { ownTaps += r.state() == GestureRecognizerState::Ended; });
    grid->addGestureRecognizer(own);
    env.advance(inject.tap({ 300, 60 }) + 1);
    EXPECT_EQ(ownTaps, 1);
    EXPECT_EQ(items->log, std::vector<std::string> {});
    own->setEnabled(false);
    env.advance(inject.tap({ 300, 60 }) + 1);
    EXPECT_EQ(ownTaps, 1);
    EXPECT_EQ(items->log, (std::vector<std::string> { "select 1" }));
}

TEST_F(Collections, InsertAtTheStartAnimatesInTheTransaction)
{
    auto grid = make(Rect(0, 0, 400, 600), CollectionViewScrollDirection::Vertical);
    // Item 1 is selected first so the test can check that the selection shifts with the insert.
    grid->selectItemAtIndexPath(IndexPath::forItem(1, 0), false, CollectionViewScrollPosition::None);
    auto first = grid->cellForItemAtIndexPath(IndexPath::forItem(0, 0));
    bool done = false;
    Transaction::begin();
    Transaction::setCompletionBlock([&] { done = true; });
    // The data source must already report 31 items when the insert is announced.
    items->count = 31;
    grid->insertItemsAtIndexPaths(paths({ 0 }));
    Transaction::commit();
    // The cell that showed item 0 now shows item 1, and the selection moves from 1 to 2.
    EXPECT_EQ(grid->indexPathForCell(*first), IndexPath::forItem(1, 0));
    EXPECT_EQ(grid->indexPathsForSelectedItems(), paths({ 2 })) << "the selection follows its item";
    auto added = grid->cellForItemAtIndexPath(IndexPath::forItem(0, 0));
    ASSERT_TRUE(added);
    env.advance(0.15);
    // Item 0's centre x is 195 / 2 = 97.5, and item 1's is 205 + 97.5 = 302.5. At 0.15 s the
    // moving cell should be strictly between them.
    double x = first->layer().presentationState().position.x;
    EXPECT_GT(x, 97.5 + 1);
    EXPECT_LT(x, 302.5 - 1);
    // The inserted cell is still partly transparent midway, so it fades in as part of the same
    // animation.
    EXPECT_LT(added->layer().presentationState().opacity, 1);
    EXPECT_FALSE(done);
    env.advance(0.5);
    // The transaction's completion block runs only after the animations it started have finished.
    EXPECT_TRUE(done);
    EXPECT_EQ(first->layer().presentationState().position.x, 302.5);

    items->count = 29;
    // 31 items less 2 gives 29. The cell now at item 1 is removed, and the selection at 2 becomes
    // 0.
    grid->deleteItemsAtIndexPaths(paths({ 0, 1 }));
    env.advance(1);
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(grid->indexPathsForSelectedItems(), paths({ 0 }));
    // Counts that disagree reload instead of guessing.
    items->count = 5;
    // Deleting one item from 29 should leave 28. The source reports 5 instead, and the view takes
    // 5 from the source.
    grid->deleteItemsAtIndexPaths(paths({ 0 }));
    EXPECT_EQ(grid->numberOfItemsInSection(0), 5);
}

namespace {
// A table source with 20 rows. Only row 1's cell hosts the horizontal strip, and selections counts
// row selections.
class OneRow : public TableViewDataSource, public TableViewDelegate {
public:
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return 20; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath p) override
    {
        auto cell = TableViewCell::create();
        // IndexPath is read through row here, while the collection code reads item().
        if (p.row == 1)
            cell->contentView().addSubview(strip);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath) override { ++selections; }
    std::shared_ptr<CollectionView> strip;
    int selections = 0;
};
} // namespace

TEST_F(Collections, PickerInsideATableRowScrollsWithoutMovingTheTable)
{
    items->twoPerRow = false;
    auto layout = CollectionViewFlowLayout::create();
    layout->scrollDirection = CollectionViewScrollDirection::Horizontal;
    layout->itemSize = { 40, 60 };
    layout->minimumLineSpacing = 0;
    auto rowsSource = std::make_shared<OneRow>();
    rowsSource->strip = CollectionView::create(Rect(0, 0, 400, 60), layout);
    rowsSource->strip->registerCell("item", [] { return CollectionViewCell::create(); });
    rowsSource->strip->setDataSource(items);
    rowsSource->strip->setCollectionDelegate(items);
    auto table = TableView::create(Rect(0, 0, 400, 600));
    table->setRowHeight(60);
    table->setDataSource(rowsSource);
    table->setTableDelegate(rowsSource);
    window->addSubview(table);
    window->layoutIfNeeded();

    // With 60-point rows, row 1 spans y 60 to 120, so a mostly sideways drag at y 90 starts on the
    // strip. It scrolls the strip and neither moves the table nor selects a row or an item.
    env.advance(inject.drag({ 300, 90 }, { 100, 95 }, 0.3) + 3);
    EXPECT_GT(rowsSource->strip->contentOffset().x, 150);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(rowsSource->selections, 0);
    EXPECT_TRUE(items->log.empty());
    // Up and down over the strip scrolls the table.
    env.advance(inject.drag({ 200, 500 }, { 205, 90 }, 0.3) + 3);
    EXPECT_GT(table->contentOffset().y, 200);
}
