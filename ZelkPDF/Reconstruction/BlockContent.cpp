// The content of blocks: inline runs with their formatting relative to the body text, the
// blanks between glyphs, segments and lines, and the paragraphs, code and tables made of them.
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Reconstruction/BlockBuilder.h"
#include "ZelkPDF/Reconstruction/Characters.h"

#include "ZelkPlatform/Text/Graphemes.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelk {

namespace {

// Stands in the text for a first-line inset of about one character, because a paragraph's indent
// moves all of its lines.
constexpr char16_t kIdeographicSpace = u'\u3000';

// Only the first scalar is judged. An empty string yields 0, which is not white space, so it does
// not count as blank.
bool isBlank(QStringView character) { return Characters::isWhiteSpace(Characters::firstScalar(character)); }

// A lower-case Latin letter, as a hyphenated word has on both sides of its hyphen.
bool isLowerLatin(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xFF); }

}  // namespace

// Size and font name are set only where they differ from the body text, so ordinary text carries
// neither. Size differences under 0.6 are ignored: with a body of 10.5, a glyph of 10.8 gets no
// size and one of 11.5 does. Monospaced glyphs count as code only when the body itself is not
// monospaced; otherwise a whole typewritten document would become code.
DocRun BlockBuilder::runStyle(const Glyph& glyph) const {
    const GlyphStyle& st = styleOf(glyph);
    DocRun run;
    run.bold = st.bold;
    run.italic = st.italic;
    run.code = st.monospaced && !stats.bodyMono;
    if (std::abs(st.size - stats.bodySize) >= 0.6) run.fontSize = st.size;
    if (st.fontName && st.fontName != stats.bodyFont) run.fontName = st.fontName;
    run.color = st.color;
    run.link = glyph.link;
    return run;
}

DocRun BlockBuilder::separatorStyle(const DocRun& previous, const Glyph& next) const {
    return separatorStyle(previous, runStyle(next));
}

// The blank keeps the size, font and colour of the text before it, but is bold, italic or
// underlined only when both sides are. A link covers it only when both sides carry the same link.
// A bold word before a plain one is therefore followed by a blank that is not bold.
DocRun BlockBuilder::separatorStyle(const DocRun& previous, const DocRun& n) const {
    DocRun run = previous;
    run.bold = previous.bold && n.bold;
    run.italic = previous.italic && n.italic;
    run.underline = previous.underline && n.underline;
    if (!(previous.link && n.link && *previous.link == *n.link)) run.link.reset();
    return run;
}

// Walks lines, segments and glyphs in order and decides before each glyph whether a blank or a
// line join comes first. skipGlyphs counts across all lines. Skipped glyphs leave no text, and the
// first kept glyph of a line gets no blank for the gap before it, so text after a removed marker
// starts cleanly.
std::vector<DocRun> BlockBuilder::runs(const std::vector<TextLine>& lines, int skipGlyphs) const {
    std::vector<DocRun> result;
    const auto append = [&](const QString& text, const DocRun& style) {
        if (!result.empty() && result.back().sameStyle(style)) {
            result.back().text += text;
            return;
        }
        DocRun run = style;
        run.text = text;
        result.push_back(std::move(run));
    };

    // The last two glyphs of a line, the last one second; null where it has fewer.
    const auto lastTwo = [](const TextLine& line) {
        std::pair<const Glyph*, const Glyph*> found{nullptr, nullptr};
        // Goes back across segments, since the last one may hold a single glyph or none.
        for (auto s = line.segments.rbegin(); s != line.segments.rend() && !found.first; ++s)
            for (auto g = s->glyphs.rbegin(); g != s->glyphs.rend() && !found.first; ++g) {
                if (found.second)
                    found.first = &*g;
                else
                    found.second = &*g;
            }
        return found;
    };

    // Glyphs in a row mostly share their style and link: runStyle() once for each change.
    const Glyph* styled = nullptr;
    DocRun style;
    const auto styleFor = [&](const Glyph& g) -> const DocRun& {
        // runStyle() depends only on the glyph's style index and link, so comparing these two is
        // enough to reuse the result. The returned reference is overwritten by the next change of
        // style.
        if (!styled || g.style != styled->style || g.link != styled->link) style = runStyle(g);
        styled = &g;
        return style;
    };

    const TextLine* previousLine = nullptr;
    int skipped = 0;
    for (const TextLine& line : lines) {
        bool started = false;
        for (std::size_t si = 0; si < line.segments.size(); ++si) {
            const std::vector<Glyph>& glyphs = line.segments[si].glyphs;
            bool cjkBefore = false;
            for (std::size_t gi = 0; gi < glyphs.size(); ++gi) {
                const Glyph& g = glyphs[gi];
                const bool cjk = Characters::startsCJK(g.text);
                // A new segment counts as separated whatever its distance; within a segment the
                // gap decides. lineText() follows the same rule, so both produce the same blanks
                // inside a line.
                const bool separated = gi == 0 ? si > 0 : spaced(glyphs[gi - 1], g, cjkBefore, cjk);
                cjkBefore = cjk;
                if (skipped < skipGlyphs) {
                    ++skipped;
                    continue;
                }
                if (!started) {
                    if (previousLine && !result.empty()) {
                        // Joining below the previous line.
                        const auto [beforeGlyph, lastGlyph] = lastTwo(*previousLine);
                        const QString last = lastGlyph ? lastGlyph->text : QString();
                        const std::optional<QString> before =
                            beforeGlyph ? std::optional<QString>(beforeGlyph->text) : std::nullopt;
                        // "exam-" above "ple" becomes "example", because lower-case Latin letters
                        // stand on both sides. "X-" above "ray" keeps its hyphen and gets no
                        // blank, giving "X-ray". U+00AD is the soft hyphen.
                        const bool hyphen = last == u"-" || last == u"\u00AD";
                        if (hyphen && before && isLowerLatin(Characters::firstScalar(*before)) &&
                            isLowerLatin(Characters::firstScalar(g.text))) {
                            // A word hyphenated across the line end is joined again.
                            DocRun& tail = result.back();
                            if (tail.text.endsWith(last)) {
                                tail.text.chop(last.size());
                                // A hyphen formatted differently from its word is a run of its own
                                // and would stay behind as an empty run.
                                if (tail.text.isEmpty()) result.pop_back();
                            }
                        } else if (!(Characters::startsCJK(last) || Characters::startsCJK(g.text) || last == u"-" ||
                                     last == u"/")) {
                            // Reached when neither side of the line end is CJK and the line does
                            // not end in a hyphen or slash: the line end itself stood for the
                            // blank between two words.
                            append(QStringLiteral(" "), separatorStyle(result.back(), styleFor(g)));
                        }
                    }
                } else if (separated && !result.empty()) {
                    append(QStringLiteral(" "), separatorStyle(result.back(), styleFor(g)));
                }
                append(g.text, styleFor(g));
                started = true;
            }
        }
        // Lines without kept glyphs are passed over, so the next line joins to the last one that
        // gave text.
        if (started) previousLine = &line;
    }
    return result;
}

// "Intro ..... 12" becomes "Intro", a tab and "12": the blank already copied is taken back, the
// five dots give the tab, and the blank after them is skipped.
QString BlockBuilder::replacingLeaderRuns(const QString& text) {
    if (!mayHoldLeaderRun(text)) return text;
    const QStringList chars = graphemes(text);
    QStringList out;
    qsizetype i = 0;
    while (i < chars.size()) {
        if (!leaderChars().contains(chars[i])) {
            out.push_back(chars[i++]);
            continue;
        }
        qsizetype end = i;
        while (end < chars.size() && leaderChars().contains(chars[end])) ++end;
        // Up to three leader characters are ordinary punctuation, such as an ellipsis typed as
        // "...", and are copied unchanged.
        if (end - i < 4) {
            while (i < end) out.push_back(chars[i++]);
            continue;
        }
        while (!out.isEmpty() && isBlank(out.back())) out.pop_back();
        out.push_back(QStringLiteral("\t"));
        i = end;
        while (i < chars.size() && isBlank(chars[i])) ++i;
    }
    return out.join(QString());
}

DocParagraph BlockBuilder::paragraph(const Para& para, int skipGlyphs) const {
    std::vector<DocRun> content = runs(para.lines, skipGlyphs);
    if (para.lines.empty()) return DocParagraph();
    const std::vector<TextLine>& lines = para.lines;
    const TextLine& first = lines.front();
    const double size = first.size;
    const std::size_t n = lines.size();

    DocAlignment alignment = DocAlignment::left;
    double indent = 0;
    const double colW = first.colRight - first.colLeft;
    // The cases are tried in order, and only the last one sets an indent. Right alignment needs a
    // single line: in a column from 0 to 400 at size 10, a line from 130 to 390 starts beyond 120
    // and ends within 15 of the edge, so it is set right.
    if (para.centered) {
        alignment = DocAlignment::center;
    } else if (n == 1 && first.rect.minX() > first.colLeft + 0.3 * colW &&
               std::abs(first.rect.maxX() - first.colRight) < 1.5 * size && !isCentered(first)) {
        alignment = DocAlignment::right;
    } else {
        // How far the lines after the first stand in from their column's left edge. Each line
        // is measured against its own column, so that a paragraph going on in the next column
        // or on the next page is not indented by the distance between the columns.
        double bodyOffset = first.rect.minX() - first.colLeft;
        if (n > 1) {
            // The smallest offset wins, so one line standing further in does not indent the whole
            // paragraph.
            bodyOffset = std::numeric_limits<double>::infinity();
            for (std::size_t i = 1; i < n; ++i)
                bodyOffset = std::min(bodyOffset, lines[i].rect.minX() - lines[i].colLeft);
        }
        if (bodyOffset > 1.2 * size) indent = bodyOffset;

        // A Japanese paragraph whose first line starts one character in.
        const double ref = first.colLeft + (n == 1 ? 0 : bodyOffset);
        const double d = first.rect.minX() - ref;
        const Glyph* opening = nullptr;
        for (const Segment& segment : first.segments)
            if (!segment.glyphs.empty()) {
                opening = &segment.glyphs.front();
                break;
            }
        if (skipGlyphs == 0 && opening && Characters::startsCJK(opening->text) && d > 0.65 * size &&
            d < 1.4 * size && !content.empty()) {
            content.front().text.prepend(kIdeographicSpace);
            // With a single line, the inset that gave the space is the same one that may have set
            // the indent. At size 10 an inset of 13 passes both tests and would be applied twice.
            if (n == 1) indent = 0;
        }

        // All lines but the last must end at their column's edge. The last may stop anywhere, and
        // with fewer than three lines there is too little evidence.
        bool justified = n >= 3;
        for (std::size_t i = 0; justified && i + 1 < n; ++i)
            justified = std::abs(lines[i].rect.maxX() - lines[i].colRight) < 1.5;
        if (justified) alignment = DocAlignment::justify;
    }

    // Each run is searched by itself, so leaders divided between two formats are not added up to
    // four.
    for (DocRun& run : content)
        if (mayHoldLeaderRun(run.text) && graphemeCount(run.text) >= 4) run.text = replacingLeaderRuns(run.text);
    return DocParagraph(std::move(content), alignment, indent).normalized();
}

// Rebuilds indentation by dividing each line's distance from the leftmost line by an estimated
// character width. With the leftmost line at 72 and a width of 6, a line starting at 96 gets four
// blanks.
QString BlockBuilder::codeText(const Para& para) const {
    double left = std::numeric_limits<double>::infinity();
    double cw = std::numeric_limits<double>::infinity();
    // Each line with at least two glyphs gives an average width, its extent divided by its
    // character count, and the narrowest is used.
    for (const TextLine& l : para.lines) {
        left = std::min(left, l.rect.minX());
        const std::vector<Glyph> glyphs = l.glyphs();
        if (glyphs.size() > 1)
            cw = std::min(cw,
                          (glyphs.back().rect.maxX() - glyphs.front().rect.minX()) / static_cast<double>(l.charCount));
    }
    if (para.lines.empty()) left = 0;
    // No line had two glyphs to measure, so a typical monospaced width of 0.6 of the body size is
    // assumed.
    if (cw == std::numeric_limits<double>::infinity()) cw = 0.6 * stats.bodySize;

    QStringList out;
    for (const TextLine& l : para.lines) {
        // A width of zero or less would make the division meaningless, so such lines get no
        // blanks. The bounds 0 and 40 keep a stray position from producing a huge indentation.
        const std::int64_t k = cw > 0 ? SafeInt::round((l.rect.minX() - left) / cw, 0, 40) : 0;
        out.push_back(QString(static_cast<qsizetype>(k), u' ') + lineText(l));
    }
    return out.join(u'\n');
}

// An empty cell still receives one empty paragraph from cellParagraphs(), so rows keep their
// number of cells. Spans, header rows and column widths are taken over from the grid as they are.
DocTable BlockBuilder::docTable(const TableGrid& grid) const {
    DocTable table;
    for (const std::vector<TableGrid::Cell>& row : grid.rows) {
        std::vector<DocTableCell> cells;
        for (const TableGrid::Cell& cell : row) cells.emplace_back(cellParagraphs(cell.lines), cell.colSpan);
        table.rows.push_back(std::move(cells));
    }
    table.headerRows = grid.headerRows;
    table.columnWidths = grid.columnWidths;
    return table;
}

std::vector<DocParagraph> BlockBuilder::cellParagraphs(const std::vector<TextLine>& lines) const {
    if (lines.empty()) return {DocParagraph()};
    // The furthest line end stands in for the cell's right edge, against which the lines are
    // judged full.
    double right = -std::numeric_limits<double>::infinity();
    for (const TextLine& l : lines) right = std::max(right, l.rect.maxX());

    std::vector<std::vector<TextLine>> groups;
    for (const TextLine& l : lines) {
        if (!groups.empty()) {
            const TextLine& p = groups.back().back();
            const double s = std::max(p.size, l.size);
            // A line goes on in the next when it nearly reaches that edge, the gap below is small,
            // the sizes agree and no list marker opens the next line. At size 10 with the edge at
            // 200, a line ending at 190 may continue, while one ending at 150 closes its
            // paragraph.
            if (p.rect.maxX() >= right - 1.6 * s && l.rect.minY() - p.rect.maxY() < 1.2 * s &&
                !lineMarker(l, lineText(l)) && std::abs(p.size - l.size) < 1.0) {
                groups.back().push_back(l);
                continue;
            }
        }
        groups.push_back({l});
    }
    // Nothing is skipped here, so list markers inside cells remain part of the text.
    std::vector<DocParagraph> out;
    for (const std::vector<TextLine>& g : groups)
        out.push_back(DocParagraph(runs(g, 0), DocAlignment::left, 0).normalized());
    return out;
}

}  // namespace zelk
