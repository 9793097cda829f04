/*
 * Fixes the rules of the document model by feeding small hand-built values to it: how runs merge,
 * how row spans are counted, how colours are read and written, how plain text is put together and
 * what makes two blocks equal. Several tests walk through a list of named cases, with SCOPED_TRACE
 * putting the case's name into a failure. The tests share no state and can run in any order. The
 * merging cases are compared as dump text, whose format the last test fixes, so a change of that
 * format has to be made in both places.
 */
#include "ZelkDoc/Model/DocModel.h"

#include "support/DocDump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zelk;

namespace {

// Reads the text as UTF-8. The style functions below are passed by address, and a run without one
// has no formatting at all.
DocRun run(const char* text, void (*style)(DocRun&) = nullptr) {
    DocRun r(QString::fromUtf8(text));
    if (style) style(r);
    return r;
}

void bold(DocRun& r) { r.bold = true; }
void italic(DocRun& r) { r.italic = true; }
void linkA(DocRun& r) { r.link = QStringLiteral("https://a.example"); }
void linkB(DocRun& r) { r.link = QStringLiteral("https://b.example"); }
void red(DocRun& r) { r.color = DocColor{1, 0, 0, 1}; }
// Has the same six hex digits as red, so only a comparison that includes alpha can tell the two
// apart.
void redHalfAlpha(DocRun& r) { r.color = DocColor{1, 0, 0, 0.5}; }
void size12(DocRun& r) { r.fontSize = 12; }

DocBlock para(const char* text) { return DocBlock::paragraph(DocParagraph::fromText(QString::fromUtf8(text))); }

}  // namespace

TEST(DocModel, NormalizedDropsEmptyRunsBeforeMerging) {
    DocRun a(QStringLiteral("a"));
    a.bold = true;
    DocRun empty;
    empty.italic = true;
    DocRun b(QStringLiteral("b"));
    b.bold = true;
    DocRun c(QStringLiteral("c"));
    // The empty italic run stands between two bold ones. If neighbours were merged first, it would
    // keep "a" and "b" apart and leave two equal bold runs side by side after its removal.
    // Dropping it first gives "ab" and then "c".
    const DocParagraph p = DocParagraph({a, empty, b, c}).normalized();
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[0].text, QStringLiteral("ab"));
    EXPECT_TRUE(p.runs[0].bold);
    EXPECT_EQ(p.runs[1].text, QStringLiteral("c"));
    // Normalizing a second time must change nothing.
    EXPECT_EQ(p.normalized(), p);
}

// Runs merge only if everything but their text is equal. An absent value differs from any present
// one: a run of size 12 stays apart from a run without a size, although 12 is also the default
// body size of a model. Equal runs further apart do not merge either, since that would reorder the
// text.
TEST(DocModel, NormalizedMergesOnlyNeighboursOfEqualFormatting) {
    struct Case {
        const char* name;
        std::vector<DocRun> runs;
        const char* expected;  // runs as the dump writes them
    };
    const Case cases[] = {
        {"differ only in text merge", {run("a"), run("b")}, "\"ab\""},
        {"differ only in link stay apart",
         {run("a", linkA), run("b", linkB)},
         "[link=\"https://a.example\"]\"a\" [link=\"https://b.example\"]\"b\""},
        {"link against no link stay apart", {run("a", linkA), run("b")}, "[link=\"https://a.example\"]\"a\" \"b\""},
        {"colour alpha is compared",
         {run("a", red), run("b", redHalfAlpha)},
         "[color=FF0000]\"a\" [color=FF0000/0.5]\"b\""},
        {"font size present in one only", {run("a", size12), run("b")}, "[size=12]\"a\" \"b\""},
        {"equal runs split by another stay apart",
         {run("a", bold), run("x", italic), run("b", bold)},
         "[b]\"a\" [i]\"x\" [b]\"b\""},
        {"merged run keeps its own formatting",
         {run("a", bold), run("", italic), run("b", bold), run("c", bold)},
         "[b]\"abc\""},
        {"only empty runs", {run(""), run("", bold)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Right alignment and an indent of 7 are there to show that normalizing touches only the
        // runs and carries the other paragraph values over.
        const DocParagraph p = DocParagraph(c.runs, DocAlignment::right, 7).normalized();
        EXPECT_EQ(docdump::runs(p), QString::fromUtf8(c.expected));
        EXPECT_EQ(p.alignment, DocAlignment::right);
        EXPECT_EQ(p.indent, 7);
        EXPECT_EQ(p.normalized(), p);
    }
}

TEST(DocModel, EmptyParagraphs) {
    // An empty string still makes one run, with empty text. Normalizing removes it, so a paragraph
    // can be empty with or without runs, and isEmpty() has to accept both.
    const DocParagraph fromEmpty = DocParagraph::fromText(QString());
    ASSERT_EQ(fromEmpty.runs.size(), 1u);
    EXPECT_TRUE(fromEmpty.isEmpty());
    EXPECT_TRUE(fromEmpty.normalized().runs.empty());
    EXPECT_TRUE(fromEmpty.normalized().isEmpty());

    struct Case {
        const char* name;
        QString text;
        bool empty;
    };
    // White space counts as empty in the Unicode sense, so the ideographic space U+3000 and the
    // line separator U+2028 do as well.
    const Case cases[] = {
        {"blanks, tabs and line feeds", QStringLiteral(" \t\n \r\n"), true},
        {"ideographic space and line separator", QStringLiteral("\u3000\u2028"), true},
        {"text inside blanks", QStringLiteral("  a\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocParagraph::fromText(c.text).isEmpty(), c.empty);
    }
    EXPECT_TRUE(DocParagraph().isEmpty());
}

TEST(DocModel, TableColumnsAndCellText) {
    auto cells = [](std::initializer_list<std::int64_t> spans) {
        std::vector<DocTableCell> row;
        for (auto span : spans) row.push_back(DocTableCell({DocParagraph::fromText(QStringLiteral("x"))}, span));
        return row;
    };
    DocTable spanned;
    // The rows sum to 2 + 1 = 3 and 1 + 1 + 1 + 1 = 4. The widest row gives the column count, and
    // rows may differ in width.
    spanned.rows = {cells({2, 1}), cells({1, 1, 1, 1})};
    EXPECT_EQ(spanned.columnCount(), 4);
    EXPECT_EQ(DocTable{}.columnCount(), 0);
    // Spans read from a file can be anything; the sum saturates instead of overflowing.
    DocTable huge;
    // Adding 2 to the largest 64-bit value would be signed overflow, which is undefined in C++.
    huge.rows = {cells({std::numeric_limits<std::int64_t>::max(), 2})};
    EXPECT_EQ(huge.columnCount(), std::numeric_limits<std::int64_t>::max());

    const DocTableCell two({DocParagraph::fromText(QStringLiteral("a")), DocParagraph::fromText(QStringLiteral("b"))});
    // The paragraphs of a cell are joined by one line feed, with none at the end.
    EXPECT_EQ(two.text(), QStringLiteral("a\nb"));
    const DocTableCell fromText = DocTableCell::fromText(QStringLiteral("t"));
    EXPECT_EQ(fromText.colSpan, 1);
    ASSERT_EQ(fromText.paragraphs.size(), 1u);
    EXPECT_EQ(fromText.paragraphs[0], DocParagraph::fromText(QStringLiteral("t"), DocAlignment::left));
}

namespace {

// Rows written as cells apart by blanks, rows by "/": a cell is its span, "^" after it
// for a continuation ("2^" spans two columns and continues the cell above).
DocTable spannedTable(const QString& rows) {
    DocTable table;
    for (const QString& row : rows.split(u'/')) {
        std::vector<DocTableCell> cells;
        // Taken by value because the mark is cut off below. Skipping empty parts swallows the
        // blanks around each "/", which would otherwise become cells.
        for (QString cell : row.split(u' ', Qt::SkipEmptyParts)) {
            DocTableCell c;
            c.continuesAbove = cell.endsWith(u'^');
            // The mark has to go before the number is read: toLongLong() gives 0 for "2^" but 2
            // for "2".
            if (c.continuesAbove) cell.chop(1);
            c.colSpan = cell.toLongLong();
            if (!c.continuesAbove) c.paragraphs = {DocParagraph::fromText(QStringLiteral("x"))};
            cells.push_back(c);
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

// Writes the result in the notation of the input, so that a case can be read from left to right:
// one number for each cell, with rows apart by " / ".
QString spansOf(const std::vector<std::vector<std::int64_t>>& spans) {
    QStringList rows;
    for (const auto& row : spans) {
        QStringList cells;
        for (std::int64_t n : row) cells << QString::number(n);
        rows << cells.join(u' ');
    }
    return rows.join(QStringLiteral(" / "));
}

}  // namespace

// The top cell of a merge gets the number of rows it covers and each continuation under it gets 0,
// so "1 / 1^ / 1^" in one column gives 3, 0, 0. A continuation joins only a cell that begins at
// the same column with the same span. In "2 1 / 1 1^ 1" the marked cell begins at column 1, while
// the cells above begin at 0 and 2, so it counts as a cell of its own with 1.
TEST(DocModel, RowSpansFollowTheContinuations) {
    struct Case {
        const char* name;
        QString rows;
        std::optional<std::size_t> apart;
        QString spans;
    };
    const Case cases[] = {
        {"no continuation", "1 1 / 1 1", {}, "1 1 / 1 1"},
        {"one column down three rows", "1 1 / 1^ 1 / 1^ 1", {}, "3 1 / 0 1 / 0 1"},
        {"spanning both ways", "1 2 / 1 2^ / 1 1 1", {}, "1 2 / 1 0 / 1 1 1"},
        {"two merges in one column", "1 / 1^ / 1 / 1^", {}, "2 / 0 / 2 / 0"},
        {"a continuation of a continuation", "2 / 2^ / 2^", {}, "3 / 0 / 0"},
        // Nothing above at the same place and span: a cell of its own.
        {"first row", "1^ 1", {}, "1 1"},
        {"other span above", "2 / 1^ 1", {}, "1 / 1 1"},
        {"other column above", "2 1 / 1 1^ 1", {}, "1 1 / 1 1 1"},
        {"row above too short", "1 / 1 1^", {}, "1 / 1 1"},
        {"kept apart", "1 1 / 1^ 1 / 1^ 1", 1, "1 1 / 2 1 / 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional argument is a row index, counted from 0, that no merge may cross from
        // above. With 1, a column merged over three rows splits into 1 for the first row, then 2
        // and 0: the continuation in row 1 becomes the top of a new merge.
        EXPECT_EQ(spansOf(spannedTable(c.rows).rowSpans(c.apart)), c.spans);
    }
    EXPECT_TRUE(DocTable{}.rowSpans().empty());
}

TEST(DocColor, ParsesSixHexDigits) {
    struct Case {
        const char* name;
        QString text;
        std::optional<DocColor> expected;
    };
    // The hex pair 80 is 128, and a component is stored as its share of 255. The comparison below
    // is exact, so the expected value has to come from the same division.
    const DocColor orange{1, 128 / 255.0, 0, 1};
    // Blanks, tabs and no-break spaces are trimmed and one "#" is dropped; then exactly six hex
    // digits must remain. A line feed is not trimmed, so it fails. "+f8000" has six characters and
    // a lenient number parser would take it, which is why each character has to be a digit.
    const Case cases[] = {
        {"hash and blanks around", QStringLiteral(" #ff8000 "), orange},
        {"upper case, no hash", QStringLiteral("FF8000"), orange},
        {"tab and no-break space trimmed", QStringLiteral("\t\u00A0FF8000"), orange},
        {"trailing line feed", QStringLiteral("ff8000\n"), std::nullopt},
        {"five digits", QStringLiteral("ff800"), std::nullopt},
        {"seven digits", QStringLiteral("ff80000"), std::nullopt},
        {"one non-hex character", QStringLiteral("ff80g0"), std::nullopt},
        {"two hashes", QStringLiteral("##ff8000"), std::nullopt},
        {"sign inside", QStringLiteral("+f8000"), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocColor::fromHex(c.text), c.expected);
    }
}

TEST(DocColor, HexRoundsHalvesAwayAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        DocColor color;
        const char* hex;
    };
    // Each component is multiplied by 255, rounded and then held within 0 to 255: 0.5 gives 127.5
    // and so 128, or 80 in hex; 0.998 gives 254.49 and so 254, or FE; 1.2 gives 306 and is cut to
    // 255. Not a number becomes 0, as converting it to an integer would be undefined.
    const Case cases[] = {
        {"half rounds up", {1, 0.5, 0, 1}, "FF8000"},
        {"rounded then clamped, alpha ignored", {0.999, 0.001, 1.2, 0.5}, "FF00FF"},
        {"254.49 rounds down", {0.998, 0, 0, 1}, "FE0000"},
        {"negative clamps to zero", {-0.5, 0, 0, 1}, "000000"},
        {"not a number gives zero", {nan, 1, nan, 1}, "00FF00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.hex(), QLatin1String(c.hex));
    }
    EXPECT_EQ(DocColor::fromHex(QStringLiteral("1A2B3C"))->hex(), QStringLiteral("1A2B3C"));

    // The limit of 0.15 is exclusive, and one component reaching it is enough to fail. Alpha plays
    // no part: a fully transparent black still counts.
    EXPECT_TRUE((DocColor{0.149, 0.149, 0.149, 1}).isNearlyBlack());
    EXPECT_FALSE((DocColor{0.15, 0, 0, 1}).isNearlyBlack());
    EXPECT_TRUE((DocColor{0, 0, 0, 0}).isNearlyBlack());
    // Components compare as doubles, so a colour holding not a number is unequal even to its own
    // copy.
    EXPECT_NE((DocColor{nan, 0, 0, 1}), (DocColor{nan, 0, 0, 1}));
}

TEST(DocModel, PlainText) {
    DocListItem ordered{true, 1, std::nullopt, DocParagraph::fromText(QStringLiteral("a"))};
    DocListItem bullet{false, 0, std::nullopt, DocParagraph::fromText(QStringLiteral("b"))};
    DocListItem numbered{true, 0, 7, DocParagraph::fromText(QStringLiteral("c"))};
    // The two empty arguments leave the display size to its default. A missing alt text and an
    // empty one are different values, but both have to add nothing to the text.
    const DocImage noAlt = DocImage::make(QByteArray("x"), DocImageFormat::png, 1, 1);
    const DocImage emptyAlt = DocImage::make(QByteArray("x"), DocImageFormat::png, 1, 1, {}, {}, QString());
    const DocImage withAlt = DocImage::make(QByteArray("x"), DocImageFormat::png, 1, 1, {}, {}, QStringLiteral("図"));
    DocTable table;
    table.rows = {
        {DocTableCell::fromText(QStringLiteral("a")), DocTableCell::fromText(QStringLiteral("b"))},
        {DocTableCell({DocParagraph::fromText(QStringLiteral("c")), DocParagraph::fromText(QStringLiteral("d"))}, 2)}};

    struct Case {
        const char* name;
        std::vector<DocBlock> blocks;
        QString expected;
    };
    // Blocks are joined by an empty line, and longer runs of line feeds then shrink to two. The
    // page break adds an empty part, so "T" and "x" are first four line feeds apart. The shrinking
    // works on the joined text and reaches into code too: the four line feeds after "x = 1" become
    // two. A list item is indented by two blanks at level 1, and an ordered one without a number
    // shows 1.
    const Case cases[] = {
        {"page break's empty part collapses",
         {DocBlock::heading(1, DocParagraph::fromText(QStringLiteral("T"))), DocBlock::pageBreak(), para("x")},
         QStringLiteral("T\n\nx")},
        {"list markers",
         {DocBlock::listItem(ordered), DocBlock::listItem(bullet), DocBlock::listItem(numbered)},
         QStringLiteral("  1. a\n\n\u30FBb\n\n7. c")},
        {"image without alt text adds nothing",
         {para("a"), DocBlock::image(noAlt), para("b")},
         QStringLiteral("a\n\nb")},
        {"empty alt text adds nothing", {para("a"), DocBlock::image(emptyAlt)}, QStringLiteral("a")},
        {"alt text stands for the image", {DocBlock::image(withAlt)}, QStringLiteral("図")},
        {"table rows and cells", {DocBlock::table(table)}, QStringLiteral("a\tb\nc\nd")},
        {"code as stored, quote without marks",
         {DocBlock::code(QStringLiteral("x = 1\n\n\n\ny"), QStringLiteral("py")),
          DocBlock::quote(DocParagraph::fromText(QStringLiteral("q")))},
         QStringLiteral("x = 1\n\ny\n\nq")},
        {"leading empty paragraph is kept", {para(""), para("x")}, QStringLiteral("\n\nx")},
        {"rule between paragraphs", {para("a"), DocBlock::horizontalRule(), para("b")}, QStringLiteral("a\n\nb")},
        {"no blocks", {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocModel model;
        // Set in each case so that a title slipping into the text would fail all of them.
        model.title = QStringLiteral("not part of the text");
        model.blocks = c.blocks;
        EXPECT_EQ(model.plainText(), c.expected);
    }
}

// The notes, each with its mark, follow the body; the reference runs carry the same marks.
TEST(DocModel, PlainTextEndsWithTheNotes) {
    DocRun mark(DocNote::mark(0));
    // The index counts from 0 and points into the model's notes, while the visible mark counts
    // from 1: index 0 shows as [1].
    mark.note = 0;
    DocModel model;
    model.blocks = {
        DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("Text")), mark, DocRun(QStringLiteral(" end."))}))};
    model.notes = {
        DocNote{{DocParagraph::fromText(QStringLiteral("First.")), DocParagraph::fromText(QStringLiteral("More."))}},
        DocNote{{DocParagraph::fromText(QStringLiteral("Two."))}}};
    // Paragraphs within a note are one line feed apart, and notes are parted by an empty line. The
    // second note is written although no run in the body refers to it.
    EXPECT_EQ(model.plainText(), QStringLiteral("Text[1] end.\n\n[1] First.\nMore.\n\n[2] Two."));
    EXPECT_EQ(DocNote::mark(11), QStringLiteral("[12]"));
    // A mark is no ordinary text: it never merges with its neighbours.
    DocRun plain(QStringLiteral("[1]"));
    // Both runs show "[1]" without other formatting, so the note index alone has to make the
    // styles differ.
    EXPECT_FALSE(plain.sameStyle(mark));
}

TEST(DocModel, ImageDisplaySizeDefaultsToHalfThePixels) {
    const DocImage both = DocImage::make(QByteArray("x"), DocImageFormat::jpeg, 300, 200);
    EXPECT_EQ(both.displayWidth, 150);
    EXPECT_EQ(both.displayHeight, 100);
    // Each side has its own default. A width of 50 leaves the height at 200 / 2 = 100, so the
    // proportions of the pixels are not kept.
    const DocImage widthGiven = DocImage::make(QByteArray("x"), DocImageFormat::jpeg, 300, 200, 50.0);
    EXPECT_EQ(widthGiven.displayWidth, 50);
    EXPECT_EQ(widthGiven.displayHeight, 100);
    EXPECT_FALSE(widthGiven.altText.has_value());
}

// Names match only letter for letter: other case, a trailing blank or the common short form "jpg"
// gives no value. The extension written for a JPEG is likewise the long form.
TEST(DocModel, RawValuesAreExact) {
    EXPECT_EQ(docAlignmentFromRaw(QStringLiteral("center")), DocAlignment::center);
    EXPECT_EQ(docAlignmentFromRaw(QStringLiteral("justify")), DocAlignment::justify);
    EXPECT_EQ(docAlignmentFromRaw(QStringLiteral("Center")), std::nullopt);
    EXPECT_EQ(docAlignmentFromRaw(QStringLiteral("center ")), std::nullopt);
    EXPECT_EQ(docImageFormatFromRaw(QStringLiteral("jpeg")), DocImageFormat::jpeg);
    EXPECT_EQ(docImageFormatFromRaw(QStringLiteral("jpg")), std::nullopt);
    EXPECT_EQ(fileExtension(DocImageFormat::jpeg), QStringLiteral("jpeg"));
    EXPECT_EQ(mimeType(DocImageFormat::png), QStringLiteral("image/png"));
}

// The kind of block is part of its identity, so a paragraph and a quote with the same content
// differ. The language of a code block counts too, and an absent one is not equal to "c". Kinds
// without content are equal to themselves.
TEST(DocModel, BlocksCompareByCaseThenPayload) {
    const DocParagraph p = DocParagraph::fromText(QStringLiteral("x"));
    EXPECT_EQ(DocBlock::paragraph(p), DocBlock::paragraph(p));
    EXPECT_NE(DocBlock::paragraph(p), DocBlock::quote(p));
    EXPECT_NE(DocBlock::heading(1, p), DocBlock::heading(2, p));
    EXPECT_NE(DocBlock::code(QStringLiteral("x")), DocBlock::code(QStringLiteral("x"), QStringLiteral("c")));
    EXPECT_EQ(DocBlock::pageBreak(), DocBlock::pageBreak());
    EXPECT_NE(DocBlock::pageBreak(), DocBlock::horizontalRule());
}

TEST(DocDump, OneLinePerBlock) {
    DocRun link(QStringLiteral("bold \"x\""));
    link.bold = true;
    link.link = QStringLiteral("https://x");
    DocModel model;
    model.title = QStringLiteral("T");
    model.blocks = {
        DocBlock::heading(2, DocParagraph::fromText(QStringLiteral("Title"))),
        DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("plain ")), link}, DocAlignment::center, 12)),
        DocBlock::listItem({true, 1, 3, DocParagraph::fromText(QStringLiteral("entry"))}),
        DocBlock::code(QStringLiteral("a\n\tb"), QStringLiteral("swift")),
        DocBlock::table(
            {{{DocTableCell::fromText(QStringLiteral("a")),
               DocTableCell({DocParagraph::fromText(QStringLiteral("b")), DocParagraph::fromText(QStringLiteral("c"))},
                            2)},
              {DocTableCell::fromText(QStringLiteral("d"))}},
             1,
             std::vector<double>{100, 200.5}}),
        DocBlock::image(DocImage::make(QByteArray(4, 'x'), DocImageFormat::png, 300, 200, {}, {}, QStringLiteral("c"))),
        DocBlock::pageBreak(),
    };
    // The dump writes only what departs from the defaults, such as alignment, indent, level or
    // span. Quotes, line feeds and tabs are escaped, which keeps each block on one line whatever
    // its text holds. In a table, "|" parts cells, "||" parts rows and a pilcrow parts the
    // paragraphs of a cell. A picture shows only its byte count, so two pictures of equal length
    // and sizes dump alike.
    EXPECT_EQ(docdump::model(model),
              QStringLiteral("model title=\"T\" bodySize=12\n"
                             "heading 2: \"Title\"\n"
                             "paragraph center indent=12: \"plain \" [b link=\"https://x\"]\"bold \\\"x\\\"\"\n"
                             "listItem ordered level=1 number=3: \"entry\"\n"
                             "code lang=\"swift\": \"a\\n\\tb\"\n"
                             "table headerRows=1 widths=[100,200.5]: | \"a\" | span=2 \"b\" \u00B6 \"c\" || \"d\" |\n"
                             "image png 300x200 display=150x100 bytes=4 alt=\"c\"\n"
                             "pageBreak\n"));
}
