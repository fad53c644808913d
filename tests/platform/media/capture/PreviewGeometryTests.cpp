/*
 * Tests how a 1920 by 1080 camera frame is laid out in a preview view and how points move between
 * view coordinates and normalized device coordinates. The first test checks the picture rectangle
 * for each gravity, with the frame turned by the orientation first. The second checks corners, the
 * centre and round trips for each orientation with and without mirroring, and that points on the
 * bars are clamped into the picture.
 */
#include "platform/media/capture/PreviewGeometry.h"

#include <gtest/gtest.h>

namespace {

// A landscape sensor frame shared by every case; the portrait orientations turn it to 1080 by 1920
// before fitting.
constexpr Size kFrame { 1920, 1080 };

// Compares both coordinates at 1e-9 and tags each failure with what, so the output shows which
// check of the loop failed.
void expectNear(Point actual, Point expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

} // namespace

TEST(PreviewGeometry, GravityFitsFillsOrStretches)
{
    // Worked numbers: aspect fit in 1600 by 1200 scales by min(1600/1920, 1200/1080) = 0.8333,
    // giving 1600 by 900 centred at y = 150; fill scales by the larger 1.111, giving 2133.33 by
    // 1200 at x = -266.67; portrait puts 1080 by 1920 into 900 by 1200 at 0.625, giving 675 wide
    // at x = 112.5.
    struct Case {
        Size bounds;
        CaptureVideoGravity gravity;
        CaptureVideoOrientation orientation;
        Rect expected;
    } cases[] = {
        { { 1600, 1200 }, CaptureVideoGravity::ResizeAspect, CaptureVideoOrientation::LandscapeRight, { 0, 150, 1600, 900 } },
        { { 1600, 1200 }, CaptureVideoGravity::ResizeAspectFill, CaptureVideoOrientation::LandscapeRight,
            { -266.6666666666667, 0, 2133.3333333333335, 1200 } },
        { { 1600, 1200 }, CaptureVideoGravity::Resize, CaptureVideoOrientation::LandscapeRight, { 0, 0, 1600, 1200 } },
        // Portrait turns the frame to 1080 x 1920 first.
        { { 900, 1200 }, CaptureVideoGravity::ResizeAspect, CaptureVideoOrientation::Portrait, { 112.5, 0, 675, 1200 } },
    };
    for (auto& c : cases) {
        auto rect = PreviewGeometry::videoRect(kFrame, c.bounds, c.gravity, c.orientation);
        // The tolerance is 1e-6 because the fill case's expected values are decimal roundings of
        // thirds.
        EXPECT_NEAR(rect.origin.x, c.expected.origin.x, 1e-6);
        EXPECT_NEAR(rect.origin.y, c.expected.origin.y, 1e-6);
        EXPECT_NEAR(rect.size.width, c.expected.size.width, 1e-6);
        EXPECT_NEAR(rect.size.height, c.expected.size.height, 1e-6);
    }
}

TEST(PreviewGeometry, ViewPointsBecomeDevicePointsForEveryOrientation)
{
    // A view exactly the shape of the turned frame, so the view's corners are the picture's.
    struct Case {
        CaptureVideoOrientation orientation;
        bool mirrored;
        Point topLeftOfView; // the device point shown there
    } cases[] = {
        { CaptureVideoOrientation::LandscapeRight, false, { 0, 0 } },
        { CaptureVideoOrientation::LandscapeLeft, false, { 1, 1 } },
        { CaptureVideoOrientation::Portrait, false, { 0, 1 } },
        { CaptureVideoOrientation::PortraitUpsideDown, false, { 1, 0 } },
        { CaptureVideoOrientation::LandscapeRight, true, { 1, 0 } },
        { CaptureVideoOrientation::Portrait, true, { 0, 0 } },
    };
    for (auto& c : cases) {
        // Bounds of exactly the turned frame's size leave no bars under aspect fit, so view
        // corners are picture corners.
        auto bounds = PreviewGeometry::displayedSize(kFrame, c.orientation);
        auto gravity = CaptureVideoGravity::ResizeAspect;
        expectNear(PreviewGeometry::captureDevicePointOfInterestForPoint({ 0, 0 }, kFrame, bounds, gravity, c.orientation, c.mirrored),
            c.topLeftOfView, "corner");
        // Rotation and mirroring both keep the centre where it is, so the view's centre maps to
        // 0.5, 0.5 in every case.
        expectNear(PreviewGeometry::captureDevicePointOfInterestForPoint({ bounds.width / 2, bounds.height / 2 }, kFrame, bounds,
                       gravity, c.orientation, c.mirrored),
            { 0.5, 0.5 }, "centre");
        // And back again, in a view of another shape with fill.
        Size other { 700, 700 };
        // An asymmetric point catches swapped or flipped axes. With fill in a 700 by 700 square,
        // only the middle 1080/1920 = 0.5625 of the long axis is shown (0.219 to 0.781), and 0.3
        // lies inside it, so the round trip never reaches the clamp.
        Point device { 0.3, 0.8 };
        auto view = PreviewGeometry::pointForCaptureDevicePointOfInterest(device, kFrame, other,
            CaptureVideoGravity::ResizeAspectFill, c.orientation, c.mirrored);
        expectNear(PreviewGeometry::captureDevicePointOfInterestForPoint(view, kFrame, other, CaptureVideoGravity::ResizeAspectFill,
                       c.orientation, c.mirrored),
            device, "round trip");
    }
    // Points on the bars of an aspect fit are clamped into the picture.
    auto below = PreviewGeometry::captureDevicePointOfInterestForPoint({ 800, 1190 }, kFrame, { 1600, 1200 },
        CaptureVideoGravity::ResizeAspect, CaptureVideoOrientation::LandscapeRight, false);
    // The aspect fit puts the picture between y = 150 and 1050, so y = 1190 lies on the lower bar
    // and is clamped to the bottom edge, device y = 1.
    EXPECT_DOUBLE_EQ(below.y, 1.0);
}
