#include "ZelkPlatform/Base/Geometry.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

using zelk::AffineTransform;
using zelk::Point;
using zelk::Rect;
using zelk::Size;

namespace {

void expectRect(const Rect& r, double x, double y, double w, double h) {
    ASSERT_FALSE(r.isNull());
    EXPECT_DOUBLE_EQ(r.minX(), x);
    EXPECT_DOUBLE_EQ(r.minY(), y);
    EXPECT_DOUBLE_EQ(r.width(), w);
    EXPECT_DOUBLE_EQ(r.height(), h);
}

}  // namespace

// Each row is a case where QRectF answers differently; the expected value is ours.
TEST(Geometry, CasesWhereQtRectsDiffer) {
    struct Case {
        std::string name;
        Rect result;
        Rect expected;
    };
    const Rect unit{0, 0, 10, 10};
    const Case cases[] = {
        // QRectF::intersected gives an empty rectangle at the origin.
        {"disjoint intersection is null", unit.intersected({20, 20, 5, 5}), Rect::null()},
        // QRectF::intersected gives an invalid rectangle; here the shared edge remains.
        {"touching edges give a zero-width overlap", unit.intersected({10, 0, 5, 10}), {10, 0, 0, 10}},
        // QRectF treats a zero-height rectangle as empty and never intersects it.
        {"zero-height line inside is kept", unit.intersected({2, 5, 6, 0}), {2, 5, 6, 0}},
        // QRectF::united ignores a zero-size rectangle; a point still extends the union.
        {"union with a point extends", unit.united({20, 20, 0, 0}), {0, 0, 20, 20}},
        {"null is neutral for union", Rect::null().united(unit), unit},
        {"union of two nulls is null", Rect::null().united(Rect::null()), Rect::null()},
        // QRectF keeps negative sizes in united(); here both are standardised first.
        {"negative size is standardised", Rect{10, 10, -10, -10}.united({10, 10, 0, 0}), unit},
        {"intersection with null is null", unit.intersected(Rect::null()), Rect::null()},
        {"inset past the middle is null", unit.insetBy(6, 1), Rect::null()},
        {"inset shrinks both sides", unit.insetBy(1, 2), {1, 2, 8, 6}},
        {"integral rounds outwards", Rect{0.5, 0.2, 1.0, 1.0}.integral(), {0, 0, 2, 2}},
        {"integral of null is null", Rect::null().integral(), Rect::null()},
        {"offset of a standardised rectangle", Rect{10, 0, -10, 5}.offsetBy(1, 1), {1, 1, 10, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
        EXPECT_EQ(c.result.isNull(), c.expected.isNull());
    }
}

TEST(Geometry, ContainsIsHalfOpen) {
    const Rect r{0, 0, 10, 10};
    struct Case {
        const char* name;
        Point p;
        bool inside;
    };
    const Case cases[] = {
        {"minimum corner", {0, 0}, true},   {"interior", {5, 5}, true},
        {"maximum x edge", {10, 5}, false},  // QRectF::contains says true
        {"maximum y edge", {5, 10}, false}, {"outside", {-0.1, 5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.contains(c.p), c.inside);
    }
    EXPECT_FALSE(Rect::null().contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Rect{0, 0, 10, 10}));
    EXPECT_TRUE(r.contains(Rect{2, 2, 0, 0}));
    EXPECT_FALSE(r.contains(Rect{5, 5, 6, 1}));
    EXPECT_FALSE(r.contains(Rect::null()));
}

TEST(Geometry, ReadsThroughStandardisedForm) {
    const Rect r{10, 20, -4, -6};
    EXPECT_DOUBLE_EQ(r.minX(), 6);
    EXPECT_DOUBLE_EQ(r.maxX(), 10);
    EXPECT_DOUBLE_EQ(r.minY(), 14);
    EXPECT_DOUBLE_EQ(r.maxY(), 20);
    EXPECT_DOUBLE_EQ(r.midX(), 8);
    EXPECT_DOUBLE_EQ(r.width(), 4);
    EXPECT_DOUBLE_EQ(r.height(), 6);
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_TRUE((Rect{1, 1, 0, 5}).isEmpty());
    EXPECT_FALSE((Rect{1, 1, 0, 5}).isNull());
    EXPECT_TRUE(Rect::infinite().isInfinite());
    EXPECT_TRUE(Rect::infinite().contains(Point{1e300, -1e300}));
}

TEST(Geometry, TransformsUseRowVectorOrder) {
    // Scale, then translate: the translation is not scaled.
    const AffineTransform t = AffineTransform::scale(2, 3).concatenating(AffineTransform::translation(10, 20));
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{12, 23}));
    // translatedBy applies the translation first, so it is scaled.
    const AffineTransform u = AffineTransform::scale(2, 3).translatedBy(10, 20);
    EXPECT_EQ(u.apply(Point{1, 1}), (Point{22, 63}));
    // Sizes ignore translation.
    EXPECT_EQ(t.apply(Size{1, 1}), (Size{2, 3}));

    const AffineTransform r = AffineTransform::rotation(std::numbers::pi / 2);
    const Point p = r.apply(Point{1, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);

    // The bounding box of a rotated rectangle.
    expectRect(r.apply(Rect{0, 0, 4, 2}), -2, 0, 2, 4);
    EXPECT_TRUE(r.apply(Rect::null()).isNull());
}

TEST(Geometry, InversionUndoesAndSingularStaysUnchanged) {
    const AffineTransform t = AffineTransform::rotation(0.3).scaledBy(2, -5).translatedBy(7, -3);
    const AffineTransform round = t.concatenating(t.inverted());
    EXPECT_NEAR(round.a, 1, 1e-12);
    EXPECT_NEAR(round.b, 0, 1e-12);
    EXPECT_NEAR(round.c, 0, 1e-12);
    EXPECT_NEAR(round.d, 1, 1e-12);
    EXPECT_NEAR(round.tx, 0, 1e-12);
    EXPECT_NEAR(round.ty, 0, 1e-12);

    const AffineTransform singular{1, 2, 2, 4, 5, 6};
    EXPECT_EQ(singular.inverted(), singular);
}
