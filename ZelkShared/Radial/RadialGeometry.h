#pragma once
// The layout of the radial menu in points and degrees, and the one question both the
// interaction and the drawing ask: what lies in a direction at a distance from the centre.
//
// Angles are degrees from straight up, growing clockwise on a screen whose y axis grows
// downwards (a point above the centre has a negative dy), normalised to [0, 360).
//
// Three zones: the hub (the open disc of radius 44), the inner ring of top-level sectors
// (44 up to 123, sector i centred on i * 360 / n) and the outer ring (123 and beyond),
// where the children of one top-level node fan out around that node's direction, each at
// most 40 degrees wide and the whole fan never wider than 330. The drawn rings (50-120 and
// 127-190) leave a band between them that the hit test splits at 123.

#include <optional>
#include <vector>

namespace zelk {

namespace RadialGeometry {

inline constexpr double hubRadius = 44;
inline constexpr double innerStart = 50;
inline constexpr double innerEnd = 120;
inline constexpr double outerStart = 127;
inline constexpr double outerEnd = 190;
inline constexpr double childArc = 40;
inline constexpr double outerThreshold = 123;
inline constexpr double panelSize = 420;
// Width of the gap between neighbouring sectors of a ring.
inline constexpr double gap = 3;

// What the pointer is over.
class Hit {
public:
    enum class Kind { hub, inner, outer };

    static constexpr Hit hub() { return Hit(Kind::hub, 0, 0); }
    static constexpr Hit inner(int index) { return Hit(Kind::inner, index, 0); }
    static constexpr Hit outer(int parent, int child) { return Hit(Kind::outer, parent, child); }

    constexpr Hit() = default;
    constexpr Kind kind() const { return kind_; }
    // The top-level index of an inner or outer hit.
    constexpr int index() const { return index_; }
    // The child index of an outer hit.
    constexpr int child() const { return child_; }

    constexpr bool isHub() const { return kind_ == Kind::hub; }
    constexpr bool isInner(int index) const { return kind_ == Kind::inner && index_ == index; }
    constexpr bool isOuter() const { return kind_ == Kind::outer; }

    bool operator==(const Hit&) const = default;

private:
    constexpr Hit(Kind kind, int index, int child) : kind_(kind), index_(index), child_(child) {}

    Kind kind_ = Kind::hub;
    int index_ = 0;
    int child_ = 0;
};

// The direction of the offset (dx, dy) from the centre.
double angle(double dx, double dy);
// An angle brought into [0, 360).
double normalize(double angle);
// a - b brought into (-180, 180].
double delta(double a, double b);

// Counts below 1 count as 1 wherever they divide.
double segmentAngle(int count);
double innerCenter(int index, int count);
// The top-level sector holding the angle; a boundary belongs to the sector clockwise of
// it. -1 without sectors.
int innerIndex(double angle, int count);

double childArcWidth(int count);
// The centre angles of a fan's children in child order, the fan's middle on parentAngle.
std::vector<double> childCenters(double parentAngle, int count);
// The child nearest the angle (the lower index on a tie) when it is at most a full child
// width away.
std::optional<int> childIndex(double angle, double parentAngle, int count);

// The full hit test. `childCounts` holds the number of children of each top-level node;
// an open fan keeps the pointer even where it reaches over a neighbour's direction.
Hit hit(double dx, double dy, const std::vector<int>& childCounts, std::optional<int> openParent);

}  // namespace RadialGeometry

}  // namespace zelk
