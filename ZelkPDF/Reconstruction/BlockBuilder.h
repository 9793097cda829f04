#pragma once
// Page flows in reading order turned into the blocks of a document: which consecutive lines
// form one paragraph (across columns and pages, not across changes of size, boldness,
// indentation, list markers, centring, leader lines or code), and what each group becomes:
// a heading with its level, a paragraph, a list item with its nesting, or a code block.
// Tables, images and page breaks pass through. All operations are pure functions of their
// arguments, the style table and the document statistics.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPDF/Content/ListMarkers.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Reconstruction/DocStats.h"
#include "ZelkPDF/Reconstruction/Records.h"

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zelk {

class BlockBuilder {
public:
    // A group of lines that becomes one block.
    struct Para {
        // In reading order; never empty.
        std::vector<TextLine> lines;
        // The list marker the first line opens with; never for code.
        std::optional<ListMarker> marker;
        // With a marker: where the first line starts, and where its text after the marker starts.
        double markerX = 0;
        double textX = 0;
        bool code = false;
        // The first line is centred in its column.
        bool centered = false;
    };

    // How a paragraph stands out as a heading: by size, or at about body size by emphasis
    // (bold, or a numbered gothic line in a document set in mincho).
    struct HeadingKind {
        enum class By { size, emphasis };
        By by = By::size;
        double size = 0;
        // For emphasis: the bold rule, rather than the gothic-in-mincho rule.
        bool bold = false;
        bool operator==(const HeadingKind&) const = default;
    };

    struct Result {
        std::vector<DocBlock> blocks;
        // The plain text of the first heading emitted.
        std::optional<QString> firstHeading;
    };

    BlockBuilder(std::shared_ptr<const StyleTable> styles, DocStats stats)
        : styles(std::move(styles)), stats(std::move(stats)) {}

    // The blocks of the flows; with `pageBreaks`, a page break before every flow but the first.
    Result build(const std::vector<Flow>& flows, bool pageBreaks) const;
    // The same, the flows' lines and tables moved into the blocks rather than copied.
    Result build(std::vector<Flow>&& flows, bool pageBreaks) const;

    // ---- line text
    // What goes between two adjacent glyphs of one segment: nothing or one blank.
    QString spacing(const Glyph& a, const Glyph& b) const;
    // The same as a yes or no, given whether each glyph's text starts with a CJK character.
    bool spaced(const Glyph& a, const Glyph& b, bool cjkA, bool cjkB) const;
    // The plain text of a line: its segments with one blank between them.
    QString lineText(const TextLine& line) const;

    // ---- classification
    std::optional<HeadingKind> headingKind(const Para& para, const QString& text) const;
    // What headingKind asks before the text: no code, at most three lines, no bullet.
    static bool mayBeHeading(const Para& para);
    // The size carrying the most characters (the smaller on a tie); the body size without lines.
    double paraSize(const Para& para) const;
    // The share of bold characters.
    double paraBold(const Para& para) const;
    static bool isGothic(const QString& fontName);
    static bool isMincho(const QString& fontName);
    // The list marker that opens the line, whose text is `text`: one that the text shows, a
    // private-use glyph of a symbol font standing as a bullet (its character only the font
    // knows), or Word's "o" bullet in a monospaced face of its own.
    std::optional<ListMarker> lineMarker(const TextLine& line, const QString& text) const;
    // The glyphs a marker occupies at the start of a line's text.
    int markerGlyphCount(const QString& text, const ListMarker& marker) const;
    // The line runs on to its right edge, so that its paragraph may go on in `next`.
    bool isFull(const TextLine& line, const TextLine& next) const;
    // The text of the line's last glyph.
    QString lastChars(const TextLine& line) const;
    // The width of the line's first word (one character for CJK).
    double firstTokenWidth(const TextLine& line) const;
    bool isCentered(const TextLine& line) const;
    // A glyph after the first, close to the line's start, begins at x (text under a hanging label).
    bool hangingAligned(const TextLine& line, double x) const;
    // The text ends in a dot leader, optionally followed by a page number.
    static bool endsWithLeader(const QString& text);
    static const std::set<QString>& leaderChars();
    // The text holds four leader characters in a row: only then may it hold a leader run.
    static bool mayHoldLeaderRun(QStringView text);
    static const std::set<QString>& pageChars();

    // ---- inline runs
    // The runs of the lines, the first skipGlyphs glyphs (a list marker) left out.
    std::vector<DocRun> runs(const std::vector<TextLine>& lines, int skipGlyphs) const;
    // A run without text formatted as the glyph, relative to the body text.
    DocRun runStyle(const Glyph& glyph) const;
    // The formatting of a blank between the run so far and the next glyph.
    DocRun separatorStyle(const DocRun& previous, const Glyph& next) const;
    // The same, given runStyle() of the next glyph.
    DocRun separatorStyle(const DocRun& previous, const DocRun& next) const;
    // Runs of four or more leader characters become one tab, blanks around them dropped.
    static QString replacingLeaderRuns(const QString& text);

    // ---- block content
    DocParagraph paragraph(const Para& para, int skipGlyphs) const;
    // The code's lines with leading blanks that rebuild their indentation.
    QString codeText(const Para& para) const;
    DocTable docTable(const TableGrid& grid) const;
    // One cell's lines split into paragraphs; never empty.
    std::vector<DocParagraph> cellParagraphs(const std::vector<TextLine>& lines) const;

    // Shared with every glyph of the document; only read.
    const std::shared_ptr<const StyleTable> styles;
    const DocStats stats;

private:
    struct Piece;

    // `text` is lineText(line); `lastText` that of the paragraph's last line.
    Para newPara(TextLine line, const QString& text) const;
    bool canContinue(const Para& para, const QString& lastText, const TextLine& next, const QString& nextText,
                     bool crossPage) const;
    double pitch(const TextLine& line) const;
    Result emitBlocks(const std::vector<Piece>& pieces) const;
    const GlyphStyle& styleOf(const Glyph& glyph) const;
};

}  // namespace zelk
