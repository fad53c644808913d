/*
 * Drives the recorder's three-item radial menu and the inspection window that magnifies part of
 * the picture. A menu choice locks exposure or focus at the pressed point, or shows the window
 * there. `devicePointForViewPoint` turns screen points into camera points of interest. A lock's
 * menu completion is kept until `focusLockDidFinish` or `exposureLockDidFinish` runs it. The
 * window controller is made lazily by `focusHelper()` and handed to the session manager. The
 * layout delegate methods derive the window's full-screen rectangle and its label offset from the
 * screen's areas and the current capture settings. Methods that need the screen lock its weak
 * pointer and return a neutral value when it is gone.
 */
#include "app/recorder/RecorderInspection.h"

#include "app/core/capture/FocusHelperController.h"
#include "app/core/capture/VideoCaptureSessionManager.h"
#include "app/core/model/AspectRatio.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/recorder/FocusHelperView.h"
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/KXContextMenuView.h"
#include "app/recorder/RecorderMetrics.h"
#include "app/recorder/RecorderSurface.h"
#include "app/services/AnalyticsLogger.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace {

// Magnification passed to `showAtDevicePoint` each time the inspection window is shown.
constexpr double InspectionMagnification = 5.0;
// Threshold in points. When the open memory-slot panel's top is closer than this to the control
// panel's height, the full-screen label is pushed right past the panel.
constexpr double InfoLabelPanelGap = 30;

// Maps a menu index to its base image name, in `MenuItem` order: 0 exposure, 1 inspect, 2 focus.
// Any other index gives null, which the image methods turn into a null image.
const char* itemImageName(long index)
{
    static const char* names[] = { "exposureMenuItem", "inspectMenuItem", "focusMenuItem" };
    return index >= 0 && index <= 2 ? names[index] : nullptr;
}

// Forces a point into the unit square and sends non-finite coordinates to the centre. For example,
// (1.3, -0.2) becomes (1, 0) and (NaN, 0.4) becomes (0.5, 0.4).
Point clampedUnit(Point p)
{
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5; };
    return { unit(p.x), unit(p.y) };
}

} // namespace

std::shared_ptr<RecorderInspection> RecorderInspection::create(std::weak_ptr<RecorderSurface> screen)
{
    // The constructor is private, so every instance is owned by a `shared_ptr`; the
    // `weak_from_this` calls made later depend on that.
    return std::shared_ptr<RecorderInspection>(new RecorderInspection(std::move(screen)));
}

RecorderInspection::RecorderInspection(std::weak_ptr<RecorderSurface> screen)
    : m_screen(std::move(screen))
{
}

void RecorderInspection::configureLongpressMenu()
{
    // Must run after `create`, since `weak_from_this` is empty until the owning `shared_ptr`
    // exists. The menu holds this object only weakly, as both data source and delegate.
    m_contextMenu = KXContextMenuView::create();
    m_contextMenu->setDataSource(weak_from_this());
    m_contextMenu->setDelegate(weak_from_this());
}

const std::shared_ptr<FocusHelperController>& RecorderInspection::focusHelper()
{
    // Built once. If the screen is already gone on the first call, the helper is made but never
    // registered with the session manager, and later calls do not retry because the member is no
    // longer null.
    if (!m_focusHelper) {
        m_focusHelper = FocusHelperController::create();
        m_focusHelper->setDisplay(FocusHelperView::create());
        m_focusHelper->setDelegate(weak_from_this());
        if (auto screen = m_screen.lock())
            screen->sessionManager()->setFocusHelper(m_focusHelper);
    }
    return m_focusHelper;
}

void RecorderInspection::showFocusHelperAtPoint(Point point)
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    auto& helper = focusHelper();
    auto& current = screen->currentFunctionViewController();
    // With no current function controller the helper gets function type 0.
    helper->setFunctionType(current ? static_cast<long>(current->functionType()) : 0);
    // The view is inserted above the picture before the point is mapped, so
    // `devicePointForViewPoint` sees a superview when the helper is visible.
    screen->insertAbovePicture(FocusHelperView::of(*helper)->view());
    Point devicePoint = devicePointForViewPoint(point);
    helper->showAtDevicePoint(devicePoint, InspectionMagnification, screen->focusHelperRect());
}

Point RecorderInspection::devicePointForViewPoint(Point point)
{
    // Without a screen the centre of the picture, (0.5, 0.5), is returned.
    auto screen = m_screen.lock();
    if (!screen)
        return { 0.5, 0.5 };
    auto& helper = focusHelper();
    auto& view = FocusHelperView::of(*helper)->view();
    Rect frame = view->frame();
    Rect bounds = view->bounds();
    // Inside a visible, attached, non-empty window the point is normalised to the window's bounds
    // and mapped by the helper. For example, bounds (0, 0, 200, 100) and a window point (50, 75)
    // give (0.25, 0.75). The size checks keep the division away from zero. Any other point goes
    // through the picture's own mapping, clamped.
    if (!helper->hidden() && view->superview() && frame.contains(point) && bounds.width() > 0 && bounds.height() > 0) {
        // The window's own coordinates undo its turn and mirroring, whichever
        // camera and orientation: the finger meets the picture it sees.
        Point inWindow = view->convertPointFromView(point, view->superview());
        double u = (inWindow.x - bounds.x()) / bounds.width();
        double v = (inWindow.y - bounds.y()) / bounds.height();
        return helper->devicePointOfInterestForPoint({ u, v });
    }
    return clampedUnit(screen->pictureDevicePointForPoint(point));
}

void RecorderInspection::focusLockDidFinish()
{
    // `std::exchange` empties the slot before the call, so the completion runs at most once. A
    // second report, or a new lock started from inside the completion, finds or keeps its own
    // value.
    if (auto completion = std::exchange(m_focusActionCompletion, nullptr))
        completion();
}

void RecorderInspection::exposureLockDidFinish()
{
    if (auto completion = std::exchange(m_exposureActionCompletion, nullptr))
        completion();
}

// The menu.

long RecorderInspection::numberOfMenuItemsForContextMenu(KXContextMenuView&)
{
    // Fixed at three, matching the names `itemImageName` knows.
    return 3;
}

std::shared_ptr<const Image> RecorderInspection::contextMenuImageForItemAtIndex(KXContextMenuView&, long index)
{
    auto name = itemImageName(index);
    return name ? Image::named(name) : nullptr;
}

std::shared_ptr<const Image> RecorderInspection::contextMenuHighlightImageForItemAtIndex(KXContextMenuView&, long index)
{
    auto name = itemImageName(index);
    // The highlight image is the base name plus "_selected", e.g. "focusMenuItem_selected".
    return name ? Image::named(std::string(name) + "_selected") : nullptr;
}

bool RecorderInspection::contextMenuDidSelectItemAtIndex(
    KXContextMenuView&, long index, Point point, std::function<void()> completion)
{
    auto screen = m_screen.lock();
    // Indices outside 0…2 are rejected before anything is logged or locked.
    if (!screen || index < LockExposure || index > LockFocus)
        return false;
    // The device point is computed for every item, even Inspect, which does not use it.
    Point devicePoint = devicePointForViewPoint(point);
    auto manager = screen->sessionManager();
    ValueDictionary parameters { { "is recording", Value(manager->recording() ? "yes" : "no") } };
    auto device = manager->videoDevice();
    // Becomes true only when a lock was started and its completion stored. Storing replaces any
    // earlier unfinished completion, which is then dropped without running.
    bool wait = false;
    if (index == LockFocus) {
        parameters["event type"] = Value("focus");
        // A camera that cannot focus once at a point never leaves that mode: nothing to wait for.
        if (device && device->isFocusPointOfInterestSupported()
            && device->isFocusModeSupported(CaptureFocusMode::AutoFocus)) {
            manager->lockFocusAtDevicePoint(devicePoint);
            m_focusActionCompletion = std::move(completion);
            wait = true;
        }
    } else if (index == Inspect) {
        parameters["event type"] = Value("inspect");
    } else {
        parameters["event type"] = Value("expose");
        if (device && device->isExposurePointOfInterestSupported()
            && device->isExposureModeSupported(CaptureExposureMode::AutoExpose)) {
            manager->lockExposureAtDevicePoint(devicePoint);
            m_exposureActionCompletion = std::move(completion);
            wait = true;
        }
    }
    // Logged for every valid index, whether or not a lock started.
    AnalyticsLogger::logEventWithName("capture help", parameters);
    return wait;
}

void RecorderInspection::contextMenuTouchOverItemAtIndex(KXContextMenuView& menu, long index, Point point)
{
    auto screen = m_screen.lock();
    if (!screen)
        return;
    // Hovering over the exposure or focus item makes the first or second function controller
    // current, when that many exist. Hovering over Inspect shows the window at the point converted
    // from menu to screen coordinates.
    auto& controllers = screen->functionControllers();
    if (index == LockExposure && controllers.size() > 0)
        screen->setCurrentFunctionViewController(controllers[0]);
    else if (index == LockFocus && controllers.size() > 1)
        screen->setCurrentFunctionViewController(controllers[1]);
    else if (index == Inspect)
        showFocusHelperAtPoint(screen->convertPointToScreen(point, menu));
}

void RecorderInspection::contextMenuTouchOutItemAtIndex(KXContextMenuView&, long index, Point)
{
    // Touches `m_focusHelper` directly rather than `focusHelper()`, so leaving the item never
    // creates the window.
    if (index == Inspect && m_focusHelper)
        m_focusHelper->setHidden(true);
}

// The inspection window's layout questions.

Rect RecorderInspection::rectForFullScreenFocusHelper(FocusHelperController&)
{
    // The picture frame is returned when any settings object is missing, when the format already
    // matches the Custom ratio, or when the chosen ratio's gravity is 1.
    auto screen = m_screen.lock();
    if (!screen)
        return {};
    Rect previewFrame = screen->frameOfArea(RecorderArea::Picture);
    auto settings = SettingsManager::sharedManager()->currentSettings();
    auto resolution = settings ? settings->resolution() : nullptr;
    auto format = resolution ? resolution->aspectRatio() : nullptr;
    // With no ratio chosen in the settings, the resolution's own ratio serves as the choice.
    auto chosen = settings && settings->aspectRatio() ? settings->aspectRatio() : format;
    auto screenRatio = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::Custom);
    if (!format || !chosen || !screenRatio)
        return previewFrame;
    if (format->isEqualToRatio(screenRatio->ratio()) || chosen->gravity() == 1)
        return previewFrame;
    Rect bounds = screen->boundsOfArea(RecorderArea::Screen);
    Rect viewPort = chosen->viewPortByApplyingRatioToFrame(bounds, format->ratio());
    // Both offsets nonzero: the screen frame is trimmed by the picture frame's margin on both
    // sides of one axis. For example, with a format wider than the screen ratio, frame (0, 0, 800,
    // 400) and previewFrame.x 50 give (50, 0, 700, 400).
    if (viewPort.x() != 0 && viewPort.y() != 0) {
        Rect frame = screen->frameOfArea(RecorderArea::Screen);
        if (format->ratio() > screenRatio->ratio())
            return Rect(frame.x() + previewFrame.x(), frame.y(), frame.width() - 2 * previewFrame.x(), frame.height());
        return Rect(frame.x(), frame.y() + previewFrame.y(), frame.width(), frame.height() - 2 * previewFrame.y());
    }
    return format->viewPortByApplyingRatioToFrame(bounds, format->ratio());
}

Point RecorderInspection::infoLabelOriginForFullScreenFocusHelper(FocusHelperController& controller)
{
    // Results are offsets inside the full-screen rectangle. Subtracting rx and ry turns interface
    // coordinates into the window's coordinates.
    auto screen = m_screen.lock();
    if (!screen)
        return {};
    if (!controller.isFullScreen()) {
        // In its frame the label only steps right of an open memory-slot panel over the window.
        if (screen->isMemorySlotContainerViewHidden())
            return {};
        // Open, the panel stands at the interface's left edge (it may still be sliding there).
        double covered = screen->frameOfArea(RecorderArea::MemorySlotContainer).width() - controller.displayFrame().x();
        // For example, a panel 120 wide and a window at x 100 put the label at 20. A window
        // starting right of the panel would give a negative value, floored to 0.
        return { std::max(0.0, covered), 0 };
    }
    Rect full = rectForFullScreenFocusHelper(controller);
    double rx = full.x(), ry = full.y();
    // The header strip stays over the picture with the panel closed: the name goes below it.
    if (screen->isControlPanelHidden())
        return { -rx, RecorderMetrics::HeaderHeight - ry };
    Rect panel = screen->frameOfArea(RecorderArea::ControlPanel);
    Rect memory = screen->frameOfArea(RecorderArea::MemorySlotContainer);
    double panelHeight = screen->boundsOfArea(RecorderArea::ControlPanel).height();
    // Example: memory.y 110 and panel height 100 leave a gap of 10, under 30, so the label moves
    // right by the memory panel's width.
    if (!screen->isMemorySlotContainerViewHidden() && memory.y() - panelHeight < InfoLabelPanelGap)
        return { memory.width() - rx, panel.height() - ry };
    return { -rx, panel.height() - ry };
}
