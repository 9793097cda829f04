// Recognised lines as glyphs: each character gets a share of its line's length by its kind,
// each line a size estimated from its box and snapped to the page's typical size. A line
// that runs down or up the page, or upside down, gives its glyphs that direction, laid along it.
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPlatform/Text/Graphemes.h"

#include <algorithm>
#include <cmath>

namespace zelk::PDFOCR {

namespace {

// Height-to-size ratio of a line without characters, and the bounds of a size estimate as
// shares of the line's height.
constexpr double kEmptyLineRatio = 1.15;
constexpr double kMinSizeShare = 0.6;
constexpr double kMaxSizeShare = 1.05;
// Lines with more characters than this decide the typical size.
constexpr qsizetype kTypicalLineLength = 7;
// An estimate this close to the typical size (as a share of it) takes the typical size.
constexpr double kSnapShare = 0.18;
constexpr double kMinSize = 4.0;
// The glyph box above the line's centre and its height, as shares of the size.
constexpr double kAboveCentre = 0.6;
constexpr double kGlyphHeight = 1.2;

bool isUppercase(QStringView character) {
    const QList<uint> scalars = character.toUcs4();
    if (scalars.size() == 1 && QChar::isUpper(scalars.front())) return true;
    const QString upper = character.toString().toUpper();
    const QString lower = character.toString().toLower();
    const bool cased = upper != character || lower != character;
    return cased && upper == character;
}

// The glyph angle (analysis space, y down) of a line running `angle` degrees counter-clockwise:
// down the page (a column, or a scan turned a quarter clockwise), up it (a scan turned the
// other way) or upside down, from right to left. The page's reading takes a page of such
// lines in the frame where they stand upright, so that they follow each other as written.
int glyphAngle(int angle) {
    switch (angle) {
        case 90:
            return -90;
        case 180:
            return 180;
        case 270:
            return 90;
        default:
            return 0;
    }
}

// The line's extent along its direction and across it.
double lengthOf(const Rect& box, int angle) { return angle == 90 || angle == -90 ? box.height() : box.width(); }
double thicknessOf(const Rect& box, int angle) { return angle == 90 || angle == -90 ? box.width() : box.height(); }

struct Line {
    const DisplayLine* source;
    QStringList characters;
    double weightSum = 0;
    double estimate = 0;
};

}  // namespace

double advanceWeight(QStringView character) {
    if (character == u" ") return 0.28;
    const QList<uint> scalars = character.left(2).toUcs4();
    if (scalars.isEmpty()) return 0.35;
    const uint first = scalars.front();
    if (CharClass::isCJK(first)) return 1.0;
    if (isUppercase(character)) return 0.66;
    if (QChar::isNumber(first)) return 0.56;
    if (QChar::isLetter(first)) return 0.5;
    return 0.35;
}

std::vector<Glyph> glyphs(const std::vector<DisplayLine>& lines, StyleTable& styles) {
    std::vector<Glyph> out;
    if (lines.empty()) return out;

    std::vector<Line> measured;
    measured.reserve(lines.size());
    std::vector<double> all;
    std::vector<double> longLines;
    for (const DisplayLine& display : lines) {
        Line line{&display, graphemes(display.text)};
        for (const QString& c : line.characters) line.weightSum += advanceWeight(c);
        const Rect box = display.rect.standardized();
        const int angle = glyphAngle(display.angle);
        const double h = thicknessOf(box, angle);
        const double em = line.weightSum > 0 ? lengthOf(box, angle) / line.weightSum : h / kEmptyLineRatio;
        line.estimate = std::min(std::max(em, kMinSizeShare * h), kMaxSizeShare * h);
        all.push_back(line.estimate);
        if (line.characters.size() > kTypicalLineLength) longLines.push_back(line.estimate);
        measured.push_back(std::move(line));
    }
    const double typical = (longLines.empty() ? Stats::median(all) : Stats::median(longLines)).value_or(0);

    for (const Line& line : measured) {
        double size = std::abs(line.estimate - typical) <= kSnapShare * typical ? typical : line.estimate;
        size = static_cast<double>(SafeInt::round(size * 2, 0, 2'000'000)) / 2;
        size = std::max(size, kMinSize);
        const int style = styles.intern(GlyphStyle{std::nullopt, size, false, false, false, std::nullopt});
        if (line.weightSum <= 0) continue;

        const Rect box = line.source->rect.standardized();
        const int angle = glyphAngle(line.source->angle);
        const double length = lengthOf(box, angle);
        const double height = kGlyphHeight * size;
        // The glyphs' band across the line, about its centre.
        const double centre = angle == 90 || angle == -90 ? box.midX() : box.midY();
        const double nearEdge = centre - kAboveCentre * size;
        // The pen runs from the line's start: its left, top, bottom or right edge.
        double pen = 0;
        bool spacePending = false;
        for (const QString& c : line.characters) {
            const double advance = length * advanceWeight(c) / line.weightSum;
            if (c == u" ") {
                pen += advance;
                spacePending = true;
                continue;
            }
            Rect rect;
            switch (angle) {
                case 90:
                    rect = Rect(nearEdge, box.minY() + pen, height, advance);
                    break;
                case -90:
                    rect = Rect(nearEdge, box.maxY() - pen - advance, height, advance);
                    break;
                case 180:
                    rect = Rect(box.maxX() - pen - advance, nearEdge, advance, height);
                    break;
                default:
                    rect = Rect(box.minX() + pen, nearEdge, advance, height);
                    break;
            }
            Glyph glyph{c, rect, style, std::nullopt, spacePending, -1};
            glyph.angle = angle;
            out.push_back(std::move(glyph));
            pen += advance;
            spacePending = false;
        }
    }
    return out;
}

}  // namespace zelk::PDFOCR
