#pragma once
// RecorderFraming: how the recorder frames its picture.  The crop bars mask
// what the chosen ratio leaves out, the preview is inset so that the picture
// fills the rest, and the framing grid covers exactly that.  A desktop window
// never turns: the orientation setting turns the picture, the file and the
// inspection window (a camera mounted upside down); the controls stay.
//
// Ownership: owned by the recorder screen, which it reaches weakly; owns the
// framing grid while it is shown.
// Threading: main thread only.

#include "app/recorder/PreviewFraming.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class CameraRecorderViewController;
class FramingGrid;
class LivePictureView;
class View;

class RecorderFraming final {
public:
    RecorderFraming(std::weak_ptr<CameraRecorderViewController> screen, std::shared_ptr<LivePictureView> preview,
        std::vector<std::shared_ptr<View>> croppingGuides, std::vector<std::shared_ptr<View>> croppingGuideFineLines);

    const PreviewFraming& previewFraming() const { return m_previewFraming; }
    FramingGrid* framingGrid() const { return m_framingGrid.get(); }
    // The look of the bars, applied when the screen configures its views.
    void configure();
    // The grid, if it is there, in the dark look that reads over any picture.
    void useDarkGrid();

    void updateAspectRatio();
    void updateFrameGrid();
    void updateOrientation();
    void willRotateToOrientation(InterfaceOrientation orientation);
    unsigned supportedInterfaceOrientations() const;

private:
    void placeFramingGrid();

    std::weak_ptr<CameraRecorderViewController> m_screen;
    std::shared_ptr<LivePictureView> m_previewView;
    std::vector<std::shared_ptr<View>> m_croppingGuides;
    std::vector<std::shared_ptr<View>> m_croppingGuideFineLines;
    std::shared_ptr<FramingGrid> m_framingGrid;
    PreviewFraming m_previewFraming;
};
