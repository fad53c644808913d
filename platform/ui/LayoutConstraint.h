#pragma once
// Anchor constraints: first.attribute (=, <=, >=) second.attribute * multiplier
// + constant, between a view and its superview, its siblings, or nothing (a
// fixed size).  A superview places its subviews that opted out of
// autoresizing (translatesAutoresizingMaskIntoConstraints false) from their
// constraints in its layout pass.  The solver is direct, not a general linear
// one: per axis it takes the two strongest facts about a view among leading,
// trailing, centre and size (falling back to the intrinsic or current size),
// and applies <= and >= constraints as limits on the size.  A constraint
// between a view and one of its descendants places the descendant only.  That covers edge
// pinning, fixed and proportional sizes, centring and sliding panels by
// constant, which is how the interface is built.  Changing a constant lays
// the views out again on the next pass; inside a view animation the new frames
// animate.
//
// Threading: main thread only.

#include <memory>
#include <string>
#include <vector>

class View;

enum class LayoutAttribute { Left, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY, NotAnAttribute };
enum class LayoutRelation { LessThanOrEqual, Equal, GreaterThanOrEqual };

inline constexpr float LayoutPriorityRequired = 1000;
inline constexpr float LayoutPriorityDefaultHigh = 750;
inline constexpr float LayoutPriorityDefaultLow = 250;

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    static std::shared_ptr<LayoutConstraint> create(std::shared_ptr<View> first, LayoutAttribute firstAttribute,
        LayoutRelation relation, std::shared_ptr<View> second, LayoutAttribute secondAttribute, double multiplier,
        double constant, bool secondIsSafeArea = false);

    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    std::shared_ptr<View> firstItem() const { return m_first.lock(); }
    std::shared_ptr<View> secondItem() const { return m_second.lock(); }
    LayoutAttribute firstAttribute() const { return m_firstAttribute; }
    LayoutAttribute secondAttribute() const { return m_secondAttribute; }
    LayoutRelation relation() const { return m_relation; }
    double multiplier() const { return m_multiplier; }
    bool secondIsSafeArea() const { return m_secondSafeArea; }

    double constant() const { return m_constant; }
    void setConstant(double c);
    float priority() const { return m_priority; }
    void setPriority(float p) { m_priority = p; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string id) { m_identifier = std::move(id); }

private:
    LayoutConstraint() = default;
    void invalidateLayout();
    std::weak_ptr<View> m_first;
    std::weak_ptr<View> m_second;
    LayoutAttribute m_firstAttribute = LayoutAttribute::NotAnAttribute;
    LayoutAttribute m_secondAttribute = LayoutAttribute::NotAnAttribute;
    LayoutRelation m_relation = LayoutRelation::Equal;
    double m_multiplier = 1;
    double m_constant = 0;
    float m_priority = LayoutPriorityRequired;
    bool m_active = false;
    bool m_secondSafeArea = false;
    std::string m_identifier;
};

// One edge, centre or size of a view (or of its safe area), to make constraints from.
class LayoutAnchor {
public:
    LayoutAnchor(std::shared_ptr<View> view, LayoutAttribute attribute, bool safeArea = false)
        : m_view(std::move(view)), m_attribute(attribute), m_safeArea(safeArea)
    {
    }

    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    // Size anchors only.
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double multiplier, double constant) const;
    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const;

private:
    std::shared_ptr<View> m_view;
    LayoutAttribute m_attribute;
    bool m_safeArea;
};
