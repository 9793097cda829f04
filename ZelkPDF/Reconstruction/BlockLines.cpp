// The block builder's questions about single lines and paragraphs: line text, headings,
// markers, full, centred and hanging lines, and leader lines.
#include "ZelkPlatform/Fonts/SymbolFonts.h"
#include "ZelkPDF/Reconstruction/BlockBuilder.h"
#include "ZelkPDF/Reconstruction/Characters.h"

#include "ZelkPlatform/Text/Graphemes.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace zelk {

namespace {

bool isOneOf(const QString& text, std::initializer_list<const char16_t*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char16_t* s) { return text == QStringView(s); });
}

// Line ends after which a sentence is over.
bool endsSentence(const QString& c) { return isOneOf(c, {u"。", u"．", u".", u"!", u"！", u"?", u"？", u":", u"："}); }

// Full stops that make a heading candidate a sentence.
bool isFullStop(const QString& c) { return isOneOf(c, {u"。", u"．", u"."}); }

bool isBlank(const QString& character) { return Characters::isWhiteSpace(Characters::firstScalar(character)); }

}  // namespace

// Glyphs hold only an index into the shared table, so the reference lives as long as the table
// does.
const GlyphStyle& BlockBuilder::styleOf(const Glyph& glyph) const {
    return styles->styles.at(static_cast<std::size_t>(glyph.style));
}

// Classifies both glyphs itself. Loops over a line call spaced() directly and carry the CJK answer
// from one glyph to the next.
QString BlockBuilder::spacing(const Glyph& a, const Glyph& b) const {
    return spaced(a, b, Characters::startsCJK(a.text), Characters::startsCJK(b.text)) ? QStringLiteral(" ") : QString();
}

// Gaps are measured in units of the larger size, taken as at least 1. At size 10 two CJK glyphs
// need a gap of 6, or of 2 with spaceBefore set, because full-width characters have room inside
// their own boxes. Between two non-CJK glyphs spaceBefore is enough unless they overlap by 1 or
// more; without it the gap must reach 3.
bool BlockBuilder::spaced(const Glyph& a, const Glyph& b, bool cjkA, bool cjkB) const {
    const double s = std::max({1.0, styleOf(a).size, styleOf(b).size});
    const double gap = b.rect.minX() - a.rect.maxX();
    bool space;
    if (cjkA && cjkB)
        space = gap >= 0.6 * s || (gap >= 0.2 * s && b.spaceBefore);
    else if (cjkA || cjkB)
        space = gap >= 0.5 * s || (gap >= 0.12 * s && b.spaceBefore);
    else if (b.spaceBefore)
        space = gap > -0.1 * s;
    else
        space = gap >= 0.3 * s;
    return space;
}

QString BlockBuilder::lineText(const TextLine& line) const {
    // Counts one possible blank for each glyph and segment, an upper limit that lets the text grow
    // without being reallocated.
    qsizetype length = 0;
    for (const Segment& segment : line.segments)
        for (const Glyph& g : segment.glyphs) length += g.text.size() + 1;
    QString out;
    out.reserve(length + static_cast<qsizetype>(line.segments.size()));
    for (std::size_t i = 0; i < line.segments.size(); ++i) {
        const std::vector<Glyph>& glyphs = line.segments[i].glyphs;
        if (glyphs.empty()) continue;
        if (i > 0) out += u' ';
        out += glyphs.front().text;
        bool cjkBefore = Characters::startsCJK(glyphs.front().text);
        for (std::size_t k = 1; k < glyphs.size(); ++k) {
            const bool cjk = Characters::startsCJK(glyphs[k].text);
            if (spaced(glyphs[k - 1], glyphs[k], cjkBefore, cjk)) out += u' ';
            out += glyphs[k].text;
            cjkBefore = cjk;
        }
    }
    return out;
}

// Line sizes are weighted by their character counts. The map runs from small to large and only a
// strictly higher count replaces the choice, so 20 characters each at 10 and 12 give 10.
double BlockBuilder::paraSize(const Para& para) const {
    std::map<double, double> chars;
    // NaN has no order among the map's keys and would break its lookups, so such lines are left
    // out.
    for (const TextLine& l : para.lines)
        if (!std::isnan(l.size)) chars[l.size] += l.charCount;
    // Starting below zero lets even a line with no characters supply its size.
    double size = stats.bodySize, best = -1;
    for (const auto& [s, n] : chars) {
        if (n > best) {
            best = n;
            size = s;
        }
    }
    return size;
}

// Each line's bold share is weighted by its length: 30 bold characters and 10 plain ones give
// 0.75, which is below the 0.85 a bold heading needs. Without characters the result is 0.
double BlockBuilder::paraBold(const Para& para) const {
    double bold = 0, chars = 0;
    for (const TextLine& l : para.lines) {
        bold += l.boldRatio * l.charCount;
        chars += l.charCount;
    }
    return chars > 0 ? bold / chars : 0;
}

// Matches parts of the lower-cased name, so style suffixes do not matter. This test and isMincho()
// do not exclude each other: "sans-serif" passes both.
bool BlockBuilder::isGothic(const QString& fontName) {
    const QString name = fontName.toLower();
    for (const char* part : {"gothic", "kaku", "goth", "sans", "meiryo", "hiraginosans", "yugo"})
        if (name.contains(QLatin1String(part))) return true;
    return false;
}

bool BlockBuilder::isMincho(const QString& fontName) {
    const QString name = fontName.toLower();
    for (const char* part : {"mincho", "min", "ming", "serif", "times"})
        if (name.contains(QLatin1String(part))) return true;
    return false;
}

bool BlockBuilder::mayBeHeading(const Para& para) {
    return !para.code && para.lines.size() <= 3 && !(para.marker && !para.marker->ordered);
}

// Tries the size rule first, then the two emphasis rules, so large bold text is a heading by size.
// With a body of 10, size 12 qualifies by size, while 11 must stand out by weight or typeface.
std::optional<BlockBuilder::HeadingKind> BlockBuilder::headingKind(const Para& para, const QString& text) const {
    if (!mayBeHeading(para)) return std::nullopt;
    const QString bare = Characters::withoutWhiteSpace(text);
    qsizetype count = 0;
    bool letter = false;
    QStringView last;
    forEachGrapheme(bare, [&](QStringView c, qsizetype, qsizetype) {
        ++count;
        letter = letter || Characters::hasLetter(c);
        last = c;
    });
    // Characters are counted without white space, so the limits do not depend on how widely a
    // title is spaced.
    if (count == 0 || count > 150) return std::nullopt;
    // Page numbers and rows of symbols have no letter and are refused, however large they are.
    if (!letter) return std::nullopt;

    const double size = paraSize(para);
    // A closing full stop rules out a heading only from 26 characters on, so a short title may end
    // in one.
    const bool sentence = isFullStop(last.toString()) && count >= 26;
    if (size >= 1.2 * stats.bodySize && count < 111 && !sentence) return HeadingKind{HeadingKind::By::size, size};
    // Text clearly smaller than the body, such as a bold note, is no heading by emphasis.
    if (para.lines.empty() || size < stats.bodySize - 0.6) return std::nullopt;

    const TextLine& l = para.lines.front();
    // A single line is short if it stops well before the column's edge or has at most 30
    // characters. The second test serves narrow columns, which even a brief title may fill.
    const bool shortLine = para.lines.size() == 1 && (l.rect.maxX() < l.colRight - 1.5 * l.size || count < 31);
    if (shortLine && !sentence && paraBold(para) >= 0.85 && count <= 60)
        return HeadingKind{HeadingKind::By::emphasis, size, true};
    // Needs an ordered marker as well as the contrast of typefaces, because gothic alone is also
    // used to stress words. The last field is false so that these headings compare unequal to bold
    // ones of the same size.
    if (para.marker && para.marker->ordered && shortLine && !sentence && count < 41 && l.fontName &&
        isGothic(*l.fontName) && stats.bodyFont && isMincho(*stats.bodyFont))
        return HeadingKind{HeadingKind::By::emphasis, size, false};
    return std::nullopt;
}

// The text alone is asked first. Only if it shows no marker is the first glyph's font consulted,
// to tell a drawn bullet from a letter or an unknown symbol.
std::optional<ListMarker> BlockBuilder::lineMarker(const TextLine& line, const QString& text) const {
    if (std::optional<ListMarker> marker = ListMarkers::detect(text)) return marker;
    const Segment* first = nullptr;
    for (const Segment& s : line.segments)
        if (!s.glyphs.empty()) {
            first = &s;
            break;
        }
    if (!first) return std::nullopt;
    const Glyph& g = first->glyphs.front();
    // The glyph must be one UTF-16 unit that opens the text; then U+2022 can replace it without
    // moving the characters behind it.
    if (g.text.size() != 1 || !text.startsWith(g.text)) return std::nullopt;
    const GlyphStyle& style = styleOf(g);
    // Judged as the bullet it is drawn as; the marker's length is that of the same text.
    const QString asBullet = QString(QChar(0x2022)) + text.sliced(g.text.size());
    // A private-use code has no meaning outside its font, so it counts as a bullet only in a known
    // symbol font. Either way the decision ends here.
    if (SymbolFonts::isPrivateUse(g.text[0].unicode())) {
        if (!style.fontName || !SymbolFonts::isSymbolFont(*style.fontName)) return std::nullopt;
        return ListMarkers::detect(asBullet);
    }
    // Word's bullet of the second level: a lone "o" in Courier New before the item's text,
    // which is set in another face.
    if (g.text == u"o" && style.monospaced && text.size() > 1 && text[1] == u' ') {
        const std::vector<Glyph> glyphs = line.glyphs();
        if (glyphs.size() < 2) return std::nullopt;
        const GlyphStyle& next = styleOf(glyphs[1]);
        // If the item's text were in the same face, or monospaced too, the "o" could be an
        // ordinary word or part of code.
        if (!next.monospaced && next.fontName != style.fontName) return ListMarkers::detect(asBullet);
    }
    return std::nullopt;
}

// Turns the marker's length in characters of the line text into glyphs, the unit in which runs()
// skips. White space is not counted: for "1. Text" and a length of 3, the result is 2.
int BlockBuilder::markerGlyphCount(const QString& text, const ListMarker& marker) const {
    int count = 0, seen = 0;
    forEachGrapheme(text, [&](QStringView c, qsizetype, qsizetype) {
        if (seen++ >= marker.length) return;
        if (!Characters::isWhiteSpace(Characters::firstScalar(c))) ++count;
    });
    return count;
}

// Empty segments at the end are passed over. A line without glyphs gives an empty string, which
// ends no sentence.
QString BlockBuilder::lastChars(const TextLine& line) const {
    for (auto s = line.segments.rbegin(); s != line.segments.rend(); ++s)
        if (!s->glyphs.empty()) return s->glyphs.back().text;
    return {};
}

// Asks whether the next line's first word would still have fitted. At size 10 with 30 left over
// and a first word 25 wide, 30 is less than 25 + 8, so the line is full. After the end of a
// sentence, more than 12 left over means that it is not, whatever word follows.
bool BlockBuilder::isFull(const TextLine& line, const TextLine& next) const {
    const double s = line.size;
    const double right = std::min(line.localRight, line.colRight);
    const double slack = right - line.rect.maxX();
    if (slack <= 0.6 * s) return true;
    if (endsSentence(lastChars(line)) && slack > 1.2 * s) return false;
    return slack < firstTokenWidth(next) + 0.8 * s;
}

// Measures from the first glyph's left edge to the right edge of the last glyph before a blank, a
// CJK character or a gap over a quarter of the size. Without glyphs it is 0.
double BlockBuilder::firstTokenWidth(const TextLine& line) const {
    // The glyphs in segment order, read where they are.
    const Glyph* g0 = nullptr;
    const Glyph* prev = nullptr;
    double w = 0;
    for (const Segment& segment : line.segments) {
        for (const Glyph& g : segment.glyphs) {
            if (!g0) {
                g0 = prev = &g;
                w = g.rect.width();
                // CJK text may break after almost any character, so a single one is all that has
                // to fit.
                if (Characters::startsCJK(g.text)) return w;
                continue;
            }
            if (g.spaceBefore || Characters::startsCJK(g.text) ||
                g.rect.minX() - prev->rect.maxX() > 0.25 * styleOf(g).size)
                return w;
            w = g.rect.maxX() - g0->rect.minX();
            prev = &g;
        }
    }
    return w;
}

// All conditions must hold. At size 10 in a column from 0 to 400, a line from 150 to 260 has its
// middle at 205, within 10 of the centre, and passes. One from 50 to 350 is as well balanced but
// fills three quarters of the column, as body text might, and fails.
bool BlockBuilder::isCentered(const TextLine& line) const {
    const double s = line.size;
    const double colW = line.colRight - line.colLeft;
    const Rect& r = line.rect;
    return colW > 6 * s && r.minX() > line.colLeft + 2 * s && r.maxX() < line.colRight - 2 * s &&
           r.width() < 0.75 * colW &&
           std::abs(r.midX() - (line.colLeft + line.colRight) / 2) < std::max(s, 0.025 * colW);
}

bool BlockBuilder::hangingAligned(const TextLine& line, double x) const {
    // Any glyph but the line's first, in segment order.
    bool first = true;
    for (const Segment& segment : line.segments) {
        for (const Glyph& g : segment.glyphs) {
            if (first) {
                first = false;
                continue;
            }
            // The label may take up to eight sizes, and the text may miss x by just under 0.35 of
            // the size. For a line at 72 of size 10 and x = 100, a glyph at 102 matches.
            if (g.rect.minX() - line.rect.minX() <= 8 * line.size && std::abs(g.rect.minX() - x) < 0.35 * line.size)
                return true;
        }
    }
    return false;
}

// The switch in mayHoldLeaderRun() lists the same characters. One added only here would not be
// found, because that test runs first.
const std::set<QString>& BlockBuilder::leaderChars() {
    static const std::set<QString> set = [] {
        std::set<QString> s;
        for (const char16_t* c : {u".", u"．", u"…", u"‥", u"・", u"･", u"·", u"_"}) s.insert(QString::fromUtf16(c));
        return s;
    }();
    return set;
}

// Besides ASCII and full-width digits, the letters of small Roman numerals are included, so front
// matter pages such as "xii" are recognised.
const std::set<QString>& BlockBuilder::pageChars() {
    static const std::set<QString> set = [] {
        std::set<QString> s;
        for (const QString& c : graphemes(QString::fromUtf8("0123456789０１２３４５６７８９ivxIVX"))) s.insert(c);
        return s;
    }();
    return set;
}

// A cheap test made before text is split into characters. True is only a possibility, since a
// leader carrying a combining mark is a different character. A blank resets the count, so ". . .
// ." does not pass.
bool BlockBuilder::mayHoldLeaderRun(QStringView text) {
    // Each leader is one UTF-16 unit and a character of its own, so a run of four leader
    // characters is four leader units in a row.
    int row = 0;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'.':
            case u'\uFF0E':
            case u'\u2026':
            case u'\u2025':
            case u'\u30FB':
            case u'\uFF65':
            case u'\u00B7':
            case u'_':
                if (++row >= 4) return true;
                break;
            default:
                row = 0;
        }
    }
    return false;
}

// Reads backwards: for "Intro ..... 12" it passes two page characters, a blank and five leaders,
// and answers true. The page number may be missing.
bool BlockBuilder::endsWithLeader(const QString& text) {
    // Only the end is read: blanks, at most six digits, blanks and four leaders.
    if (!mayHoldLeaderRun(text.size() > 128 ? QStringView(text).right(128) : QStringView(text))) return false;
    const QStringList chars = graphemes(text.size() > 128 ? text.right(128) : text);
    qsizetype i = chars.size();
    while (i > 0 && isBlank(chars[i - 1])) --i;
    int pageDigits = 0;
    while (i > 0 && pageChars().contains(chars[i - 1])) {
        --i;
        ++pageDigits;
    }
    // More than six page characters in a row are taken for other content, not a page number.
    if (pageDigits > 6) return false;
    while (i > 0 && isBlank(chars[i - 1])) --i;
    int leaders = 0;
    while (i > 0 && leaderChars().contains(chars[i - 1])) {
        --i;
        ++leaders;
    }
    return leaders >= 4;
}

}  // namespace zelk
