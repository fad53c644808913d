#pragma once
// InputRouteData: one row of the input-route picker — the port's name as the
// system reports it, its port-type picture and whether it is the current
// input.  A plain value.

#include <memory>
#include <string>

class Image;

struct InputRouteData {
    std::string name;
    std::shared_ptr<const Image> image;
    bool selected = false;
};
