#pragma once
// KXContextOverlayViewDelegate: hears what happens in the radial menu.  An
// item chosen on release may ask the menu to wait (answer true): the ring then
// pulses until the delegate runs the completion it was handed, once.
// Threading: main thread only.

#include "platform/foundation/Geometry.h"

#include <functional>

class KXContextMenuView;

class KXContextOverlayViewDelegate {
public:
    virtual ~KXContextOverlayViewDelegate() = default;
    // `point` is the press point in the long press's view.
    virtual bool contextMenuDidSelectItemAtIndex(
        KXContextMenuView& menu, long index, Point point, std::function<void()> completion)
        = 0;
    // `point` is the press point in the menu view.
    virtual void contextMenuTouchOverItemAtIndex(KXContextMenuView&, long, Point) { }
    virtual void contextMenuTouchOutItemAtIndex(KXContextMenuView&, long, Point) { }
};
