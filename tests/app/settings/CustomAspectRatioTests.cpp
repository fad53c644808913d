/*
 * Drives the custom aspect ratio editor on an 812 by 375 point screen through its pan handler and
 * toggle actions. Results are read from currentViewPort, the ratio label and the shared
 * AspectRatio object. A drag is a Began, then Changed translations measured from the drag's start,
 * then an Ended or Cancelled state. Only an ended drag commits its shape to the ratio, and the
 * next drag starts from that shape.
 */
#include "app/core/model/AspectRatio.h"
#include "app/settings/CustomAspectRatioViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// The editor on a screen of 812 x 375 points, starting at the screen's shape.
struct Editor : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<CustomAspectRatioViewController> editor = CustomAspectRatioViewController::create();
    std::shared_ptr<AspectRatio> ratio;
    Editor()
    {
        AspectRatio::setScreenSize({ 812, 375 });
        ratio = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
        editor->setCustomAspectRatio(ratio);
        editor->loadViewIfNeeded();
        editor->loadDataForScreenSize({ 812, 375 });
    }
    // One drag: began, the amounts in turn, ended (or cancelled).
    void drag(bool horizontal, std::vector<double> amounts, bool ends = true)
    {
        // Only the velocity's direction picks the axis being dragged. Each translation is
        // cumulative from the Began point, not a step.
        Point velocity = horizontal ? Point(100, 0) : Point(0, 100);
        editor->handlePan(GestureRecognizerState::Began, Point(0, 0), velocity);
        for (double d : amounts)
            editor->handlePan(GestureRecognizerState::Changed, horizontal ? Point(d, 0) : Point(0, d), velocity);
        editor->handlePan(ends ? GestureRecognizerState::Ended : GestureRecognizerState::Cancelled, Point(), velocity);
    }
    Size shape() const { return editor->currentViewPort(); }
};

}

TEST_F(Editor, StartsAtTheFullFrameWithItsLimits)
{
    EXPECT_EQ(editor->originalViewPort(), Size(812, 375));
    // The width can shrink to the height, which makes a square. The height can shrink to 270, a
    // third of 812 rounded down.
    EXPECT_EQ(editor->minPixelWidth(), 375);
    EXPECT_EQ(editor->minPixelHeight(), 270);
    // 812 / 375 is about 2.165, shown to two places.
    EXPECT_EQ(editor->ratioLabel()->text(), "2.17:1");
}

TEST_F(Editor, DragsSetTheShapeFromTheStartingShape)
{
    struct Case {
        const char* name;
        bool horizontal;
        std::vector<double> amounts;
        Size expected;
    } cases[] = {
        { "inwards past the limit stops square", true, { 300, 800 }, { 375, 375 } },
        { "outwards never exceeds the full frame", true, { -100 }, { 812, 375 } },
        { "letter-box down to a third of the width", false, { 500 }, { 812, 270 } },
        { "letter-box back past the full height", false, { -50 }, { 812, 375 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the ratio and reloads, because the previous ended drag committed its
        // shape.
        ratio->setRatio(812.0f / 375.0f);
        editor->loadDataForScreenSize({ 812, 375 });
        drag(c.horizontal, c.amounts);
        EXPECT_EQ(shape(), c.expected);
    }
    ratio->setRatio(812.0f / 375.0f);
    editor->loadDataForScreenSize({ 812, 375 });
    // An 800 point inward drag stops at the square, so the label reads 1.00:1.
    drag(true, { 800 });
    EXPECT_EQ(editor->ratioLabel()->text(), "1.00:1");
}

// The letter-boxed shape's height comes back first, then the width goes,
// always from the drag's start: no jump, and dragging back restores it.
TEST_F(Editor, APillarDragOnALetterBoxedShapeTakesTheHeightBackFirst)
{
    // This vertical drag leaves a letter-boxed 812 by 345 shape as the start of the next drag.
    drag(false, { 30 });
    ASSERT_EQ(shape(), Size(812, 345));
    struct Step {
        double d;
        Size expected;
    } steps[] = { { 50, { 792, 375 } }, { 40, { 802, 375 } }, { 50, { 792, 375 } }, { 10, { 812, 355 } }, { 0, { 812, 345 } },
        { 800, { 375, 375 } } };
    // A translation of 50 first gives back the 30 points of height, then spends the remaining 20
    // on width, so 812 - 20 = 792. A translation of 10 restores only 10 of the height, giving 355.
    // A translation of 800 ends at the square.
    editor->handlePan(GestureRecognizerState::Began, Point(0, 0), Point(100, 0));
    for (const auto& step : steps) {
        editor->handlePan(GestureRecognizerState::Changed, Point(step.d, 0), Point(100, 0));
        EXPECT_EQ(shape(), step.expected) << step.d;
    }
    // A cancelled drag commits nothing: the next starts from the shape before it.
    editor->handlePan(GestureRecognizerState::Cancelled, Point(), Point());
    drag(true, { 0 });
    EXPECT_EQ(shape(), Size(812, 345));
    // The ratio still holds what the first, ended drag committed.
    EXPECT_FLOAT_EQ(ratio->ratio(), 812.0f / 345.0f);
}

TEST_F(Editor, CropAndResizeAreOnePairAndFlagsToggle)
{
    ASSERT_TRUE(editor->cropButton()->isSelected());
    // Crop and resize act as a pair: switching to resize sets gravity 1, and switching back sets
    // 0.
    editor->cropChanged();
    EXPECT_EQ(ratio->gravity(), 1);
    EXPECT_TRUE(editor->resizeButton()->isSelected());
    EXPECT_FALSE(editor->cropButton()->isSelected());
    editor->cropChanged();
    EXPECT_EQ(ratio->gravity(), 0);
    editor->mirrorChanged();
    editor->rotateChanged();
    EXPECT_TRUE(ratio->mirrored() && ratio->rotated());
    EXPECT_TRUE(editor->mirrorButton()->isSelected() && editor->rotateButton()->isSelected());
}
