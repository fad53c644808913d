#pragma once
// KXContextOverlayViewDataSource: what the radial menu shows — how many
// items and their images, normal and highlighted — and whether a press may
// open it at all.  The owner of the menu (the recorder) answers.
// Threading: main thread only.

#include "platform/foundation/Geometry.h"

#include <memory>

class Image;
class KXContextMenuView;

class KXContextOverlayViewDataSource {
public:
    virtual ~KXContextOverlayViewDataSource() = default;
    virtual long numberOfMenuItemsForContextMenu(KXContextMenuView& menu) = 0;
    virtual std::shared_ptr<const Image> contextMenuImageForItemAtIndex(KXContextMenuView& menu, long index) = 0;
    virtual std::shared_ptr<const Image> contextMenuHighlightImageForItemAtIndex(KXContextMenuView& menu, long index) = 0;
    // The point is in the long press's view; false keeps the menu closed for that press.
    virtual bool shouldShowMenuAtPoint(KXContextMenuView&, Point) { return true; }
};
