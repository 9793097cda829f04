#pragma once
// The neutral document: every reader produces a DocModel, every document writer consumes
// one. Plain values throughout; lengths in points. Texts are QString (UTF-16), so ranges
// and lengths match the attributed text the model travels through.

#include "ZelkPlatform/Base/Geometry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zelk {

enum class DocAlignment { left, center, right, justify };

QString rawValue(DocAlignment alignment);
// Exact, case-sensitive match of the raw text.
std::optional<DocAlignment> docAlignmentFromRaw(const QString& raw);

enum class DocImageFormat { png, jpeg };

QString rawValue(DocImageFormat format);
std::optional<DocImageFormat> docImageFormatFromRaw(const QString& raw);
// "png" or "jpeg" (the four-letter form).
QString fileExtension(DocImageFormat format);
QString mimeType(DocImageFormat format);

struct DocColor {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    static constexpr DocColor black() { return {0, 0, 0, 1}; }

    // Six upper-case hexadecimal digits, red, green, blue; no "#" and no alpha.
    QString hex() const;
    // "RRGGBB" or "#RRGGBB" after trimming blanks and tabs; anything else gives no value.
    static std::optional<DocColor> fromHex(const QString& text);
    // Each of r, g, b strictly below 0.15.
    bool isNearlyBlack() const;

    bool operator==(const DocColor&) const = default;
};

struct DocRun {
    // Raised or lowered on its line, in a smaller size ("x²", "H₂O").
    enum class Baseline { normal, superscript, subscript };

    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool code = false;
    std::optional<double> fontSize;
    std::optional<QString> fontName;
    std::optional<DocColor> color;
    std::optional<DocColor> highlight;
    std::optional<QString> link;
    // The run is the reference mark of the document's note of this index (DocModel::notes);
    // its text is the mark as plain text shows it, DocNote::mark. Writers that can place
    // notes write their own mark instead.
    std::optional<std::int64_t> note;
    Baseline baseline = Baseline::normal;
    // Pairs of letters are set closer or apart as the font's kerning asks. A word processor's
    // run kerns only when it says so (a Word run from the size it names).
    bool kerning = true;

    DocRun() = default;
    explicit DocRun(QString text) : text(std::move(text)) {}

    // Equal formatting; the text is not compared.
    bool sameStyle(const DocRun& other) const;

    bool operator==(const DocRun&) const = default;
};

struct DocImage {
    QByteArray data;
    DocImageFormat format = DocImageFormat::png;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double displayWidth = 0;
    double displayHeight = 0;
    std::optional<QString> altText;

    // A side without a display size is shown at its pixel size x 72 / 144.
    static DocImage make(QByteArray data, DocImageFormat format, std::int64_t pixelWidth, std::int64_t pixelHeight,
                         std::optional<double> displayWidth = std::nullopt,
                         std::optional<double> displayHeight = std::nullopt,
                         std::optional<QString> altText = std::nullopt);

    bool operator==(const DocImage&) const = default;
};

// The space around a paragraph and between its lines as a paged source laid it out. Paged
// outputs lay the paragraph out with it; a paragraph without it takes the output's own
// spacing, and outputs without pages ignore it.
struct DocSpacing {
    enum class LineRule {
        multiple,  // `line` times the font's single line height
        exact,     // every line `line` points high
        atLeast,   // lines at least `line` points high
    };

    double before = 0;  // points above the paragraph
    double after = 0;   // points below it
    LineRule lineRule = LineRule::multiple;
    double line = 1;
    // Over a page's end the paragraph leaves at least two lines on each page, or moves whole.
    bool widowControl = false;
    // The paragraph stands on the page where the paragraph after it begins.
    bool keepWithNext = false;
    // The paragraph does not run over a page's end: it moves to the next page whole.
    bool keepTogether = false;

    bool operator==(const DocSpacing&) const = default;
};

// Distances from the four edges of a box (a page, a table cell) inward, in points.
struct DocInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    bool operator==(const DocInsets&) const = default;
};

// A tab stop of a paragraph: where the text after a tab goes, measured from the text area's
// left edge, and which side of the text meets it.
struct DocTabStop {
    enum class Kind { left, center, right };

    double position = 0;  // points
    Kind kind = Kind::left;

    bool operator==(const DocTabStop&) const = default;
};

// The box a paragraph stands in when its source set it in a text box or frame: consecutive
// paragraphs with the same box are one box. Paged outputs draw the fill and outline behind
// the text, at the box's width and place; the others keep the text readable on the fill.
struct DocTextBox {
    std::optional<DocColor> fill;
    std::optional<DocColor> outline;
    double outlineWidth = 0.75;   // points
    std::optional<double> width;  // points, the outline included
    double left = 0;              // points from the text area's left edge

    bool operator==(const DocTextBox&) const = default;
};

struct DocParagraph {
    std::vector<DocRun> runs;
    DocAlignment alignment = DocAlignment::left;
    double indent = 0;
    // The pictures of a header's or footer's paragraph or of a table cell's, which outputs
    // draw on a line of their own above its text (page-less outputs leave out those of headers
    // and footers); other paragraphs have none, their pictures being blocks of their own.
    std::vector<DocImage> pictures;
    std::optional<DocSpacing> spacing;
    // The paragraph's own tab stops, in order of position; tabs beyond them and paragraphs
    // without any take the output's default stops.
    std::vector<DocTabStop> tabs;
    std::optional<DocTextBox> box;

    DocParagraph() = default;
    explicit DocParagraph(std::vector<DocRun> runs, DocAlignment alignment = DocAlignment::left, double indent = 0)
        : runs(std::move(runs)), alignment(alignment), indent(indent) {}
    // Exactly one run holding `text` (even when it is empty), no formatting, indent 0.
    static DocParagraph fromText(const QString& text, DocAlignment alignment = DocAlignment::left);

    QString plainText() const;
    // True when the text, trimmed of white space and line breaks, is empty.
    bool isEmpty() const;
    // Empty runs dropped; a run formatted like the kept run before it is merged into it; the
    // rest of the paragraph kept.
    DocParagraph normalized() const;

    bool operator==(const DocParagraph&) const = default;
};

// A numbered item's label as its source wrote it, in parts: "(a)" is a lower-case letter
// between "(" and ")", "ii." a lower-case Roman numeral and a stop.
struct DocListLabel {
    enum class Numbering { decimal, lowerLetter, upperLetter, lowerRoman, other };

    Numbering numbering = Numbering::decimal;
    QString before;
    QString after;

    // Digits are decimal; i to x in lower case Roman; a single letter a letter; anything
    // else (circled numbers, kanji, katakana) other, with nothing before or after.
    static DocListLabel of(const QString& label);

    bool operator==(const DocListLabel&) const = default;
};

struct DocListItem {
    bool ordered = false;
    std::int64_t level = 0;
    std::optional<std::int64_t> number;
    DocParagraph paragraph;
    // An ordered item's label as its source wrote it ("(a)", "ii.", "d."), when it is not
    // the number and a stop: writers that number keep its numbering and punctuation
    // (DocListLabel), the others write it as it is.
    std::optional<QString> label;

    bool operator==(const DocListItem&) const = default;
};

struct DocTableCell {
    std::vector<DocParagraph> paragraphs;
    std::int64_t colSpan = 1;
    // The cell continues the cell above it, the one of the row above that starts at the same
    // grid column with the same span (itself perhaps a continuation): together they are one
    // cell over those rows, holding the first one's paragraphs. A continuation holds none;
    // writers that cannot span rows write it as an empty cell.
    bool continuesAbove = false;
    // The space between the cell's edges and its text, when the source set it for this cell;
    // else the table's (DocTable::cellPadding).
    std::optional<DocInsets> padding;

    DocTableCell() = default;
    explicit DocTableCell(std::vector<DocParagraph> paragraphs, std::int64_t colSpan = 1)
        : paragraphs(std::move(paragraphs)), colSpan(colSpan) {}
    // One left-aligned paragraph holding `text`, span 1.
    static DocTableCell fromText(const QString& text);

    // The paragraphs' plain texts joined with one line feed.
    QString text() const;

    bool operator==(const DocTableCell&) const = default;
};

struct DocTable {
    std::vector<std::vector<DocTableCell>> rows;
    std::int64_t headerRows = 0;
    std::optional<std::vector<double>> columnWidths;
    // The header rows stand again at the top of each page the table runs on, as a sheet's
    // printed title rows do.
    bool repeatHeader = false;
    // The space between each cell's edges and its text, when the source set it; paged outputs
    // use their own without it.
    std::optional<DocInsets> cellPadding;
    // The table goes on from the table right before it, its header rows a copy of that table's:
    // a long sheet set as several tables. Paged outputs show the header once a page.
    bool continuesTable = false;
    // The widths in points of the table's horizontal border lines as the source drew them: its
    // top edge, the lines between its rows and its bottom edge. Paged outputs that lay the
    // source's own spacing out give each row the height of the line above it, and the last
    // row the bottom edge's too, as its word processor does; absent without lines.
    struct Rules {
        double top = 0;
        double between = 0;
        double bottom = 0;

        bool operator==(const Rules&) const = default;
    };
    std::optional<Rules> rules;

    // The largest sum of spans over the rows; 0 without rows.
    std::int64_t columnCount() const;

    // The rows each cell spans, by row and cell as in `rows`: a cell spans its own row and
    // the rows of the continuations below it; a continuation that belongs to a cell above
    // spans 0. A continuation with no cell above at its place stands as a cell of its own,
    // as do those of row `apart` when given: spans then stop above it (a header that
    // must stay apart from the body).
    std::vector<std::vector<std::int64_t>> rowSpans(std::optional<std::size_t> apart = std::nullopt) const;

    bool operator==(const DocTable&) const = default;
};

struct DocBlock {
    struct Heading {
        std::int64_t level = 1;
        DocParagraph paragraph;
        bool operator==(const Heading&) const = default;
    };
    struct Paragraph {
        DocParagraph paragraph;
        bool operator==(const Paragraph&) const = default;
    };
    struct Quote {
        DocParagraph paragraph;
        bool operator==(const Quote&) const = default;
    };
    struct Code {
        QString text;
        std::optional<QString> language;
        bool operator==(const Code&) const = default;
    };
    struct PageBreak {
        bool operator==(const PageBreak&) const = default;
    };
    struct HorizontalRule {
        bool operator==(const HorizontalRule&) const = default;
    };

    // The cases in their fixed order; Kind follows the same order.
    using Value =
        std::variant<Heading, Paragraph, DocListItem, Quote, Code, DocTable, DocImage, PageBreak, HorizontalRule>;
    enum class Kind { heading, paragraph, listItem, quote, code, table, image, pageBreak, horizontalRule };

    Value value;

    static DocBlock heading(std::int64_t level, DocParagraph p) { return {Heading{level, std::move(p)}}; }
    static DocBlock paragraph(DocParagraph p) { return {Paragraph{std::move(p)}}; }
    static DocBlock listItem(DocListItem item) { return {std::move(item)}; }
    static DocBlock quote(DocParagraph p) { return {Quote{std::move(p)}}; }
    static DocBlock code(QString text, std::optional<QString> language = std::nullopt) {
        return {Code{std::move(text), std::move(language)}};
    }
    static DocBlock table(DocTable t) { return {std::move(t)}; }
    static DocBlock image(DocImage i) { return {std::move(i)}; }
    static DocBlock pageBreak() { return {PageBreak{}}; }
    static DocBlock horizontalRule() { return {HorizontalRule{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }
    template <class T>
    T* as() {
        return std::get_if<T>(&value);
    }

    bool operator==(const DocBlock&) const = default;
};

// A footnote or endnote: its paragraphs, numbered by its place in DocModel::notes, in the
// order the text first refers to it.
struct DocNote {
    std::vector<DocParagraph> paragraphs;

    // The mark of the note of this index as plain text shows it: "[1]" for the first.
    static QString mark(std::int64_t index);

    bool operator==(const DocNote&) const = default;
};

// The running texts of one section's pages, drawn at the top and at the foot of each of its
// pages. Their runs hold kPageNumber where the page's number stands and kPageCount where the
// number of pages stands.
struct DocPageTexts {
    static constexpr QChar kPageNumber = QChar(0xE010);
    static constexpr QChar kPageCount = QChar(0xE011);

    // Every page of the section; with even pages apart, its odd pages.
    std::vector<DocParagraph> header;
    std::vector<DocParagraph> footer;
    // The section's first page, when it has its own.
    std::optional<std::vector<DocParagraph>> firstHeader;
    std::optional<std::vector<DocParagraph>> firstFooter;
    // Even pages, when they have their own.
    std::optional<std::vector<DocParagraph>> evenHeader;
    std::optional<std::vector<DocParagraph>> evenFooter;
    // The index in DocModel::blocks of the section's first block.
    std::size_t firstBlock = 0;

    // The header or footer of the page numbered `page` (from 1), the section's first page or not.
    const std::vector<DocParagraph>& headerOf(std::int64_t page, bool firstOfSection) const;
    const std::vector<DocParagraph>& footerOf(std::int64_t page, bool firstOfSection) const;
    // The paragraphs with the page fields replaced by the decimal numbers.
    static std::vector<DocParagraph> filled(const std::vector<DocParagraph>& paragraphs, std::int64_t page,
                                            std::int64_t total);
    // The paragraphs with the page fields taken out, for outputs without pages; paragraphs left
    // empty are dropped.
    static std::vector<DocParagraph> withoutFields(const std::vector<DocParagraph>& paragraphs);

    bool operator==(const DocPageTexts&) const = default;
};

struct DocModel {
    std::optional<QString> title;
    std::vector<DocBlock> blocks;
    // The notes the runs refer to (DocRun::note); every writer puts a reference mark where a
    // note is referred to and the notes, numbered, after the body or at the foot of the page.
    std::vector<DocNote> notes;
    // The headers and footers by section, in the order of their first blocks; empty when the
    // document has none. Paged outputs draw them on every page, the others keep their text
    // once (headerText, footerText).
    std::vector<DocPageTexts> pageTexts;
    std::optional<Size> pageSize;
    // The text area's distances from the page edges, when the source set them (the first
    // section's); paged outputs use their own without them.
    std::optional<DocInsets> pageMargins;
    double bodyFontSize = 12;
    std::optional<QString> bodyFontName;

    // ISO A4 in points, the system's default page.
    static constexpr Size a4 = {595.28, 841.89};

    // The document's text for plain-text output and copying; the title is not part of it.
    // The header's text comes first and the footer's after the body (headerText, footerText).
    // Notes follow the body, each its mark, a blank and its paragraphs.
    QString plainText() const;

    // The first section's header and footer without page fields, for
    // outputs that are not paged.
    std::vector<DocParagraph> headerText() const;
    std::vector<DocParagraph> footerText() const;

    // Whether the text holds Japanese script (hiragana, katakana, CJK unified ideographs or
    // half-width katakana): the title, headings, paragraphs, list items, quotes, code,
    // table cells and notes; the alternative texts of pictures are not looked at.
    bool containsJapanese() const;
};

}  // namespace zelk
