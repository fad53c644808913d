/*
 * Tests the input picker on its own, with FakeRoutes as its delegate. FakeRoutes serves rows from
 * a vector and records each select and cancel as a string, so a test fills the rows, calls
 * reloadData and checks the table height, the cells and the calls the picker makes. The picker
 * must be reloaded after the rows change.
 */
#include "app/recorder/audio/InputRouteViewController.h"
#include "app/recorder/audio/InputRouteViewControllerDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Serves whatever is in rows and records delegate calls as "select N" or "cancel" in the order
// they arrive.
struct FakeRoutes : InputRouteViewControllerDelegate {
    std::vector<InputRouteData> rows;
    std::vector<std::string> calls;

    void inputRouteViewControllerDidSelectInputAtIndex(InputRouteViewController&, std::size_t index) override
    {
        calls.push_back("select " + std::to_string(index));
    }
    std::size_t numberOfInputsForInputRouteViewController(InputRouteViewController&) override { return rows.size(); }
    InputRouteData inputRouteViewControllerInputRouteDataForIndex(InputRouteViewController&, std::size_t index) override
    {
        // at throws on an index past the end, so an out-of-range request from the picker fails the
        // test.
        return rows.at(index);
    }
    void inputRouteViewControllerDidCancel(InputRouteViewController&) override { calls.push_back("cancel"); }
};

struct PickerTest : ::testing::Test {
    // Members are built before the constructor body runs, so both the picker and the delegate
    // already exist here.
    PickerTest() { picker->setDelegate(routes); }
    TestEnvironment env;
    std::shared_ptr<FakeRoutes> routes = std::make_shared<FakeRoutes>();
    std::shared_ptr<InputRouteViewController> picker = InputRouteViewController::create();
};

TEST_F(PickerTest, ListHeightFollowsTheRowsUpToThree)
{
    struct Case {
        std::size_t rows;
        double height;
    };
    // Each row takes 52 points and the table stops growing at three rows, so five rows still give
    // 156; ending on two shows the height shrinking back.
    for (auto c : { Case { 0, 0 }, Case { 1, 52 }, Case { 3, 156 }, Case { 5, 156 }, Case { 2, 104 } }) {
        routes->rows.assign(c.rows, InputRouteData { "Headset", nullptr, false });
        picker->reloadData();
        EXPECT_EQ(picker->tableHeight()->constant(), c.height) << c.rows << " rows";
    }
    EXPECT_EQ(picker->backgroundView()->alpha(), 0) << "the hosting window dims the screen";
}

TEST_F(PickerTest, FiveInputsShowThreeRowsThatScrollWithTheCurrentOneChecked)
{
    for (auto name : { "Headset", "Line In", "USB Audio Interface", "Bluetooth Headset", "Car Audio" })
        routes->rows.push_back({ name, nullptr, std::string(name) == "Line In" });
    // The picker is placed in a window and laid out so the table has a real frame and visible rows
    // to count.
    auto window = Window::create(Rect(0, 0, 800, 450));
    window->makeKeyAndVisible();
    picker->view()->setFrame(window->bounds());
    window->addSubview(picker->view());
    picker->reloadData();
    window->layoutIfNeeded();
    auto& table = *picker->tableView();
    EXPECT_EQ(table.frame().height(), 156);
    EXPECT_EQ(table.numberOfRowsInSection(0), 5);
    // Only three of the five rows fit the 156-point table; the rest scroll.
    EXPECT_EQ(table.indexPathsForVisibleRows().size(), 3u);
    auto cell = table.cellForRowAtIndexPath(IndexPath::forRow(1, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel().text(), "Line In");
    // The identifier counts rows from one, so the second row ends in 2.
    EXPECT_EQ(cell->accessibilityIdentifier(), "audio.picker.row.2");
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::forRow(0, 0))->accessoryType(), TableViewCellAccessoryType::None);
    EXPECT_EQ(table.rowHeight(), 52);

    // The route moved: the check follows once the panel reloads.
    routes->rows[1].selected = false;
    routes->rows[0].selected = true;
    picker->reloadData();
    window->layoutIfNeeded();
    EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::forRow(0, 0))->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::forRow(1, 0))->accessoryType(), TableViewCellAccessoryType::None);
}

TEST_F(PickerTest, ChoiceAndCancelGoToTheDelegateWhichDismisses)
{
    routes->rows = { { "Headset", nullptr, true }, { "USB Audio Interface", nullptr, false } };
    picker->reloadData();
    picker->didSelectRow(1);
    picker->cancelButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(routes->calls, (std::vector<std::string> { "select 1", "cancel" }));
    EXPECT_EQ(picker->rowData(0).name, "Headset");
    EXPECT_TRUE(picker->rowData(0).selected);

    // Without a delegate nothing is listed and nothing happens.
    picker->setDelegate({});
    EXPECT_EQ(picker->numberOfRows(), 0u);
    picker->cancel();
    EXPECT_EQ(routes->calls.size(), 2u);
}

}
