/*
 * Checks the geometry of the swipeable picker, the change of face in its value cell when chosen,
 * and how views are made from builders registered by class name. The geometry functions take the
 * item width, the strip width and, where needed, the item count. They work in scroll offsets,
 * where an item's offset puts its centre at the strip's centre. The builder test registers its own
 * builders and clears them at the end.
 */
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/CustomNibView.h"
#include "app/toolkit/SwipeablePickerGeometry.h"
#include "app/toolkit/SwipeablePickerUnderlyingCollectionViewCell.h"
#include "app/toolkit/vlk/VLKNib.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewBuilders.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(SwipeablePicker, ItemsRestCentredAndAnEmptyStripHasNone)
{
    // Items 40 wide in a strip 300 wide, eight of them.
    EXPECT_EQ(SwipeablePickerGeometry::offsetForSelectedCellIndex(0, 40, 300), -130);
    // Item 5's centre is at 5 × 40 + 20 = 220; less half the strip, 150, that gives 70. Item 0
    // gives 20 - 150 = -130.
    EXPECT_EQ(SwipeablePickerGeometry::offsetForSelectedCellIndex(5, 40, 300), 70);
    // A proposed offset of 95 puts the strip's centre at 95 + 150 = 245, inside item 6 (240 to
    // 280), which rests at 6 × 40 + 20 - 150 = 110; 85 puts it at 235, in item 5, so 70. Out of
    // range, it rests on the last or first item.
    struct Case {
        double proposed;
        std::int64_t count;
        std::optional<double> rest;
    } cases[] = {
        { 95, 8, 110 },
        { 85, 8, 70 },
        { 250, 8, 150 }, // past the last item
        { -400, 8, -130 }, // before the first
        { 95, 0, std::nullopt }, // nothing to choose
    };
    for (auto& c : cases)
        EXPECT_EQ(SwipeablePickerGeometry::restingOffset(c.proposed, 40, 300, c.count), c.rest) << c.proposed;
    // Dragging across items 2, 3 and 4: the item under the centre changes at each boundary.
    std::vector<std::int64_t> heard;
    // From -50 the centre is at 100, in item 2; at -30 it reaches 120 and item 3; at 10 it reaches
    // 160 and item 4, where it stays up to 30.
    for (double x = -50; x <= 30; x += 5) {
        auto item = SwipeablePickerGeometry::itemAtOffset(x, 40, 300, 8);
        // Records an item only when it differs from the last one heard, so each boundary shows
        // once.
        if (heard.empty() || heard.back() != *item)
            heard.push_back(*item);
    }
    EXPECT_EQ(heard, (std::vector<std::int64_t> { 2, 3, 4 }));
    // The left inset, 150 - 20 = 130, lets item 0 scroll to the centre.
    EXPECT_EQ(SwipeablePickerGeometry::contentInsets(40, 300).left, 130);
    // A zero item width gives no item.
    EXPECT_EQ(SwipeablePickerGeometry::itemAtOffset(0, 0, 300, 8), std::nullopt);
}

TEST(SwipeablePicker, ValueCellSwitchesFaceWhenChosen)
{
    TestEnvironment env;
    auto cell = SwipeablePickerUnderlyingCollectionViewCell::create();
    auto thin = AppearanceHelper::thinCondFontOfSize(13);
    auto medium = AppearanceHelper::medCondFontOfSize(13);
    ASSERT_TRUE(thin && medium);
    // Unselected, the label uses the thin condensed face in white.
    EXPECT_EQ(cell->valueLabel().font().name, thin->name);
    EXPECT_EQ(cell->valueLabel().textColor(), AppearanceHelper::whiteTextColor());
    // Selecting swaps only the face, to medium condensed at the same 13 points; deselecting brings
    // the thin face back.
    cell->setSelected(true);
    EXPECT_EQ(cell->valueLabel().font().name, medium->name);
    EXPECT_EQ(cell->valueLabel().font().pointSize, 13);
    cell->setSelected(false);
    EXPECT_EQ(cell->valueLabel().font().name, thin->name);
    EXPECT_EQ(cell->valueLabel().textColor(), AppearanceHelper::whiteTextColor());
}

TEST(Nibs, InstancesComeFromTheBuilderOfTheClassName)
{
    TestEnvironment env;
    // Starts from no builders, so only the two registered here can answer.
    ViewBuilders::reset();
    SwipeablePickerUnderlyingCollectionViewCell::registerBuilder();
    ViewBuilders::registerBuilder("Panel", [] { return Label::create(Rect(0, 0, 10, 10)); });
    EXPECT_TRUE(VLKNib::loadInstanceFromNib<SwipeablePickerUnderlyingCollectionViewCell>("SwipeablePickerUnderlyingCollectionViewCell"));
    // The Panel builder makes a Label, so asking for it as the cell class gives null rather than a
    // view of the wrong type.
    EXPECT_FALSE(VLKNib::loadInstanceFromNib<SwipeablePickerUnderlyingCollectionViewCell>("Panel")) << "a view of another class";
    EXPECT_FALSE(VLKNib::loadInstanceFromNib<View>("Missing"));

    // A nib-backed view takes the builder's view as its content, pinned to its edges.
    auto window = Window::create(Rect(0, 0, 300, 200));
    // Built from the Panel builder at 200 by 100, then resized to 240 by 120.
    auto backed = CustomNibView::create("Panel", Rect(20, 30, 200, 100));
    window->addSubview(backed);
    ASSERT_TRUE(backed->contentView());
    backed->setFrame(Rect(20, 30, 240, 120));
    window->layoutIfNeeded();
    // After layout the content fills the new bounds from their origin, so it follows the resize
    // instead of keeping its first size.
    EXPECT_EQ(backed->contentView()->frame(), Rect(0, 0, 240, 120));
    // With no builder for the name the view is still made, but it has no content view.
    EXPECT_FALSE(CustomNibView::create("Missing")->contentView());
    // Builders are global, so they are cleared before the next test.
    ViewBuilders::reset();
}
