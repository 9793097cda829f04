#include "ZelkEditors/PDF/AnnotationRecipes.h"

namespace zelk::AnnotationRecipes {

namespace {

QString num(double v) { return QString::number(v, 'f', 3); }

QString quadPoints(const Rect& r) {
    return QStringLiteral("[%1 %2 %3 %2 %1 %4 %3 %4]").arg(num(r.minX()), num(r.maxY()), num(r.maxX()), num(r.minY()));
}

QString colorArray(const QColor& c) {
    const QColor rgb = c.toRgb();
    return QStringLiteral("[%1 %2 %3]").arg(num(rgb.redF()), num(rgb.greenF()), num(rgb.blueF()));
}

}  // namespace

std::optional<PdfAnnotation> ink(PdfDocument& document, const std::vector<Point>& stroke, const QColor& color,
                                 double width) {
    if (stroke.empty()) return std::nullopt;
    Rect bounds(stroke.front(), Size{0, 0});
    QString list;
    for (const Point& p : stroke) {
        bounds = bounds.united(Rect(p, Size{0, 0}));
        list += num(p.x) + QLatin1Char(' ') + num(p.y) + QLatin1Char(' ');
    }
    std::optional<PdfAnnotation> a =
        PdfAnnotation::make(document, QStringLiteral("Ink"), bounds.insetBy(-width, -width));
    if (!a) return a;
    a->setEntry(QStringLiteral("/InkList"), QStringLiteral("[[") + list + QStringLiteral("]]"));
    a->setEntry(QStringLiteral("/BS"), QStringLiteral("<< /W %1 >>").arg(num(width)));
    a->setColor(color);
    return a;
}

std::optional<PdfAnnotation> markup(PdfDocument& document, const QString& subtype, const Rect& bounds,
                                    const QColor& color) {
    std::optional<PdfAnnotation> a = PdfAnnotation::make(document, subtype, bounds);
    if (!a) return a;
    a->setEntry(QStringLiteral("/QuadPoints"), quadPoints(bounds.standardized()));
    a->setColor(color);
    return a;
}

std::optional<PdfAnnotation> arrow(PdfDocument& document, Point from, Point to, const QColor& color) {
    const Rect bounds = Rect(from, Size{0, 0}).united(Rect(to, Size{0, 0})).insetBy(-8, -8);
    std::optional<PdfAnnotation> a = PdfAnnotation::make(document, QStringLiteral("Line"), bounds);
    if (!a) return a;
    a->setEntry(QStringLiteral("/L"), QStringLiteral("[%1 %2 %3 %4]").arg(num(from.x), num(from.y), num(to.x), num(to.y)));
    a->setEntry(QStringLiteral("/LE"), QStringLiteral("[/None /OpenArrow]"));
    a->setEntry(QStringLiteral("/BS"), QStringLiteral("<< /W 2 >>"));
    a->setColor(color);
    return a;
}

std::optional<PdfAnnotation> shape(PdfDocument& document, PDFTool tool, const Rect& rect, const QColor& color) {
    const QString subtype = tool == PDFTool::oval ? QStringLiteral("Circle") : QStringLiteral("Square");
    std::optional<PdfAnnotation> a = PdfAnnotation::make(document, subtype, rect);
    if (!a) return a;
    switch (tool) {
    case PDFTool::whiteout:
        a->setColor(Qt::white);
        a->setEntry(QStringLiteral("/IC"), colorArray(Qt::white));
        a->setEntry(QStringLiteral("/BS"), QStringLiteral("<< /W 0 >>"));
        break;
    case PDFTool::redact:
        a->setColor(Qt::black);
        a->setEntry(QStringLiteral("/IC"), colorArray(Qt::black));
        a->setEntry(QStringLiteral("/BS"), QStringLiteral("<< /W 0 >>"));
        a->setString(redactKey(), QStringLiteral("1"));
        break;
    default:
        a->setColor(color);
        a->setEntry(QStringLiteral("/BS"), QStringLiteral("<< /W 2 >>"));
        break;
    }
    return a;
}

std::optional<PdfAnnotation> areaHighlight(PdfDocument& document, const Rect& rect, const QColor& color) {
    return markup(document, QStringLiteral("Highlight"), rect, color);
}

}  // namespace zelk::AnnotationRecipes
