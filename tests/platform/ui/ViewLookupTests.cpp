/*
 * Checks the lookup helper that finds a view by accessibility identifier and describes its state
 * in one line. It covers a slider, a segmented control, a two-line label and a scrolled table, and
 * then the rules for windows and visibility: a higher window wins, a hidden view is passed over
 * while a visible one exists, and a hidden one is still returned when nothing else matches.
 */
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewLookup.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {
// Serves five plain cells in each section and builds a new cell on every request.
class FiveRows : public TableViewDataSource {
public:
    std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override { return 5; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override { return TableViewCell::create(); }
};
} // namespace

TEST(ViewLookup, FindsTheTopmostVisibleViewAndDescribesIt)
{
    TestEnvironment env;
    auto window = Window::create(Rect(0, 0, 400, 300));
    window->makeKeyAndVisible();
    auto slider = Slider::create(Rect(0, 0, 200, 30));
    slider->setValue(0.25);
    slider->setAccessibilityIdentifier("slider");
    auto modes = SegmentedControl::create({ "AUTO", "LOCK" }, Rect(0, 40, 200, 30));
    modes->setSelectedSegmentIndex(1);
    modes->setAccessibilityIdentifier("modes");
    auto title = Label::create(Rect(0, 80, 200, 20));
    title->setText("Frame\nrate");
    title->setAccessibilityIdentifier("title");
    auto rows = std::make_shared<FiveRows>();
    auto table = TableView::create(Rect(0, 100, 400, 100));
    table->setDataSource(rows);
    table->setAccessibilityIdentifier("table");
    for (auto v : std::vector<std::shared_ptr<View>> { slider, modes, title, table })
        window->addSubview(v);
    window->layoutIfNeeded();
    // The offset is set after layout so that the description reports "offset=0,30".
    table->setContentOffset({ 0, 30 });

    struct Case {
        const char* id;
        const char* answer;
    } cases[] = {
        { "slider", "shown=1 enabled=1 selected=0 value=0.25" },
        { "modes", "shown=1 enabled=1 selected=0 segment=1" },
        { "title", "shown=1 enabled=1 selected=0 text=Frame rate" },
        { "table", "shown=1 enabled=1 selected=0 items=5 offset=0,30" },
    };
    for (auto& c : cases) {
        auto v = ViewLookup::find(c.id);
        ASSERT_TRUE(v) << c.id;
        EXPECT_EQ(ViewLookup::describe(*v), c.answer) << c.id;
    }

    // A view in a window above wins; a hidden one is found only when nothing visible is.
    auto alert = Window::create(Rect(0, 0, 400, 300));
    alert->setWindowLevel(WindowLevelAlert);
    alert->makeKeyAndVisible();
    auto other = Label::create(Rect(10, 10, 50, 20));
    other->setAccessibilityIdentifier("title");
    alert->addSubview(other);
    // The alert-level window is above the first one, so its view with the same identifier is found
    // first.
    EXPECT_EQ(ViewLookup::find("title"), other);
    other->setHidden(true);
    EXPECT_EQ(ViewLookup::find("title"), title);
    title->setHidden(true);
    // With every "title" view hidden, the lookup still returns one, and isShown reports it as not
    // shown.
    auto hidden = ViewLookup::find("title");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(ViewLookup::isShown(*hidden));
    EXPECT_FALSE(ViewLookup::find("missing"));
    // The fractions are taken of the table's frame (0, 100, 400, 100): its centre is 200 across
    // and 150 down.
    EXPECT_EQ(ViewLookup::pointInWindow(*table, 0.5, 0.5), (Point { 200, 150 }));
}
