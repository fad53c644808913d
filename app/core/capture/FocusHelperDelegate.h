#pragma once
// FocusHelperDelegate: the two layout questions the inspection window asks
// its owner (the recorder): where it goes when full screen, and how far its
// mode label moves from its corner (clear of open panels), full screen or not.
// Threading: asked on the main thread.

#include "platform/foundation/Geometry.h"

class FocusHelperController;

class FocusHelperDelegate {
public:
    virtual ~FocusHelperDelegate() = default;
    virtual Point infoLabelOriginForFullScreenFocusHelper(FocusHelperController& controller) = 0;
    virtual Rect rectForFullScreenFocusHelper(FocusHelperController& controller) = 0;
};
