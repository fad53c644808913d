/*
 * Builds anchor constraints that pin `view` to `other` and passes each set to the local `add`,
 * which adds every constraint to `other` and returns the same list so the caller can keep or
 * remove them. The corner helpers pin two edges with no offset, and alignToView pins all four with
 * insets.
 */
#include "app/toolkit/vlk/VLKLayout.h"

namespace {
VLKLayout::Constraints add(const std::shared_ptr<View>& other, VLKLayout::Constraints constraints)
{
    for (auto& c : constraints)
        other->addConstraint(c);
    return constraints;
}
}

VLKLayout::Constraints VLKLayout::alignToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other,
    double top, double right, double bottom, double left)
{
    // Right and bottom are written as other's edge equal to view's edge plus the inset, so a
    // positive value on any side moves the view inward: right 8 puts its trailing edge 8 inside
    // other's.
    return add(other,
        { view->topAnchor().constraintEqualTo(other->topAnchor(), top),
            view->leadingAnchor().constraintEqualTo(other->leadingAnchor(), left),
            other->trailingAnchor().constraintEqualTo(view->trailingAnchor(), right),
            other->bottomAnchor().constraintEqualTo(view->bottomAnchor(), bottom) });
}

VLKLayout::Constraints VLKLayout::alignTopLeftToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other)
{
    return add(other, { view->topAnchor().constraintEqualTo(other->topAnchor()), view->leadingAnchor().constraintEqualTo(other->leadingAnchor()) });
}

VLKLayout::Constraints VLKLayout::alignTopRightToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other)
{
    return add(other, { view->topAnchor().constraintEqualTo(other->topAnchor()), view->trailingAnchor().constraintEqualTo(other->trailingAnchor()) });
}

VLKLayout::Constraints VLKLayout::alignBottomRightToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other)
{
    return add(other, { view->bottomAnchor().constraintEqualTo(other->bottomAnchor()), view->trailingAnchor().constraintEqualTo(other->trailingAnchor()) });
}

VLKLayout::Constraints VLKLayout::alignBottomLeftToView(const std::shared_ptr<View>& view, const std::shared_ptr<View>& other)
{
    return add(other, { view->bottomAnchor().constraintEqualTo(other->bottomAnchor()), view->leadingAnchor().constraintEqualTo(other->leadingAnchor()) });
}
