#pragma once
// PreviewFraming: where the recorder's crop bars, preview insets and framing
// grid go for a chosen aspect ratio, so that the camera picture fills exactly
// the area the ratio keeps.  Pure geometry over the screen's size, the chosen
// ratio and the camera format's ratio; the recorder applies the result to its
// constraints, its preview's gravity and its grid.
//
// Threading: any thread (no state).

#include "app/core/model/CaptureSettingsTypes.h"
#include "platform/foundation/Geometry.h"
#include "platform/media/capture/CaptureTypes.h"

#include <optional>

class AspectRatio;

struct PreviewFraming {
    CaptureVideoGravity gravity = CaptureVideoGravity::ResizeAspect;
    // Preview insets: left and right by x, top and bottom by y (negative: beyond the screen).
    double insetX = 0;
    double insetY = 0;
    // Crop bars: left and right of this width, top and bottom of this height.
    double cropWidth = 0;
    double cropHeight = 0;

    // For the settings' chosen ratio (none: the whole picture, aspect-fit).
    static PreviewFraming forAspectRatio(const AspectRatio* chosen, double formatRatio, Size screen);
    // The framing grid's frame for the settings' ratio value inside the crop bars of `framing`.
    static Rect framingGridRect(double aspectRatioValue, double formatRatio, Size screen, const PreviewFraming& framing);
    // The interface orientations allowed for the orientation setting and a turned ratio.
    static unsigned supportedInterfaceOrientations(CameraOrientation orientation, bool rotated);
};
