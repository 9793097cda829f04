/*
 * Describes each annotation twice: as dictionary entries in page coordinates, and as an appearance
 * drawing whose origin is the lower-left corner of the annotation's box. The functions share one
 * order: make the annotation over its bounds, return at once if that gives nothing, set the
 * entries, fill an AnnotationDrawing and hand it to setNormal. Both descriptions come from the
 * same numbers, so a change of width, colour or position has to reach both or they disagree.
 * Square and circle shapes go through box(), while the others build their own paths. Nothing is
 * kept between calls.
 */
#include "ZelkEditors/PDF/AnnotationRecipes.h"

#include "ZelkPDF/Editing/AnnotationAppearance.h"

#include <algorithm>
#include <cmath>

namespace zelk::AnnotationRecipes {

namespace {

QString num(double v) { return QString::fromStdString(pdfNumber(v)); }

// Converts to RGB first, so a colour held as HSV or CMYK still gives three components from 0 to 1.
// Alpha is not part of the array.
QString colorArray(const QColor& c) {
    const QColor rgb = c.toRgb();
    return QStringLiteral("[%1 %2 %3]").arg(num(rgb.redF()), num(rgb.greenF()), num(rgb.blueF()));
}

void setBorder(PdfAnnotation& a, double width) {
    a.setEntry(QStringLiteral("/BS"), QStringLiteral("<< /W %1 /S /S >>").arg(num(width)));
}

// A colour's own transparency, as the annotation's opacity.
void setOpacity(PdfAnnotation& a, AnnotationDrawing& d, double alpha) {
    // An opaque colour leaves both the dictionary and the drawing without an opacity.
    if (alpha >= 1.0) return;
    a.setEntry(QStringLiteral("/CA"), num(alpha));
    d.opacity(alpha, alpha);
}

// Moves a page point into the box's own space: (110, 205) in a box starting at (100, 200) becomes
// (10, 5).
Point relative(Point p, const Rect& bounds) { return {p.x - bounds.minX(), p.y - bounds.minY()}; }

// A square or circle box in its colours; no outline when `width` is 0 or the outline colour
// is clear, no fill without an interior colour.
std::optional<PdfAnnotation> box(PdfDocument& document, const QString& subtype, const Rect& rect,
                                 const std::optional<QColor>& outline, const std::optional<QColor>& interior,
                                 double width, double alpha = 1.0) {
    std::optional<PdfAnnotation> a = PdfAnnotation::make(document, subtype, rect);
    if (!a) return a;
    if (outline) a->setColor(*outline);
    else a->setEntry(QStringLiteral("/C"), QStringLiteral("[]"));
    if (interior) a->setEntry(QStringLiteral("/IC"), colorArray(*interior));
    setBorder(*a, width);
    const Rect r = rect.standardized();
    const bool stroked = outline && width > 0;
    // A stroke lies half on each side of its path, so the path is pulled in by half the width to
    // keep the outline inside the box. A 100 × 50 box with width 2 gets a 98 × 48 path at (1, 1);
    // a box thinner than the stroke stops at 0 instead of going negative.
    const double inset = stroked ? width / 2 : 0;
    const Rect shape(inset, inset, std::max(0.0, r.width() - 2 * inset), std::max(0.0, r.height() - 2 * inset));
    AnnotationDrawing d;
    if (alpha < 1.0) d.opacity(alpha, alpha);
    if (stroked) d.strokeColor(*outline).lineWidth(width);
    if (interior) d.fillColor(*interior);
    if (stroked || interior) {
        if (subtype == QLatin1String("Circle")) d.ellipse(shape);
        else d.rect(shape);
        if (stroked && interior) d.fillAndStroke();
        else if (stroked) d.stroke();
        else d.fill();
    }
    AnnotationAppearance::setNormal(*a, d);
    return a;
}

}  // namespace

std::optional<PdfAnnotation> ink(PdfDocument& document, const std::vector<Stroke>& strokes, const QColor& color,
                                 double width) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const Stroke& s : strokes)
        for (const Point& p : s) {
            // The first point seeds all four limits; starting from the zeros would stretch the
            // bounds to the page's origin.
            minX = any ? std::min(minX, p.x) : p.x;
            minY = any ? std::min(minY, p.y) : p.y;
            maxX = any ? std::max(maxX, p.x) : p.x;
            maxY = any ? std::max(maxY, p.y) : p.y;
            any = true;
        }
    // The margin leaves room for the line's thickness and round ends. With width 2, points from
    // (10, 10) to (50, 30) give a box from (6, 6) to (54, 34).
    const Rect bounds = Rect(minX, minY, maxX - minX, maxY - minY).insetBy(-2 * width, -2 * width);
    std::optional<PdfAnnotation> a = PdfAnnotation::make(document, QStringLiteral("Ink"), bounds);
    if (!a) return a;
    a->setColor(color);
    setBorder(*a, width);
    QString list;
    AnnotationDrawing d;
    d.strokeColor(color).lineWidth(width).roundLines();
    for (const Stroke& s : strokes) {
        if (s.size() < 2) continue;
        list += QLatin1Char('[');
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The list keeps page coordinates, while the drawing beside it takes the same point
            // relative to the box.
            list += num(s[i].x) + QLatin1Char(' ') + num(s[i].y) + QLatin1Char(' ');
            if (i == 0) d.moveTo(relative(s[i], bounds));
            else d.lineTo(relative(s[i], bounds));
        }
        list += QLatin1Char(']');
    }
    // All strokes are gathered into one path and painted once, so a translucent colour does not
    // darken where they cross.
    d.stroke();
    a->setEntry(QStringLiteral("/InkList"), QLatin1Char('[') + list + QLatin1Char(']'));
    setOpacity(*a, d, color.alphaF());
    AnnotationAppearance::setNormal(*a, d);
    return a;
}

std::optional<PdfAnnotation> ink(PdfDocument& document, const Stroke& stroke, const QColor& color, double width) {
    return ink(document, std::vector<Stroke>{stroke}, color, width);
}

std::optional<PdfAnnotation> freeText(PdfDocument& document, const QString& text, Point topLeft, double fontSize,
                                      const QColor& color) {
    const Size measured = AnnotationAppearance::measure(text, fontSize);
    // Rounds up to whole points, but the tiny allowance keeps a rounding error from adding one:
    // 40.0000000001 stays 40, while 40.3 becomes 41.
    const double w = std::ceil(measured.width - 1e-9), h = std::ceil(measured.height - 1e-9);
    // With y upwards the box hangs down from the text's top. Text of 41 × 14 at (100, 700) gives a
    // box at (98, 684) of 51 × 18: 2 points spare on the left, above and below, and 8 on the
    // right.
    const Rect bounds(topLeft.x - 2, topLeft.y - h - 2, w + 10, h + 4);
    std::optional<PdfAnnotation> a = PdfAnnotation::make(document, QStringLiteral("FreeText"), bounds);
    if (!a) return a;
    a->setString(QStringLiteral("/Contents"), text);
    a->setEntry(QStringLiteral("/C"), QStringLiteral("[]"));
    setBorder(*a, 0);
    a->setEntry(QStringLiteral("/Q"), QStringLiteral("0"));
    const QColor c = color.toRgb();
    a->setString(QStringLiteral("/DA"), QStringLiteral("/F1 %1 Tf %2 %3 %4 rg")
                                            .arg(num(fontSize), num(c.redF()), num(c.greenF()), num(c.blueF())));
    // Without a face to embed, readers draw the box from its entries.
    if (!AnnotationAppearance::hasTextFace()) return a;
    AnnotationDrawing d;
    // Two points in from the left and down from the top of the box is exactly `topLeft` on the
    // page.
    d.text(text, 2, bounds.height() - 2, fontSize, color);
    AnnotationAppearance::setNormal(*a, d);
    return a;
}

std::optional<PdfAnnotation> markup(PdfDocument& document, const QString& subtype, const Rect& bounds,
                                    const QColor& color) {
    std::optional<PdfAnnotation> a = PdfAnnotation::make(document, subtype, bounds);
    if (!a) return a;
    const Rect r = bounds.standardized();
    // Top left, top right, bottom left, bottom right.
    a->setEntry(QStringLiteral("/QuadPoints"), QStringLiteral("[%1 %2 %3 %2 %1 %4 %3 %4]")
                                                   .arg(num(r.minX()), num(r.maxY()), num(r.maxX()), num(r.minY())));
    a->setColor(color);
    const bool highlight = subtype == QLatin1String("Highlight");
    // A highlight takes the fixed opacity whatever the colour's alpha; the line markups use the
    // colour's own.
    const double alpha = highlight ? kHighlightAlpha : color.alphaF();
    AnnotationDrawing d;
    if (highlight) {
        d.fillColor(color).rect(Rect(0, 0, r.width(), r.height())).fill();
    } else {
        // The line grows with the text: a height of 14 gives 1, 28 gives 2, and anything under
        // 10.5 stays at 0.75. A strikeout runs through the middle; other subtypes get a line one
        // thickness above the lower edge.
        const double thickness = std::max(0.75, r.height() / 14);
        const double y = subtype == QLatin1String("StrikeOut") ? r.height() / 2 : thickness;
        d.strokeColor(color).lineWidth(thickness).moveTo({0, y}).lineTo({r.width(), y}).stroke();
    }
    setOpacity(*a, d, alpha);
    AnnotationAppearance::setNormal(*a, d);
    return a;
}

std::optional<PdfAnnotation> arrow(PdfDocument& document, Point from, Point to, const QColor& color) {
    const Rect bounds =
        Rect(std::min(from.x, to.x), std::min(from.y, to.y), std::abs(to.x - from.x), std::abs(to.y - from.y))
            .insetBy(-10, -10);
    std::optional<PdfAnnotation> a = PdfAnnotation::make(document, QStringLiteral("Line"), bounds);
    if (!a) return a;
    a->setEntry(QStringLiteral("/L"), QStringLiteral("[%1 %2 %3 %4]").arg(num(from.x), num(from.y), num(to.x), num(to.y)));
    a->setEntry(QStringLiteral("/LE"), QStringLiteral("[/None /ClosedArrow]"));
    a->setColor(color);
    a->setEntry(QStringLiteral("/IC"), colorArray(color));
    const double width = 2.0;
    setBorder(*a, width);
    const Point s = relative(from, bounds), e = relative(to, bounds);
    const double length = std::hypot(e.x - s.x, e.y - s.y);
    // Unit direction of the line. When both points coincide it falls back to pointing right, which
    // avoids dividing by zero.
    const double ux = length > 0 ? (e.x - s.x) / length : 1, uy = length > 0 ? (e.y - s.y) / length : 0;
    // The head is never longer than the line, so on a line of 5 its base falls on the start point.
    const double head = std::min(9.0, length), half = 4.0;
    const Point base{e.x - ux * head, e.y - uy * head};
    AnnotationDrawing d;
    d.strokeColor(color).fillColor(color).lineWidth(width);
    // The shaft ends at the head's base, so its blunt end does not show past the tip.
    d.moveTo(s).lineTo(base).stroke();
    // The corners lie 4 to each side, along the direction turned by a right angle. An arrow from
    // (0, 0) to (30, 0) has its tip at (40, 10) in the box and its corners at (31, 14) and (31,
    // 6).
    d.lineWidth(1).moveTo(e).lineTo({base.x - uy * half, base.y + ux * half}).lineTo({base.x + uy * half, base.y - ux * half});
    d.closePath().fillAndStroke();
    setOpacity(*a, d, color.alphaF());
    AnnotationAppearance::setNormal(*a, d);
    return a;
}

std::optional<PdfAnnotation> shape(PdfDocument& document, PDFTool tool, const Rect& rect, const QColor& color) {
    switch (tool) {
    case PDFTool::redact: {
        // Width 0 means no stroke, so the black fill covers the whole rectangle; `color` is not
        // used here or for white-out.
        std::optional<PdfAnnotation> a =
            box(document, QStringLiteral("Square"), rect, QColor(Qt::black), QColor(Qt::black), 0);
        if (a) a->setString(redactKey(), QStringLiteral("1"));
        return a;
    }
    case PDFTool::whiteout:
        return box(document, QStringLiteral("Square"), rect, QColor(Qt::white), QColor(Qt::white), 0);
    case PDFTool::oval:
        return box(document, QStringLiteral("Circle"), rect, color, std::nullopt, 2.0, color.alphaF());
    default:
        return box(document, QStringLiteral("Square"), rect, color, std::nullopt, 2.0, color.alphaF());
    }
}

std::optional<PdfAnnotation> areaHighlight(PdfDocument& document, const Rect& rect, const QColor& color) {
    return box(document, QStringLiteral("Square"), rect, std::nullopt, color, 0, kAreaHighlightAlpha);
}

std::optional<PdfAnnotation> note(PdfDocument& document, Point at, const QString& text, const QColor& color) {
    std::optional<PdfAnnotation> a =
        PdfAnnotation::make(document, QStringLiteral("Text"), Rect(at.x - 10, at.y - 10, 20, 20));
    if (!a) return a;
    a->setString(QStringLiteral("/Contents"), text);
    a->setColor(color);
    a->setEntry(QStringLiteral("/Name"), QStringLiteral("/Comment"));
    // A speech bubble with three lines of text in it.
    AnnotationDrawing d;
    d.fillColor(color).strokeColor(QColor(Qt::black)).lineWidth(0.6);
    // Runs clockwise from the top left in the 20 × 20 box, with the tail's tip at (5, 1.5).
    d.moveTo({3, 18.5}).lineTo({17, 18.5}).curveTo({18, 18.5}, {18.5, 18}, {18.5, 17});
    d.lineTo({18.5, 7.5}).curveTo({18.5, 6.5}, {18, 6}, {17, 6}).lineTo({9, 6}).lineTo({5, 1.5}).lineTo({5.5, 6});
    d.lineTo({3, 6}).curveTo({2, 6}, {1.5, 6.5}, {1.5, 7.5}).lineTo({1.5, 17}).curveTo({1.5, 18}, {2, 18.5}, {3, 18.5});
    d.closePath().fillAndStroke();
    d.lineWidth(0.8);
    for (const double y : {15.0, 12.25, 9.5}) d.moveTo({4.5, y}).lineTo({15.5, y});
    d.stroke();
    AnnotationAppearance::setNormal(*a, d);
    return a;
}

std::optional<PdfAnnotation> lineCover(PdfDocument& document, const Rect& line) {
    return box(document, QStringLiteral("Square"), line.standardized().insetBy(-1, -1), QColor(Qt::white),
               QColor(Qt::white), 0);
}

}  // namespace zelk::AnnotationRecipes
