/*
 * Puts swipeable cells in a 30-row table and drives them with injected touches. The tests check
 * where a horizontal pan leaves a cell, which delegate calls it makes, and how it behaves when
 * blocked, scrolled, animated or reused. Row 0's cell is taken after the first layout and panned
 * at its middle. A positive offset is how far its content has slid left to uncover the right view,
 * and 120, that view's width, means open. Each pan or animated call is followed by a clock advance
 * long enough for the cell to settle before the checks.
 */
#include "app/toolkit/QVMSwipeableCell.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// A row 400 wide: a 120-point view under its right end, a 90-point view
// under its left end, and the sliding content over both.
std::shared_ptr<QVMSwipeableCell> makeCell()
{
    // The identifier must match the one the table registers and dequeues by, swipe.
    auto cell = QVMSwipeableCell::create("swipe");
    auto& content = cell->contentView();
    auto right = View::create(Rect(280, 0, 120, 60));
    // Keeps the right view at the row's right end if the content view is resized.
    right->setAutoresizingMask(FlexibleLeftMargin);
    auto left = View::create(Rect(0, 0, 90, 60));
    auto sliding = View::create();
    sliding->setBackgroundColor(Color::grayColor());
    content.addSubview(left);
    content.addSubview(right);
    // Added last so it lies over both underlying views; only its top and bottom are constrained
    // here, not its horizontal place.
    content.addSubview(sliding);
    sliding->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({ sliding->topAnchor().constraintEqualTo(content.topAnchor()),
        sliding->bottomAnchor().constraintEqualTo(content.bottomAnchor()) });
    cell->setSwipeableContentView(sliding);
    cell->setUnderlyingRightView(right);
    cell->setUnderlyingLeftView(left);
    // Called by hand, after the three views are set, since the cell is made in code.
    cell->awakeFromNib();
    return cell;
}

class Listener : public QVMSwipeableCellDelegate {
public:
    // Records the will and did calls in order, with left added when a close came from a drag onto
    // the left view.
    void swipeableCellWillOpen(QVMSwipeableCell&) override { log.push_back("willOpen"); }
    void swipeableCellDidOpen(QVMSwipeableCell&) override { log.push_back("didOpen"); }
    void swipeableCellWillClose(QVMSwipeableCell&, bool fromLeft) override { log.push_back(fromLeft ? "willClose left" : "willClose"); }
    void swipeableCellDidClose(QVMSwipeableCell&, bool fromLeft) override { log.push_back(fromLeft ? "didClose left" : "didClose"); }
    // Keeps only the latest progress report: the side and the amount, 1 for fully open and 0 for
    // closed in the tests below.
    void swipeableCell(QVMSwipeableCell&, bool right, double amount) override { progress = { right, amount }; }
    std::vector<std::string> log;
    // An amount of -1 shows that no progress report has arrived yet.
    std::pair<bool, double> progress { true, -1 };
};

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    // Thirty rows of 60 points make 1800 points of content, enough to scroll in a 600-point
    // window.
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return 30; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override
    {
        auto cell = std::static_pointer_cast<QVMSwipeableCell>(table.dequeueReusableCell("swipe", p));
        // Every dequeued cell shares the one listener, so its log also covers cells reused while
        // scrolling.
        cell->setDelegate(listener);
        return cell;
    }
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

class Swipeable : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = Window::create(Rect(0, 0, 400, 600));
        window->makeKeyAndVisible();
        table = TableView::create(Rect(0, 0, 400, 600));
        table->setRowHeight(60);
        // The table builds its cells with makeCell under the swipe identifier.
        table->registerCell("swipe", makeCell);
        table->setDataSource(rows);
        table->setTableDelegate(rows);
        window->addSubview(table);
        // Laying out loads the visible rows, so row 0's cell exists for cellForRowAtIndexPath
        // below.
        window->layoutIfNeeded();
        // The injector can only be made once the window exists, so it is replaced here; the member
        // starts with no window.
        inject = TouchInjector(window);
        cell = std::static_pointer_cast<QVMSwipeableCell>(table->cellForRowAtIndexPath({ 0, 0 }));
    }
    // A horizontal pan on row 0: past the pan's 10-point start, then `dx` more, then lifted.
    void pan(double dx, std::function<void()> beforeLift = nullptr)
    {
        // The middle of row 0 in both directions.
        Point p { 200, 30 };
        double sign = dx < 0 ? -1 : 1;
        inject.down(9, p);
        env.advance(1.0 / 60);
        // 11 points in the pan's direction pass its 10-point start; the cell's offset then follows
        // only dx, as the -30 pan reading 30 shows.
        p.x += 11 * sign;
        inject.move(9, p);
        env.advance(1.0 / 60);
        p.x += dx;
        inject.move(9, p);
        env.advance(1.0 / 60);
        // Lets a test read the offset while the finger is still down, before the cell settles.
        if (beforeLift)
            beforeLift();
        inject.up(9, p);
        // A full second lets the cell finish springing open or closed.
        env.advance(1);
    }
    std::vector<std::string>& log() { return rows->listener->log; }

    TestEnvironment env;
    std::shared_ptr<Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<QVMSwipeableCell> cell;
    TouchInjector inject { nullptr };
};

} // namespace

TEST_F(Swipeable, ThresholdsDecideWhereTheCellRests)
{
    // With a 120-point right view, opening needs a third, 40; an open cell stays open while two
    // thirds, 80, is still out, so +40 leaves 80 and stays while +41 leaves 79 and closes. A drag
    // right the full 90-point width of the left view closes with the left calls; shorter drags
    // right close with no calls.
    struct Case {
        const char* name;
        bool startOpen;
        double dx;
        bool endsOpen;
        std::vector<std::string> log;
    } cases[] = {
        { "a third of the right view opens", false, -40, true, { "willOpen", "didOpen" } },
        { "just below a third springs back", false, -39, false, {} },
        { "open, still two thirds out: stays open", true, 40, true, {} },
        { "open, less than two thirds: closes", true, 41, false, { "willClose", "didClose" } },
        { "all the way onto the left view: the action", false, 90, false, { "willClose left", "didClose left" } },
        { "part of the way right: closes quietly", false, 50, false, {} },
    };
    for (auto& c : cases) {
        if (c.startOpen) {
            // With false, false the cell is open at once, as the assert right after shows.
            cell->openCell(false, false);
            ASSERT_TRUE(cell->isOpen()) << c.name;
        }
        log().clear();
        pan(c.dx);
        EXPECT_EQ(cell->isOpen(), c.endsOpen) << c.name;
        EXPECT_EQ(cell->offset(), c.endsOpen ? 120 : 0) << c.name;
        EXPECT_EQ(log(), c.log) << c.name;
        // Closed at once so the next case starts closed.
        cell->closeCell(false, false);
    }
    EXPECT_FALSE(table->indexPathForSelectedRow()) << "a cell's pan never selects its row";
}

TEST_F(Swipeable, OpenCellCannotBeDraggedOntoTheLeftView)
{
    cell->openCell(false, false);
    double during = -1;
    pan(300, [&] { during = cell->offset(); });
    // From open at 120, the 300-point drag right stops at 0 and goes no further onto the left
    // view.
    EXPECT_EQ(during, 0);
    EXPECT_FALSE(cell->isOpen());
}

TEST_F(Swipeable, CannotOpenFromRightBlocksOnlyAClosedCell)
{
    cell->setCannotOpenFromRight(true);
    double during = -1;
    pan(-100, [&] { during = cell->offset(); });
    // Blocked, a closed cell does not move under a 100-point drag left.
    EXPECT_EQ(during, 0);
    cell->openCell(true, true);
    env.advance(1);
    EXPECT_FALSE(cell->isOpen());
    // The refused openCell makes no delegate calls either.
    EXPECT_TRUE(log().empty());
    // Opened while allowed, it can still be pushed further closed by hand.
    cell->setCannotOpenFromRight(false);
    cell->openCell(false, false);
    cell->setCannotOpenFromRight(true);
    pan(60, [&] { during = cell->offset(); });
    // The block does not hold an open cell: 120 - 60 leaves 60, below the 80 needed to stay open,
    // so it closes.
    EXPECT_EQ(during, 60);
    EXPECT_FALSE(cell->isOpen());
}

TEST_F(Swipeable, HorizontalPanMovesTheCellAndVerticalScrollsTheTable)
{
    double during = 0;
    pan(-30, [&] { during = cell->offset(); });
    // A 30-point pan to the left moves the cell 30 and leaves the table unscrolled.
    EXPECT_EQ(during, 30);
    EXPECT_EQ(table->contentOffset().y, 0);
    // A mostly vertical drag of 350 points over 0.3 s, plus 3 s for the scroll to come to rest.
    env.advance(inject.drag({ 200, 500 }, { 202, 150 }, 0.3) + 3);
    EXPECT_GT(table->contentOffset().y, 200);
    // No visible cell was moved sideways by the vertical drag.
    for (auto& c : table->visibleCells())
        EXPECT_EQ(std::static_pointer_cast<QVMSwipeableCell>(c)->offset(), 0);
}

TEST_F(Swipeable, ProgressAndCompletionReports)
{
    cell->openCell(true, true);
    env.advance(1);
    // The animated open reports the right side fully out at 1.0; the close then reports 0.0.
    EXPECT_EQ(rows->listener->progress, (std::pair<bool, double> { true, 1.0 }));
    cell->closeCell(true, true);
    env.advance(1);
    EXPECT_EQ(rows->listener->progress, (std::pair<bool, double> { true, 0.0 }));
    EXPECT_EQ(log(), (std::vector<std::string> { "willOpen", "didOpen", "willClose", "didClose" }));
    int completions = 0;
    // The completion runs once, with finished true, after the clock moves.
    cell->updateConstraintsIfNeeded(false, true, [&](bool finished) {
        EXPECT_TRUE(finished);
        ++completions;
    });
    env.advance(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(Swipeable, ReuseMidAnimationLeavesTheCellClosedAndSilent)
{
    // Interrupts an animated open and, on the second pass, an animated close, each 0.1 s in.
    for (bool opening : { true, false }) {
        if (!opening) {
            cell->openCell(false, false);
            // Opened at once, then closed with animation, so at 0.1 s it is still closing.
            cell->closeCell(true, true);
        } else {
            cell->openCell(true, true);
        }
        env.advance(0.1);
        ASSERT_TRUE(opening ? cell->isOpening() : cell->isClosing());
        log().clear();
        // prepareForReuse resets the cell at once: offset zero and no opening, closing or open
        // state.
        cell->prepareForReuse();
        EXPECT_EQ(cell->offset(), 0);
        EXPECT_FALSE(cell->isOpening() || cell->isClosing() || cell->isOpen());
        env.advance(1);
        EXPECT_FALSE(cell->isOpen()) << "an opening begun before the reuse never lands";
        EXPECT_TRUE(log().empty()) << "the delegate hears nothing of the old row";
        auto sliding = cell->swipeableContentView();
        // The sliding view's on-screen centre is at 200, the middle of the 400-point row, so no
        // stale animation still shows.
        EXPECT_EQ(sliding->layer().presentationState().position.x, 200);
        // The reused cell opens and closes normally afterwards.
        cell->openCell(false, true);
        EXPECT_TRUE(cell->isOpen());
        cell->closeCell(false, false);
    }
}
