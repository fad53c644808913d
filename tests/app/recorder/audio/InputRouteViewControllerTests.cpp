#include "app/recorder/audio/InputRouteViewController.h"
#include "app/recorder/audio/InputRouteViewControllerDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutConstraint.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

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
        return rows.at(index);
    }
    void inputRouteViewControllerDidCancel(InputRouteViewController&) override { calls.push_back("cancel"); }
};

struct PickerTest : ::testing::Test {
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
    for (auto c : { Case { 0, 0 }, Case { 1, 52 }, Case { 3, 156 }, Case { 5, 156 }, Case { 2, 104 } }) {
        routes->rows.assign(c.rows, InputRouteData { "Headset", nullptr, false });
        picker->reloadData();
        EXPECT_EQ(picker->tableHeight()->constant(), c.height) << c.rows << " rows";
    }
    EXPECT_EQ(picker->backgroundView()->alpha(), 0) << "the hosting window dims the screen";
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
