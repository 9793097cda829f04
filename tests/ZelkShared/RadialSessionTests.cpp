/*
 * Drives a radial menu's session through pointer gestures and checks what it decides and
 * remembers. A session is built from menu nodes and a centre; moves update the hit, the open fan
 * and whether the pointer has left the hub, a dwell can open a fan, and a release turns the
 * current state into a decision. The state carries over between calls, so the order of calls
 * within a test matters and the table cases build a fresh session each. The last two tests cover
 * the area the menu occupies and how its centre is kept within a display.
 */
#include "ZelkShared/Radial/RadialSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zelk {
namespace {

using RadialGeometry::Hit;
using Decision = RadialSession::Decision;

// Away from the origin, so screen points and offsets from the centre differ and mixing them up
// shows in the results.
constexpr Point kCenter{500, 400};

// The point at `radius` from the centre in direction `degrees`.
Point at(double degrees, double radius) {
    // Same convention as the session's angles: 0 is up and y grows downwards, so at(0, 80) is
    // (500, 320) and at(90, 80) is (580, 400).
    const double t = degrees * std::numbers::pi / 180.0;
    return {kCenter.x + radius * std::sin(t), kCenter.y - radius * std::cos(t)};
}

// Four sectors: up a leaf, right a group with a default action, down a group without
// one (its second child has no action), left a leaf.
std::vector<MenuNode> menu() {
    // No action is passed, so choosing this node has nothing to run; it ends up as the middle
    // child of the downward group.
    MenuNode orphan("x.none", "none", std::nullopt, "circle");
    return {
        MenuNode::leaf("to.pdf", "PDF", std::nullopt, "doc"),
        MenuNode("g.convert", "Convert", std::nullopt, "arrow", "to.docx",
                 {MenuNode::leaf("to.docx", "Word", std::nullopt, "doc"),
                  MenuNode::leaf("to.md", "Markdown", std::nullopt, "doc"),
                  MenuNode::leaf("to.txt", "Text", std::nullopt, "doc")}),
        MenuNode("g.more", "More", std::nullopt, "ellipsis", std::nullopt,
                 {MenuNode::leaf("pdf.rotate.right", "Rotate", std::nullopt, "rotate"), orphan,
                  MenuNode::leaf("pdf.split", "Split", std::nullopt, "split")}),
        MenuNode::leaf("util.copytext", "Copy", std::nullopt, "clipboard"),
    };
}

TEST(RadialSession, StartsOnTheHubWithTheChildCounts) {
    const RadialSession session(menu(), kCenter);
    // The counts follow the order of the top-level nodes, which is also the order of the sectors,
    // so index 1 is right and index 2 is down.
    EXPECT_EQ(session.childCounts, (std::vector<int>{0, 3, 3, 0}));
    EXPECT_EQ(session.hit, Hit::hub());
    EXPECT_FALSE(session.openParent);
    EXPECT_FALSE(session.movedOut);
    EXPECT_FALSE(session.sticky);
}

// Gestures from a fresh menu: the pointer's path, then the release.
TEST(RadialSession, Releases) {
    struct Case {
        const char* name;
        std::vector<Point> path;
        Point release;
        Decision decision;
        std::optional<int> openParent;
        bool sticky;
    };
    // Several paths are empty, so the release has to take its own point into account as a move
    // would. At 130 degrees and radius 150 it hits the right group's third child (centres 50, 90,
    // 130) and leaves fan 1 open. At 180 and 150 it hits the down group's middle child, which has
    // no action. Radius 44.5 is already past the hub's edge at 44.
    const Case cases[] = {
        {"on the hub without moving keeps the menu", {}, kCenter, Decision::keepOpen(), std::nullopt, true},
        {"out and back to the hub cancels", {at(0, 80)}, at(0, 10), Decision::cancel(), std::nullopt, false},
        {"a leaf is chosen", {at(0, 80)}, at(0, 80), Decision::choose("to.pdf"), std::nullopt, false},
        {"a group's default action is chosen",
         {at(90, 80)},
         at(90, 80),
         Decision::choose("to.docx"),
         std::nullopt,
         false},
        {"a group without an action opens its fan", {}, at(180, 80), Decision::keepOpen(), 2, true},
        {"a child is chosen", {at(90, 80)}, at(130, 150), Decision::choose("to.txt"), 1, false},
        {"a child without an action cancels", {}, at(180, 150), Decision::cancel(), 2, false},
        {"a release just outside the hub counts as moved",
         {},
         at(270, 44.5),
         Decision::choose("util.copytext"),
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RadialSession session(menu(), kCenter);
        for (const Point p : c.path) session.move(p);
        // The release comes before the other checks because it may itself open a fan or make the
        // menu sticky.
        EXPECT_EQ(session.release(c.release), c.decision);
        EXPECT_EQ(session.openParent, c.openParent);
        EXPECT_EQ(session.sticky, c.sticky);
    }
}

TEST(RadialSession, SecondReleaseOnTheHubCancels) {
    RadialSession session(menu(), kCenter);
    // The first release on an unmoved pointer makes the menu sticky, so the same release at the
    // same point now means something else.
    EXPECT_EQ(session.release(kCenter), Decision::keepOpen());
    EXPECT_EQ(session.release(kCenter), Decision::cancel());
}

TEST(RadialSession, MovesReportChangesAndFollowTheFan) {
    RadialSession session(menu(), kCenter);
    // A move returns whether something changed. Radius 20 is inside the hub, so the hit stays and
    // the pointer does not count as having moved out.
    EXPECT_FALSE(session.move(at(10, 20))) << "still on the hub";
    EXPECT_FALSE(session.movedOut);
    EXPECT_TRUE(session.move(at(90, 80)));
    EXPECT_EQ(session.hit, Hit::inner(1));
    EXPECT_FALSE(session.move(at(95, 90))) << "same sector";
    EXPECT_TRUE(session.move(at(90, 150))) << "reaching a child opens its fan without a dwell";
    EXPECT_EQ(session.hit, Hit::outer(1, 1));
    EXPECT_EQ(session.openParent, 1);
    // The hit goes from the child back to its parent, which is a change even though the fan stays
    // open.
    EXPECT_TRUE(session.move(at(90, 80)));
    EXPECT_EQ(session.openParent, 1) << "back on the parent keeps the fan";
    EXPECT_TRUE(session.move(at(180, 80))) << "a neighbouring sector closes the fan";
    EXPECT_FALSE(session.openParent);

    // The fan closed just above, so the pointer returns to the group and a dwell opens it again,
    // this time without reaching a child.
    EXPECT_TRUE(session.move(at(90, 80)));
    EXPECT_TRUE(session.dwell(1));
    EXPECT_TRUE(session.move(kCenter));
    EXPECT_FALSE(session.openParent) << "the hub closes the fan of a menu that is not sticky";
}

TEST(RadialSession, StickyMenuKeepsItsFanAcrossTheHub) {
    RadialSession session(menu(), kCenter);
    // Releasing on a group without an action opens its fan and makes the menu sticky. That
    // stickiness is what keeps fan 2 open when the pointer crosses the hub on its way to another
    // sector.
    EXPECT_EQ(session.release(at(180, 80)), Decision::keepOpen());
    EXPECT_TRUE(session.move(kCenter));
    EXPECT_EQ(session.openParent, 2);
    EXPECT_EQ(session.hit, Hit::hub());
}

TEST(RadialSession, DwellOpensOnlyTheHitGroup) {
    struct Case {
        const char* name;
        Point pointer;
        int index;
        bool opens;
    };
    // A dwell takes effect when its index is the sector now hit and that node has children. An
    // index from a sector the pointer has left, a leaf, an index beyond the four nodes or a
    // pointer on the hub leaves the fan closed.
    const Case cases[] = {
        {"the hit group", at(90, 80), 1, true},
        {"another sector than the hit one", at(90, 80), 2, false},
        {"a node without children", at(0, 80), 0, false},
        {"out of range", at(0, 80), 7, false},
        {"the hub", kCenter, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RadialSession session(menu(), kCenter);
        session.move(c.pointer);
        EXPECT_EQ(session.dwell(c.index), c.opens);
        EXPECT_EQ(session.openParent.has_value(), c.opens);
    }
    RadialSession open(menu(), kCenter);
    open.move(at(90, 80));
    ASSERT_TRUE(open.dwell(1));
    EXPECT_FALSE(open.dwell(1)) << "an open fan does not open again";
}

TEST(RadialSession, Contains) {
    struct Case {
        const char* name;
        Point p;
        std::optional<int> openParent;
        bool inside;
    };
    // The menu reaches to 124 inclusive without a fan and to 196 inclusive where the open fan has
    // a child. Fan 1 has centres 50, 90 and 130 and reaches 40 past the outer ones, so it covers
    // 10 to 170; direction 0 is outside it.
    const Case cases[] = {
        {"124 is inside", at(0, 124), std::nullopt, true},
        {"124.5 without an open fan", at(90, 124.5), std::nullopt, false},
        {"124.5 over a child of the open fan", at(90, 124.5), 1, true},
        {"124.5 open fan but no child there", at(0, 124.5), 1, false},
        {"196 over a child", at(90, 196), 1, true},
        {"196.5 is never inside", at(90, 196.5), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RadialSession session(menu(), kCenter);
        // Set directly, so the reach is tested apart from the moves and dwells that would open the
        // fan.
        session.openParent = c.openParent;
        EXPECT_EQ(session.contains(c.p), c.inside);
    }
}

TEST(RadialSession, ClampedCenter) {
    const std::vector<Rect> displays = {Rect(0, 0, 1920, 1080), Rect(1920, 0, 1280, 1024)};
    struct Case {
        const char* name;
        Point press;
        std::vector<Rect> displays;
        Point center;
    };
    // The centre keeps 200 from the left, right and bottom edges and 224 from the top of the
    // display holding the press. On the second display, spanning x 1920 to 3200, a press at 3190
    // moves to 3000. In a 300 by 300 display the margins cross, and the right and bottom limits
    // win: 300 - 200 = 100. A press on no display is returned unchanged.
    const Case cases[] = {
        {"50 below the top edge", {800, 50}, displays, {800, 224}},
        {"10 from the right edge", {1910, 600}, displays, {1720, 600}},
        {"the middle keeps its point", {960, 540}, displays, {960, 540}},
        {"near the bottom left", {5, 1075}, displays, {200, 880}},
        {"the second display", {3190, 10}, displays, {3000, 224}},
        {"on no display", {-300, -40}, displays, {-300, -40}},
        {"no displays at all", {12, 7}, {}, {12, 7}},
        {"a display too small for both margins", {150, 150}, {Rect(0, 0, 300, 300)}, {100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RadialSession::clampedCenter(c.press, c.displays), c.center);
    }
}

}  // namespace
}  // namespace zelk
