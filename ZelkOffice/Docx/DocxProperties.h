#pragma once
// Run and paragraph properties of WordprocessingML, parsed from w:rPr and w:pPr into
// sets of optional fields, and the small element helpers every Word reader uses.
//
// A field that is absent means "not said at this layer". Formatting is resolved by laying
// sets over one another with apply(): document defaults, each style of a chain from the
// root down, a numbering level, then the direct properties of the paragraph or run.
//
// Lengths are converted to points when parsed (twips / 20, half-points / 2, eighths of a
// point / 8). Elements and attributes are matched by their local name only; the prefix
// plays no part, so Transitional, Strict and stray prefixes read alike.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkOffice/Package/XNode.h"

#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zelk {

// Element access by local name over XNode.
namespace DocxXml {

// The part of a name after its last ":".
QStringView localName(const QString& name);
bool isNamed(const XNode& node, QLatin1StringView local);
// The first direct child with the local name, or nothing.
const XNode* kid(const XNode* node, QLatin1StringView local);
// All direct children with the local name, in document order.
std::vector<const XNode*> kids(const XNode& node, QLatin1StringView local);
// The value of the first attribute with the local name ("val" finds "w:val" and "val").
std::optional<QString> attr(const XNode* node, QLatin1StringView local);
// Every element below `node` with the local name, depth first in document order, matches
// inside matches included.
std::vector<const XNode*> descendants(const XNode& node, QLatin1StringView local);
const XNode* firstDescendant(const XNode& node, QLatin1StringView local);
// The value of an on/off element: absent without the element; true without "val";
// false for "0", "false", "off", "none" (any case); true otherwise.
std::optional<bool> onOff(const XNode* element);
// The same rule on the "val" attribute alone: absent or any other text is on.
bool onOffValue(const std::optional<QString>& val);
// A finite floating-point number, blanks trimmed; absent otherwise.
std::optional<double> number(const std::optional<QString>& value);
// A length attribute in twips as points; no unit suffixes; absent when unreadable or not finite.
std::optional<double> twips(const std::optional<QString>& value);
// A decimal integer, blanks trimmed; absent otherwise.
std::optional<long long> decimal(const std::optional<QString>& value);

}  // namespace DocxXml

// One border line of a paragraph; a width of 0 marks a side explicitly without a line.
struct DocxParagraphBorders {
    struct Edge {
        double width = 0;
        double space = 0;
        std::optional<QString> color;  // six hex digits; absent for the automatic colour

        bool operator==(const Edge&) const = default;
    };
    std::optional<Edge> top;
    std::optional<Edge> bottom;
    std::optional<Edge> left;
    std::optional<Edge> right;
    std::optional<Edge> between;

    bool operator==(const DocxParagraphBorders&) const = default;
};

// The size of a run, in points, where neither it nor its styles set one.
inline constexpr double defaultRunSize = 10.5;

struct RProps {
    std::optional<QString> ascii;          // rFonts ascii, else hAnsi
    std::optional<QString> eastAsia;       // rFonts eastAsia
    std::optional<QString> asciiTheme;     // asciiTheme, else hAnsiTheme, as written
    std::optional<QString> eastAsiaTheme;  // as written
    std::optional<double> size;            // points
    std::optional<double> kern;            // kerning from this size up, points; 0 is none
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;     // any line kind but "none"
    std::optional<bool> strike;        // strike, else dstrike
    std::optional<QString> color;      // as written; "auto" is not stored
    std::optional<QString> highlight;  // colour name as written; "none" is not stored
    std::optional<QString> shading;    // fill as written; "auto" is not stored
    std::optional<QString> vertAlign;
    std::optional<bool> hidden;
    std::optional<bool> hintEastAsia;  // only ever true or absent

    // Lays the set fields of `other` over this set. An explicit font name cancels an
    // inherited theme reference of the same script; a theme reference replaces only the
    // theme reference.
    void apply(const RProps& other);

    bool operator==(const RProps&) const = default;
};

struct PProps {
    std::optional<QString> jc;
    std::optional<double> before;       // points
    std::optional<double> after;        // points
    std::optional<double> beforeLines;  // lines
    std::optional<double> afterLines;   // lines
    std::optional<bool> beforeAuto;
    std::optional<bool> afterAuto;
    std::optional<double> line;  // as written: 240ths of a line, or twips for exact/atLeast
    std::optional<QString> lineRule;
    std::optional<double> left;   // points
    std::optional<double> right;  // points
    std::optional<double> firstLine;
    std::optional<double> hanging;
    std::optional<double> leftChars;  // characters
    std::optional<double> firstLineChars;
    std::optional<double> hangingChars;
    std::optional<QString> numId;
    std::optional<long long> ilvl;  // not clamped here
    std::optional<bool> pageBreakBefore;
    std::optional<bool> contextual;
    std::optional<bool> widowControl;
    std::optional<bool> keepNext;
    std::optional<bool> keepLines;
    std::optional<bool> snapToGrid;
    std::optional<std::vector<std::pair<QString, double>>> tabs;  // (alignment, position in points)
    std::optional<QString> styleId;
    // Side name ("top", "bottom", "left", "right", "between") to edge.
    std::optional<std::map<QString, DocxParagraphBorders::Edge>> borders;
    // w:outlineLvl: 0 to 8 for the outline levels 1 to 9, 9 for body text; not clamped here.
    std::optional<long long> outlineLevel;

    // Lays `other` over this set: borders merge by side; a space in points cancels an
    // inherited space in lines; a left indent takes its character form along; the four
    // first-line fields move together; tab stops accumulate.
    void apply(const PProps& other);

    bool operator==(const PProps&) const = default;
};

namespace DocxProperties {

// The properties of a w:rPr element; an absent element gives the empty set.
RProps rprops(const XNode* rPr);
// The properties of a w:pPr element; an absent element gives the empty set.
PProps pprops(const XNode* pPr);

// Exactly six hexadecimal digits as an sRGB colour; anything else ("auto") gives none.
std::optional<DocColor> color(const std::optional<QString>& text);
// The sixteen w:highlight colour names to their six hex digits (case-sensitive names).
const QHash<QString, QString>& highlightColors();
// The text of a w:sym "char" code (hexadecimal, the U+F000 offset removed): the character
// SymbolFonts::wordSymbol gives, else the character of that code, else "•" for a code that
// is no scalar; empty for a missing or unreadable code.
QString symbolText(const std::optional<QString>& code);
// Whether the text holds an East Asian scalar (kana, CJK, Hangul, full-width forms ...).
bool containsEastAsian(QStringView text);
// The same test for one Unicode scalar.
bool isEastAsian(char32_t c);

}  // namespace DocxProperties

}  // namespace zelk
