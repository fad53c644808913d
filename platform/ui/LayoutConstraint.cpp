/*
 * Builds constraints, tracks which views hold them and asks those views to lay out again. Anchors
 * create constraints through make, which turns a safe-area constraint around so the safe area sits
 * on the second item. Activation records the constraint on its first view as owned and on a
 * distinct second view as referencing. Activation, deactivation and a constant change on an active
 * constraint each mark both views and their superviews for layout.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/View.h"

#include <algorithm>

std::shared_ptr<LayoutConstraint> LayoutConstraint::create(std::shared_ptr<View> first, LayoutAttribute firstAttribute,
    LayoutRelation relation, std::shared_ptr<View> second, LayoutAttribute secondAttribute, double multiplier, double constant,
    bool secondIsSafeArea)
{
    assertMainThread();
    auto c = std::shared_ptr<LayoutConstraint>(new LayoutConstraint());
    c->m_first = first;
    c->m_firstAttribute = firstAttribute;
    c->m_relation = relation;
    c->m_second = second;
    // With no second view the second attribute is forced to NotAnAttribute, so a constant-only
    // constraint never names an attribute on a missing view.
    c->m_secondAttribute = second ? secondAttribute : LayoutAttribute::NotAnAttribute;
    c->m_multiplier = multiplier;
    c->m_constant = constant;
    c->m_secondSafeArea = secondIsSafeArea;
    return c;
}

// Null entries are skipped; each constraint that is already in the requested state returns early
// in setActive.
void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& cs)
{
    for (auto& c : cs)
        if (c)
            c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& cs)
{
    for (auto& c : cs)
        if (c)
            c->setActive(false);
}

void LayoutConstraint::invalidateLayout()
{
    // The superview is marked as well because it places its constraint-driven subviews in its own
    // layout pass.
    for (auto& v : { firstItem(), secondItem() }) {
        if (!v)
            continue;
        v->setNeedsLayout();
        if (v->superview())
            v->superview()->setNeedsLayout();
    }
}

void LayoutConstraint::setConstant(double c)
{
    assertMainThread();
    // An equal constant changes nothing, so no layout pass is requested; an inactive constraint
    // only stores the value.
    if (c == m_constant)
        return;
    m_constant = c;
    if (m_active)
        invalidateLayout();
}

void LayoutConstraint::setActive(bool active)
{
    assertMainThread();
    if (active == m_active)
        return;
    auto first = firstItem();
    auto second = secondItem();
    // If the first view has been released, m_active stays unchanged and nothing is recorded.
    if (!first)
        return;
    // The view lists are given this same shared pointer, so std::erase on deactivation finds the
    // entry by pointer equality.
    auto self = shared_from_this();
    m_active = active;
    if (active) {
        first->m_ownedConstraints.push_back(self);
        // A constraint from a view to itself is recorded once, as owned.
        if (second && second != first)
            second->m_referencingConstraints.push_back(self);
    } else {
        std::erase(first->m_ownedConstraints, self);
        if (second)
            std::erase_if(second->m_referencingConstraints, [&](auto& w) {
                auto c = w.lock();
                return !c || c == self;
            });
    }
    invalidateLayout();
}

namespace {
bool isSize(LayoutAttribute a) { return a == LayoutAttribute::Width || a == LayoutAttribute::Height; }
LayoutRelation flipped(LayoutRelation r)
{
    // Used when make swaps the two sides: Equal stays Equal and the two inequalities trade places,
    // e.g. safeTop >= top + 10 becomes top <= safeTop - 10.
    return r == LayoutRelation::Equal ? r
        : r == LayoutRelation::LessThanOrEqual ? LayoutRelation::GreaterThanOrEqual
                                               : LayoutRelation::LessThanOrEqual;
}
} // namespace

static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& v, LayoutAttribute a, bool safe, LayoutRelation rel,
    const std::shared_ptr<View>& ov, LayoutAttribute oa, bool osafe, double m, double c)
{
    // The solver reads safe areas only on the second item; turn such a
    // constraint around (second = (first - c) / m).
    if (safe && !osafe)
        return LayoutConstraint::create(ov, oa, flipped(rel), v, a, 1 / (m == 0 ? 1 : m), -c / (m == 0 ? 1 : m), true);
    return LayoutConstraint::create(v, a, rel, ov, oa, m, c, osafe);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& o, double c) const
{
    return make(m_view, m_attribute, m_safeArea, LayoutRelation::Equal, o.m_view, o.m_attribute, o.m_safeArea, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& o, double c) const
{
    return make(m_view, m_attribute, m_safeArea, LayoutRelation::GreaterThanOrEqual, o.m_view, o.m_attribute, o.m_safeArea, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& o, double c) const
{
    return make(m_view, m_attribute, m_safeArea, LayoutRelation::LessThanOrEqual, o.m_view, o.m_attribute, o.m_safeArea, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& o, double m, double c) const
{
    return make(m_view, m_attribute, m_safeArea, LayoutRelation::Equal, o.m_view, o.m_attribute, o.m_safeArea, m, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double c) const
{
    // The constant is passed unchanged for size and position anchors alike; the multiplier is 0
    // because there is no second view.
    return LayoutConstraint::create(m_view, m_attribute, LayoutRelation::Equal, nullptr, LayoutAttribute::NotAnAttribute, 0,
        isSize(m_attribute) ? c : c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualToConstant(double c) const
{
    return LayoutConstraint::create(m_view, m_attribute, LayoutRelation::LessThanOrEqual, nullptr, LayoutAttribute::NotAnAttribute, 0, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualToConstant(double c) const
{
    return LayoutConstraint::create(m_view, m_attribute, LayoutRelation::GreaterThanOrEqual, nullptr,
        LayoutAttribute::NotAnAttribute, 0, c);
}
