// The crop arithmetic shared by the crop views: turned page points, moving and resizing a
// frame, the hit zones, the printed area, the label's place and text.
#include "ZelkEditors/Framework/CropGeometry.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace zelk {
namespace {

using namespace CropGeometry;

// Compares position and size field by field with an absolute tolerance, since results of scaling
// need not be exact to the last bit. A NaN in any field makes it false.
bool near(const QRectF& a, const QRectF& b, double e = 1e-9) {
    return std::abs(a.x() - b.x()) < e && std::abs(a.y() - b.y()) < e && std::abs(a.width() - b.width()) < e &&
           std::abs(a.height() - b.height()) < e;
}

// Text for failure messages. std::to_string writes six decimals, so a difference smaller than that
// fails near() without showing here.
std::string show(const QRectF& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The box's origin is taken off first: (110, 220) in a box at (10, 20) is (100, 200). A turn by 90
// then gives (y, width - x), which is (200, 600 - 100) = (200, 500). An angle that is no quarter
// turn, such as 45, counts as 0.
TEST(CropGeometry, RotationsAreTakenModulo360) {
    const QRectF box(10, 20, 600, 800);
    const QPointF p(110, 220);
    EXPECT_EQ(pageToDisplay(p, box, -90), pageToDisplay(p, box, 270));
    EXPECT_EQ(pageToDisplay(p, box, 450), pageToDisplay(p, box, 90));
    EXPECT_EQ(pageToDisplay(p, box, 45), QPointF(100, 200));
    EXPECT_EQ(pageToDisplay(p, box, 90), QPointF(200, 500));
    for (int rotation : {0, 90, 180, 270, -90, 720})
        EXPECT_EQ(displayToPage(pageToDisplay(p, box, rotation), box, rotation), p) << rotation;
}

// Each axis is held between 0 and the bounds less the frame's size: 100 - 20 = 80 on the right. A
// frame wider than the bounds has no such range and goes to 0 with its size kept. The y axis
// points up, so "bottom" is y 0.
TEST(CropGeometry, MovingStaysInside) {
    const QSizeF bounds(100, 50);
    struct Case {
        const char* name;
        QRectF frame;
        QPointF by;
        QRectF expected;
    } cases[] = {
        {"inside", {10, 10, 20, 20}, {5, -5}, {15, 5, 20, 20}},
        {"past the right", {10, 10, 20, 20}, {500, 0}, {80, 10, 20, 20}},
        {"past the bottom", {10, 10, 20, 20}, {0, -500}, {10, 0, 20, 20}},
        {"wider than the bounds", {10, 10, 200, 20}, {5, 0}, {0, 10, 200, 20}},
    };
    for (const Case& c : cases) EXPECT_EQ(move(c.frame, c.by, bounds), c.expected) << c.name;
}

// The side or corner opposite the handle stays put. Pulling the left edge past the right one at
// 300 leaves the minimum of 10, so x is 290. With the 2:1 aspect kept, the axis asking for more
// decides: the corner at (380, 150) asks for 280 × 50 and gets 280 × 140. An edge drag grows the
// other axis about its centre: 300 wide gives 150 high, from y 75.
TEST(CropGeometry, Resizing) {
    const QSizeF bounds(400, 300);
    const QRectF frame(100, 100, 200, 100);
    struct Case {
        const char* name;
        CropHandle handle;
        QPointF to;
        double minSize;
        bool keepAspect;
        QRectF expected;
    } cases[] = {
        {"free right", CropHandle::right, {350, 0}, 10, false, {100, 100, 250, 100}},
        {"free left past the right edge", CropHandle::left, {390, 150}, 10, false, {290, 100, 10, 100}},
        {"free top outside the bounds", CropHandle::top, {0, 900}, 10, false, {100, 100, 200, 200}},
        {"free bottom-left", CropHandle::bottomLeft, {50, 50}, 10, false, {50, 50, 250, 150}},
        {"kept corner", CropHandle::topRight, {380, 150}, 10, true, {100, 100, 280, 140}},
        {"kept corner towards its anchor stops at the minimum", CropHandle::topRight, {0, 0}, 30, true,
         {100, 100, 30, 15}},
        {"kept corner stops at the room", CropHandle::topRight, {400, 300}, 10, true, {100, 100, 300, 150}},
        {"kept edge taller than the bounds", CropHandle::top, {0, 300}, 10, true, {0, 100, 400, 200}},
        {"kept edge re-centred", CropHandle::right, {400, 0}, 10, true, {100, 75, 300, 150}},
    };
    for (const Case& c : cases) {
        const QRectF got = resize(frame, c.handle, c.to, bounds, c.minSize, c.keepAspect);
        EXPECT_TRUE(near(got, c.expected)) << c.name << ": " << show(got);
    }
    // An edge with less room than the minimum is only as large as the room.
    const QRectF atEdge = resize(QRectF(390, 100, 5, 5), CropHandle::right, {400, 100}, bounds, 20, true);
    // From x 390 to the bound at 400 there is room for 10, and that wins over the minimum of 20.
    EXPECT_DOUBLE_EQ(atEdge.width(), 10);
}

// The frame covers x 100 to 300 and y 100 to 200, with y upwards, so its top left is (100, 200). A
// corner's reach is measured on each axis and includes t itself. Edges reach less far: 6 outside
// the left edge still takes it, 7 above the top one starts a new frame.
TEST(CropGeometry, HitZones) {
    const QRectF f(100, 100, 200, 100);
    const double t = 10;
    struct Case {
        const char* name;
        QPointF point;
        CropDrag expected;
    } cases[] = {
        {"exactly t from a corner", {110, 210}, CropDrag::resize(CropHandle::topLeft)},
        {"bottom right", {300, 100}, CropDrag::resize(CropHandle::bottomRight)},
        {"edge midpoint", {200, 205}, CropDrag::resize(CropHandle::top)},
        {"0.6 t left of the left edge", {94, 150}, CropDrag::resize(CropHandle::left)},
        {"right edge", {303, 130}, CropDrag::resize(CropHandle::right)},
        {"bottom edge", {150, 97}, CropDrag::resize(CropHandle::bottom)},
        {"inside", {150, 150}, CropDrag::move()},
        {"outside", {50, 50}, CropDrag::draw()},
        {"the maximum edge is outside", {250, 200 + 7}, CropDrag::draw()},
    };
    for (const Case& c : cases) EXPECT_EQ(zone(c.point, f, t), c.expected) << c.name;
    // On a tiny frame the earlier handle wins.
    EXPECT_EQ(zone({101, 101}, QRectF(100, 100, 2, 2), 10), CropDrag::resize(CropHandle::topLeft));
}

QImage page(QSize size, std::optional<QRect> ink) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (ink) {
        // The painter lives inside this block so that it has finished with the image before the
        // image is returned.
        QPainter p(&image);
        p.fillRect(*ink, Qt::black);
    }
    return image;
}

TEST(CropGeometry, ThePrintedArea) {
    EXPECT_FALSE(inkBounds(page({100, 100}, std::nullopt), {100, 100}, 0)) << "blank page";
    // A dot at column 10, row 20 of a 100 × 100 rendering of a 200 × 200 page (rows from the top).
    const std::optional<QRectF> dot = inkBounds(page({100, 100}, QRect(10, 20, 10, 10)), {200, 200}, 0.05);
    ASSERT_TRUE(dot);
    // One pixel is two units. Columns 10 to 20 become x 20 to 40; rows 20 to 30 from the top
    // become y 140 to 160 from the bottom. The margin is 0.05 of 200, so 10 is added on all four
    // sides.
    EXPECT_TRUE(near(*dot, QRectF(20 - 10, 140 - 10, 20 + 20, 20 + 20))) << show(*dot);
    // The same page turned by 90 comes back in the unturned page's space.
    const QRectF box(0, 0, 200, 100);
    const std::optional<QRectF> turned = contentBounds(page({50, 100}, QRect(0, 0, 10, 10)), box, 90, 0);
    ASSERT_TRUE(turned);
    // Turned, the page is 100 × 200, again two units a pixel. The ink in its top left corner
    // covers x 0 to 20 and y 180 to 200 there, which turns back to the corner at the origin.
    EXPECT_TRUE(near(*turned, QRectF(0, 0, 20, 20))) << show(*turned);
    // The longer side becomes 400 and the other follows, rounded: 595 × 400 / 842 = 282.7, so 283.
    EXPECT_EQ(renderSize({595, 842}, 400), QSize(283, 400));
    // A twentieth is taken off each side: 30 of the width 600 and 40 of the height 800.
    EXPECT_EQ(fallbackFrame(QRectF(10, 20, 600, 800), 0), QRectF(40, 60, 540, 720));
}

// Sizes come in points of 1/72 inch: 595 / 72 × 25.4 = 209.9, shown as 210. A paper name is added
// whichever way the sheet is turned, and left out when none fits.
TEST(CropGeometry, TheSizeLabel) {
    struct Case {
        double w, h;
        const char* text;
    } cases[] = {
        {595, 842, "210 × 297 mm · A4"},
        {842, 595, "297 × 210 mm · A4"},
        {612, 792, "216 × 279 mm · Letter"},
        {100, 100, "35 × 35 mm"},
    };
    for (const Case& c : cases) EXPECT_EQ(sizeLabel(c.w, c.h), QString::fromUtf8(c.text));
    // A frame only 40 high has the label centred in it: (200 - 40) / 2 = 80 and (40 - 20) / 2 =
    // 10. The taller frame below leaves no room outside, so the label sits 12 inside its lower
    // edge. With room beneath the frame it goes there: 100 - 12 - 20 = 68. A label too wide to
    // centre starts at 4.
    EXPECT_EQ(labelRect({40, 20}, QRectF(0, 0, 200, 40), QRectF(0, 0, 200, 40)), QRectF(80, 10, 40, 20));
    EXPECT_EQ(labelRect({40, 20}, QRectF(0, 0, 200, 200), QRectF(0, 0, 200, 200)).y(), 12);
    EXPECT_EQ(labelRect({40, 20}, QRectF(50, 100, 100, 50), QRectF(0, 0, 200, 200)).y(), 68) << "before the frame";
    EXPECT_EQ(labelRect({400, 20}, QRectF(50, 100, 100, 50), QRectF(0, 0, 200, 200)).x(), 4) << "too wide";
}

}  // namespace
}  // namespace zelk
