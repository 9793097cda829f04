#pragma once
// One appearance of the radial menu, from the moment it opens under the pointer until an
// action is chosen or the menu goes away: the current hit, the open child fan, what a
// button release means, whether a click lands inside the menu, and where to put the
// centre so that the menu fits on its display.
//
// Points are display coordinates: origin at the top left of the primary display, y growing
// downwards. A value; the press thread owns the live one and copies travel to the main
// thread with the opened menu.

#include "ZelkPlatform/Base/Geometry.h"
#include "ZelkShared/Catalog/MenuNode.h"
#include "ZelkShared/Radial/RadialGeometry.h"

#include <optional>
#include <string>
#include <vector>

namespace zelk {

struct RadialSession {
    // The meaning of a button release.
    class Decision {
    public:
        enum class Kind { choose, keepOpen, cancel };

        static Decision choose(std::string action) { return Decision(Kind::choose, std::move(action)); }
        static Decision keepOpen() { return Decision(Kind::keepOpen, {}); }
        static Decision cancel() { return Decision(Kind::cancel, {}); }

        Kind kind() const { return kind_; }
        // The chosen action; empty unless kind() is choose.
        const std::string& action() const { return action_; }

        bool operator==(const Decision&) const = default;

    private:
        Decision(Kind kind, std::string action) : kind_(kind), action_(std::move(action)) {}

        Kind kind_;
        std::string action_;
    };

    // The margins that clampedCenter keeps from a display's edges; the top one is larger.
    static constexpr double kSideMargin = 200;
    static constexpr double kTopMargin = 224;

    RadialSession(std::vector<MenuNode> nodes, Point center);

    // Follows the pointer; true when the hit or the open fan changed. Beyond 44 from the
    // centre the pointer has moved out for good. The hub closes the fan unless the menu is
    // sticky, another top-level sector closes it, and a child opens or keeps its fan.
    bool move(Point p);
    // The pointer rested on a top-level sector; true when that opened its fan (only for the
    // hit sector, a node with children, and a fan not open already).
    bool dwell(int index);
    // The button went up here. A node with an action is chosen; a group without one opens
    // its fan and makes the menu sticky; a child without an action cancels; the hub keeps
    // the menu open when the pointer never left it and the menu was not sticky yet, and
    // cancels otherwise.
    Decision release(Point p);
    // Whether a click here counts as inside: within 124 always, beyond 196 never, and in
    // between only over a child of a fan while a fan is open.
    bool contains(Point p) const;

    // The centre for a menu opened at p: kept 200 from the left, right and bottom edges and
    // 224 from the top edge of the first display that holds p (a display too small for both
    // margins gives the lower or right one), or p itself on no display.
    static Point clampedCenter(Point p, const std::vector<Rect>& displays);

    std::vector<MenuNode> nodes;
    Point center;
    RadialGeometry::Hit hit = RadialGeometry::Hit::hub();
    std::optional<int> openParent;
    bool movedOut = false;
    bool sticky = false;
    std::vector<int> childCounts;
};

}  // namespace zelk
