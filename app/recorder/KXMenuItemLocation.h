#pragma once
// KXMenuItemLocation: where one item of the radial menu sits — its centre in
// the menu view and its bearing from the press point, in radians (y grows
// downward, so pi/2 points down).  A plain value.

#include "platform/foundation/Geometry.h"

struct KXMenuItemLocation {
    Point position;
    double angle = 0;
};
