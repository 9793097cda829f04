/*
 * Tracks the pointer over one open menu and decides what a release does. move runs the hit test
 * and updates the open fan, dwell opens a fan for the sector that move last reported, and release
 * calls move first so that its decision uses the final point. hit, openParent, movedOut and sticky
 * carry the state between calls; contains reads openParent without changing anything.
 */
#include "ZelkShared/Internal/NoQt.h"

#include "ZelkShared/Radial/RadialSession.h"

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

constexpr double kAlwaysInside = 124;
constexpr double kNeverInside = 196;

}  // namespace

RadialSession::RadialSession(std::vector<MenuNode> nodesIn, Point centerIn)
    : nodes(std::move(nodesIn)), center(centerIn) {
    childCounts.reserve(nodes.size());
    // Reads the member because nodesIn has been moved from. The counts are filled just here and
    // share indices with nodes, which release relies on, so a change to nodes must update both.
    for (const MenuNode& node : nodes) childCounts.push_back(static_cast<int>(node.children.size()));
}

bool RadialSession::move(Point p) {
    const double dx = p.x - center.x;
    const double dy = p.y - center.y;
    if (std::hypot(dx, dy) > RadialGeometry::hubRadius) movedOut = true;

    const RadialGeometry::Hit next = RadialGeometry::hit(dx, dy, childCounts, openParent);
    const std::optional<int> oldParent = openParent;
    switch (next.kind()) {
        case RadialGeometry::Hit::Kind::hub:
            if (!sticky) openParent.reset();
            break;
        case RadialGeometry::Hit::Kind::inner:
            if (openParent != next.index()) openParent.reset();
            break;
        case RadialGeometry::Hit::Kind::outer:
            openParent = next.index();
            break;
    }
    const bool changed = next != hit || openParent != oldParent;
    hit = next;
    return changed;
}

bool RadialSession::dwell(int index) {
    // Ignores a dwell that arrives after the pointer has left the sector.
    if (!hit.isInner(index)) return false;
    if (index < 0 || index >= static_cast<int>(nodes.size())) return false;
    if (nodes[static_cast<std::size_t>(index)].children.empty()) return false;
    if (openParent == index) return false;
    openParent = index;
    return true;
}

RadialSession::Decision RadialSession::release(Point p) {
    (void)move(p);
    switch (hit.kind()) {
        case RadialGeometry::Hit::Kind::inner: {
            const MenuNode& node = nodes[static_cast<std::size_t>(hit.index())];
            // An action wins over children, so a node with both is chosen rather than opened.
            if (node.action) return Decision::choose(*node.action);
            openParent = hit.index();
            sticky = true;
            return Decision::keepOpen();
        }
        case RadialGeometry::Hit::Kind::outer: {
            const MenuNode& node =
                nodes[static_cast<std::size_t>(hit.index())].children[static_cast<std::size_t>(hit.child())];
            if (node.action) return Decision::choose(*node.action);
            return Decision::cancel();
        }
        case RadialGeometry::Hit::Kind::hub:
            break;
    }
    // A release before the pointer ever left the hub pins the menu once; the next release in the
    // hub cancels.
    if (!movedOut && !sticky) {
        sticky = true;
        return Decision::keepOpen();
    }
    return Decision::cancel();
}

bool RadialSession::contains(Point p) const {
    const double dx = p.x - center.x;
    const double dy = p.y - center.y;
    const double r = std::hypot(dx, dy);
    if (r <= kAlwaysInside) return true;
    if (r > kNeverInside) return false;
    return openParent && RadialGeometry::hit(dx, dy, childCounts, openParent).isOuter();
}

Point RadialSession::clampedCenter(Point p, const std::vector<Rect>& displays) {
    // When no display holds p, the margins fit inside this square around it, so p comes back
    // unchanged.
    Rect frame(p.x - 500, p.y - 500, 1000, 1000);
    const auto holder = std::find_if(displays.begin(), displays.end(), [&](const Rect& d) { return d.contains(p); });
    if (holder != displays.end()) frame = holder->standardized();
    // max runs before min, so the right margin wins on a narrow display: one reaching from 0 to
    // 300 gives x = 100.
    const double x = std::min(std::max(p.x, frame.minX() + kSideMargin), frame.maxX() - kSideMargin);
    const double y = std::min(std::max(p.y, frame.minY() + kTopMargin), frame.maxY() - kSideMargin);
    return {x, y};
}

}  // namespace zelk
