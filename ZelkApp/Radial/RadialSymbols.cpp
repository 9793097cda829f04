/*
 * Turns a symbol name into a small line drawing in three steps. glyphFor picks a Glyph by the
 * start of the name, shape builds that glyph's paths in a 1 x 1 box with y pointing down, and draw
 * scales the box to the target and paints it. Each shape comes as two paths, one that is only
 * stroked and one that is also filled, and the second is empty for glyphs made of lines alone. No
 * state is kept between calls.
 */
#include "ZelkApp/Radial/RadialSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <utility>

namespace zelk::RadialSymbols {

namespace {

// One row of the name table. The rows are scanned in order and the first matching prefix wins, so
// a row placed after a shorter prefix of itself would never be reached.
struct Entry {
    const char* prefix;
    Glyph glyph;
};

// Longest prefixes first where two share a start.
constexpr std::array kTable = {
    Entry{"doc.on.clipboard", Glyph::clipboard},
    Entry{"doc.on.doc", Glyph::documents},
    Entry{"doc", Glyph::document},
    Entry{"photo.stack", Glyph::pictures},
    Entry{"photo", Glyph::picture},
    Entry{"rotate", Glyph::rotate},
    Entry{"arrow.triangle.2.circlepath", Glyph::cycle},
    Entry{"rectangle.compress", Glyph::compress},
    Entry{"arrow.down.right.and.arrow.up.left", Glyph::compress},
    Entry{"arrow.up.left.and.arrow.down.right", Glyph::expand},
    Entry{"square.resize", Glyph::expand},
    Entry{"square.split", Glyph::split},
    Entry{"square.grid", Glyph::grid},
    Entry{"square.stack", Glyph::stack},
    Entry{"rectangle.stack", Glyph::stack},
    Entry{"rectangle.on.rectangle", Glyph::stack},
    Entry{"text.viewfinder", Glyph::textScan},
    Entry{"text.align", Glyph::lines},
    Entry{"number", Glyph::number},
    Entry{"ellipsis", Glyph::more},
    Entry{"slider", Glyph::sliders},
    Entry{"pencil", Glyph::pencil},
    Entry{"person", Glyph::person},
    Entry{"location.slash", Glyph::locationOff},
    Entry{"chevron.left.forwardslash", Glyph::code},
    Entry{"circle.lefthalf", Glyph::halfCircle},
    Entry{"circle.bottomhalf", Glyph::halfCircle},
    Entry{"arrow.left.and.right", Glyph::flipHorizontal},
    Entry{"arrow.up.and.down", Glyph::flipVertical},
    Entry{"tablecells", Glyph::table},
    Entry{"crop", Glyph::crop},
    Entry{"lock", Glyph::lock},
    Entry{"drop", Glyph::drop},
};

// A page with a folded corner, in the unit box.
QPainterPath page(QRectF r) {
    const double fold = r.width() * 0.3;
    QPainterPath p;
    p.moveTo(r.left(), r.top());
    p.lineTo(r.right() - fold, r.top());
    p.lineTo(r.right(), r.top() + fold);
    p.lineTo(r.right(), r.bottom());
    p.lineTo(r.left(), r.bottom());
    p.closeSubpath();
    // The crease is an open subpath of its own. For the document glyph the fold is 0.6 * 0.3 =
    // 0.18, so it runs from (0.62, 0.08) down to (0.62, 0.26) and right to (0.8, 0.26).
    p.moveTo(r.right() - fold, r.top());
    p.lineTo(r.right() - fold, r.top() + fold);
    p.lineTo(r.right(), r.top() + fold);
    return p;
}

// Adds count horizontal strokes, step apart, the last cut to 60 % like the end of a paragraph.
// With 0.14, 0.86, 0.22, 0.18 and 4 the strokes lie at y 0.22, 0.40, 0.58 and 0.76, and the last
// ends at x 0.572.
void lines(QPainterPath& p, double left, double right, double top, double step, int count) {
    for (int i = 0; i < count; ++i) {
        p.moveTo(left, top + i * step);
        p.lineTo(i == count - 1 ? left + (right - left) * 0.6 : right, top + i * step);
    }
}

// Adds an open V through the tip. It leaves the current point at back2, so a shaft drawn
// afterwards needs its own moveTo.
void arrowHead(QPainterPath& p, QPointF tip, QPointF back1, QPointF back2) {
    p.moveTo(back1);
    p.lineTo(tip);
    p.lineTo(back2);
}

// A frame with a mountain line and a sun. Positions mostly follow the size of r, but the corner
// radius, the small insets and the sun's radius are fixed unit-box lengths and stay the same in a
// smaller frame.
QPainterPath picture(QRectF r) {
    QPainterPath p;
    p.addRoundedRect(r, 0.08, 0.08);
    p.moveTo(r.left() + 0.05, r.bottom() - 0.05);
    p.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.45);
    p.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.7);
    p.lineTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.55);
    p.lineTo(r.right() - 0.03, r.bottom() - 0.08);
    p.addEllipse(QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.28), 0.07, 0.07);
    return p;
}

// The outline of a glyph in a 1 x 1 box, and the parts that are filled.
std::pair<QPainterPath, QPainterPath> shape(Glyph glyph) {
    // The switch has no default: a Glyph value without a case would return two empty paths and
    // draw nothing.
    QPainterPath p;
    QPainterPath fill;
    switch (glyph) {
        case Glyph::document:
            p = page(QRectF(0.2, 0.08, 0.6, 0.84));
            lines(p, 0.32, 0.68, 0.45, 0.14, 3);
            break;
        case Glyph::documents:
            p = page(QRectF(0.3, 0.06, 0.56, 0.72));
            // The sheet behind shows only its free edges: the line starts on the front page's left
            // edge (x 0.3) and ends on its bottom edge (y 0.06 + 0.72 = 0.78).
            p.moveTo(0.3, 0.22);
            p.lineTo(0.14, 0.22);
            p.lineTo(0.14, 0.94);
            p.lineTo(0.7, 0.94);
            p.lineTo(0.7, 0.78);
            break;
        case Glyph::clipboard:
            p.addRoundedRect(QRectF(0.18, 0.14, 0.64, 0.8), 0.08, 0.08);
            // The clip spans y 0.06 to 0.20 and so straddles the board's top edge at 0.14.
            p.addRoundedRect(QRectF(0.36, 0.06, 0.28, 0.14), 0.04, 0.04);
            lines(p, 0.3, 0.7, 0.42, 0.14, 3);
            break;
        case Glyph::picture:
            p = picture(QRectF(0.08, 0.18, 0.84, 0.64));
            break;
        case Glyph::pictures:
            p = picture(QRectF(0.16, 0.28, 0.76, 0.6));
            // An open corner up and to the left stands for the picture behind.
            p.moveTo(0.08, 0.76);
            p.lineTo(0.08, 0.18);
            p.lineTo(0.8, 0.18);
            break;
        case Glyph::rotate:
        case Glyph::cycle:
            // Qt measures angles counterclockwise from three o'clock, so -300 sweeps clockwise
            // from 120 degrees to nine o'clock and leaves a 60 degree gap. arcMoveTo is needed
            // first, as arcTo alone would draw a line from the current point to the arc.
            p.arcMoveTo(QRectF(0.16, 0.16, 0.68, 0.68), 120);
            p.arcTo(QRectF(0.16, 0.16, 0.68, 0.68), 120, -300);
            // The tip sits at the start of the arc: 120 degrees on a radius of 0.34 is about
            // (0.33, 0.21).
            arrowHead(p, QPointF(0.33, 0.2), QPointF(0.16, 0.16), QPointF(0.3, 0.36));
            // The second head is the first one turned half round the centre, each coordinate being
            // 1 minus its counterpart, which puts it on the arc as well.
            if (glyph == Glyph::cycle) arrowHead(p, QPointF(0.67, 0.8), QPointF(0.84, 0.84), QPointF(0.7, 0.64));
            break;
        case Glyph::compress:
            // Two arrows point at a middle line from above and below, their tips stopping 0.08
            // short of it.
            arrowHead(p, QPointF(0.5, 0.42), QPointF(0.34, 0.28), QPointF(0.66, 0.28));
            p.moveTo(0.5, 0.42);
            p.lineTo(0.5, 0.08);
            arrowHead(p, QPointF(0.5, 0.58), QPointF(0.34, 0.72), QPointF(0.66, 0.72));
            p.moveTo(0.5, 0.58);
            p.lineTo(0.5, 0.92);
            p.moveTo(0.14, 0.5);
            p.lineTo(0.86, 0.5);
            break;
        case Glyph::expand:
            p.moveTo(0.2, 0.8);
            p.lineTo(0.8, 0.2);
            // Both heads have arms parallel to the box sides, which suits the diagonal shaft they
            // end.
            arrowHead(p, QPointF(0.8, 0.2), QPointF(0.5, 0.2), QPointF(0.8, 0.5));
            arrowHead(p, QPointF(0.2, 0.8), QPointF(0.2, 0.5), QPointF(0.5, 0.8));
            break;
        case Glyph::split:
            p.addRoundedRect(QRectF(0.1, 0.2, 0.8, 0.6), 0.08, 0.08);
            p.moveTo(0.5, 0.2);
            p.lineTo(0.5, 0.8);
            break;
        case Glyph::grid:
            // Cells of 0.34 starting at 0.12 and 0.54 leave a gap of 0.08 between them and a
            // margin of 0.12 on both sides.
            for (double x : {0.12, 0.54})
                for (double y : {0.12, 0.54}) p.addRoundedRect(QRectF(x, y, 0.34, 0.34), 0.05, 0.05);
            break;
        case Glyph::stack:
            p.addRoundedRect(QRectF(0.12, 0.36, 0.76, 0.52), 0.06, 0.06);
            // The cards behind are single strokes that get shorter with distance, 0.6 and then
            // 0.44 wide.
            p.moveTo(0.2, 0.24);
            p.lineTo(0.8, 0.24);
            p.moveTo(0.28, 0.12);
            p.lineTo(0.72, 0.12);
            break;
        case Glyph::textScan:
            // Each row is a corner and the direction from it towards the middle. (0.9, 0.1, -1, 1)
            // gives the bracket (0.7, 0.1), (0.9, 0.1), (0.9, 0.3). The first row names std::array
            // because the element type is deduced from it.
            for (const auto& [x, y, dx, dy] : {std::array{0.1, 0.1, 1.0, 1.0},
                                               {0.9, 0.1, -1.0, 1.0},
                                               {0.1, 0.9, 1.0, -1.0},
                                               {0.9, 0.9, -1.0, -1.0}}) {
                p.moveTo(x + dx * 0.2, y);
                p.lineTo(x, y);
                p.lineTo(x, y + dy * 0.2);
            }
            p.moveTo(0.32, 0.32);
            p.lineTo(0.68, 0.32);
            p.moveTo(0.5, 0.32);
            p.lineTo(0.5, 0.7);
            break;
        case Glyph::lines:
            lines(p, 0.14, 0.86, 0.22, 0.18, 4);
            break;
        case Glyph::number:
            p.addRoundedRect(QRectF(0.1, 0.1, 0.8, 0.8), 0.12, 0.12);
            // The uprights lean by 0.06 and the bars are offset by 0.02 to follow the slant.
            p.moveTo(0.42, 0.26);
            p.lineTo(0.36, 0.74);
            p.moveTo(0.64, 0.26);
            p.lineTo(0.58, 0.74);
            p.moveTo(0.26, 0.42);
            p.lineTo(0.76, 0.42);
            p.moveTo(0.24, 0.58);
            p.lineTo(0.74, 0.58);
            break;
        case Glyph::more:
            p.addEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
            // The dots go into the fill path, since the outline is painted without a brush and
            // would leave them hollow.
            for (double x : {0.3, 0.5, 0.7}) fill.addEllipse(QPointF(x, 0.5), 0.055, 0.055);
            break;
        case Glyph::sliders:
            // Each pair is the height of a track and the x of its knob. The tracks run the full
            // width; the knobs are filled and painted later, so they cover the line.
            for (const auto& [y, knob] : {std::pair{0.22, 0.65}, {0.5, 0.32}, {0.78, 0.55}}) {
                p.moveTo(0.1, y);
                p.lineTo(0.9, y);
                fill.addEllipse(QPointF(knob, y), 0.08, 0.08);
            }
            break;
        case Glyph::pencil:
            p.addEllipse(QPointF(0.5, 0.5), 0.42, 0.42);
            p.moveTo(0.32, 0.68);
            p.lineTo(0.36, 0.54);
            p.lineTo(0.62, 0.28);
            p.lineTo(0.72, 0.38);
            p.lineTo(0.46, 0.64);
            p.closeSubpath();
            break;
        case Glyph::person:
            p.addRoundedRect(QRectF(0.1, 0.1, 0.8, 0.8), 0.1, 0.1);
            p.addEllipse(QPointF(0.5, 0.4), 0.13, 0.13);
            p.moveTo(0.26, 0.84);
            // The shoulders are one open curve, symmetric about x 0.5 like the head.
            p.cubicTo(0.3, 0.62, 0.7, 0.62, 0.74, 0.84);
            break;
        case Glyph::locationOff:
            // A closed arrow with a notch at (0.48, 0.52), then a separate stroke across it from
            // corner to corner.
            p.moveTo(0.2, 0.46);
            p.lineTo(0.82, 0.18);
            p.lineTo(0.54, 0.8);
            p.lineTo(0.48, 0.52);
            p.closeSubpath();
            p.moveTo(0.14, 0.14);
            p.lineTo(0.86, 0.86);
            break;
        case Glyph::code:
            p.moveTo(0.3, 0.28);
            p.lineTo(0.1, 0.5);
            p.lineTo(0.3, 0.72);
            p.moveTo(0.7, 0.28);
            p.lineTo(0.9, 0.5);
            p.lineTo(0.7, 0.72);
            p.moveTo(0.58, 0.22);
            p.lineTo(0.42, 0.78);
            break;
        case Glyph::halfCircle:
            p.addEllipse(QPointF(0.5, 0.5), 0.4, 0.4);
            // Starting at the top, a sweep of +180 goes counterclockwise over the left half;
            // closing the subpath adds the straight edge down the middle.
            fill.moveTo(0.5, 0.1);
            fill.arcTo(QRectF(0.1, 0.1, 0.8, 0.8), 90, 180);
            fill.closeSubpath();
            break;
        case Glyph::flipHorizontal:
            p.moveTo(0.5, 0.08);
            p.lineTo(0.5, 0.92);
            // The left triangle is only stroked and the right one filled, mirrored about x 0.5:
            // 0.4 matches 0.6 and 0.1 matches 0.9.
            p.moveTo(0.4, 0.25);
            p.lineTo(0.1, 0.75);
            p.lineTo(0.4, 0.75);
            p.closeSubpath();
            fill.moveTo(0.6, 0.25);
            fill.lineTo(0.9, 0.75);
            fill.lineTo(0.6, 0.75);
            fill.closeSubpath();
            break;
        case Glyph::flipVertical:
            p.moveTo(0.08, 0.5);
            p.lineTo(0.92, 0.5);
            // The same pair mirrored about y 0.5, stroked above and filled below.
            p.moveTo(0.25, 0.4);
            p.lineTo(0.75, 0.1);
            p.lineTo(0.75, 0.4);
            p.closeSubpath();
            fill.moveTo(0.25, 0.6);
            fill.lineTo(0.75, 0.9);
            fill.lineTo(0.75, 0.6);
            fill.closeSubpath();
            break;
        case Glyph::table:
            p.addRoundedRect(QRectF(0.1, 0.18, 0.8, 0.64), 0.06, 0.06);
            // Two rules each way make three rows and three columns of nearly equal size, ending
            // exactly on the frame.
            for (double y : {0.39, 0.6}) {
                p.moveTo(0.1, y);
                p.lineTo(0.9, y);
            }
            for (double x : {0.37, 0.63}) {
                p.moveTo(x, 0.18);
                p.lineTo(x, 0.82);
            }
            break;
        case Glyph::crop:
            // Two corner pieces that cross at (0.28, 0.28) and (0.72, 0.72).
            p.moveTo(0.28, 0.08);
            p.lineTo(0.28, 0.72);
            p.lineTo(0.92, 0.72);
            p.moveTo(0.08, 0.28);
            p.lineTo(0.72, 0.28);
            p.lineTo(0.72, 0.92);
            break;
        case Glyph::lock:
            p.addRoundedRect(QRectF(0.2, 0.44, 0.6, 0.46), 0.07, 0.07);
            // The shackle is one stroke: up the left side to the arc's starting point (0.32, 0.3),
            // clockwise over the top, and down to the body at y 0.44.
            p.moveTo(0.32, 0.44);
            p.lineTo(0.32, 0.3);
            p.arcTo(QRectF(0.32, 0.12, 0.36, 0.36), 180, -180);
            p.lineTo(0.68, 0.44);
            break;
        case Glyph::drop:
            p.moveTo(0.5, 0.08);
            // The first curve ends at (0.8, 0.62), where the arc begins at angle 0. The arc passes
            // under the bottom to (0.2, 0.62), and the last curve returns to the tip.
            p.cubicTo(0.62, 0.3, 0.8, 0.46, 0.8, 0.62);
            p.arcTo(QRectF(0.2, 0.32, 0.6, 0.6), 0, -180);
            p.cubicTo(0.2, 0.46, 0.38, 0.3, 0.5, 0.08);
            break;
        case Glyph::circle:
            p.addEllipse(QPointF(0.5, 0.5), 0.36, 0.36);
            break;
    }
    return {p, fill};
}

}  // namespace

// Matching is case-sensitive and needs no dot after the prefix. "doc.text" fails both "doc.on"
// rows and reaches "doc"; an empty or unknown name gives the circle.
Glyph glyphFor(const QString& symbol) {
    if (symbol == QLatin1String("circle.fill")) return Glyph::circle;
    for (const Entry& entry : kTable)
        if (symbol.startsWith(QLatin1String(entry.prefix))) return entry.glyph;
    return Glyph::circle;
}

void draw(QPainter& painter, const QString& symbol, const QRectF& box, const QColor& color) {
    const double side = std::min(box.width(), box.height());
    // An empty box draws nothing, and the division by side below never sees zero.
    if (side <= 0) return;
    const Glyph glyph = glyphFor(symbol);
    auto [outline, fill] = shape(glyph);
    // The filled circle shares its glyph with the plain one; swapping the paths moves the ellipse
    // to the filled part and leaves the outline empty.
    if (symbol == QLatin1String("circle.fill")) std::swap(outline, fill);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move is in the caller's units, so it comes before the scaling. A 40 x 20 box at the
    // origin has side 20 and puts the unit box at (10, 0).
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side, side);
    // The pen is scaled along with the shape, so its width is divided by side first: for side 20
    // it is 0.08, which is painted as 1.6. Lines thus keep their thickness at every glyph size.
    QPen pen(color, 1.6 / side);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    if (!fill.isEmpty()) {
        // The pen stays set, so filled parts also get a rounded edge half a line wide.
        painter.setBrush(color);
        painter.drawPath(fill);
    }
    painter.restore();
}

}  // namespace zelk::RadialSymbols
