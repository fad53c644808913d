/*
 * Tests of the swipeable picker cell, driven by a scripted Items object that acts as both its data
 * source and its delegate. The cell sits in a 450-point window, which leaves a 300-point strip of
 * 40-point items. The tests work through the offset arithmetic for centring item i, snapping a
 * proposed scroll target, the reported and shown selection, an empty strip, a flung touch drag,
 * and returning to the value in force when the delegate ignores a choice.
 */
#include "app/settings/SettingsSwipeablePickerCell.h"
#include "platform/ui/Label.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// count and selected can be changed between steps, and heard records every index the cell reports.
// With takesChoices false, selected stays where it is, as a setting that refuses a choice would.
class Items : public SwipeablePickerCellDataSource, public SwipeablePickerCellDelegate {
public:
    std::int64_t count = 8;
    std::int64_t selected = 0;
    std::vector<std::int64_t> heard;
    bool takesChoices = true; // the value follows what is chosen
    std::int64_t numberOfItemsForSwipeablePickerCell(SwipeablePickerCell&) override { return count; }
    std::int64_t selectedIndexForSwipeablePickerCell(SwipeablePickerCell&) override { return selected; }
    std::string swipeablePickerCellTextForPickerItemAtIndex(SwipeablePickerCell&, std::int64_t i) override
    {
        // Each item's text is its own index, so item texts and indices match.
        return std::to_string(i);
    }
    void swipeablePickerCellDidSelectValueAtIndex(SwipeablePickerCell&, std::int64_t i) override
    {
        heard.push_back(i);
        if (takesChoices)
            selected = i;
    }
    std::string swipeablePickerCellTextForValueLabelAtSelectedIndex(SwipeablePickerCell&, std::int64_t i) override
    {
        return "item " + std::to_string(i);
    }
    std::optional<std::string> defaultTextForValueLabelOfSwipeablePickerCell(SwipeablePickerCell&) override
    {
        return "Off";
    }
    double widthForSwipeablePickerCell(SwipeablePickerCell&) override { return 40; }
};

// A row whose strip is 300 points wide, items 40 wide.
struct Picker : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Items> items = std::make_shared<Items>();
    std::shared_ptr<SettingsSwipeablePickerCell> cell = SettingsSwipeablePickerCell::create();
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 450, 44));
    Picker()
    {
        // The order matters: the window and frame come first, then the source and delegate, then
        // layout so the strip has its 300 width, and only then configure and refresh so items are
        // read against that width.
        window->makeKeyAndVisible();
        cell->setFrame(Rect(0, 0, 450, 44));
        window->addSubview(cell);
        cell->setSwipablePickerCellDataSource(items);
        cell->setSwipablePickerCellDelegate(items);
        window->layoutIfNeeded();
        cell->configureWithIndexPath(IndexPath::forRow(0, 0), true);
        cell->forceRefresh();
        env.runUntilIdle();
    }
    double restingPlaceFor(double proposed)
    {
        Point target(proposed, 0);
        // scrollViewWillEndDragging rewrites the target in place, and the returned x is where the
        // strip would snap.
        cell->scrollViewWillEndDragging(*cell->collectionView(), Point(), target);
        return target.x;
    }
};

}

TEST_F(Picker, ItemsRestCentredInTheSlot)
{
    ASSERT_EQ(cell->collectionView()->bounds().width(), 300);
    // Item i is centred at offset 40·i + 20 − 150. For i = 0 that gives −130, and for i = 5 it
    // gives 70.
    EXPECT_EQ(cell->offsetForSelectedCellIndex(0), -130);
    EXPECT_EQ(cell->offsetForSelectedCellIndex(5), 70);
    // 95 + 150 = 245 falls in item 6 (245 / 40 = 6.1), which rests at 110. 85 + 150 = 235 falls in
    // item 5, which rests at 70. 250 points past item 9, but only 8 items exist, so it clamps to
    // item 7 at 150.
    for (auto [proposed, rest] : { std::pair { 95.0, 110.0 }, std::pair { 85.0, 70.0 }, std::pair { 250.0, 150.0 } })
        EXPECT_EQ(restingPlaceFor(proposed), rest) << proposed;
    // The highlight is 10 points wider than an item, 5 on each side.
    EXPECT_EQ(cell->selectionHighlightViewWidth(), 50);
}

TEST_F(Picker, ChoosingAnItemReportsItAndShowsItsText)
{
    cell->selectItemAtIndex(3, false, true);
    EXPECT_EQ(items->heard, (std::vector<std::int64_t> { 3 }));
    EXPECT_EQ(cell->valueLabel()->text(), "item 3");
    // Item 3 rests at 3·40 − 130 = −10.
    EXPECT_EQ(cell->collectionView()->contentOffset().x, -10);

    // A value not in the list shows the default text and selects nothing.
    items->selected = NotFound;
    cell->configureWithIndexPath(IndexPath::forRow(0, 0), true);
    EXPECT_EQ(cell->valueLabel()->text(), "Off");
}

TEST_F(Picker, AStripWithoutItemsChoosesNothing)
{
    // With no items, selecting, scrolling and snapping report nothing and leave the proposed
    // target at 95.
    items->count = 0;
    items->selected = 0;
    cell->forceRefresh();
    cell->selectItemAtIndex(0, false, true);
    cell->scrollViewDidScroll(*cell->collectionView());
    EXPECT_EQ(restingPlaceFor(95), 95);
    EXPECT_TRUE(items->heard.empty());
}

TEST_F(Picker, AFlungStripAppliesTheItemItComesToRestOn)
{
    cell->openCell(false, false);
    env.runUntilIdle();
    auto& strip = *cell->collectionView();
    Point centre = strip.convertPointToWindow(Point(150, 22));
    TouchInjector touches(window);
    // Quick and short: the strip glides on well past where the finger lifts.
    env.advance(touches.drag(centre, centre + Point(-90, 0), 0.1));
    ASSERT_FALSE(items->heard.empty());
    auto atLift = items->heard.back();
    env.advance(3);
    // The index under the strip's centre: offset + 150 divided by 40, rounded down. It must be
    // past the item reported at lift, sit exactly at its rest offset, and be the last one
    // reported.
    auto resting = std::int64_t(std::floor((strip.contentOffset().x + 150) / 40));
    EXPECT_GT(resting, atLift);
    EXPECT_EQ(strip.contentOffset().x, cell->offsetForSelectedCellIndex(resting));
    EXPECT_EQ(items->heard.back(), resting);
    EXPECT_EQ(cell->valueLabel()->text(), "item " + std::to_string(resting));
}

// A choice the setting does not take (the value in force stays another): the
// strip comes back to rest on the value in force, and the row reads it.
TEST_F(Picker, AStripComesToRestOnTheValueInForce)
{
    items->takesChoices = false;
    items->selected = 2;
    cell->forceRefresh();
    cell->openCell(false, false);
    env.runUntilIdle();
    // Item 5 is reported, but the delegate keeps 2, so the strip snaps back to 2·40 − 130 = −50
    // and the row reads item 2.
    cell->didSelectItemAtIndexPath(*cell->collectionView(), IndexPath::forItem(5, 0));
    env.advance(1);
    ASSERT_FALSE(items->heard.empty());
    EXPECT_EQ(items->heard.back(), 5);
    EXPECT_EQ(cell->collectionView()->contentOffset().x, cell->offsetForSelectedCellIndex(2));
    EXPECT_EQ(cell->valueLabel()->text(), "item 2");
}
