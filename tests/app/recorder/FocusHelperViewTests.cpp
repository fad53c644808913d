// The inspection window's view: where the mode's name stands, turned,
// mirrored and full screen, as the window's engine drives it.

#include "app/recorder/FocusHelperView.h"

#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "tests/app/core/capture/FocusHelperFixture.h"

#include <gtest/gtest.h>

namespace {

// Hands a new FocusHelperView to the shared fixture's constructor as the display under test.
struct FocusHelper : FocusHelperFixture<FocusHelperView> {
    FocusHelper()
        : FocusHelperFixture(FocusHelperView::create())
    {
    }
};

TEST_F(FocusHelper, PinchingInGoesFullScreenAndOutComesBack)
{
    // After showing, the info box sits at the window's top-left corner (0, 0), larger than 20 by
    // 15.
    helper->showAtDevicePoint({ 0.5, 0.5 }, 5, Rect(100, 100, 320, 180));
    EXPECT_FALSE(helper->hidden());
    // The mode's name stands in the window's top-left corner.
    display->view()->layoutIfNeeded();
    Rect info = display->infoView()->frame();
    EXPECT_EQ(info.x(), 0);
    EXPECT_EQ(info.y(), 0);
    EXPECT_GT(info.width(), 20);
    EXPECT_GT(info.height(), 15);
    // Pinching down to 0.1 switches to full screen with magnification 1. A later pinch of 3
    // returns to the window with magnification 3.
    helper->beginScaling();
    helper->scaleViewBy(0.1);
    EXPECT_TRUE(helper->isFullScreen());
    EXPECT_EQ(helper->magnification(), 1);
    helper->endScaling();
    helper->beginScaling();
    helper->scaleViewBy(3);
    EXPECT_FALSE(helper->isFullScreen());
    EXPECT_EQ(helper->magnification(), 3);
    helper->endScaling();
}

TEST_F(FocusHelper, ATurnedOrMirroredWindowsModeNameFitsItsTextInItsCorner)
{
    const Rect frame(100, 100, 320, 180);
    // corner picks the edges the box meets: x 1 means its right edge meets the window's right, and
    // y 1 means its bottom meets the bottom; 0 means left or top. Turning alone sends the box to
    // the bottom-right, and mirroring flips it horizontally.
    struct Case {
        const char* name;
        CaptureVideoOrientation orientation;
        bool mirrored;
        Point corner; // of the info box, in the window's own coordinates
    } cases[] = {
        { "turned", CaptureVideoOrientation::LandscapeLeft, false, { 1, 1 } },
        { "turned, mirrored", CaptureVideoOrientation::LandscapeLeft, true, { 0, 1 } },
        { "mirrored", CaptureVideoOrientation::LandscapeRight, true, { 1, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Turned before the box is ever laid out.
        auto turned = FocusHelperController::create();
        auto turnedView = FocusHelperView::create();
        turned->setDisplay(turnedView);
        // Orientation is set before the function type and the first show, so the very first layout
        // already has the turn.
        turned->rotateToOrientation(c.orientation, c.mirrored);
        turned->setFunctionType(0);
        turned->showAtDevicePoint({ 0.5, 0.5 }, 5, frame);
        env.advance(0.3);
        // Both function types are checked because each sets a different label text, and the box
        // must hold each label's intrinsic size.
        for (long function : { 0L, 1L }) {
            turned->setFunctionType(function); // "Inspect", then "Focus peaking"
            turnedView->view()->layoutIfNeeded();
            View& box = *turnedView->infoView();
            Size text = turnedView->infoLabel()->intrinsicContentSize();
            EXPECT_GE(box.bounds().width(), text.width) << turnedView->infoLabel()->text();
            EXPECT_GE(box.bounds().height(), text.height);
            // untransformedFrame is the box's placement before its turn or mirror transform; the
            // corner checks compare it with the window's own bounds.
            Rect placed = box.untransformedFrame();
            Rect inside = turnedView->view()->bounds();
            EXPECT_DOUBLE_EQ(c.corner.x ? placed.maxX() : placed.minX(), c.corner.x ? inside.maxX() : inside.minX());
            EXPECT_DOUBLE_EQ(c.corner.y ? placed.maxY() : placed.minY(), c.corner.y ? inside.maxY() : inside.minY());
        }
    }
}

} // namespace
