/*
 * Maps between a camera frame, the preview's bounds and the device's unit-square points of
 * interest. videoRect turns the frame's size for the orientation and fits it by the gravity. Both
 * point conversions go through that rect: one normalises a view point into it, undoes the mirror
 * and then the turn; the other reverses the turn and then applies the mirror before scaling back
 * out.
 */
#include "platform/media/capture/PreviewGeometry.h"

#include <algorithm>

static bool isPortrait(CaptureVideoOrientation o)
{
    return o == CaptureVideoOrientation::Portrait || o == CaptureVideoOrientation::PortraitUpsideDown;
}

Size PreviewGeometry::displayedSize(Size frame, CaptureVideoOrientation orientation)
{
    // For example, a 1920x1080 frame in portrait shows as 1080x1920.
    return isPortrait(orientation) ? Size { frame.height, frame.width } : frame;
}

Rect PreviewGeometry::videoRect(Size frame, Size bounds, CaptureVideoGravity gravity,
    CaptureVideoOrientation orientation)
{
    auto shown = displayedSize(frame, orientation);
    // Resize stretches the picture over the whole bounds; an empty frame also gets the whole
    // bounds.
    if (gravity == CaptureVideoGravity::Resize || shown.width <= 0 || shown.height <= 0)
        return { 0, 0, bounds.width, bounds.height };
    double sx = bounds.width / shown.width, sy = bounds.height / shown.height;
    // Aspect fits the picture inside and fill covers the bounds: 1080x1920 into 390x844 gives
    // scale 0.361 (390x693, starting 75 down) or 0.440 (475x844, starting 42 left of the view).
    double scale = gravity == CaptureVideoGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    double w = shown.width * scale, h = shown.height * scale;
    return { (bounds.width - w) / 2, (bounds.height - h) / 2, w, h };
}

Point PreviewGeometry::captureDevicePointOfInterestForPoint(Point p, Size frame, Size bounds,
    CaptureVideoGravity gravity, CaptureVideoOrientation orientation, bool mirrored)
{
    auto rect = videoRect(frame, bounds, gravity, orientation);
    // A degenerate rect maps every point to the centre.
    if (rect.size.width <= 0 || rect.size.height <= 0)
        return { 0.5, 0.5 };
    double dx = (p.x - rect.origin.x) / rect.size.width, dy = (p.y - rect.origin.y) / rect.size.height;
    // The mirror is undone first, in view space, because it was applied after the turn.
    if (mirrored)
        dx = 1 - dx;
    Point device;
    switch (orientation) {
    case CaptureVideoOrientation::Portrait:
        device = { dy, 1 - dx };
        break;
    case CaptureVideoOrientation::PortraitUpsideDown:
        device = { 1 - dy, dx };
        break;
    case CaptureVideoOrientation::LandscapeLeft:
        device = { 1 - dx, 1 - dy };
        break;
    case CaptureVideoOrientation::LandscapeRight:
    default:
        device = { dx, dy };
        break;
    }
    // Points outside the picture, such as those in the bars of an aspect fit, clamp to the nearest
    // edge.
    return { std::clamp(device.x, 0.0, 1.0), std::clamp(device.y, 0.0, 1.0) };
}

Point PreviewGeometry::pointForCaptureDevicePointOfInterest(Point d, Size frame, Size bounds,
    CaptureVideoGravity gravity, CaptureVideoOrientation orientation, bool mirrored)
{
    double dx, dy;
    // This is the inverse of the switch above: in portrait, device point (0, 0) lands at the
    // view's top right.
    switch (orientation) {
    case CaptureVideoOrientation::Portrait:
        dx = 1 - d.y, dy = d.x;
        break;
    case CaptureVideoOrientation::PortraitUpsideDown:
        dx = d.y, dy = 1 - d.x;
        break;
    case CaptureVideoOrientation::LandscapeLeft:
        dx = 1 - d.x, dy = 1 - d.y;
        break;
    case CaptureVideoOrientation::LandscapeRight:
    default:
        dx = d.x, dy = d.y;
        break;
    }
    if (mirrored)
        dx = 1 - dx;
    // Not clamped: with fill, the answer may lie outside the bounds.
    auto rect = videoRect(frame, bounds, gravity, orientation);
    return { rect.origin.x + dx * rect.size.width, rect.origin.y + dy * rect.size.height };
}
