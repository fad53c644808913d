#pragma once
// InputRouteViewControllerDelegate: what supplies the input-route picker's
// rows and hears the choice.  The picker never dismisses itself: after a
// choice or a cancel the delegate takes it away.
// Threading: main thread only.

#include "app/recorder/audio/InputRouteData.h"

#include <cstddef>

class InputRouteViewController;

class InputRouteViewControllerDelegate {
public:
    virtual ~InputRouteViewControllerDelegate() = default;
    virtual void inputRouteViewControllerDidSelectInputAtIndex(InputRouteViewController& controller, std::size_t index) = 0;
    virtual std::size_t numberOfInputsForInputRouteViewController(InputRouteViewController& controller) = 0;
    virtual InputRouteData inputRouteViewControllerInputRouteDataForIndex(InputRouteViewController& controller, std::size_t index) = 0;
    virtual void inputRouteViewControllerDidCancel(InputRouteViewController& controller) = 0;
};
