#pragma once
// RecorderInspection: the recorder's radial menu and inspection window.  It
// is the menu's data source and delegate (lock exposure, inspect, lock focus
// at the pressed point) and the inspection window's delegate (its full-screen
// rectangle and label offset); it makes the window on first use, hands it to
// the capture engine, places it and turns screen points into camera points
// of interest.  A lock chosen in the menu keeps the menu's completion until
// the camera leaves its one-shot focus or exposure mode; a camera that cannot
// lock there gets no lock and the menu closes at once.
//
// Ownership: owned by the recorder screen, which it reaches weakly and only
// as a RecorderSurface.
// Threading: main thread only (mode reports are hopped to main by the screen).

#include "app/core/capture/FocusHelperDelegate.h"
#include "app/recorder/KXContextOverlayViewDataSource.h"
#include "app/recorder/KXContextOverlayViewDelegate.h"

#include <functional>
#include <memory>

class RecorderSurface;
class FocusHelperController;
class KXContextMenuView;

class RecorderInspection final : public KXContextOverlayViewDataSource,
                                 public KXContextOverlayViewDelegate,
                                 public FocusHelperDelegate,
                                 public std::enable_shared_from_this<RecorderInspection> {
public:
    static std::shared_ptr<RecorderInspection> create(std::weak_ptr<RecorderSurface> screen);

    enum MenuItem : long { LockExposure = 0, Inspect = 1, LockFocus = 2 };

    void configureLongpressMenu();
    const std::shared_ptr<KXContextMenuView>& contextMenu() const { return m_contextMenu; }
    // Made (and handed to the capture engine) on first read.
    const std::shared_ptr<FocusHelperController>& focusHelper();
    // Null until the first read: code that reaches the window before sends to nothing.
    FocusHelperController* existingFocusHelper() const { return m_focusHelper.get(); }
    void showFocusHelperAtPoint(Point point);
    Point devicePointForViewPoint(Point point);

    // The camera left single auto-focus or auto-exposure: the kept completion runs once.
    void focusLockDidFinish();
    void exposureLockDidFinish();
    bool isWaitingForFocusLock() const { return bool(m_focusActionCompletion); }
    bool isWaitingForExposureLock() const { return bool(m_exposureActionCompletion); }

    long numberOfMenuItemsForContextMenu(KXContextMenuView& menu) override;
    std::shared_ptr<const Image> contextMenuImageForItemAtIndex(KXContextMenuView& menu, long index) override;
    std::shared_ptr<const Image> contextMenuHighlightImageForItemAtIndex(KXContextMenuView& menu, long index) override;
    bool contextMenuDidSelectItemAtIndex(
        KXContextMenuView& menu, long index, Point point, std::function<void()> completion) override;
    void contextMenuTouchOverItemAtIndex(KXContextMenuView& menu, long index, Point point) override;
    void contextMenuTouchOutItemAtIndex(KXContextMenuView& menu, long index, Point point) override;

    Point infoLabelOriginForFullScreenFocusHelper(FocusHelperController& controller) override;
    Rect rectForFullScreenFocusHelper(FocusHelperController& controller) override;

private:
    explicit RecorderInspection(std::weak_ptr<RecorderSurface> screen);
    std::weak_ptr<RecorderSurface> m_screen;
    std::shared_ptr<KXContextMenuView> m_contextMenu;
    std::shared_ptr<FocusHelperController> m_focusHelper;
    std::function<void()> m_focusActionCompletion;
    std::function<void()> m_exposureActionCompletion;
};
