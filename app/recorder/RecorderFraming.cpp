/*
 * Keeps the live preview, the four crop bars with their fine edge lines, and the optional framing
 * grid in step with the current settings and orientation. updateAspectRatio gets insets, crop
 * sizes and video gravity from PreviewFraming, using the chosen ratio, the recording format's
 * ratio and the screen bounds. It stores that framing, then frames the preview and bars from it.
 * placeFramingGrid reuses the stored framing, so the grid follows the last updateAspectRatio.
 * Orientation calls pass a landscape orientation, swapped for rotated ratios, to the capture
 * session manager, the focus helper and the preview.
 */
#include "app/recorder/RecorderFraming.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/AspectRatio.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/recorder/CameraRecorderViewController.h"
#include "app/recorder/FramingGrid.h"
#include "app/recorder/LivePictureView.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/MainThread.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/ui/Application.h"
#include "platform/ui/OrientationService.h"

// updateAspectRatio indexes the fine lines with each guide's index, in the order top, bottom,
// left, right. The fine-line vector therefore needs at least as many entries as the guides, up to
// four.
RecorderFraming::RecorderFraming(std::weak_ptr<CameraRecorderViewController> screen,
    std::shared_ptr<LivePictureView> preview, std::vector<std::shared_ptr<View>> croppingGuides,
    std::vector<std::shared_ptr<View>> croppingGuideFineLines)
    : m_screen(std::move(screen))
    , m_previewView(std::move(preview))
    , m_croppingGuides(std::move(croppingGuides))
    , m_croppingGuideFineLines(std::move(croppingGuideFineLines))
{
}

void RecorderFraming::configure()
{
    for (auto& guide : m_croppingGuides) {
        guide->setBackgroundColor(AppearanceHelper::hatchedLineColor());
        guide->setAlpha(0.5);
    }
    for (auto& line : m_croppingGuideFineLines)
        line->setBackgroundColor(AppearanceHelper::orangeColor());
}

void RecorderFraming::useDarkGrid()
{
    // Without a grid this does nothing. A grid made later takes its darkness from
    // isShowingVisibilityHelper in updateFrameGrid instead.
    if (m_framingGrid) {
        m_framingGrid->setDarkGrid(true);
        m_framingGrid->setNeedsDisplay();
    }
}

void RecorderFraming::updateFrameGrid()
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    auto settings = SettingsManager::sharedManager()->currentSettings();
    // Missing settings count as the grid being off, so an existing grid is removed.
    bool on = settings && settings->framingGridOn();
    if (on && !m_framingGrid) {
        m_framingGrid = FramingGrid::create(screen->view()->bounds());
        m_framingGrid->setDarkGrid(screen->isShowingVisibilityHelper());
        // Inserted directly above the preview, so it covers the picture but stays under every view
        // that was already above the preview.
        screen->view()->insertSubviewAbove(m_framingGrid, m_previewView.get());
    } else if (!on && m_framingGrid) {
        m_framingGrid->removeFromSuperview();
        m_framingGrid.reset();
    }
    // Runs on every call, so an unchanged grid is still refitted to the current bounds. Without a
    // grid it returns at once.
    placeFramingGrid();
}

void RecorderFraming::placeFramingGrid()
{
    auto screen = m_screen.lock();
    auto settings = SettingsManager::sharedManager()->currentSettings();
    if (!screen || !m_framingGrid || !settings)
        return;
    // When there is no resolution or it has no aspect ratio, PreviewFraming receives 0 for the
    // format ratio.
    auto format = settings->resolution() ? settings->resolution()->aspectRatio() : nullptr;
    Rect b = screen->view()->bounds();
    // This uses m_previewFraming as last stored by updateAspectRatio, which is the
    // default-constructed value before the first such call.
    m_framingGrid->setFrame(PreviewFraming::framingGridRect(settings->aspectRatioValue(),
        format ? double(format->ratio()) : 0, { b.width(), b.height() }, m_previewFraming));
}

void RecorderFraming::updateAspectRatio()
{
    assertMainThread();
    auto screen = m_screen.lock();
    if (!screen)
        return;
    auto settings = SettingsManager::sharedManager()->currentSettings();
    auto chosen = settings ? settings->aspectRatio() : nullptr;
    auto format = settings && settings->resolution() ? settings->resolution()->aspectRatio() : nullptr;
    Rect b = screen->view()->bounds();
    double w = b.width(), h = b.height();
    // Stored, so placeFramingGrid and previewFraming() both read the same result as the bars
    // below.
    m_previewFraming = PreviewFraming::forAspectRatio(chosen.get(), format ? double(format->ratio()) : 0, { w, h });
    const auto& f = m_previewFraming;
    m_previewView->setVideoGravity(f.gravity);
    // The bounds shrink by insetX on each side and insetY at top and bottom. For w 1000, h 600,
    // insetX 50 and insetY 0, the frame is (50, 0, 900, 600).
    m_previewView->setUnturnedFrame(Rect(f.insetX, f.insetY, w - 2 * f.insetX, h - 2 * f.insetY));
    // Top, bottom, left, right; the side bars stand between the top and bottom ones.
    double cx = f.cropWidth, cy = f.cropHeight;
    Rect bars[]
        = { Rect(0, 0, w, cy), Rect(0, h - cy, w, cy), Rect(0, cy, cx, h - 2 * cy), Rect(w - cx, cy, cx, h - 2 * cy) };
    // Each 1-point line lies on the bar's inner edge. Top uses cy - 1 and left uses cx - 1, so
    // those lines fall inside their bars. Bottom and right start at the bar's first row or column.
    Rect edges[] = { Rect(0, cy - 1, w, 1), Rect(0, h - cy, w, 1), Rect(cx - 1, cy, 1, h - 2 * cy),
        Rect(w - cx, cy, 1, h - 2 * cy) };
    for (std::size_t i = 0; i < m_croppingGuides.size() && i < 4; ++i) {
        // A bar with no width or height is hidden and given an empty frame, together with its fine
        // line.
        bool shown = bars[i].width() > 0 && bars[i].height() > 0;
        m_croppingGuides[i]->setHidden(!shown);
        m_croppingGuides[i]->setFrame(shown ? bars[i] : Rect());
        m_croppingGuideFineLines[i]->setHidden(!shown);
        m_croppingGuideFineLines[i]->setFrame(shown ? edges[i] : Rect());
    }
    placeFramingGrid();
}

unsigned RecorderFraming::supportedInterfaceOrientations() const
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    auto chosen = settings ? settings->aspectRatio() : nullptr;
    // Without settings or a chosen ratio, the ratio counts as not rotated.
    return PreviewFraming::supportedInterfaceOrientations(
        VideoCaptureSessionManager::sharedManager()->cameraOrientation(), chosen && chosen->rotated());
}

void RecorderFraming::willRotateToOrientation(InterfaceOrientation orientation)
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    auto chosen = settings ? settings->aspectRatio() : nullptr;
    // For a rotated ratio, LandscapeLeft and LandscapeRight swap. Every other orientation passes
    // through unchanged.
    if (chosen && chosen->rotated()) {
        if (orientation == InterfaceOrientation::LandscapeRight)
            orientation = InterfaceOrientation::LandscapeLeft;
        else if (orientation == InterfaceOrientation::LandscapeLeft)
            orientation = InterfaceOrientation::LandscapeRight;
    }
    auto manager = VideoCaptureSessionManager::sharedManager();
    manager->mainInterfaceWillRotateToOrientation(
        static_cast<CaptureVideoOrientation>(orientation), chosen && chosen->mirrored());
    // The focus helper, if it exists, gets the orientation and mirroring read back from the
    // preview connection after the manager's call, not the requested value.
    if (auto screen = m_screen.lock())
        if (auto* helper = screen->existingFocusHelper())
            if (auto connection = manager->previewConnection())
                helper->rotateToOrientation(connection->videoOrientation(), connection->isVideoMirrored());
    m_previewView->updateOrientation();
}

void RecorderFraming::updateOrientation()
{
    auto settings = SettingsManager::sharedManager()->currentSettings();
    // Without settings the orientation is treated as automatic.
    auto setting = settings ? settings->cameraOrientation() : CameraOrientation::Automatic;
    auto& orientation = Application::shared().orientation();
    if (setting != CameraOrientation::Automatic) {
        // A fixed setting maps Left to the LandscapeRight device orientation and any other fixed
        // value to LandscapeLeft. This path does not call willRotateToOrientation itself.
        orientation.setDeviceOrientation(
            setting == CameraOrientation::Left ? DeviceOrientation::LandscapeRight : DeviceOrientation::LandscapeLeft);
    } else {
        auto current = orientation.interfaceOrientation();
        // A landscape device orientation stands in, by its number, for the interface's.
        auto device = orientation.deviceOrientation();
        if (device == DeviceOrientation::LandscapeLeft || device == DeviceOrientation::LandscapeRight)
            current = static_cast<InterfaceOrientation>(static_cast<int>(device));
        willRotateToOrientation(current);
    }
    // Both branches end here, so the system is asked to rotate whether or not the orientation was
    // forced.
    orientation.attemptRotationToDeviceOrientation();
}
