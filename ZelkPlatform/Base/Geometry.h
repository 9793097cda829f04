#pragma once
// Plane geometry with the semantics the layout code was designed against:
// a null rectangle that is neutral for union and results from disjoint intersections,
// rectangles read through their standardised form, half-open containment, and affine
// transforms applied to row vectors ([x y 1] * M). QRectF differs on each of these.

#include <cmath>
#include <limits>

namespace zelk {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct AffineTransform;

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    static Rect null();
    static Rect infinite();
    static constexpr Rect zero() { return {}; }

    // The accessors are inline: layout code calls them in its innermost loops.
    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    bool isInfinite() const;
    // Null, or zero width or height.
    bool isEmpty() const;

    // Same rectangle with non-negative width and height.
    Rect standardized() const;

    // Of the standardised form: a null rectangle has infinite minimums and no size.
    double minX() const {
        if (isNull()) return std::numeric_limits<double>::infinity();
        return size.width < 0 ? origin.x + size.width : origin.x;
    }
    double minY() const {
        if (isNull()) return std::numeric_limits<double>::infinity();
        return size.height < 0 ? origin.y + size.height : origin.y;
    }
    double width() const { return isNull() ? 0 : std::abs(size.width); }
    double height() const { return isNull() ? 0 : std::abs(size.height); }
    double midX() const { return minX() + width() / 2; }
    double maxX() const { return minX() + width(); }
    double midY() const { return minY() + height() / 2; }
    double maxY() const { return minY() + height(); }

    // Smallest rectangle holding both; a null operand is ignored.
    Rect united(const Rect& other) const;
    // Overlap of both; null when they do not meet. Rectangles that only touch, or a
    // zero-height rectangle lying on another, give a degenerate but non-null result.
    Rect intersected(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
    bool contains(Point p) const;
    bool contains(const Rect& other) const;
    Rect integral() const;
    // Shrinks by dx on both sides horizontally and dy vertically; null if it inverts.
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    Rect applying(const AffineTransform& t) const;

    // Equal when both are null or their standardised forms match.
    bool operator==(const Rect& other) const;
};

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform translation(double tx, double ty);
    static AffineTransform scale(double sx, double sy);
    static AffineTransform rotation(double radians);

    bool isIdentity() const { return *this == AffineTransform{}; }

    // This transform followed by `next`.
    AffineTransform concatenating(const AffineTransform& next) const;
    // A translation, scale or rotation applied before this transform.
    AffineTransform translatedBy(double tx, double ty) const;
    AffineTransform scaledBy(double sx, double sy) const;
    AffineTransform rotatedBy(double radians) const;
    // The inverse; a singular transform is returned unchanged.
    AffineTransform inverted() const;

    Point apply(Point p) const;
    // Sizes are vectors: no translation.
    Size apply(Size s) const;
    // Bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;

    bool operator==(const AffineTransform&) const = default;
};

}  // namespace zelk
