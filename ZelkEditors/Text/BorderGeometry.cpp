/*
 * Turns the borders of one laid-out part of a paragraph into coloured rectangles. Joined
 * paragraphs share an edge: the upper one draws the between rule below its last line, and the
 * lower one leaves out its top rule. A colour that is missing or cannot be parsed becomes black.
 */
#include "ZelkEditors/Text/BorderGeometry.h"

namespace zelk::BorderGeometry {

namespace {

QColor edgeColor(const DocxParagraphBorders::Edge& edge) {
    if (edge.color)
        if (const std::optional<QColor> c = color(*edge.color)) return *c;
    return QColor(Qt::black);
}

}  // namespace

std::optional<QColor> color(const QString& text) {
    if (text.size() != 6) return std::nullopt;
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return QColor::fromRgbF(float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f,
                            1.0f);
}

std::vector<Rule> rules(const Part& part) {
    std::vector<Rule> out;
    const DocxParagraphBorders& b = part.borders;
    const double width = part.right - part.left;
    const bool opensGroup = part.startsHere && !part.sameAsPrevious;

    if (opensGroup && b.top)
        out.push_back({QRectF(part.left, part.top - b.top->space - b.top->width, width, b.top->width),
                       edgeColor(*b.top)});
    if (part.endsHere) {
        if (part.sameAsNext) {
            if (b.between)
                out.push_back({QRectF(part.left, part.bottom + b.between->space, width, b.between->width),
                               edgeColor(*b.between)});
        } else if (b.bottom) {
            out.push_back({QRectF(part.left, part.bottom + b.bottom->space, width, b.bottom->width),
                           edgeColor(*b.bottom)});
        }
    }

    // The sides cover the space but not the horizontal rules: with the first line at 100 and a top
    // space of 4 they start at 96, where the top rule ends.
    const double sideTop = opensGroup && b.top ? part.top - b.top->space : part.top;
    const double sideBottom =
        part.endsHere && !part.sameAsNext && b.bottom ? part.bottom + b.bottom->space : part.bottom;
    if (b.left) {
        // With left 50, space 4 and width 1 the rule would start at 45; an originX of 50 holds it
        // at 50.
        const double x = std::max(part.left - b.left->space - b.left->width, part.originX);
        out.push_back({QRectF(x, sideTop, b.left->width, sideBottom - sideTop), edgeColor(*b.left)});
    }
    if (b.right)
        out.push_back({QRectF(part.right + b.right->space, sideTop, b.right->width, sideBottom - sideTop),
                       edgeColor(*b.right)});
    return out;
}

}  // namespace zelk::BorderGeometry
