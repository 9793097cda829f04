/*
 * Turns flows of text lines, tables and images into a list of document blocks in two stages.
 * build() walks the flows in order, joins lines into one open paragraph for as long as
 * canContinue() agrees, and closes it at a table, an image or a line that does not fit.
 * emitBlocks() then needs the complete list of pieces, because a heading's level depends on the
 * other heading sizes in the document; only after ranking them does it write the blocks. The
 * thresholds are mostly relative to font size or line pitch, so they scale with the text.
 */
#include "ZelkPDF/Reconstruction/BlockBuilder.h"

#include "ZelkDoc/Model/SafeInt.h"

#include "ZelkPlatform/Text/Graphemes.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

namespace zelk {

namespace {

// List levels deeper than this report this level.
constexpr std::int64_t kMaxListLevel = 8;

// In a document whose body is itself monospaced, the font says nothing about code, so no line
// counts as code there.
bool codeLike(const TextLine& line, const DocStats& stats) { return line.monoRatio > 0.8 && !stats.bodyMono; }

}  // namespace

// One finished unit between grouping and output. Pieces stay in reading order, and emitBlocks()
// keeps its heading kinds in a vector with the same indexes.
struct BlockBuilder::Piece {
    struct PageBreak {};
    std::variant<Para, TableGrid, ImageAtom, PageBreak> value;
};

// Starts a paragraph from its first line, which alone decides whether it is code, centred or a
// list item. Code gets no marker, so a code line that begins like a list item stays code.
BlockBuilder::Para BlockBuilder::newPara(TextLine line, const QString& text) const {
    Para p;
    p.code = codeLike(line, stats) && line.charCount > 0;
    p.centered = isCentered(line);
    if (!p.code) p.marker = lineMarker(line, text);
    if (p.marker) {
        p.markerX = line.rect.minX();
        const int k = markerGlyphCount(text, *p.marker);
        const std::vector<Glyph> glyphs = line.glyphs();
        // The text begins at the first glyph after the marker. A count that is negative or past
        // the last glyph falls back to the line's left edge.
        p.textX = k >= 0 && static_cast<std::size_t>(k) < glyphs.size()
                      ? glyphs[static_cast<std::size_t>(k)].rect.minX()
                      : line.rect.minX();
    }
    // The line is moved last because the marker, its position and the glyphs are read from it
    // above.
    p.lines.push_back(std::move(line));
    return p;
}

double BlockBuilder::pitch(const TextLine& line) const {
    // Pitches are looked up by size to the nearest half: 10.3 doubles to 20.6, rounds to 21 and
    // gives the key 10.5. A size without an entry uses the document's general ratio instead.
    const double key = static_cast<double>(SafeInt::round(line.size * 2, -(1LL << 40), 1LL << 40)) / 2;
    if (const auto found = stats.pitch.find(key); found != stats.pitch.end()) return found->second;
    return line.size * stats.pitchRatio;
}

// Decides whether line c belongs to the paragraph. Tests that hold anywhere come first, then those
// for a line below the last one in the same column, then the stricter ones for a jump to another
// column or page.
bool BlockBuilder::canContinue(const Para& para, const QString& lastText, const TextLine& c, const QString& cText,
                               bool crossPage) const {
    if (para.lines.empty()) return false;
    const TextLine& last = para.lines.back();
    if (endsWithLeader(lastText)) return false;

    const double maxS = std::max(last.size, c.size);
    const double lastMid = last.rect.midY(), cMid = c.rect.midY();
    if (codeLike(c, stats)) {
        // A code-like line with characters joins only code, and one without characters joins only
        // a paragraph that is not code.
        if ((c.charCount > 0) != para.code) return false;
        if (para.code) {
            if (crossPage) return true;
            if (cMid <= lastMid) return false;
            // With a pitch of 12, code lines may lie up to 20.2 apart, which is looser than the
            // 17.2 allowed for prose below.
            return cMid - lastMid <= pitch(last) * 1.6 + 1.0;
        }
    } else if (para.code) {
        return false;
    }

    // A line with a marker of its own begins a new item, however well it would fit.
    if (lineMarker(c, cText)) return false;
    // The tolerance is a tenth of the smaller size but at least 0.6: 10 and 10.9 may join, 10 and
    // 11.2 may not.
    if (std::abs(last.size - c.size) > std::max(0.6, 0.1 * std::min(last.size, c.size))) return false;
    if (last.boldRatio >= 0.8 && c.boldRatio <= 0.2) return false;
    // Bold after plain text usually separates, but a bold line that is itself full may be emphasis
    // running on within the paragraph.
    if (last.boldRatio < 0.3 && c.boldRatio >= 0.9 && !isFull(c, c)) return false;

    // Positions can be compared vertically only within one column of one page; after a page change
    // the midpoints have no common origin.
    if (std::abs(last.colLeft - c.colLeft) < 2.0 && !crossPage && cMid > lastMid) {
        const double gap = cMid - lastMid;
        if (gap < 0.5 * maxS) return false;
        if (gap > pitch(last) * 1.35 + 1.0) return false;
        if (para.centered) return isCentered(c);
        if (isCentered(c) && !isFull(last, c)) return false;
        // A lone line that starts more than 30 % into the column and ends near its right edge,
        // without being centred, is set to the right and stands by itself.
        if (para.lines.size() == 1 && last.rect.minX() > last.colLeft + 0.3 * (last.colRight - last.colLeft) &&
            std::abs(last.rect.maxX() - last.colRight) < 1.5 * last.size && !isCentered(last))
            return false;
        if (!isFull(last, c)) return false;
        if (!para.marker) {
            // From the third line on, the left edge must match the line before. The second line is
            // freer, since the first may be indented or hang: it may start anywhere to the left,
            // or to the right where hangingAligned() accepts it.
            if (para.lines.size() > 1) return std::abs(c.rect.minX() - last.rect.minX()) <= 0.5 * maxS;
            if (c.rect.minX() <= last.rect.minX() + 0.5 * maxS) return true;
            return hangingAligned(last, c.rect.minX());
        }
        // The later lines of a list item align either with its text or, when they wrap back, with
        // its marker.
        if (std::abs(c.rect.minX() - para.textX) <= 0.8 * maxS) return true;
        return std::abs(c.rect.minX() - para.markerX) <= 0.5 * maxS;
    }

    // A new column, a new page, or a line that is not below the last one.
    if (para.centered) return false;
    // With no usable line gap here, the evidence is a last line that fills its column and a next
    // line that starts at its own column's left edge.
    if (!isFull(last, c)) return false;
    if (c.rect.minX() > c.colLeft + 0.5 * maxS) return false;
    return c.page >= last.page;
}

BlockBuilder::Result BlockBuilder::build(const std::vector<Flow>& flows, bool pageBreaks) const {
    // Works on a copy, because the other overload moves the lines and tables out of the flows it
    // is given.
    return build(std::vector<Flow>(flows), pageBreaks);
}

BlockBuilder::Result BlockBuilder::build(std::vector<Flow>&& flows, bool pageBreaks) const {
    std::vector<Piece> pieces;
    std::optional<Para> open;
    // The text of the open paragraph's last line.
    QString openText;
    bool crossPage = false;
    const auto flush = [&] {
        if (!open) return;
        pieces.push_back({std::move(*open)});
        open.reset();
    };
    for (std::size_t i = 0; i < flows.size(); ++i) {
        if (i > 0) {
            if (pageBreaks) {
                flush();
                // The open paragraph is closed first, so none runs across a break. Three flows
                // give two breaks, even when a flow is empty.
                pieces.push_back({Piece::PageBreak{}});
            } else if (stats.slides) {
                flush();
            } else {
                // The paragraph stays open, and the flag lasts until the next item is handled, so
                // it survives an empty flow.
                crossPage = true;
            }
        }
        for (FlowItem& item : flows[i]) {
            if (TextLine* line = item.as<TextLine>()) {
                // The text is taken before the line is moved away, and is kept as openText for the
                // test of the following line.
                QString text = lineText(*line);
                if (open && canContinue(*open, openText, *line, text, crossPage)) {
                    open->lines.push_back(std::move(*line));
                } else {
                    flush();
                    open = newPara(std::move(*line), text);
                }
                openText = std::move(text);
                crossPage = false;
            } else if (TableGrid* table = item.as<TableGrid>()) {
                flush();
                pieces.push_back({std::move(*table)});
                crossPage = false;
            } else if (ImageAtom* image = item.as<ImageAtom>()) {
                flush();
                pieces.push_back({std::move(*image)});
                crossPage = false;
            }
        }
    }
    flush();
    return emitBlocks(pieces);
}

BlockBuilder::Result BlockBuilder::emitBlocks(const std::vector<Piece>& pieces) const {
    // Headings first, so that their sizes rank into levels over the whole document.
    std::vector<std::optional<HeadingKind>> kinds(pieces.size());
    // Ordered from largest to smallest, so that the ranking below gives level 1 to the largest
    // size.
    std::set<double, std::greater<>> sizes;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Para* para = std::get_if<Para>(&pieces[i].value);
        if (!para || !mayBeHeading(*para)) continue;
        QStringList texts;
        for (const TextLine& l : para->lines) texts.push_back(lineText(l));
        kinds[i] = headingKind(*para, texts.join(u' '));
    }
    // The lines set under the title, centred, not bold and smaller than it (its authors, their
    // places, a date) are no headings.
    const auto title = std::find_if(kinds.begin(), kinds.end(), [](const auto& k) { return k.has_value(); });
    // Only the unbroken run directly after the first heading is cleared; the first piece that
    // fails a condition ends it. This happens before the sizes are collected, so an author line at
    // 12 under a title at 20 does not take up a level.
    if (title != kinds.end() && (*title)->by == HeadingKind::By::size) {
        for (auto k = title + 1; k != kinds.end(); ++k) {
            const Para* para = std::get_if<Para>(&pieces[static_cast<std::size_t>(k - kinds.begin())].value);
            if (!para || !*k || (*k)->by != HeadingKind::By::size || !para->centered || paraBold(*para) >= 0.5 ||
                !((*k)->size < (*title)->size))
                break;
            k->reset();
        }
    }
    // NaN is kept out because it has no place in the set's ordering.
    for (const auto& k : kinds)
        if (k && k->by == HeadingKind::By::size && !std::isnan(k->size)) sizes.insert(k->size);
    // Sizes within 8 % of the next larger one share its level.
    std::map<double, std::int64_t> sizeLevel;
    std::int64_t level = 0;
    std::optional<double> previous;
    for (double s : sizes) {
        // Each size is compared with the one just before it, not with the largest of its level.
        // For 20, 19 and 17, 19 is above 18.4 and shares level 1, while 17 is below 17.48 and
        // opens level 2. The count runs on past 3; only the stored level is capped.
        if (!previous || s < 0.92 * *previous) ++level;
        sizeLevel[s] = std::min<std::int64_t>(level, 3);
        previous = s;
    }
    // Emphasis headings rank below every size level: larger first, bold before gothic.
    const auto emphasisOrder = [](const std::pair<double, bool>& a, const std::pair<double, bool>& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second && !b.second;
    };
    std::set<std::pair<double, bool>, decltype(emphasisOrder)> pairs(emphasisOrder);
    for (const auto& k : kinds)
        if (k && k->by == HeadingKind::By::emphasis && !std::isnan(k->size)) pairs.insert({k->size, k->bold});
    std::map<std::pair<double, bool>, std::int64_t> pairLevel;
    std::int64_t rank = 0;
    // With one size level, the first emphasis pair gets level 2 and the later ones 3; with no size
    // levels, the first gets 1.
    for (const auto& p : pairs) pairLevel[p] = std::min<std::int64_t>(level + 1 + rank++, 3);
    const auto levelOf = [&](const HeadingKind& k) -> std::int64_t {
        if (k.by == HeadingKind::By::size) {
            const auto found = sizeLevel.find(k.size);
            return found == sizeLevel.end() ? 3 : found->second;
        }
        const auto found = pairLevel.find({k.size, k.bold});
        return found == pairLevel.end() ? 3 : found->second;
    };

    // The label as the line shows it, when it is not the plain "1." that writers make anyway.
    const auto ownLabel = [](const QString& text, const ListMarker& marker) -> std::optional<QString> {
        // The marker's length counts graphemes, so a character made of several code units is never
        // cut. "(1)" is kept as a label, while "12." yields none.
        QString label;
        int seen = 0;
        forEachGrapheme(text, [&](QStringView c, qsizetype, qsizetype) {
            if (seen++ < marker.length) label += c;
        });
        label = label.trimmed();
        static const QRegularExpression plain(QStringLiteral("^[0-9]+\\.$"));
        if (label.isEmpty() || plain.match(label).hasMatch()) return std::nullopt;
        return label;
    };

    Result result;
    std::vector<double> listLevels;  // the markers' x of the open levels, outermost first
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const Para* para = std::get_if<Para>(&piece.value);
        // Anything but a list item ends the list, so the next item starts again at level 0.
        if (!(para && !para->code && !kinds[i] && para->marker)) listLevels.clear();

        if (const TableGrid* table = std::get_if<TableGrid>(&piece.value)) {
            result.blocks.push_back(DocBlock::table(docTable(*table)));
        } else if (const ImageAtom* image = std::get_if<ImageAtom>(&piece.value)) {
            result.blocks.push_back(DocBlock::image(image->image));
        } else if (std::holds_alternative<Piece::PageBreak>(piece.value)) {
            result.blocks.push_back(DocBlock::pageBreak());
        } else if (para->code) {
            result.blocks.push_back(DocBlock::code(codeText(*para), std::nullopt));
        } else if (kinds[i]) {
            const DocParagraph p = paragraph(*para, 0);
            // A heading without content is dropped before it can become the document's first
            // heading.
            if (p.isEmpty()) continue;
            DocParagraph heading(p.runs, para->centered ? DocAlignment::center : DocAlignment::left, 0);
            if (!result.firstHeading) result.firstHeading = heading.plainText();
            result.blocks.push_back(DocBlock::heading(levelOf(*kinds[i]), std::move(heading)));
        } else if (!para->marker) {
            DocParagraph p = paragraph(*para, 0);
            if (!p.isEmpty()) result.blocks.push_back(DocBlock::paragraph(std::move(p)));
        } else {
            const TextLine& first = para->lines.front();
            // Nesting follows the markers' x with a tolerance of 0.6 of the line size. At size 10
            // with open levels at 72 and 90, a marker at 73 closes the level at 90 and stays on
            // the outer one, which moves to 73; a marker at 100 would open a third level.
            const double tol = 0.6 * (para->lines.empty() ? stats.bodySize : first.size);
            const double x = para->markerX;
            while (!listLevels.empty() && listLevels.back() - tol > x) listLevels.pop_back();
            if (listLevels.empty())
                listLevels = {x};
            else if (x > listLevels.back() + tol)
                listLevels.push_back(x);
            else
                listLevels.back() = x;
            const int k = markerGlyphCount(lineText(first), *para->marker);
            const DocParagraph p = paragraph(*para, k);
            // An item with no text after its marker gives no block, but its marker has already
            // shaped the open levels.
            if (p.isEmpty()) continue;
            DocListItem item;
            item.ordered = para->marker->ordered;
            // Levels count from zero, so the outermost item has level 0.
            item.level = std::min<std::int64_t>(static_cast<std::int64_t>(listLevels.size()) - 1, kMaxListLevel);
            if (para->marker->number) item.number = *para->marker->number;
            if (item.ordered) item.label = ownLabel(lineText(first), *para->marker);
            item.paragraph = DocParagraph(p.runs, DocAlignment::left, 0);
            result.blocks.push_back(DocBlock::listItem(std::move(item)));
        }
    }
    return result;
}

}  // namespace zelk
