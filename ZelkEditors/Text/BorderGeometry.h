#pragma once
// The rules of a bordered paragraph on one page. Consecutive paragraphs with equal borders
// form one box: the top rule opens it, a between rule (when the borders have one) separates
// its paragraphs, the bottom rule closes it. A paragraph that runs over a page break is cut
// into one part per page: the top rule stays with its first part, the bottom rule with its
// last, and the sides of every part reach from its first line to its last.

#include "ZelkOffice/Docx/DocxProperties.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace zelk::BorderGeometry {

// The part of one paragraph laid out on one page, in the page's drawing coordinates.
struct Part {
    DocxParagraphBorders borders;
    // The paragraph before (after) carries equal borders: the box goes on over it.
    bool sameAsPrevious = false;
    bool sameAsNext = false;
    // This part holds the paragraph's first (last) line.
    bool startsHere = false;
    bool endsHere = false;
    // Left and right edge of the paragraph's text (the smaller of its head and first-line
    // indents, the tail indent), top of its first line and bottom of its last line here.
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
    // The left edge of the text area: no rule starts left of it.
    double originX = 0;
};

struct Rule {
    QRectF rect;
    QColor color;

    bool operator==(const Rule&) const = default;
};

// The rules of one part, in drawing order: top, then bottom or between, then left, right.
std::vector<Rule> rules(const Part& part);

// The colour of a border edge: six hexadecimal digits (either case) give that sRGB colour;
// anything else ("auto", a malformed value) gives none, drawn black.
std::optional<QColor> color(const QString& text);

}  // namespace zelk::BorderGeometry
