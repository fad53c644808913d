/*
 * Turns the screen size, the chosen ratio and the camera format's ratio into crop bars, preview
 * insets and gravity. The grid rect is then fitted between those bars, and the allowed
 * orientations come from the orientation setting.
 */
#include "app/recorder/PreviewFraming.h"

#include "app/core/model/AspectRatio.h"

PreviewFraming PreviewFraming::forAspectRatio(const AspectRatio* chosen, double formatRatio, Size screen)
{
    PreviewFraming framing;
    // With no chosen ratio, the default result stands: aspect-fit with zero insets and no bars.
    if (!chosen)
        return framing;
    double w = screen.width, h = screen.height;
    // The negated comparisons also reject NaN sizes.
    if (!(w > 0) || !(h > 0))
        return framing;
    double s = w / h;
    double r = double(chosen->ratio());
    // The format ratio is rounded to float precision before use.
    double f = double(float(formatRatio));
    Rect viewPort = chosen->viewPortByApplyingRatioToFrame(Rect(0, 0, w, h), f);
    double vx = viewPort.x(), vy = viewPort.y();
    // When the viewport reaches a screen edge, its origin is used directly as the bar sizes, and
    // the insets stay zero.
    if (vx == 0 || vy == 0) {
        framing.cropWidth = vx;
        framing.cropHeight = vy;
    } else {
        // Example: a 2000×1000 screen (s = 2) with r = 1.5. Since s >= r, the crop is x = 250,
        // width 1500, full height, so the bars are 250 wide.
        Rect crop = s < r ? Rect(0, (h - w / r) / 2, w, w / r) : Rect((w - h * r) / 2, 0, h * r, h);
        crop = crop.integral();
        framing.cropWidth = crop.x();
        framing.cropHeight = crop.y();
        // The preview keeps the screen's shape, scaled so that the fitted
        // picture is exactly as wide (or as high) as the crop area.
        if (s > f) {
            // Continuing with f ≈ 1.778: the picture height is 1500 / 1.778 ≈ 843.75, insetX =
            // (2000 - 1687.5) / 2 = 156.25, and insetY ≈ 78.1.
            double pictureHeight = crop.width() / f;
            framing.insetX = (w - s * pictureHeight) / 2;
            framing.insetY = (h - pictureHeight) / 2;
        } else if (s < f) {
            double pictureWidth = crop.height() * f;
            framing.insetX = (w - pictureWidth) / 2;
            framing.insetY = (h - pictureWidth / s) / 2;
        }
    }
    if (chosen->gravity() == 1) {
        // A stretched ratio: the picture is stretched over exactly the crop area.
        framing.gravity = CaptureVideoGravity::Resize;
        // The inset equals the bar on the cropped side and is zero on the other side.
        framing.insetX = s < r ? 0 : framing.cropWidth;
        framing.insetY = s < r ? framing.cropHeight : 0;
    }
    return framing;
}

Rect PreviewFraming::framingGridRect(double aspectRatioValue, double formatRatio, Size screen, const PreviewFraming& framing)
{
    Rect g = AspectRatio::viewPortByApplyingRatio(aspectRatioValue, Rect(0, 0, screen.width, screen.height), formatRatio);
    // Only when both offsets are non-zero is the grid widened symmetrically, so that its edges
    // meet the crop bars on every side.
    if (g.x() != 0 && g.y() != 0) {
        double width = g.width() + 2 * (g.x() - framing.cropWidth);
        double height = g.height() + 2 * (g.y() - framing.cropHeight);
        g = Rect(framing.cropWidth, framing.cropHeight, width, height);
    }
    return g;
}

unsigned PreviewFraming::supportedInterfaceOrientations(CameraOrientation orientation, bool rotated)
{
    constexpr unsigned Right = 8, Left = 16, Both = 24;
    switch (orientation) {
    // A turned ratio swaps the side. Any other orientation allows both sides.
    case CameraOrientation::Left: return rotated ? Right : Left;
    case CameraOrientation::Right: return rotated ? Left : Right;
    default: return Both;
    }
}
