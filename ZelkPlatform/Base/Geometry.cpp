/*
 * Computes rectangle operations and affine maps on plain doubles, returning new values and keeping
 * no state. The rectangle operations deal with null first, because its infinite origin would turn
 * differences of edges into NaN or infinity. The others then work from the min and max accessors
 * or a standardised copy, so a negative width or height counts as the same area measured from the
 * other side. The incremental transform builders go through concatenating with the new step on the
 * left, which makes it act first.
 */
#include "ZelkPlatform/Base/Geometry.h"

#include <algorithm>

namespace zelk {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
}  // namespace

Rect Rect::null() { return {kInf, kInf, 0, 0}; }

// Half the largest double as origin keeps the far edge finite: -max/2 + max = max/2. The rectangle
// is therefore not null, and edge arithmetic on it does not overflow.
Rect Rect::infinite() { return {-kMax / 2, -kMax / 2, kMax, kMax}; }

// Compares the stored fields exactly, so an infinite rectangle that has been moved or inset by a
// noticeable amount no longer counts as infinite.
bool Rect::isInfinite() const {
    const Rect inf = infinite();
    return origin.x == inf.origin.x && origin.y == inf.origin.y && size.width == inf.size.width &&
           size.height == inf.size.height;
}

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

// Moves the origin to the minimum corner: {10, 0, -4, 5} becomes {6, 0, 4, 5}.
Rect Rect::standardized() const {
    if (isNull()) return null();
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

// Only null is neutral here. An empty rectangle still counts by its position: {0, 0, 2, 2} united
// with {5, 5, 0, 0} gives {0, 0, 5, 5}.
Rect Rect::united(const Rect& other) const {
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    const double x1 = std::min(minX(), other.minX());
    const double y1 = std::min(minY(), other.minY());
    const double x2 = std::max(maxX(), other.maxX());
    const double y2 = std::max(maxY(), other.maxY());
    return {x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::intersected(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    const double x1 = std::max(minX(), other.minX());
    const double y1 = std::max(minY(), other.minY());
    const double x2 = std::min(maxX(), other.maxX());
    const double y2 = std::min(maxY(), other.maxY());
    // Strict comparison keeps touching edges: {0, 0, 2, 2} and {2, 0, 2, 2} meet in {2, 0, 0, 2},
    // so intersects is true for them.
    if (x1 > x2 || y1 > y2) return null();
    return {x1, y1, x2 - x1, y2 - y1};
}

bool Rect::intersects(const Rect& other) const { return !intersected(other).isNull(); }

bool Rect::contains(Point p) const {
    if (isNull()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const {
    if (isNull() || other.isNull()) return false;
    // The other rectangle lies inside when adding it changes nothing. Shared maximum edges count
    // as inside here, unlike in the point overload.
    return united(other) == *this;
}

// Rounds outwards, so the result covers the original: {0.2, 0.2, 1, 1} becomes {0, 0, 2, 2}.
Rect Rect::integral() const {
    if (isNull()) return null();
    const double x1 = std::floor(minX());
    const double y1 = std::floor(minY());
    const double x2 = std::ceil(maxX());
    const double y2 = std::ceil(maxY());
    return {x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return null();
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // An inset that uses up the size exactly leaves a degenerate rectangle, and only more than
    // that gives null: width 4 with dx 2 gives width 0, with dx 3 it gives null. Negative insets
    // grow the rectangle.
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return null();
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect Rect::applying(const AffineTransform& t) const { return t.apply(*this); }

bool Rect::operator==(const Rect& other) const {
    if (isNull() || other.isNull()) return isNull() && other.isNull();
    const Rect a = standardized();
    const Rect b = other.standardized();
    return a.origin == b.origin && a.size == b.size;
}

AffineTransform AffineTransform::translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

AffineTransform AffineTransform::scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::rotation(double radians) {
    const double s = std::sin(radians);
    const double c = std::cos(radians);
    return {c, s, -s, c, 0, 0};
}

// The matrix product this * n for row vectors, so the order matters. Scale 2 followed by a
// translation of 3 takes x = 1 to 5, while translatedBy(3, 0) on the same scale takes it to (1 +
// 3) * 2 = 8.
AffineTransform AffineTransform::concatenating(const AffineTransform& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

AffineTransform AffineTransform::translatedBy(double x, double y) const {
    return translation(x, y).concatenating(*this);
}

AffineTransform AffineTransform::scaledBy(double sx, double sy) const { return scale(sx, sy).concatenating(*this); }

AffineTransform AffineTransform::rotatedBy(double radians) const { return rotation(radians).concatenating(*this); }

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return *this;
    const double ia = d / det;
    const double ib = -b / det;
    const double ic = -c / det;
    const double id = a / det;
    // The offset is undone after the linear part, so it is negated and passed through the inverse
    // matrix: x' = 2x + 6 inverts to x = 0.5x' - 3.
    return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return Rect::null();
    // Returned untouched, since mapping the corners would lose the exact values isInfinite looks
    // for.
    if (r.isInfinite()) return r;
    const Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                              apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x1 = corners[0].x, x2 = corners[0].x, y1 = corners[0].y, y2 = corners[0].y;
    // Rotation or a negative scale can make any corner the extreme one, so all four are compared.
    // A quarter turn takes {0, 0, 2, 1} to about {-1, 0, 1, 2}.
    for (const Point& p : corners) {
        x1 = std::min(x1, p.x);
        x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y);
        y2 = std::max(y2, p.y);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

}  // namespace zelk
