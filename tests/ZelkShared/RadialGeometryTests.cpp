/*
 * Pins down the polar arithmetic behind a radial menu: turning an offset into an angle, an angle
 * into a top-level sector or a fan child, and an offset into the thing it hits. The tests go from
 * the small helpers up to the hit test, which combines them, so a broken helper tends to fail its
 * own test as well as the later ones. Angles are in degrees, 0 up and growing clockwise, and most
 * cases are tables run under a named trace.
 */
#include "ZelkShared/Radial/RadialGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zelk {
namespace {

using RadialGeometry::Hit;

// The offset of a point at `radius` in direction `degrees` (0 up, clockwise, y down).
std::pair<double, double> offset(double degrees, double radius) {
    // With y growing downwards, sine gives x and the negated cosine gives y: 90 degrees at radius
    // 150 is (150, about 0), and 0 degrees is (0, -150).
    const double t = degrees * std::numbers::pi / 180.0;
    return {radius * std::sin(t), -radius * std::cos(t)};
}

TEST(RadialGeometry, AnglesAndDifferences) {
    struct Case {
        const char* name;
        double dx, dy;
        double angle;
    };
    const Case directions[] = {
        {"up", 0, -1, 0}, {"right", 1, 0, 90}, {"down", 0, 1, 180}, {"left", -1, 0, 270}, {"up-left", -1, -1, 315}};
    for (const Case& c : directions) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(RadialGeometry::angle(c.dx, c.dy), c.angle, 1e-9);
    }

    struct Wrap {
        double in, out;
    };
    // The result lies in 0 up to but not including 360, for input several turns away too: 725 - 2
    // * 360 = 5, and 360 itself becomes 0.
    for (const Wrap w : {Wrap{-90, 270}, Wrap{360, 0}, Wrap{725, 5}, Wrap{-720, 0}, Wrap{359.5, 359.5}})
        EXPECT_DOUBLE_EQ(RadialGeometry::normalize(w.in), w.out) << w.in;

    struct Delta {
        double a, b, d;
    };
    // The signed shortest turn from b to a, in the range above -180 up to 180. Opposite directions
    // give +180 whichever comes first, and 10 against 350 is 20, not -340.
    for (const Delta d : {Delta{10, 350, 20}, Delta{350, 10, -20}, Delta{0, 180, 180}, Delta{180, 0, 180},
                          Delta{90, 90, 0}, Delta{-170, 170, 20}})
        EXPECT_DOUBLE_EQ(RadialGeometry::delta(d.a, d.b), d.d) << d.a << " - " << d.b;
}

TEST(RadialGeometry, TopLevelSectors) {
    struct Case {
        const char* name;
        double angle;
        int count;
        int index;
    };
    // Sectors are centred on multiples of 360 / count and include their lower edge. With four,
    // sector 0 runs from 315 to just under 45, so 45 is already sector 1; with six, sector 1
    // starts at 30 and holds 61. A count of 0 yields -1.
    const Case cases[] = {
        {"up-left belongs to the top sector", 315, 4, 0},
        {"just before the first boundary", 44.9, 4, 0},
        {"a boundary belongs to the clockwise sector", 45, 4, 1},
        {"nearly a full turn", 359, 4, 0},
        {"down", 180, 4, 2},
        {"one sector takes every direction", 200, 1, 0},
        {"six sectors", 61, 6, 1},
        {"no sectors", 10, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RadialGeometry::innerIndex(c.angle, c.count), c.index);
    }
    EXPECT_DOUBLE_EQ(RadialGeometry::segmentAngle(0), 360);
    EXPECT_DOUBLE_EQ(RadialGeometry::segmentAngle(6), 60);
    EXPECT_DOUBLE_EQ(RadialGeometry::innerCenter(3, 6), 180);
}

TEST(RadialGeometry, ChildFans) {
    struct Case {
        const char* name;
        double parent;
        int count;
        std::vector<double> centers;
    };
    // Neighbouring centres are 40 apart and the fan is balanced about its parent. Two children of
    // direction 0 lie at -20 and 20, and the first is reported normalized as 340.
    const Case cases[] = {
        {"three around the right", 90, 3, {50, 90, 130}},
        {"two around the top wrap", 0, 2, {340, 20}},
        {"one child sits on its parent", 200, 1, {200}},
        {"none", 90, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> got = RadialGeometry::childCenters(c.parent, c.count);
        ASSERT_EQ(got.size(), c.centers.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.centers[i], 1e-9) << i;
    }

    EXPECT_DOUBLE_EQ(RadialGeometry::childArcWidth(3), 40);
    EXPECT_DOUBLE_EQ(RadialGeometry::childArcWidth(12), 27.5);
    const std::vector<double> twelve = RadialGeometry::childCenters(0, 12);
    // The centres run from -151.25 (208.75) to 151.25, so the shortest difference is -57.5. Adding
    // 360 gives the long way round, 302.5 or 11 widths, and one more width for the two outer
    // halves makes 330.
    EXPECT_NEAR(RadialGeometry::delta(twelve.back(), twelve.front()) + 360 + 27.5, 330, 1e-9)
        << "twelve children span 330 degrees";
}

TEST(RadialGeometry, ChildSelection) {
    struct Case {
        const char* name;
        double angle;
        double parent;
        int count;
        std::optional<int> child;
    };
    // The nearest centre wins if it is at most one arc width away. For centres 50, 90 and 130 with
    // width 40 that covers 10 to 170 inclusive. For centres 340 and 20, direction 0 is 20 from
    // both, and 355 is 15 from the first across the top.
    const Case cases[] = {
        {"middle child", 95, 90, 3, 1},
        {"a full width beyond the last centre still selects it", 170, 90, 3, 2},
        {"just past that selects none", 170.1, 90, 3, std::nullopt},
        {"before the first child", 10, 90, 3, 0},
        {"on the far side", 270, 90, 3, std::nullopt},
        {"equal distances go to the lower index", 0, 0, 2, 0},
        {"an empty fan", 90, 90, 0, std::nullopt},
        {"across the top", 355, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RadialGeometry::childIndex(c.angle, c.parent, c.count), c.child);
    }
}

TEST(RadialGeometry, HitTest) {
    // Four top-level nodes; node 1 (right) and node 2 (down) have three children each.
    const std::vector<int> counts = {0, 3, 3, 0};
    struct Case {
        const char* name;
        double angle;
        double radius;
        std::vector<int> counts;
        std::optional<int> openParent;
        Hit hit;
    };
    // The radius picks the ring, each lower bound belonging to the outer side, and the angle then
    // picks the node. An open fan is tried before the pointer's own sector. Where no child is
    // within reach the hit falls back to the inner node: a lone node's two children sit at 340 and
    // 20, both 160 away from 180.
    const Case cases[] = {
        {"inside the hub", 90, 43.9, counts, std::nullopt, Hit::hub()},
        {"44 is the inner ring", 90, 44, counts, std::nullopt, Hit::inner(1)},
        {"just inside 123 is the inner ring", 90, 122.9, counts, std::nullopt, Hit::inner(1)},
        {"123 is the outer ring", 90, 123, counts, std::nullopt, Hit::outer(1, 1)},
        {"far beyond the drawn fan still counts", 90, 1000, counts, std::nullopt, Hit::outer(1, 1)},
        {"outer ring of a node without children", 0, 150, counts, std::nullopt, Hit::inner(0)},
        // 140 is node 2's direction (down, 135..225) but within node 1's fan (50..130 + 40).
        {"an open fan reaches over a neighbour", 140, 150, counts, 1, Hit::outer(1, 2)},
        {"without it the neighbour's fan catches", 140, 150, counts, std::nullopt, Hit::outer(2, 0)},
        {"no nodes is the hub everywhere", 90, 150, {}, std::nullopt, Hit::hub()},
        {"one node, fan behind it", 180, 150, {2}, std::nullopt, Hit::inner(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [dx, dy] = offset(c.angle, c.radius);
        EXPECT_EQ(RadialGeometry::hit(dx, dy, c.counts, c.openParent), c.hit);
    }
}

}  // namespace
}  // namespace zelk
