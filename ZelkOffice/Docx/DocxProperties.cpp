/*
 * Reads run and paragraph property elements into records of optionals and layers such records. The
 * DocxXml helpers find elements and attributes by local name and turn their text into numbers and
 * flags. rprops and pprops use them to fill in what an element states, leaving the rest unset.
 * apply then lays one record over another, the argument winning, so layers must be applied from
 * the most general to the most specific. The remaining functions turn colour, symbol and script
 * details into usable values.
 */
#include "ZelkOffice/Docx/DocxProperties.h"

#include "ZelkPlatform/Fonts/SymbolFonts.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zelk {

namespace DocxXml {

// Matching ignores the namespace prefix, so "w:jc" and "jc" are the same here. The view points
// into name, which must outlive it.
QStringView localName(const QString& name) {
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView(name) : QStringView(name).mid(colon + 1);
}

bool isNamed(const XNode& node, QLatin1StringView local) { return localName(node.tag) == local; }

// Accepts null and returns null for it, as attr does, so a lookup such as attr(kid(rPr, "sz"),
// "val") needs no checks between its steps. The result points into the tree and is valid as long
// as the children are not moved or destroyed.
const XNode* kid(const XNode* node, QLatin1StringView local) {
    if (!node) return nullptr;
    for (const XNode& child : node->children) {
        if (isNamed(child, local)) return &child;
    }
    return nullptr;
}

std::vector<const XNode*> kids(const XNode& node, QLatin1StringView local) {
    std::vector<const XNode*> out;
    for (const XNode& child : node.children) {
        if (isNamed(child, local)) out.push_back(&child);
    }
    return out;
}

// The first attribute with this local name wins, whatever its prefix. An attribute that is present
// but empty gives an empty string, not nothing.
std::optional<QString> attr(const XNode* node, QLatin1StringView local) {
    if (!node) return std::nullopt;
    for (const auto& [name, value] : node->attrs) {
        if (localName(name) == local) return value;
    }
    return std::nullopt;
}

namespace {
void collect(const XNode& node, QLatin1StringView local, std::vector<const XNode*>& out) {
    for (const XNode& child : node.children) {
        if (isNamed(child, local)) out.push_back(&child);
        // Descends into matching elements too, so nested matches are listed, each after the one
        // that encloses it. The starting node itself is not tested.
        collect(child, local, out);
    }
}
const XNode* findFirst(const XNode& node, QLatin1StringView local) {
    for (const XNode& child : node.children) {
        if (isNamed(child, local)) return &child;
        // Searches a child's whole subtree before its next sibling, so the result is the first
        // match in document order even when a later sibling lies less deep.
        if (const XNode* found = findFirst(child, local)) return found;
    }
    return nullptr;
}
}  // namespace

std::vector<const XNode*> descendants(const XNode& node, QLatin1StringView local) {
    std::vector<const XNode*> out;
    collect(node, local, out);
    return out;
}

const XNode* firstDescendant(const XNode& node, QLatin1StringView local) { return findFirst(node, local); }

// Three outcomes: no element gives nothing, so an inherited value survives apply; an element
// without val means true; a val of "0", "false", "off" or "none" gives an explicit false that
// overrides an inherited true.
std::optional<bool> onOff(const XNode* element) {
    if (!element) return std::nullopt;
    return onOffValue(attr(element, QLatin1StringView("val")));
}

bool onOffValue(const std::optional<QString>& value) {
    if (!value) return true;
    const QString lower = value->toLower();
    return !(lower == QLatin1StringView("0") || lower == QLatin1StringView("false") ||
             lower == QLatin1StringView("off") || lower == QLatin1StringView("none"));
}

std::optional<double> number(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    const std::string text = value->trimmed().toStdString();
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars does not accept a leading plus, so it is skipped by hand.
    if (*begin == '+') ++begin;
    double result = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, result);
    // The whole text has to be consumed, so "12pt" gives nothing rather than 12. from_chars also
    // reads "inf" and "nan", which the finite test turns away.
    if (ec != std::errc() || ptr != end || !std::isfinite(result)) return std::nullopt;
    return result;
}

// Twentieths of a point to points: "240" gives 12. The local named points still holds the
// undivided number.
std::optional<double> twips(const std::optional<QString>& value) {
    const std::optional<double> points = number(value);
    if (!points) return std::nullopt;
    return *points / 20.0;
}

// Whole numbers only: "12.5" stops at the dot and gives nothing, and so does a value too large for
// long long.
std::optional<long long> decimal(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    const std::string text = value->trimmed().toStdString();
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (*begin == '+') ++begin;
    long long result = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, result);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return result;
}

}  // namespace DocxXml

namespace {

template <class T>
void overlay(std::optional<T>& field, const std::optional<T>& other) {
    if (other) field = other;
}

using DocxXml::attr;
using DocxXml::kid;
using DocxXml::onOff;
using DocxXml::twips;

using DocxXml::number;

std::optional<double> hundredths(const std::optional<QString>& value) {
    const std::optional<double> n = number(value);
    if (!n) return std::nullopt;
    return *n / 100.0;
}

// Nothing when the attribute is absent, so the inherited setting stays. The comparison is
// case-sensitive and knows just these two false forms, unlike onOffValue.
std::optional<bool> autoSpacing(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    return !(*value == QLatin1StringView("0") || *value == QLatin1StringView("false"));
}

constexpr QLatin1StringView L(const char* text) { return QLatin1StringView(text); }

}  // namespace

void RProps::apply(const RProps& other) {
    // A named font displaces an inherited theme font, which would otherwise remain beside it. The
    // reset has to come before the theme overlays below, so that a theme given by the same layer
    // is kept.
    if (other.ascii) {
        ascii = other.ascii;
        asciiTheme.reset();
    }
    if (other.eastAsia) {
        eastAsia = other.eastAsia;
        eastAsiaTheme.reset();
    }
    overlay(asciiTheme, other.asciiTheme);
    overlay(eastAsiaTheme, other.eastAsiaTheme);
    overlay(size, other.size);
    overlay(bold, other.bold);
    overlay(italic, other.italic);
    overlay(underline, other.underline);
    overlay(strike, other.strike);
    overlay(color, other.color);
    overlay(highlight, other.highlight);
    overlay(shading, other.shading);
    overlay(vertAlign, other.vertAlign);
    overlay(kern, other.kern);
    overlay(hidden, other.hidden);
    overlay(hintEastAsia, other.hintEastAsia);
}

void PProps::apply(const PProps& other) {
    if (other.borders) {
        // Borders merge side by side: a base with top and bottom under a layer with bottom alone
        // keeps its top. Each edge is replaced whole, its width, space and colour together.
        std::map<QString, DocxParagraphBorders::Edge> merged =
            borders.value_or(std::map<QString, DocxParagraphBorders::Edge>{});
        for (const auto& [side, edge] : *other.borders) merged[side] = edge;
        borders = std::move(merged);
    }
    overlay(jc, other.jc);
    overlay(before, other.before);
    overlay(after, other.after);
    overlay(beforeLines, other.beforeLines);
    overlay(afterLines, other.afterLines);
    // A layer that gives spacing in points alone drops the inherited line-based value: over
    // beforeLines 0.5, a before of 12 leaves just the 12. When the layer gives both, the overlay
    // above has already stored its beforeLines and nothing is reset.
    if (other.before && !other.beforeLines) beforeLines.reset();
    if (other.after && !other.afterLines) afterLines.reset();
    overlay(beforeAuto, other.beforeAuto);
    overlay(afterAuto, other.afterAuto);
    overlay(line, other.line);
    overlay(lineRule, other.lineRule);
    // A new left indent takes leftChars from the same layer, even if unset, so an inherited
    // character indent does not linger beside it. The overlay that follows matters when the layer
    // gives leftChars alone; left then keeps its inherited value.
    if (other.left) {
        left = other.left;
        leftChars = other.leftChars;
    }
    overlay(leftChars, other.leftChars);
    overlay(right, other.right);
    // These four describe one first-line offset and are replaced as a group. Over an inherited
    // hanging of 18, a layer with firstLine 21 leaves hanging unset; field-by-field overlays would
    // leave both set.
    if (other.firstLine || other.hanging || other.firstLineChars || other.hangingChars) {
        firstLine = other.firstLine;
        hanging = other.hanging;
        firstLineChars = other.firstLineChars;
        hangingChars = other.hangingChars;
    }
    overlay(numId, other.numId);
    overlay(ilvl, other.ilvl);
    overlay(pageBreakBefore, other.pageBreakBefore);
    overlay(contextual, other.contextual);
    overlay(widowControl, other.widowControl);
    overlay(keepNext, other.keepNext);
    overlay(keepLines, other.keepLines);
    overlay(snapToGrid, other.snapToGrid);
    if (other.tabs) {
        std::vector<std::pair<QString, double>> stops = tabs.value_or(std::vector<std::pair<QString, double>>{});
        // Stops add up across layers, the base's first. Nothing is sorted or removed here, so a
        // position named by both layers appears twice, the later layer's entry last.
        stops.insert(stops.end(), other.tabs->begin(), other.tabs->end());
        tabs = std::move(stops);
    }
    overlay(styleId, other.styleId);
    overlay(outlineLevel, other.outlineLevel);
}

namespace DocxProperties {

RProps rprops(const XNode* rPr) {
    RProps p;
    if (!rPr) return p;
    if (const XNode* fonts = kid(rPr, L("rFonts"))) {
        p.ascii = attr(fonts, L("ascii"));
        // The ascii slot falls back to hAnsi, and the theme slot below does the same; when both
        // attributes are given, ascii wins.
        if (!p.ascii) p.ascii = attr(fonts, L("hAnsi"));
        p.eastAsia = attr(fonts, L("eastAsia"));
        p.asciiTheme = attr(fonts, L("asciiTheme"));
        if (!p.asciiTheme) p.asciiTheme = attr(fonts, L("hAnsiTheme"));
        p.eastAsiaTheme = attr(fonts, L("eastAsiaTheme"));
        // Set to true or left unset, never false, so a later layer cannot withdraw the hint
        // through apply.
        if (attr(fonts, L("hint")) == QStringLiteral("eastAsia")) p.hintEastAsia = true;
    }
    // sz and kern are in half-points: "21" gives 10.5 points.
    if (const std::optional<double> half = number(attr(kid(rPr, L("sz")), L("val")))) p.size = *half * 0.5;
    if (const std::optional<double> half = number(attr(kid(rPr, L("kern")), L("val")))) p.kern = *half * 0.5;
    p.bold = onOff(kid(rPr, L("b")));
    p.italic = onOff(kid(rPr, L("i")));
    // A u element without val counts as underlined, because an absent value differs from "none".
    // An explicit "none" stores false and so ends an inherited underline.
    if (const XNode* u = kid(rPr, L("u"))) p.underline = attr(u, L("val")) != QStringLiteral("none");
    // A strike element decides alone, even when it says false; dstrike is looked at when there is
    // no strike element. Both kinds end up in the same flag.
    if (const XNode* strike = kid(rPr, L("strike"))) {
        p.strike = onOff(strike);
    } else {
        p.strike = onOff(kid(rPr, L("dstrike")));
    }
    if (const std::optional<QString> c = attr(kid(rPr, L("color")), L("val")); c && *c != QLatin1StringView("auto")) {
        p.color = c;
    }
    if (const std::optional<QString> h = attr(kid(rPr, L("highlight")), L("val"));
        h && *h != QLatin1StringView("none")) {
        p.highlight = h;
    }
    if (const std::optional<QString> f = attr(kid(rPr, L("shd")), L("fill")); f && *f != QLatin1StringView("auto")) {
        p.shading = f;
    }
    p.vertAlign = attr(kid(rPr, L("vertAlign")), L("val"));
    p.hidden = onOff(kid(rPr, L("vanish")));
    return p;
}

namespace {

// Positions are in twentieths of a point, so "720" gives 36. A tab without a readable position is
// dropped. The val string is kept as it stands, so a "clear" entry stays in the list for whoever
// resolves the stops.
std::vector<std::pair<QString, double>> parseTabs(const XNode& tabs) {
    std::vector<std::pair<QString, double>> out;
    for (const XNode* tab : DocxXml::kids(tabs, L("tab"))) {
        const std::optional<double> pos = number(attr(tab, L("pos")));
        if (!pos) continue;
        out.emplace_back(attr(tab, L("val")).value_or(QStringLiteral("left")), *pos / 20.0);
    }
    return out;
}

std::map<QString, DocxParagraphBorders::Edge> parseBorders(const XNode& pBdr) {
    std::map<QString, DocxParagraphBorders::Edge> out;
    for (const XNode& child : pBdr.children) {
        QString side = DocxXml::localName(child.tag).toString();
        // start and end are folded into left and right, so the map has one key per side. If an
        // element holds both "start" and "left", the later one wins.
        if (side == QLatin1StringView("start")) side = QStringLiteral("left");
        if (side == QLatin1StringView("end")) side = QStringLiteral("right");
        if (side != QLatin1StringView("top") && side != QLatin1StringView("bottom") &&
            side != QLatin1StringView("left") && side != QLatin1StringView("right") &&
            side != QLatin1StringView("between")) {
            continue;
        }
        const QString style = attr(&child, L("val")).value_or(QStringLiteral("single"));
        DocxParagraphBorders::Edge edge;
        if (style == QLatin1StringView("nil") || style == QLatin1StringView("none")) {
            // The edge is stored with width 0 rather than left out, so that merging in
            // PProps::apply replaces an inherited border on this side.
            edge.width = 0;
        } else if (const std::optional<double> eighths = number(attr(&child, L("sz")))) {
            // sz is in eighths of a point and is raised to at least 2: "4" gives 0.5 points, "1"
            // gives 0.25. Without a readable sz the width is 0.5.
            edge.width = std::max(*eighths, 2.0) * 0.125;
        } else {
            edge.width = 0.5;
        }
        edge.space = number(attr(&child, L("space"))).value_or(0);
        if (const std::optional<QString> c = attr(&child, L("color")); c && *c != QLatin1StringView("auto"))
            edge.color = c;
        out[side] = edge;
    }
    return out;
}

}  // namespace

PProps pprops(const XNode* pPr) {
    PProps p;
    if (!pPr) return p;
    p.jc = attr(kid(pPr, L("jc")), L("val"));
    if (const XNode* spacing = kid(pPr, L("spacing"))) {
        p.before = twips(attr(spacing, L("before")));
        p.after = twips(attr(spacing, L("after")));
        // Hundredths of a line: "50" gives 0.5.
        p.beforeLines = hundredths(attr(spacing, L("beforeLines")));
        p.afterLines = hundredths(attr(spacing, L("afterLines")));
        p.beforeAuto = autoSpacing(attr(spacing, L("beforeAutospacing")));
        p.afterAuto = autoSpacing(attr(spacing, L("afterAutospacing")));
        // Kept unconverted, since its unit depends on lineRule: 240ths of a line for "auto",
        // twentieths of a point for "exact" and "atLeast".
        p.line = number(attr(spacing, L("line")));
        p.lineRule = attr(spacing, L("lineRule"));
    }
    if (const XNode* ind = kid(pPr, L("ind"))) {
        p.left = twips(attr(ind, L("left")));
        // left and right are tried first; start and end are read when those are missing or not
        // numbers.
        if (!p.left) p.left = twips(attr(ind, L("start")));
        p.right = twips(attr(ind, L("right")));
        if (!p.right) p.right = twips(attr(ind, L("end")));
        p.firstLine = twips(attr(ind, L("firstLine")));
        p.hanging = twips(attr(ind, L("hanging")));
        p.leftChars = hundredths(attr(ind, L("leftChars")));
        if (!p.leftChars) p.leftChars = hundredths(attr(ind, L("startChars")));
        p.firstLineChars = hundredths(attr(ind, L("firstLineChars")));
        p.hangingChars = hundredths(attr(ind, L("hangingChars")));
    }
    if (const XNode* numPr = kid(pPr, L("numPr"))) {
        // numId stays text because it is the key into DocxNumbering::nums. ilvl is not
        // range-checked here: DocxNumbering::level finds no record for a level outside 0 to 8.
        p.numId = attr(kid(numPr, L("numId")), L("val"));
        p.ilvl = DocxXml::decimal(attr(kid(numPr, L("ilvl")), L("val")));
    }
    p.pageBreakBefore = onOff(kid(pPr, L("pageBreakBefore")));
    p.contextual = onOff(kid(pPr, L("contextualSpacing")));
    p.widowControl = onOff(kid(pPr, L("widowControl")));
    p.keepNext = onOff(kid(pPr, L("keepNext")));
    p.keepLines = onOff(kid(pPr, L("keepLines")));
    p.snapToGrid = onOff(kid(pPr, L("snapToGrid")));
    if (const XNode* tabs = kid(pPr, L("tabs"))) p.tabs = parseTabs(*tabs);
    p.styleId = attr(kid(pPr, L("pStyle")), L("val"));
    if (const XNode* pBdr = kid(pPr, L("pBdr"))) p.borders = parseBorders(*pBdr);
    p.outlineLevel = DocxXml::decimal(attr(kid(pPr, L("outlineLvl")), L("val")));
    return p;
}

// Exactly six hex digits, RRGGBB, become channels from 0 to 1 with alpha 1: "FF8000" gives 1,
// about 0.502 and 0. Other lengths, such as "auto", give nothing.
std::optional<DocColor> color(const std::optional<QString>& text) {
    if (!text || text->size() != 6) return std::nullopt;
    bool ok = false;
    const uint value = text->toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    // toUInt accepts a sign or "0x"; six characters that are all hex digits only.
    for (QChar ch : *text) {
        if (!ch.isDigit() && !(ch >= QLatin1Char('a') && ch <= QLatin1Char('f')) &&
            !(ch >= QLatin1Char('A') && ch <= QLatin1Char('F'))) {
            return std::nullopt;
        }
    }
    return DocColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}

// Highlight names map to hex text in the form color() reads. Lookup is case-sensitive. The table
// is built on first use and lives until the program ends, so the reference can be kept.
const QHash<QString, QString>& highlightColors() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("yellow"), QStringLiteral("FFFF00")},
        {QStringLiteral("green"), QStringLiteral("00FF00")},
        {QStringLiteral("cyan"), QStringLiteral("00FFFF")},
        {QStringLiteral("magenta"), QStringLiteral("FF00FF")},
        {QStringLiteral("blue"), QStringLiteral("0000FF")},
        {QStringLiteral("red"), QStringLiteral("FF0000")},
        {QStringLiteral("darkBlue"), QStringLiteral("000080")},
        {QStringLiteral("black"), QStringLiteral("000000")},
        {QStringLiteral("darkCyan"), QStringLiteral("008080")},
        {QStringLiteral("darkGreen"), QStringLiteral("008000")},
        {QStringLiteral("darkMagenta"), QStringLiteral("800080")},
        {QStringLiteral("darkRed"), QStringLiteral("800000")},
        {QStringLiteral("darkYellow"), QStringLiteral("808000")},
        {QStringLiteral("darkGray"), QStringLiteral("808080")},
        {QStringLiteral("lightGray"), QStringLiteral("C0C0C0")},
        {QStringLiteral("white"), QStringLiteral("FFFFFF")},
    };
    return table;
}

QString symbolText(const std::optional<QString>& code) {
    if (!code) return {};
    bool ok = false;
    unsigned value = code->trimmed().toUInt(&ok, 16);
    if (!ok) return {};
    // Symbol fonts are commonly addressed through the private use area from F000; "F0B7" becomes
    // B7 before the lookup.
    if (value >= 0xF000) value -= 0xF000;
    if (const std::optional<QString> mapped = SymbolFonts::wordSymbol(value)) return *mapped;
    const bool scalar = value >= 0x20 && value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF);
    // Control codes, surrogates and values past the Unicode range cannot be shown as a character,
    // so a bullet stands in. "F000" reduces to 0 and ends here unless the symbol table maps it.
    // Text that is not hex has already returned empty.
    if (!scalar) return QStringLiteral("\u2022");
    const char32_t c = value;
    return QString::fromUcs4(&c, 1);
}

// Tests whole blocks, among them Hangul, kana, CJK ideographs, compatibility forms and all of
// plane 2. The FF00 block includes the halfwidth forms too. General punctuation such as U+2019 is
// outside these ranges and gives false.
bool isEastAsian(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x31FF) || (c >= 0x3200 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

bool containsEastAsian(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Ideographs from U+20000 up take two UTF-16 units and must be joined before the test. A
        // lone surrogate is tested as it is and matches no range.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (isEastAsian(c)) return true;
    }
    return false;
}

}  // namespace DocxProperties

}  // namespace zelk
