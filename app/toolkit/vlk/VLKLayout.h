#pragma once
// Constraint shortcuts of the in-house library: pin a view to its superview
// (`other`), with the constraints added to that superview.  Main thread.

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

#include <memory>
#include <vector>

class VLKLayout {
public:
    using Constraints = std::vector<std::shared_ptr<LayoutConstraint>>;

    static Constraints alignToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other)
    {
        return alignToView(view, other, 0, 0, 0, 0);
    }
    static Constraints alignToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other, double top,
        double right, double bottom, double left);
    static Constraints alignTopLeftToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other);
    static Constraints alignTopRightToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other);
    static Constraints alignBottomRightToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other);
    static Constraints alignBottomLeftToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other);
};
