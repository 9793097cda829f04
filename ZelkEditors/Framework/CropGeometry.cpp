/*
 * Turns pointer positions and page images into crop frames, working in display space: the page as
 * shown, from (0, 0), y upwards. zone decides what a press starts, then move or resize computes
 * each new frame from the old one and the pointer. For an automatic frame, renderSize gives the
 * pixel size, inkBounds scans the pixels, and contentBounds turns the area back into page space;
 * fallbackFrame builds a plain inset frame the same way. Nothing is kept between calls, so the
 * caller holds the frame.
 */
#include "ZelkEditors/Framework/CropGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zelk::CropGeometry {

namespace {

// The C++ remainder keeps the sign of its left operand, so -90 gives -90 and is lifted to 270. The
// result lies in 0 to 359, which the switches below rely on.
int turn(int rotation) {
    const int r = rotation % 360;
    return r < 0 ? r + 360 : r;
}

// QRectF names its edges for y growing downwards, so with y upwards its topLeft() is the lower
// left corner. These helpers give the far edges without that confusion.
double maxX(const QRectF& r) { return r.x() + r.width(); }
double maxY(const QRectF& r) { return r.y() + r.height(); }

// Takes two opposite corners in any order. A turn can send the minimum corner of a rectangle to
// another corner, and a rectangle built straight from the turned points could get negative sides.
QRectF spanned(QPointF a, QPointF b) {
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

// A quarter turn swaps the sides: a 200 by 100 box at 90 is shown as 100 by 200.
QSizeF displayed(const QRectF& box, int rotation) {
    return turn(rotation) % 180 != 0 ? QSizeF(box.height(), box.width()) : box.size();
}

// The point a handle stands for.
QPointF handlePoint(const QRectF& f, CropHandle handle) {
    const double midX = f.x() + f.width() / 2;
    const double midY = f.y() + f.height() / 2;
    switch (handle) {
    case CropHandle::topLeft:
        return {f.x(), maxY(f)};
    case CropHandle::top:
        return {midX, maxY(f)};
    case CropHandle::topRight:
        return {maxX(f), maxY(f)};
    case CropHandle::right:
        return {maxX(f), midY};
    case CropHandle::bottomRight:
        return {maxX(f), f.y()};
    case CropHandle::bottom:
        return {midX, f.y()};
    case CropHandle::bottomLeft:
        return {f.x(), f.y()};
    case CropHandle::left:
        return {f.x(), midY};
    }
    return {};
}

bool isCorner(CropHandle h) {
    return h == CropHandle::topLeft || h == CropHandle::topRight || h == CropHandle::bottomRight ||
           h == CropHandle::bottomLeft;
}
// A corner handle answers true to one of the X tests and one of the Y tests, an edge handle to a
// single test of the four. That lets the free resize treat all eight handles with four independent
// lines.
bool movesMinX(CropHandle h) { return h == CropHandle::topLeft || h == CropHandle::left || h == CropHandle::bottomLeft; }
bool movesMaxX(CropHandle h) {
    return h == CropHandle::topRight || h == CropHandle::right || h == CropHandle::bottomRight;
}
bool movesMinY(CropHandle h) {
    return h == CropHandle::bottomLeft || h == CropHandle::bottom || h == CropHandle::bottomRight;
}
bool movesMaxY(CropHandle h) { return h == CropHandle::topLeft || h == CropHandle::top || h == CropHandle::topRight; }

}  // namespace

// The box's origin is taken off first, so a box that does not start at (0, 0) works too. With a
// 100 by 200 box at (10, 20) and rotation 90, the lower left corner (10, 20) becomes (0, 100), the
// upper left of the 200 by 100 page as shown: a clockwise turn.
QPointF pageToDisplay(QPointF p, const QRectF& box, int rotation) {
    const double x = p.x() - box.x();
    const double y = p.y() - box.y();
    const double W = box.width();
    const double H = box.height();
    switch (turn(rotation)) {
    case 90:
        return {y, W - x};
    case 180:
        return {W - x, H - y};
    case 270:
        return {H - y, x};
    default:
        return {x, y};
    }
}

// Exact inverse of pageToDisplay, so the two switches must change together. W and H are the sides
// of the unturned box: in the example above, (0, 100) gives (0, 0) here and (10, 20) once the
// origin is added back.
QPointF displayToPage(QPointF d, const QRectF& box, int rotation) {
    const double W = box.width();
    const double H = box.height();
    QPointF p;
    switch (turn(rotation)) {
    case 90:
        p = {W - d.y(), d.x()};
        break;
    case 180:
        p = {W - d.x(), H - d.y()};
        break;
    case 270:
        p = {d.y(), H - d.x()};
        break;
    default:
        p = d;
        break;
    }
    return p + box.topLeft();
}

QRectF move(const QRectF& frame, QPointF by, QSizeF bounds) {
    // The upper limit is itself held at 0, so a frame wider than the bounds sits at 0 instead of
    // going negative. A frame 80 wide at 15, moved by 10 in bounds of 100, stops at 20.
    const double x = std::min(std::max(0.0, frame.x() + by.x()), std::max(0.0, bounds.width() - frame.width()));
    const double y = std::min(std::max(0.0, frame.y() + by.y()), std::max(0.0, bounds.height() - frame.height()));
    return QRectF(x, y, frame.width(), frame.height());
}

QRectF resize(const QRectF& frame, CropHandle handle, QPointF to, QSizeF bounds, double m, bool keepAspect) {
    // The pointer is clamped before any edge follows it, so a drag that leaves the view acts as if
    // it had stopped at the border.
    const QPointF c(std::min(bounds.width(), std::max(0.0, to.x())), std::min(bounds.height(), std::max(0.0, to.y())));
    const double x0 = frame.x();
    const double y0 = frame.y();
    const double x1 = maxX(frame);
    const double y1 = maxY(frame);

    // A frame without width or height has no usable ratio, and dividing by its height could fail,
    // so it is resized freely even when the ratio was asked for.
    if (!keepAspect || frame.width() <= 0 || frame.height() <= 0) {
        double nx0 = x0, ny0 = y0, nx1 = x1, ny1 = y1;
        // The edge stops m short of the opposite one, which never moves, so the frame cannot flip
        // over. With x1 at 100 and m at 20, a pointer at 95 leaves the edge at 80.
        if (movesMinX(handle)) nx0 = std::min(c.x(), x1 - m);
        if (movesMinY(handle)) ny0 = std::min(c.y(), y1 - m);
        if (movesMaxX(handle)) nx1 = std::max(c.x(), x0 + m);
        if (movesMaxY(handle)) ny1 = std::max(c.y(), y0 + m);
        return QRectF(nx0, ny0, nx1 - nx0, ny1 - ny0);
    }

    const double k = frame.width() / frame.height();
    const double W = bounds.width();
    const double H = bounds.height();
    if (isCorner(handle)) {
        // The anchor: the corner opposite the handle, which stays fixed while the frame grows or
        // shrinks from it.
        QPointF a;
        switch (handle) {
        case CropHandle::topLeft:
            a = {x1, y0};
            break;
        case CropHandle::topRight:
            a = {x0, y0};
            break;
        case CropHandle::bottomRight:
            a = {x0, y1};
            break;
        default:
            a = {x1, y1};
            break;
        }
        // The directions in which the frame extends from the anchor. Multiplying by them makes
        // distances positive on the handle's side, and a pointer dragged past the anchor counts as
        // 0 rather than mirroring the frame.
        const double sx = handle == CropHandle::topRight || handle == CropHandle::bottomRight ? 1 : -1;
        const double sy = handle == CropHandle::topLeft || handle == CropHandle::topRight ? 1 : -1;
        const double dx = std::max(0.0, (c.x() - a.x()) * sx);
        const double dy = std::max(0.0, (c.y() - a.y()) * sy);
        // Both distances are compared as widths and the larger wins. With k = 2, dx = 100 and dy =
        // 80, the height asks for 160, so the width wanted is 160.
        const double wanted = std::max(dx, dy * k);
        const double roomX = sx > 0 ? W - a.x() : a.x();
        const double roomY = sy > 0 ? H - a.y() : a.y();
        // The largest width that fits both ways. With k = 2, 150 free across and 60 free upwards,
        // it is 120, which would cut the 160 above to 120 by 60.
        const double limit = std::min(roomY * k, roomX);
        const double width = std::min(std::max(limit, m), std::max(wanted, m));
        const double height = width / k;
        return QRectF(sx > 0 ? a.x() : a.x() - width, sy > 0 ? a.y() : a.y() - height, width, height);
    }
    // An edge handle changes one side directly; the other follows from the ratio and spreads
    // around the old centre line.
    const double midX = x0 + frame.width() / 2;
    const double midY = y0 + frame.height() / 2;
    if (handle == CropHandle::right || handle == CropHandle::left) {
        const bool right = handle == CropHandle::right;
        const double wanted = right ? c.x() - x0 : x1 - c.x();
        const double room = right ? W - x0 : x1;
        // The room is applied last, so it wins over m where the two conflict.
        double width = std::min(room, std::max(wanted, m));
        double height = width / k;
        // The height that follows from the ratio may not fit. It is then cut to the bounds and the
        // width recomputed from it, which keeps the ratio.
        if (height > H) {
            height = H;
            width = H * k;
        }
        // Centred on the old middle, then shifted to fit. With H = 100, midY = 80 and a height of
        // 60, y would be 50 and becomes 40. The cut above guarantees that H - height is not
        // negative.
        const double y = std::min(H - height, std::max(0.0, midY - height / 2));
        return QRectF(right ? x0 : x1 - width, y, width, height);
    }
    // Top and bottom mirror the branch above with the axes exchanged; a change to one belongs in
    // the other.
    const bool top = handle == CropHandle::top;
    const double wanted = top ? c.y() - y0 : y1 - c.y();
    const double room = top ? H - y0 : y1;
    double height = std::min(room, std::max(wanted, m));
    double width = height * k;
    if (width > W) {
        width = W;
        height = W / k;
    }
    const double x = std::min(W - width, std::max(0.0, midX - width / 2));
    return QRectF(x, top ? y0 : y1 - height, width, height);
}

CropDrag zone(QPointF p, const QRectF& f, double t) {
    // A square test reaching t to each side of the handle, not a circle. Since the first hit
    // returns, corners win where the handles of a small frame overlap.
    const auto within = [&](QPointF q) { return std::abs(q.x() - p.x()) <= t && std::abs(q.y() - p.y()) <= t; };
    for (CropHandle h : {CropHandle::topLeft, CropHandle::topRight, CropHandle::bottomRight, CropHandle::bottomLeft})
        if (within(handlePoint(f, h))) return CropDrag::resize(h);
    for (CropHandle h : {CropHandle::top, CropHandle::right, CropHandle::bottom, CropHandle::left})
        if (within(handlePoint(f, h))) return CropDrag::resize(h);
    // The edge strips are narrower than the handles, leaving more of the inside for moving: with t
    // = 10 they reach 6 to either side of the line. Along the edge they run t past both ends.
    const double edge = 0.6 * t;
    if (f.y() - t <= p.y() && p.y() <= maxY(f) + t) {
        if (std::abs(p.x() - f.x()) <= edge) return CropDrag::resize(CropHandle::left);
        if (std::abs(p.x() - maxX(f)) <= edge) return CropDrag::resize(CropHandle::right);
    }
    if (f.x() - t <= p.x() && p.x() <= maxX(f) + t) {
        if (std::abs(p.y() - f.y()) <= edge) return CropDrag::resize(CropHandle::bottom);
        if (std::abs(p.y() - maxY(f)) <= edge) return CropDrag::resize(CropHandle::top);
    }
    // The minimum edges belong to the frame, the maximum edges do not.
    if (f.x() <= p.x() && p.x() < maxX(f) && f.y() <= p.y() && p.y() < maxY(f)) return CropDrag::move();
    return CropDrag::draw();
}

// Scales the longer side to maxSide and keeps the shape: 595 by 842 with 1000 gives 707 by 1000.
QSize renderSize(QSizeF shown, double maxSide) {
    const double scale = maxSide / std::max(shown.width(), shown.height());
    const auto side = [&](double length) {
        // At least 1 keeps a very thin page from losing a side, and the ceiling keeps huge values
        // within int before the cast.
        return static_cast<int>(std::clamp<double>(std::round(length * scale), 1, INT_MAX / 8));
    };
    return QSize(side(shown.width()), side(shown.height()));
}

std::optional<QRectF> inkBounds(const QImage& rendered, QSizeF shown, double padding) {
    if (shown.width() <= 1 || shown.height() <= 1 || rendered.isNull()) return std::nullopt;
    // This format stores 32 bits a pixel, which the cast of each scan line to QRgb needs.
    const QImage image = rendered.convertToFormat(QImage::Format_RGB32);
    const int pw = image.width();
    const int ph = image.height();
    // Starts as an empty range turned inside out, so the first ink pixel sets all four; maxColumn
    // still at -1 afterwards means no ink.
    int minColumn = pw, maxColumn = -1, minRow = ph, maxRow = -1;
    for (int y = 0; y < ph; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < pw; ++x) {
            const QRgb pixel = line[x];
            // One dark channel is enough, so pale yellow (255, 255, 200) counts as ink while
            // near-white (245, 245, 245) does not.
            if (qRed(pixel) < 240 || qGreen(pixel) < 240 || qBlue(pixel) < 240) {
                minColumn = std::min(minColumn, x);
                maxColumn = std::max(maxColumn, x);
                minRow = std::min(minRow, y);
                maxRow = std::max(maxRow, y);
            }
        }
    }
    if (maxColumn < 0) return std::nullopt;
    const double W = shown.width();
    const double H = shown.height();
    // Image rows count downwards, so y comes from the blank rows under the ink. With 100 rows, ink
    // in rows 10 to 29 and H = 200, y is 140 and the height 40; the + 1 counts both end rows.
    QRectF area(minColumn / double(pw) * W, (ph - 1 - maxRow) / double(ph) * H, (maxColumn - minColumn + 1) / double(pw) * W,
                (maxRow - minRow + 1) / double(ph) * H);
    area.adjust(-padding * W, -padding * H, padding * W, padding * H);
    area = area.intersected(QRectF(0, 0, W, H));
    if (area.width() <= 1 || area.height() <= 1) return std::nullopt;
    return area;
}

std::optional<QRectF> contentBounds(const QImage& rendered, const QRectF& cropBox, int rotation, double padding) {
    const std::optional<QRectF> area = inkBounds(rendered, displayed(cropBox, rotation), padding);
    if (!area) return std::nullopt;
    return spanned(displayToPage(area->topLeft(), cropBox, rotation),
                   displayToPage(QPointF(maxX(*area), maxY(*area)), cropBox, rotation));
}

// A 200 by 100 box at (0, 0) turned by 90 is shown as 100 by 200, so the inner frame is (5, 10,
// 90, 180) and comes back as (10, 5, 180, 90).
QRectF fallbackFrame(const QRectF& cropBox, int rotation) {
    const QSizeF shown = displayed(cropBox, rotation);
    const QRectF inner(0.05 * shown.width(), 0.05 * shown.height(), 0.9 * shown.width(), 0.9 * shown.height());
    return spanned(displayToPage(inner.topLeft(), cropBox, rotation),
                   displayToPage(QPointF(maxX(inner), maxY(inner)), cropBox, rotation));
}

QRectF labelRect(QSizeF size, const QRectF& frame, const QRectF& bounds) {
    const double w = size.width();
    const double h = size.height();
    const double midX = frame.x() + frame.width() / 2;
    // The left limit is applied to both terms, so a label too wide for the bounds starts 4 from
    // their left edge and overhangs on the right.
    const double x =
        std::min(std::max(bounds.x() + 4, maxX(bounds) - w - 4), std::max(midX - w / 2, bounds.x() + 4));
    // Each place is tried in turn. With bounds from y = 0, a frame at 30 and a label 20 high,
    // below would be -2, so it goes inside at 42, provided the frame reaches at least 74.
    double y = frame.y() - 12 - h;
    if (!(y >= bounds.y() + 4)) {
        y = frame.y() + 12;
        if (!(y + h <= maxY(frame) - 12)) {
            y = maxY(frame) + 12;
            if (!(y + h <= maxY(bounds) - 4)) y = frame.y() + frame.height() / 2 - h / 2;
        }
    }
    return QRectF(x, y, w, h);
}

QString sizeLabel(double widthPt, double heightPt) {
    struct Paper {
        const char* name;
        double width;
        double height;
    };
    static const Paper papers[] = {{"A4", 210, 297}, {"A5", 148, 210}, {"B5", 182, 257}, {"Letter", 215.9, 279.4}};
    // Points are 1/72 inch: 595 by 842 becomes 209.9 by 297.04, shown as 210 × 297 and close
    // enough for A4.
    const double w = widthPt * 25.4 / 72;
    const double h = heightPt * 25.4 / 72;
    // A size that is not a number shows as a dash rather than as whatever rounding makes of it.
    const auto whole = [](double v) {
        return std::isfinite(v) && std::abs(v) < 1e15 ? QString::number(static_cast<long long>(std::llround(v)))
                                                      : QStringLiteral("–");
    };
    QString text = whole(w) + QStringLiteral(" × ") + whole(h) + QStringLiteral(" mm");
    // Compared before rounding and in both orientations. The first match ends the search, so one
    // name at most is added.
    for (const Paper& paper : papers) {
        const bool upright = std::abs(w - paper.width) <= 1 && std::abs(h - paper.height) <= 1;
        const bool turned = std::abs(w - paper.height) <= 1 && std::abs(h - paper.width) <= 1;
        if (upright || turned) {
            text += QStringLiteral(" · ") + QLatin1String(paper.name);
            break;
        }
    }
    return text;
}

}  // namespace zelk::CropGeometry
