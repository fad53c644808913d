#pragma once
// PreviewGeometry: where a preview draws the camera's picture and how its
// points map to the device's points of interest.  Frames come in the
// sensor's orientation (landscape right); the preview turns them for its
// connection's orientation (portrait: a quarter turn clockwise; landscape
// left: a half turn; portrait upside down: a quarter turn anticlockwise),
// then mirrors them left to right when asked, then fits them by the gravity.
//
// Threading: pure functions.

#include "platform/media/capture/CaptureTypes.h"

class PreviewGeometry {
public:
    // The frame's size as shown (sides swapped for the portrait orientations).
    static Size displayedSize(Size frame, CaptureVideoOrientation orientation);
    // Where the turned frame lands in a view of `bounds`; may overhang with fill.
    static Rect videoRect(Size frame, Size bounds, CaptureVideoGravity gravity,
        CaptureVideoOrientation orientation);
    // The device point under a view point, clamped to the unit square.
    static Point captureDevicePointOfInterestForPoint(Point viewPoint, Size frame, Size bounds,
        CaptureVideoGravity gravity, CaptureVideoOrientation orientation, bool mirrored);
    // The view point that shows a device point.
    static Point pointForCaptureDevicePointOfInterest(Point devicePoint, Size frame, Size bounds,
        CaptureVideoGravity gravity, CaptureVideoOrientation orientation, bool mirrored);
};
