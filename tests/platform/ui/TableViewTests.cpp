/*
 * Exercises the table view through one fixture: a 400 by 600 window holding a table with 50-point
 * rows, whose data source, delegate and reordering delegate are all one Rows object that records
 * each callback in its log. A test changes Rows' counts, then reloads or announces updates, drives
 * touches through the injector, and advances the environment's clock so animations and gestures
 * run. The tests check cell reuse, animated section changes, updates that disagree with the data,
 * tap selection, scroll placement and reordering.
 */
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewHeaderFooterView.h"
#include "platform/ui/TableViewReorderingDelegate.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Counts calls to prepareForReuse, so a test can prove the table recycled a cell instead of
// building a new one. The private constructor leaves create as the only way to make one.
class CountingCell : public TableViewCell {
public:
    static std::shared_ptr<CountingCell> create() { return std::shared_ptr<CountingCell>(new CountingCell()); }
    void prepareForReuse() override
    {
        // The base reset runs first, so the cell keeps whatever the table itself clears on reuse;
        // the counter only adds to it.
        TableViewCell::prepareForReuse();
        ++reuses;
    }
    int reuses = 0;

private:
    CountingCell() : TableViewCell("row") { }
};

// Sections of rows named "section.row", headers titled by section, and a
// record of what the table tells its delegates.
class Rows : public TableViewDataSource, public TableViewDelegate, public TableViewReorderingDelegate {
public:
    std::int64_t numberOfSectionsInTableView(TableView&) override { return std::int64_t(counts.size()); }
    // Each entry of counts is one section's row count. s indexes counts without a check, so the
    // table must only ask for sections below counts.size().
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t s) override { return counts[std::size_t(s)]; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override
    {
        // A dequeued cell may be recycled and still carry another row's text. The label is set on
        // every call, which is what lets the first test compare labels with rows.
        auto cell = table.dequeueReusableCell("row", p);
        cell->textLabel().setText(std::to_string(p.section) + "." + std::to_string(p.row));
        return cell;
    }
    double heightForHeaderInSection(TableView&, std::int64_t) override { return headerHeight; }
    std::shared_ptr<View> viewForHeaderInSection(TableView& table, std::int64_t s) override
    {
        auto header = table.dequeueReusableHeaderFooterView("header");
        header->textLabel().setText("Section " + std::to_string(s));
        return header;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath p) override { log.push_back("select " + std::to_string(p.row)); }
    void didDeselectRowAtIndexPath(TableView&, IndexPath p) override { log.push_back("deselect " + std::to_string(p.row)); }
    // When cancelOnSave is set, the table's reordering is cancelled from inside this callback,
    // before the table's next step. The returned string comes back to finishReorderingWithObject.
    std::any saveObjectAndInsertBlankRowAtIndexPath(TableView& table, IndexPath p) override
    {
        log.push_back("save " + std::to_string(p.row));
        if (cancelOnSave)
            table.cancelReordering();
        return std::string("object");
    }
    void moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) override
    {
        log.push_back("move " + std::to_string(from.row) + ">" + std::to_string(to.row));
    }
    void finishReorderingWithObject(TableView&, std::any object, IndexPath p) override
    {
        // any_cast throws unless object is the std::string returned by
        // saveObjectAndInsertBlankRowAtIndexPath.
        log.push_back("finish " + std::any_cast<std::string>(object) + " " + std::to_string(p.row));
    }
    // One section of 20 rows by default. At 50 points a row that is 1000 points, more than the
    // 600-point table can show.
    std::vector<std::int64_t> counts { 20 };
    double headerHeight = 0;
    bool cancelOnSave = false;
    std::vector<std::string> log;
};

class Tables : public ::testing::Test {
protected:
    // The data source and delegate are set before the table joins the window, so the first layout
    // pass already loads cells. The injector is built last, once the window exists; until then it
    // holds nullptr.
    void SetUp() override
    {
        window = Window::create(Rect(0, 0, 400, 600));
        window->makeKeyAndVisible();
        table = TableView::create(Rect(0, 0, 400, 600));
        table->setRowHeight(50);
        table->registerCell("row", [] { return CountingCell::create(); });
        table->registerHeaderFooter("header", [] { return TableViewHeaderFooterView::create(); });
        table->setDataSource(rows);
        table->setTableDelegate(rows);
        window->addSubview(table);
        window->layoutIfNeeded();
        inject = TouchInjector(window);
    }
    // The presentation position is the layer's centre as currently drawn. Subtracting half the
    // height gives the drawn top edge, which can be compared with frame().y() during an animation.
    double presentedY(View& v) { return v.layer().presentationState().position.y - v.bounds().height() / 2; }

    TestEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    TouchInjector inject { nullptr };
};

} // namespace

// 10000 rows at 50 points give 500000 points of content, and a 600-point screen shows 12 rows. For
// each offset the first visible row is y / 50 rounded down: 12345 gives row 246, and 499400 gives
// row 9988, the first of the last 12 rows.
TEST_F(Tables, TenThousandRowsLiveOnTheCellsThatFit)
{
    rows->counts = { 10000 };
    table->reloadData();
    EXPECT_EQ(table->contentSize().height, 500000);
    EXPECT_EQ(table->visibleCells().size(), 12u);
    auto first = table->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(first);
    for (double y : { 300.0, 12345.0, 250000.0, 499400.0, 100.0 }) {
        table->setContentOffset({ 0, y });
        auto paths = table->indexPathsForVisibleRows();
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.front().row, std::int64_t(y / 50)) << y;
        EXPECT_LE(table->cellsAlive(), 16u) << y;
        auto label = table->cellForRowAtIndexPath(paths.front())->textLabel().text();
        EXPECT_EQ(label, "0." + std::to_string(paths.front().row));
    }
    // A 400-point upward drag in 0.1 seconds, then 3 seconds to decelerate, moves row 0 off screen
    // with cells still capped at 16.
    env.advance(inject.drag({ 200, 500 }, { 200, 100 }, 0.1) + 3);
    EXPECT_LE(table->cellsAlive(), 16u);
    // A cell that left the screen is nobody's row any more; recycled cells were prepared.
    EXPECT_FALSE(table->indexPathForCell(*first) && table->cellForRowAtIndexPath(*table->indexPathForCell(*first)) != first);
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 0 }));
    int reused = 0;
    // The counts of all visible cells are added up. A total above zero shows that dequeueing
    // returned recycled cells.
    for (auto& c : table->visibleCells())
        reused += std::static_pointer_cast<CountingCell>(c)->reuses;
    EXPECT_GT(reused, 0);
}

// With 30-point headers, section 2's header starts at 30 + 150 + 30 = 210 before the update and at
// 30 + 30 + 150 = 210 after it, so its frame must not move.
TEST_F(Tables, OpeningOneSectionWhileClosingAnotherAnimatesInTheTransaction)
{
    rows->counts = { 3, 0, 2 };
    rows->headerHeight = 30;
    table->reloadData();
    auto closing = table->cellForRowAtIndexPath({ 0, 1 });
    double closingY = closing->frame().y();
    auto lastHeader = table->headerViewForSection(2);
    double headerY = lastHeader->frame().y();

    int completions = 0;
    // Wrapping the updates in a transaction makes the completion block wait for the table's row
    // animations. It runs once, after they end, and not again one second later.
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++completions; });
    rows->counts = { 0, 3, 2 };
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({ { 0, 0 }, { 0, 1 }, { 0, 2 } }, TableViewRowAnimation::Bottom);
    table->insertRowsAtIndexPaths({ { 1, 0 }, { 1, 1 }, { 1, 2 } }, TableViewRowAnimation::Top);
    table->endUpdates();
    Transaction::commit();

    auto opening = table->cellForRowAtIndexPath({ 1, 1 });
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->textLabel().text(), "1.1");
    EXPECT_FALSE(table->indexPathForCell(*closing)) << "a deleted row's cell is no row's";
    env.advance(0.12);
    // Mid-animation: new rows come down from above their places, old ones leave downwards.
    double openingFinal = opening->frame().y();
    // A Top insertion starts the new cell at most one row height above its final place. At 0.12
    // seconds it is drawn between 1 and 50 points above that place.
    EXPECT_LT(presentedY(*opening), openingFinal - 1);
    EXPECT_GT(presentedY(*opening), openingFinal - 50);
    // A Bottom deletion moves the old cell down from where it was and fades it while it goes.
    EXPECT_GT(presentedY(*closing), closingY + 1);
    EXPECT_LT(closing->layer().presentationState().opacity, 1);
    EXPECT_EQ(lastHeader->frame().y(), headerY) << "two rows out, two rows in: the last section stays";
    EXPECT_EQ(completions, 0);
    env.advance(0.5);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(presentedY(*opening), openingFinal);
    EXPECT_FALSE(closing->superview()) << "the deleted row's cell went back to the pool";
    env.advance(1);
    EXPECT_EQ(completions, 1);
}

// 5 rows plus one announced insert is 6, but the data source now says 7. The table reloads
// instead, so the count is still 7. Deleting row 40 of 7 is refused the same way.
TEST_F(Tables, UpdatesThatDisagreeWithTheCountsReloadInstead)
{
    rows->counts = { 5 };
    table->reloadData();
    rows->counts = { 7 };
    table->insertRowsAtIndexPaths({ { 0, 0 } }, TableViewRowAnimation::Top); // one announced, two added
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);
    table->deleteRowsAtIndexPaths({ { 0, 40 } }, TableViewRowAnimation::Top); // no such row
    EXPECT_EQ(table->numberOfRowsInSection(0), 7);
    // Row 6 reading "0.6" shows that the cells came fresh from the data source after the reload.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 6 })->textLabel().text(), "0.6");
}

TEST_F(Tables, SelectionIsByTapOnly)
{
    // y 125 falls in row 2, which spans 100 to 150. Tapping y 25 afterwards tells the delegate to
    // deselect row 2 before it selects row 0.
    env.advance(inject.tap({ 100, 125 }) + 1);
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath { 0, 2 }));
    EXPECT_TRUE(table->cellForRowAtIndexPath({ 0, 2 })->isSelected());
    env.advance(inject.tap({ 100, 25 }) + 1);
    EXPECT_EQ(rows->log, (std::vector<std::string> { "select 2", "deselect 2", "select 0" }));
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 2 })->isSelected());
    rows->log.clear();
    // A scroll ends without selecting, and so does a tap that stops moving content.
    env.advance(inject.drag({ 100, 500 }, { 100, 200 }, 0.1));
    EXPECT_TRUE(table->isDecelerating());
    env.advance(inject.tap({ 100, 300 }) + 1);
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_TRUE(rows->log.empty());
    table->deselectRowAtIndexPath({ 0, 0 }, false);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_TRUE(rows->log.empty()) << "deselecting from code tells no delegate";
}

// 100 rows make 5000 points of content, so the largest offset is 5000 - 600 = 4400. Row 40 spans
// 2000 to 2050. Top puts 2000 at the top. Middle puts the row centre 2025 at the screen centre:
// 2025 - 300 = 1725. Bottom puts 2050 at the bottom: 1450. Row 99 at the top would need 4950,
// which is clamped to 4400.
TEST_F(Tables, ScrollToRowPlacesItAndJoinsTheTransaction)
{
    rows->counts = { 100 };
    table->reloadData();
    struct Case {
        TableViewScrollPosition position;
        std::int64_t row;
        double offset;
    } cases[] = {
        { TableViewScrollPosition::Top, 40, 2000 },
        { TableViewScrollPosition::Middle, 40, 2000 - 275 },
        { TableViewScrollPosition::Bottom, 40, 2050 - 600 },
        { TableViewScrollPosition::Top, 99, 5000 - 600 },
    };
    for (auto& c : cases) {
        table->scrollToRowAtIndexPath({ 0, c.row }, c.position, false);
        EXPECT_EQ(table->contentOffset().y, c.offset) << c.row;
    }
    bool done = false;
    Transaction::begin();
    Transaction::setCompletionBlock([&] { done = true; });
    // An animated scroll inside a transaction delays the completion block. The block has not run
    // at 0.1 seconds and has run by 1.1 seconds.
    table->scrollToRowAtIndexPath({ 0, 0 }, TableViewScrollPosition::Top, true);
    Transaction::commit();
    env.advance(0.1);
    EXPECT_FALSE(done);
    env.advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(Tables, ReorderingCallsItsOperationsInOrderAndFinishesOnce)
{
    table->setReorderingDelegate(rows);
    // Row 0 (centre y 25) pressed, then dragged to row 3 (centre y 175).
    env.advance(inject.pressAndDrag({ 200, 25 }, { 200, 175 }, 0.8) + 1);
    // Save is called once, move once for each row boundary crossed, and finish once, with the
    // saved object and the row where the drag ended.
    EXPECT_EQ(rows->log, (std::vector<std::string> { "save 0", "move 0>1", "move 1>2", "move 2>3", "finish object 3" }));
    EXPECT_FALSE(table->isReordering());
    EXPECT_FALSE(table->indexPathForSelectedRow()) << "no tap is delivered during a drag";

    // A cancelled touch still finishes, once.
    rows->log.clear();
    // Touch 7 presses row 1 (y 75) and moves to y 130, inside row 2, which gives one move of 1 to
    // 2 before the cancel.
    inject.down(7, { 200, 75 });
    env.advance(0.8);
    inject.move(7, { 200, 130 });
    env.advance(0.05);
    EXPECT_TRUE(table->isReordering());
    inject.cancel(7, { 200, 130 });
    env.advance(1);
    EXPECT_EQ(rows->log, (std::vector<std::string> { "save 1", "move 1>2", "finish object 2" }));

    // The owner may end the drag at once: nothing more is called.
    rows->log.clear();
    // Cancelling from inside save stops the drag there: no move and no finish is logged.
    rows->cancelOnSave = true;
    env.advance(inject.pressAndDrag({ 200, 25 }, { 200, 175 }, 0.8) + 1);
    EXPECT_EQ(rows->log, (std::vector<std::string> { "save 0" }));
}

TEST_F(Tables, ReorderingAutoscrollsNearTheEdge)
{
    rows->counts = { 100 };
    table->reloadData();
    table->setReorderingDelegate(rows);
    // The drag starts at y 300 and moves 28 points each sixtieth of a second for 10 steps,
    // reaching y 580, 20 points from the table's bottom edge. It is then held there for a second.
    inject.down(3, { 200, 300 });
    env.advance(0.8);
    for (int i = 1; i <= 10; ++i) {
        inject.move(3, { 200, 300 + i * 28.0 });
        env.advance(1.0 / 60);
    }
    env.advance(1);
    EXPECT_GT(table->contentOffset().y, 100);
    inject.up(3, { 200, 580 });
    env.advance(0.5);
    ASSERT_FALSE(rows->log.empty());
    // rfind with position 0 only matches the prefix at the start. substr(14) skips the 14
    // characters of "finish object " to leave the row number.
    EXPECT_EQ(rows->log.back().rfind("finish object ", 0), 0u);
    auto row = std::stoi(rows->log.back().substr(14));
    // The screen showed rows 0 to 11 at the start, so a final row above 12 proves that
    // autoscrolling carried the drag further.
    EXPECT_GT(row, 12) << "the row travelled further than the screen shows";
}
