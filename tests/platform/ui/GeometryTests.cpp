/*
 * Table-driven checks of Rect arithmetic and containment, AffineTransform composition, inversion,
 * bounding boxes and interpolation, and IndexPath ordering. Each rule table pairs a computed value
 * with the expected one and labels any failure with the case name or the rect's description.
 */
#include "platform/foundation/AffineTransform.h"
#include "platform/foundation/Geometry.h"
#include "platform/ui/IndexPath.h"

#include <gtest/gtest.h>

#include <numbers>

TEST(Geometry, RectangleRules)
{
    // Each case pairs a computed rect with the expected one. For example, insetBy(2, 3) on a 10 by
    // 10 rect moves the origin to (2, 3) and takes 2 × 2 from the width and 2 × 3 from the height,
    // giving 6 by 4. Rect(10, 10, -4, -6) standardises to origin (6, 4) with size 4 by 6. The
    // edge-inset case's expected rect, (20, 10, 50, 35) from 100 by 50, implies the order top 10,
    // left 20, bottom 5, right 30.
    struct Case {
        const char* name;
        Rect got;
        Rect expected;
    } cases[] = {
        { "negative sizes standardise", Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6) },
        { "inset shrinks each side", Rect(0, 0, 10, 10).insetBy(2, 3), Rect(2, 3, 6, 4) },
        { "inset to exactly zero is empty, not null", Rect(0, 0, 10, 10).insetBy(5, 0), Rect(5, 0, 0, 10) },
        { "inset past zero is null", Rect(0, 0, 10, 10).insetBy(6, 0), Rect::null() },
        { "negative inset grows", Rect(0, 0, 10, 10).insetBy(-1, -1), Rect(-1, -1, 12, 12) },
        { "inset works on the standardised rect", Rect(10, 10, -10, -10).insetBy(1, 1), Rect(1, 1, 8, 8) },
        { "integral rounds outwards", Rect(0.5, 0.5, 1.2, 1.2).integral(), Rect(0, 0, 2, 2) },
        { "integral of whole numbers is unchanged", Rect(1, 2, 3, 4).integral(), Rect(1, 2, 3, 4) },
        { "integral of negative origin", Rect(-0.5, -1.5, 1, 1).integral(), Rect(-1, -2, 2, 2) },
        { "intersection", Rect(0, 0, 10, 10).intersection(Rect(5, 5, 10, 10)), Rect(5, 5, 5, 5) },
        { "disjoint intersection is null", Rect(0, 0, 1, 1).intersection(Rect(5, 5, 1, 1)), Rect::null() },
        { "touching edges intersect in an empty rect", Rect(0, 0, 5, 5).intersection(Rect(5, 0, 5, 5)), Rect(5, 0, 0, 5) },
        { "union with null is the other", Rect::null().unionWith(Rect(1, 1, 2, 2)), Rect(1, 1, 2, 2) },
        { "union", Rect(0, 0, 1, 1).unionWith(Rect(2, 2, 1, 1)), Rect(0, 0, 3, 3) },
        { "edge insets", Rect(0, 0, 100, 50).inset({ 10, 20, 5, 30 }), Rect(20, 10, 50, 35) },
        { "edge insets past zero are null", Rect(0, 0, 10, 10).inset({ 0, 6, 0, 6 }), Rect::null() },
    };
    for (auto& c : cases) {
        // A null expectation is checked through isNull rather than EXPECT_EQ, and other cases
        // print the computed rect's description when they fail.
        if (c.expected.isNull())
            EXPECT_TRUE(c.got.isNull()) << c.name;
        else
            EXPECT_EQ(c.got, c.expected) << c.name << ": " << c.got.description();
    }
}

TEST(Geometry, ContainmentUsesTheStandardisedRectAndExcludesMaximumEdges)
{
    struct Case {
        Rect rect;
        Point point;
        bool inside;
    } cases[] = {
        { Rect(0, 0, 10, 10), { 0, 0 }, true },
        { Rect(0, 0, 10, 10), { 9.999, 9.999 }, true },
        { Rect(0, 0, 10, 10), { 10, 5 }, false },
        { Rect(0, 0, 10, 10), { 5, 10 }, false },
        { Rect(10, 10, -10, -10), { 5, 5 }, true },
        { Rect(10, 10, -10, -10), { 10, 10 }, false },
        { Rect::null(), { 0, 0 }, false },
        { Rect(0, 0, 0, 0), { 0, 0 }, false },
    };
    // A point on the maximum x or y edge is outside. Rect(10, 10, -10, -10) standardises to (0, 0,
    // 10, 10), so (5, 5) is inside and (10, 10) is not. A null or zero-size rect contains no point
    // at all.
    for (auto& c : cases)
        EXPECT_EQ(c.rect.contains(c.point), c.inside) << c.rect.description() << " " << c.point.x << "," << c.point.y;
    EXPECT_TRUE(Rect(0, 0, 10, 10).contains(Rect(0, 0, 10, 10)));
    // Rect(5, 5, 6, 1) reaches x = 11, past the right edge at 10, so it is not contained.
    EXPECT_FALSE(Rect(0, 0, 10, 10).contains(Rect(5, 5, 6, 1)));
    // A null rect contains nothing, not even another null rect.
    EXPECT_FALSE(Rect::null().contains(Rect::null()));
}

TEST(Geometry, TransformsComposeInTheOrderTheyAreApplied)
{
    // The scale is applied before the translation: (1, 1) scales to (2, 2), then shifts to (12,
    // 2).
    auto t = AffineTransform::scale(2).concat(AffineTransform::translation(10, 0));
    EXPECT_EQ(t.apply(Point { 1, 1 }), (Point { 12, 2 }));
    // A quarter turn takes (1, 0) to (0, 1), up to rounding in the sine and cosine.
    auto r = AffineTransform::identity().rotated(std::numbers::pi / 2);
    Point p = r.apply(Point { 1, 0 });
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
    auto inv = t.inverted();
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->apply(Point { 12, 2 }), (Point { 1, 1 }));
    // A zero scale has no inverse, so inverted gives an empty result.
    EXPECT_FALSE(AffineTransform::scale(0).inverted());
    // The 2 by 2 square centred on the origin, turned 45 degrees, has a bounding box as wide as
    // its diagonal, 2√2, about 2.83.
    Rect box = AffineTransform::rotation(std::numbers::pi / 4).apply(Rect(-1, -1, 2, 2));
    EXPECT_NEAR(box.width(), 2 * std::sqrt(2.0), 1e-9);
    // Half-way between identity and a half turn is a quarter turn, not a collapse.
    auto mid = interpolate(AffineTransform::identity(), AffineTransform::rotation(std::numbers::pi * 0.9), 0.5);
    // At t = 0.5 the scale stays 1 and the angle is half of 0.9π, that is 0.45π.
    EXPECT_NEAR(mid.scaleX(), 1, 1e-9);
    EXPECT_NEAR(mid.rotationAngle(), std::numbers::pi * 0.45, 1e-9);
}

TEST(Geometry, IndexPathOrdersBySectionThenRowWithANotFoundSentinel)
{
    // The section decides first: row 5 of section 0 sorts before row 0 of section 1. Only within
    // section 2 does the row decide.
    EXPECT_LT(IndexPath::forRow(5, 0), IndexPath::forRow(0, 1));
    EXPECT_LT(IndexPath::forRow(1, 2), IndexPath::forRow(2, 2));
    EXPECT_EQ(IndexPath::forItem(3, 1).item(), 3);
    // NotFound is expected to exceed 10^12, so no real row or item reaches it.
    EXPECT_GT(NotFound, 1'000'000'000'000LL);
}
