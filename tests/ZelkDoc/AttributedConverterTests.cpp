// The model rendered as attributed text, checked in the QTextDocument's own terms: blocks,
// their formats and the char formats of their text.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Attributed/AttributedText.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cmath>
#include <limits>

namespace zelk {
namespace {

using AttributedConverter::Style;
using AttributedText::formatLength;

// Converts small DocModels with AttributedConverter::attributedString and reads the resulting
// QTextDocument back through Qt's own classes. Most tests go through render(), which uses style():
// a text area of 480 by 720 points and no font name, so expected sizes can be worked out from the
// body size of 11. Lengths in block, table and picture formats are compared after formatLength(),
// while font sizes are compared directly in points. The later tests call the converter themselves
// where they need notes, a font name, a stop callback or tables set in parts.
Style style(double body = 11) { return Style{body, 480, 720, std::nullopt}; }

// The blocks, tables and frames the tests look at are handles into the returned document, so the
// caller must keep it alive while using them.
std::unique_ptr<QTextDocument> render(std::vector<DocBlock> blocks, double body = 11) {
    DocModel m;
    m.blocks = std::move(blocks);
    return AttributedConverter::attributedString(m, style(body));
}

// Follows document order, which in Qt also passes through the blocks inside table cells.
std::vector<QTextBlock> blocksOf(const QTextDocument& doc) {
    std::vector<QTextBlock> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) out.push_back(b);
    return out;
}

// The char format of the first character of a block's text.
QTextCharFormat firstCharFormat(const QTextBlock& b) {
    // Returns in the first round, so the loop serves as a test for an empty block: without text
    // there is no fragment, and a default format comes back.
    for (auto it = b.begin(); !it.atEnd(); ++it) return it.fragment().charFormat();
    return {};
}

DocBlock para(const QString& text) { return DocBlock::paragraph(DocParagraph::fromText(text)); }

QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // A QImage made from a size has undefined pixels until it is filled.
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return bytes;
}

// The tolerance is absolute, so that it also works where the expected length is 0.
bool near(double a, double b) { return std::abs(a - b) < 1e-6; }

TEST(AttributedConverterBlocks, EmptyModelsGiveEmptyText) {
    EXPECT_TRUE(render({})->isEmpty());
    auto onlyBreak = render({DocBlock::pageBreak()});
    EXPECT_TRUE(onlyBreak->isEmpty());
    // A break with nothing after it must leave no property at all, not merely one set to false.
    EXPECT_FALSE(onlyBreak->begin().blockFormat().hasProperty(AttributedText::kPageBreak));
}

TEST(AttributedConverterBlocks, HeadingSizesFollowTheBodySize) {
    struct Case {
        double body;
        std::int64_t level;
        double size;
    };
    // Levels outside 1 to 6 take the size of the nearest one: at body 11, level 0 and the smallest
    // integer give 21 like level 1, while 9 and the largest give 11 like level 6. The sizes are
    // whole points even for a body of 10.5.
    const Case cases[] = {{11, 1, 21},
                          {11, 2, 17},
                          {11, 3, 14},
                          {11, 4, 12},
                          {11, 5, 11},
                          {11, 6, 11},
                          {11, 0, 21},
                          {11, 9, 11},
                          {11, std::numeric_limits<std::int64_t>::min(), 21},
                          {11, std::numeric_limits<std::int64_t>::max(), 11},
                          {10.5, 1, 20},
                          {10.5, 2, 16},
                          {10.5, 3, 13},
                          {10.5, 4, 12},
                          {10.5, 5, 11},
                          {10.5, 6, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "body " << c.body << " level " << c.level);
        DocRun big("Title");
        big.fontSize = 30;  // headings take their own size
        auto doc = render({DocBlock::heading(c.level, DocParagraph({big}))}, c.body);
        const QTextBlock b = doc->begin();
        const QTextCharFormat f = firstCharFormat(b);
        EXPECT_DOUBLE_EQ(f.font().pointSizeF(), c.size);
        EXPECT_GE(f.font().weight(), QFont::DemiBold);
        // QFontInfo describes the font that was actually matched, so this fails if the bold weight
        // was requested but no bold face was found.
        EXPECT_TRUE(QFontInfo(f.font()).bold());
        // The stored level is limited to the range of int and not to 1 to 6: level 9 is set in the
        // size of level 6 but stays 9 here, and only the 64-bit extremes change.
        EXPECT_EQ(b.blockFormat().headingLevel(),
                  std::clamp<std::int64_t>(c.level, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        EXPECT_DOUBLE_EQ(b.blockFormat().lineHeight(), 120);
        // The space below follows the heading's own size, not the body's: level 1 at body 11 gives
        // 0.4 * 21 = 8.4 points.
        EXPECT_TRUE(near(b.blockFormat().bottomMargin(), formatLength(0.4 * c.size)));
        // The line feed is in the body font at the heading size, not bold.
        EXPECT_DOUBLE_EQ(b.charFormat().font().pointSizeF(), c.size);
        EXPECT_LT(b.charFormat().font().weight(), QFont::DemiBold);
    }
}

TEST(AttributedConverterBlocks, HeadingSpaceBeforeOnlyAfterOtherText) {
    auto doc = render({DocBlock::heading(2, DocParagraph::fromText("a")), para("b"),
                       DocBlock::heading(2, DocParagraph::fromText("c"))});
    const auto blocks = blocksOf(*doc);
    ASSERT_EQ(blocks.size(), 3u);
    // The first heading has no text above it, so it starts without extra space.
    EXPECT_EQ(blocks[0].blockFormat().topMargin(), 0);
    // 17 is the size of level 2 at body 11, which makes 15.3 points.
    EXPECT_TRUE(near(blocks[2].blockFormat().topMargin(), formatLength(0.9 * 17)));
}

TEST(AttributedConverterBlocks, ParagraphAndQuoteStyles) {
    DocParagraph indented = DocParagraph::fromText("p", DocAlignment::right);
    indented.indent = 30;
    // One run with a colour of its own and one without, to show that the quote's colour fills in
    // where the run has none.
    DocRun own("own");
    own.color = DocColor{1, 0, 0, 1};
    DocRun plain(" plain");
    auto doc = render({DocBlock::paragraph(indented), DocBlock::quote(DocParagraph({own, plain}))});
    const auto blocks = blocksOf(*doc);
    ASSERT_EQ(blocks.size(), 2u);
    const QTextBlockFormat p = blocks[0].blockFormat();
    EXPECT_EQ(p.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_TRUE(near(p.leftMargin(), formatLength(30)));
    // With no first-line offset, the left margin of 30 moves every line of the paragraph alike.
    EXPECT_EQ(p.textIndent(), 0);
    EXPECT_TRUE(near(p.bottomMargin(), formatLength(0.65 * 11)));
    EXPECT_DOUBLE_EQ(p.lineHeight(), 140);

    EXPECT_TRUE(near(blocks[1].blockFormat().leftMargin(), formatLength(18)));
    std::vector<QColor> colors;
    for (auto it = blocks[1].begin(); !it.atEnd(); ++it)
        colors.push_back(it.fragment().charFormat().foreground().color());
    // The two runs differ in colour and so stay two fragments; with equal formats Qt would join
    // them into one.
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0], QColor(255, 0, 0));
    // A run without a colour is black at half opacity. QColor keeps its channels as integers,
    // hence the tolerance.
    EXPECT_NEAR(colors[1].alphaF(), 0.5, 1e-3);
    // This is the black part of CMYK, 255 for pure black, and stands in for checking red, green
    // and blue one by one.
    EXPECT_EQ(colors[1].black(), 255);
}

TEST(AttributedConverterBlocks, ListMarkersIndentsAndTabStops) {
    struct Case {
        const char* name;
        DocListItem item;
        QString text;
        const char* format;
        double headIndent;
    };
    // A missing number is written as 1. The head indent is 22 points for each level counted from
    // one, so level 2 gives 3 * 22 = 66. The bullet changes at level 1 and is the disc again at
    // level 2.
    const Case cases[] = {
        {"ordered without number", {true, 0, std::nullopt, DocParagraph::fromText("a")}, "\t1.\ta", "{decimal}", 22},
        {"ordered with number", {true, 0, 7, DocParagraph::fromText("a")}, "\t7.\ta", "{decimal}", 22},
        {"bullet level 0",
         {false, 0, std::nullopt, DocParagraph::fromText("a")},
         QString::fromUtf8("\t•\ta"),
         "{disc}",
         22},
        {"bullet level 1",
         {false, 1, std::nullopt, DocParagraph::fromText("a")},
         QString::fromUtf8("\t◦\ta"),
         "{circle}",
         44},
        {"bullet level 2",
         {false, 2, std::nullopt, DocParagraph::fromText("a")},
         QString::fromUtf8("\t•\ta"),
         "{disc}",
         66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = render({DocBlock::listItem(c.item)});
        const QTextBlock b = doc->begin();
        // Marker and tabs are characters of the block's own text, so they count in cursor
        // positions and appear when the text is read.
        EXPECT_EQ(b.text(), c.text);
        const QTextBlockFormat f = b.blockFormat();
        EXPECT_TRUE(near(f.leftMargin(), formatLength(c.headIndent)));
        EXPECT_TRUE(near(f.textIndent(), formatLength(-22)));
        EXPECT_TRUE(near(f.bottomMargin(), formatLength(0.25 * 11)));
        EXPECT_EQ(f.property(AttributedText::kListMarkerFormat).toString(), c.format);
        // Stored counting from one, while the model counts from zero: level 0 becomes 1.
        EXPECT_EQ(f.property(AttributedText::kListLevel).toInt(), c.item.level + 1);
        // Stops at I - 16 and I from the edge, stored from the first line's start at I - 22.
        const QList<QTextOption::Tab> tabs = f.tabPositions();
        ASSERT_EQ(tabs.size(), 2);
        EXPECT_TRUE(near(tabs[0].position, formatLength(6)));
        EXPECT_TRUE(near(tabs[1].position, formatLength(22)));
    }
}

TEST(AttributedConverterBlocks, CodeLinesAreParagraphsOnTheCodeBackground) {
    DocModel m;
    m.blocks = {DocBlock::code("a\n\nb", QStringLiteral("swift"))};
    auto doc = AttributedConverter::attributedString(m, style());
    const auto blocks = blocksOf(*doc);
    ASSERT_EQ(blocks.size(), 3u);
    // The empty line becomes a space, so that it has a character to carry the code font and
    // background; an empty block would have no fragment for firstCharFormat to find.
    const QStringList texts = {"a", " ", "b"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[static_cast<std::size_t>(i)].text(), texts[i]);
        const QTextCharFormat f = firstCharFormat(blocks[static_cast<std::size_t>(i)]);
        // The family is that of the matched font, so DejaVu Sans Mono must be installed where the
        // tests run.
        EXPECT_EQ(QFontInfo(f.font()).family(), "DejaVu Sans Mono");
        // 0.92 * 11 = 10.12 points.
        EXPECT_NEAR(f.font().pointSizeF(), 0.92 * 11, 1e-9);
        EXPECT_EQ(f.background().color(), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.12f));
        EXPECT_DOUBLE_EQ(blocks[static_cast<std::size_t>(i)].blockFormat().lineHeight(), 115);
        // Just the last line has space below it, 0.8 * 11 = 8.8 points. The others have none, so
        // the lines of one code block follow each other without a gap.
        EXPECT_TRUE(near(blocks[static_cast<std::size_t>(i)].blockFormat().bottomMargin(),
                         i == 2 ? formatLength(0.8 * 11) : 0.0));
    }
}

TEST(AttributedConverterBlocks, TablesWithHeaderRowsAndFillerCells) {
    DocTable t;
    t.headerRows = 1;
    DocTableCell twoParagraphs({DocParagraph::fromText("x"), DocParagraph::fromText("y")});
    // The second row has one cell in a table of two columns, which makes the converter add the
    // filler cell checked further down.
    t.rows = {{DocTableCell::fromText("h1"), DocTableCell::fromText("h2")}, {twoParagraphs}};
    auto doc = render({DocBlock::table(t), para("after")});
    QTextTable* table = nullptr;
    // Takes the first child frame that is a table; the pointer stays null if there is none, and
    // the assertion below then ends the test before it is used.
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable*>(f))) break;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(table->format().width(), QTextLength(QTextLength::PercentageLength, 100));
    // One grid of 0.5 pt lines of white 0.62 around every cell, none on the cells themselves.
    EXPECT_DOUBLE_EQ(table->format().doubleProperty(AttributedText::kTableGrid), 0.5);
    EXPECT_EQ(table->format().colorProperty(AttributedText::kTableGridColor), QColor::fromRgbF(0.62f, 0.62f, 0.62f, 1));
    // Qt's own table border is off; the grid is described by the two properties above instead.
    EXPECT_EQ(table->format().border(), 0);

    const QTextTableCell header = table->cellAt(0, 0);
    const QTextTableCellFormat hf = header.format().toTableCellFormat();
    EXPECT_EQ(hf.background().color(), QColor::fromRgbF(0.93f, 0.93f, 0.93f, 1.0f));
    // Word's cell margins: 5.4 pt at the sides, none above and below.
    EXPECT_TRUE(near(hf.leftPadding(), formatLength(5.4)));
    EXPECT_TRUE(near(hf.rightPadding(), formatLength(5.4)));
    EXPECT_EQ(hf.topPadding(), 0);
    EXPECT_EQ(hf.bottomPadding(), 0);
    EXPECT_FALSE(hf.hasProperty(QTextFormat::TableCellTopBorder));
    const QTextBlock headerBlock = header.firstCursorPosition().block();
    EXPECT_EQ(headerBlock.text(), "h1");
    // Table text is 0.95 of the body size, here 10.45 points.
    EXPECT_NEAR(firstCharFormat(headerBlock).font().pointSizeF(), 0.95 * 11, 1e-9);
    EXPECT_TRUE(QFontInfo(firstCharFormat(headerBlock).font()).bold());
    EXPECT_DOUBLE_EQ(headerBlock.blockFormat().lineHeight(), 120);

    // The two paragraphs of the cell stay two paragraphs.
    const QTextTableCell body = table->cellAt(1, 0);
    const QTextBlock x = body.firstCursorPosition().block();
    EXPECT_EQ(x.text(), "x");
    EXPECT_EQ(x.next().text(), "y");
    // The cell ends in the block of its second paragraph, so no empty block was left behind it.
    EXPECT_EQ(body.lastCursorPosition().block(), x.next());
    EXPECT_FALSE(QFontInfo(firstCharFormat(x).font()).bold());
    // The grey belongs to the header row alone; a body cell has no brush at all.
    EXPECT_EQ(body.format().background().style(), Qt::NoBrush);

    // The filler cell completing the short row: no padding, no background.
    const QTextTableCell filler = table->cellAt(1, 1);
    const QTextTableCellFormat ff = filler.format().toTableCellFormat();
    EXPECT_EQ(ff.leftPadding(), 0);
    // The filler still holds one empty block, as every cell of a QTextTable does.
    EXPECT_EQ(filler.firstCursorPosition().block().text(), "");
    EXPECT_DOUBLE_EQ(filler.firstCursorPosition().block().blockFormat().lineHeight(), 140);

    // The empty paragraph after the table, then the following text.
    QTextBlock after = doc->findBlock(table->lastPosition() + 1);
    EXPECT_EQ(after.text(), "");
    // Read from the block's own char format, because an empty paragraph has no fragment to ask.
    // The size is 0.6 * 11 = 6.6 points.
    EXPECT_NEAR(after.charFormat().font().pointSizeF(), 0.6 * 11, 1e-9);
    EXPECT_EQ(after.next().text(), "after");
}

TEST(AttributedConverterBlocks, TableWithoutRowsIsOnlyTheSeparatingParagraph) {
    auto doc = render({DocBlock::table(DocTable{})});
    // A table without rows creates no frame, not even an empty one.
    EXPECT_TRUE(doc->rootFrame()->childFrames().isEmpty());
    EXPECT_EQ(doc->blockCount(), 1);
    // A QTextDocument has one block even when nothing was written, so the count alone proves
    // little; the size of 6.6 points shows that this block was formatted as the separating
    // paragraph.
    EXPECT_NEAR(doc->begin().charFormat().font().pointSizeF(), 0.6 * 11, 1e-9);
}

TEST(AttributedConverterBlocks, SpannedCellsAreMerged) {
    DocTable t;
    // The second argument is the number of grid columns the cell covers.
    DocTableCell wide({DocParagraph::fromText("wide")}, 2);
    t.rows = {{wide, DocTableCell::fromText("c")},
              {DocTableCell::fromText("a"), DocTableCell::fromText("b"), DocTableCell::fromText("d")}};
    auto doc = render({DocBlock::table(t)});
    auto* table = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().value(0));
    ASSERT_NE(table, nullptr);
    // Both rows fill three grid columns, 2 + 1 and 1 + 1 + 1.
    EXPECT_EQ(table->columns(), 3);
    EXPECT_EQ(table->cellAt(0, 0).columnSpan(), 2);
    // Found at column 2 and not 1, because the wide cell before it takes up columns 0 and 1.
    EXPECT_EQ(table->cellAt(0, 2).firstCursorPosition().block().text(), "c");
}

// One cell down a column and one over two columns and two rows: each a cell of the text
// table, with the text once and no block left by the cells it took in.
TEST(AttributedConverterBlocks, CellsSpanningRowsAreMergedDown) {
    // Stands in the row's list for a position that the cell above reaches down into. The row must
    // still name it, or the cells after it would move to the left.
    DocTableCell continuation;
    continuation.continuesAbove = true;
    // Repeats the span of 2 from the cell above, so that it covers the same two grid columns.
    DocTableCell wideContinuation({}, 2);
    wideContinuation.continuesAbove = true;
    DocTable t;
    t.rows = {{DocTableCell::fromText("v"), DocTableCell({DocParagraph::fromText("w")}, 2)},
              {continuation, wideContinuation},
              {continuation, DocTableCell::fromText("x"), DocTableCell::fromText("y")}};
    auto doc = render({DocBlock::table(t)});
    auto* table = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().value(0));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 3);
    ASSERT_EQ(table->columns(), 3);
    struct Place {
        // The position asked for; the fields after it describe the cell that must be found there,
        // by its top left corner and its spans.
        int row, column;
        int cellRow, cellColumn, rowSpan, columnSpan;
        const char* text;
    };
    // Asking for a position inside a merged cell gives the whole cell: (2, 0) leads to the cell
    // that begins at (0, 0) and is 3 rows high, and (1, 2) to the one at (0, 1) covering 2 by 2.
    const Place places[] = {
        {0, 0, 0, 0, 3, 1, "v"}, {2, 0, 0, 0, 3, 1, "v"}, {0, 1, 0, 1, 2, 2, "w"},
        {1, 2, 0, 1, 2, 2, "w"}, {2, 1, 2, 1, 1, 1, "x"}, {2, 2, 2, 2, 1, 1, "y"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << p.row << "," << p.column);
        const QTextTableCell cell = table->cellAt(p.row, p.column);
        EXPECT_EQ(cell.row(), p.cellRow);
        EXPECT_EQ(cell.column(), p.cellColumn);
        EXPECT_EQ(cell.rowSpan(), p.rowSpan);
        EXPECT_EQ(cell.columnSpan(), p.columnSpan);
        // First and last position share one block, so the cells merged into this one left no empty
        // paragraphs in it.
        EXPECT_EQ(cell.firstCursorPosition().block(), cell.lastCursorPosition().block());
        EXPECT_EQ(cell.firstCursorPosition().block().text(), p.text);
    }
}

TEST(AttributedConverterBlocks, CellParagraphsKeepTheirAlignment) {
    DocTable t;
    t.rows = {{DocTableCell({DocParagraph::fromText("centred", DocAlignment::center),
                             DocParagraph::fromText("right", DocAlignment::right)}),
               DocTableCell({DocParagraph::fromText("both", DocAlignment::justify)})}};
    auto doc = render({DocBlock::table(t)});
    auto* table = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().value(0));
    ASSERT_NE(table, nullptr);
    const QTextBlock centred = table->cellAt(0, 0).firstCursorPosition().block();
    EXPECT_EQ(centred.text(), "centred");
    // Compared without the horizontal mask used in other tests, so a vertical flag would fail here
    // as well.
    EXPECT_EQ(centred.blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(centred.next().text(), "right");
    EXPECT_EQ(centred.next().blockFormat().alignment(), Qt::AlignRight);
    EXPECT_EQ(table->cellAt(0, 1).firstCursorPosition().block().blockFormat().alignment(), Qt::AlignJustify);
}

// Column widths from the document's grid; grid columns that no cell boundary separates
// become one column of the text table.
TEST(AttributedConverterBlocks, GridWidthsBecomeColumnWidths) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::int64_t>> spans;  // per row
        std::optional<std::vector<double>> widths;
        std::vector<double> expected;  // points per column of the text table; empty: 100 percent
    };
    const std::vector<double> twenty(20, 20);  // 400 pt, fits the 480 pt text area
    const std::vector<double> wide(20, 40);    // 800 pt, scaled to 480
    // Twenty cells of span 1 put a boundary after each grid column, so no columns are joined in
    // the cases that use it.
    std::vector<std::int64_t> ones(20, 1);
    // The spanned rows have boundaries at 2 and 12 and at 12 and 16. Together they cut the 20 grid
    // columns into groups of 2, 10, 4 and 4, at 20 points each 40, 200, 80 and 80. The wide table
    // is scaled by 480 / 800 = 0.6, so 40 becomes 24. Nineteen widths do not match twenty columns
    // and are ignored.
    const Case cases[] = {
        {"twenty columns as given", {ones}, twenty, std::vector<double>(20, 20)},
        {"wider than the text area", {ones}, wide, std::vector<double>(20, 24)},
        {"spanned groups", {{2, 10, 8}, {12, 4, 4}}, twenty, {40, 200, 80, 80}},
        {"unusable widths", {ones}, std::vector<double>(19, 20), {}},
        {"no widths", {{1, 3}, {1, 1, 1, 1}}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocTable t;
        for (const auto& row : c.spans) {
            std::vector<DocTableCell> cells;
            for (std::int64_t span : row) cells.push_back(DocTableCell({DocParagraph::fromText("t")}, span));
            t.rows.push_back(cells);
        }
        t.columnWidths = c.widths;
        auto doc = render({DocBlock::table(t)});
        auto* table = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().value(0));
        ASSERT_NE(table, nullptr);
        const QList<QTextLength> constraints = table->format().columnWidthConstraints();
        // Without usable widths the table falls back to the full text width and leaves the columns
        // unconstrained.
        if (c.expected.empty()) {
            EXPECT_TRUE(constraints.isEmpty());
            EXPECT_EQ(table->format().width(), QTextLength(QTextLength::PercentageLength, 100));
            continue;
        }
        // The text table has one column per group: 4 for the spanned case, although the grid has
        // 20.
        ASSERT_EQ(table->columns(), static_cast<int>(c.expected.size()));
        ASSERT_EQ(constraints.size(), table->columns());
        double total = 0;
        for (int i = 0; i < constraints.size(); ++i) {
            EXPECT_EQ(constraints[i].type(), QTextLength::FixedLength);
            EXPECT_NEAR(constraints[i].rawValue(), formatLength(c.expected[static_cast<std::size_t>(i)]), 1e-9);
            total += c.expected[static_cast<std::size_t>(i)];
        }
        // The table's own width is fixed as well and must equal the sum of its columns, 40 + 200 +
        // 80 + 80 = 400 in the spanned case.
        EXPECT_NEAR(table->format().width().rawValue(), formatLength(total), 1e-9);
    }
    // The spanned groups: the second row's cells begin at the grid's columns 0, 12 and 16.
    DocTable t;
    t.rows = {{DocTableCell({DocParagraph::fromText("a")}, 2), DocTableCell({DocParagraph::fromText("b")}, 10),
               DocTableCell({DocParagraph::fromText("c")}, 8)},
              {DocTableCell({DocParagraph::fromText("d")}, 12), DocTableCell({DocParagraph::fromText("e")}, 4),
               DocTableCell({DocParagraph::fromText("f")}, 4)}};
    // No widths are given here, so this also shows that grid columns are joined by their
    // boundaries alone.
    auto doc = render({DocBlock::table(t)});
    auto* table = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().value(0));
    ASSERT_NE(table, nullptr);
    // The cell "c" covers grid columns 12 to 19, which the boundary at 16 in the second row splits
    // into text columns 2 and 3.
    EXPECT_EQ(table->cellAt(0, 2).columnSpan(), 2);
    // The cell "d" covers grid columns 0 to 11, split at 2 by the first row, hence text columns 0
    // and 1.
    EXPECT_EQ(table->cellAt(1, 0).columnSpan(), 2);
    EXPECT_EQ(table->cellAt(1, 3).firstCursorPosition().block().text(), "f");
}

TEST(AttributedConverterBlocks, LineFeedInsideARunBreaksTheLineNotTheParagraph) {
    // Each kind of line end must give one break; the pair \r\n must not count as two.
    for (const char* text : {"one\ntwo", "one\r\ntwo", "one\rtwo"}) {
        SCOPED_TRACE(text);
        auto doc = render({para(QString::fromLatin1(text)), para("next")});
        // Two blocks for two paragraphs: U+2028 breaks the line inside a block, so paragraph
        // spacing and indents are not applied a second time.
        EXPECT_EQ(doc->blockCount(), 2);
        EXPECT_EQ(doc->begin().text(), QStringLiteral("one\u2028two"));
    }
}

// A note's mark is its number, raised; the notes follow the body below a rule, each opening
// with its raised number, at 0.8 of the body size.
TEST(AttributedConverterBlocks, NotesFollowTheBody) {
    // Notes are counted from zero in the model and from one in the text: mark(0) reads "1", and
    // the run's note field links it to the first entry of the notes.
    DocRun mark(DocNote::mark(0));
    mark.note = 0;
    DocModel m;
    m.blocks = {DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("Text")), mark}))};
    m.notes = {DocNote{
        {DocParagraph::fromText(QStringLiteral("The note.")), DocParagraph::fromText(QStringLiteral("More."))}}};
    auto doc = AttributedConverter::attributedString(m, style());
    const std::vector<QTextBlock> blocks = blocksOf(*doc);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].text(), "Text1");
    QTextCursor at(blocks[0]);
    // A cursor reports the format of the character before it, so position 5, just after "Text1",
    // reads the raised "1".
    at.setPosition(blocks[0].position() + 5);
    EXPECT_EQ(at.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_TRUE(blocks[1].blockFormat().property(AttributedText::kRuleBlock).toBool());
    // The number and a space are put before the note's first paragraph; the second paragraph,
    // checked below, has no number.
    EXPECT_EQ(blocks[2].text(), "1 The note.");
    EXPECT_EQ(firstCharFormat(blocks[2]).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(blocks[3].text(), "More.");
    // 0.8 * 11 = 8.8 points.
    EXPECT_NEAR(firstCharFormat(blocks[3]).font().pointSizeF(), 0.8 * 11, 1e-9);
}

TEST(AttributedConverterBlocks, PicturesScaledDownNeverUp) {
    struct Case {
        const char* name;
        double w, h;
        double expectedW, expectedH;
    };
    // The width limit is the text area: 480 / 2000 = 0.24, and 1000 * 0.24 = 240. The height limit
    // is 662.4, which is 0.92 of the area's 720: 662.4 / 1000 = 0.6624, and 300 * 0.6624 = 198.72.
    // One factor serves both sides, so the proportions are kept.
    const Case cases[] = {
        {"limited by width", 2000, 1000, 480, 240},
        {"small stays", 100, 50, 100, 50},
        {"limited by height", 300, 1000, 198.72, 662.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixels are always 4 by 2 while the stated size changes with the case, so the result
        // must come from the model's size and not from the picture data.
        auto doc = render({DocBlock::image(DocImage::make(png(4, 2), DocImageFormat::png, 4, 2, c.w, c.h))});
        const QTextBlock b = doc->begin();
        const QTextImageFormat f = firstCharFormat(b).toImageFormat();
        // A picture is a single character with an image format. If the first character were
        // ordinary text, the conversion would give an invalid format and the test would stop here.
        ASSERT_TRUE(f.isValid());
        EXPECT_NEAR(f.width(), formatLength(c.expectedW), 1e-6);
        EXPECT_NEAR(f.height(), formatLength(c.expectedH), 1e-6);
        // The format holds just a name; the picture itself must be stored in the document under
        // that name for Qt to find it when drawing.
        EXPECT_FALSE(doc->resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>().isNull());
        EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
}

TEST(AttributedConverterBlocks, RuleIsARuleBlock) {
    auto doc = render({DocBlock::horizontalRule()});
    const QTextBlock b = doc->begin();
    // The space gives the block a character, so that the font size checked below has something to
    // sit on.
    EXPECT_EQ(b.text(), " ");
    EXPECT_TRUE(b.blockFormat().property(AttributedText::kRuleBlock).toBool());
    EXPECT_TRUE(b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
    EXPECT_NEAR(firstCharFormat(b).font().pointSizeF(), 5.5, 1e-9);
}

TEST(AttributedConverterPageBreaks, MarkTheFirstParagraphThatFollows) {
    // Gives one entry per block, so each comparison checks the number of blocks along with the
    // marks. A block without the property gives an invalid QVariant, which reads as false.
    auto marks = [](const QTextDocument& doc) {
        QList<bool> out;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            out << b.blockFormat().property(AttributedText::kPageBreak).toBool();
        return out;
    };
    EXPECT_EQ(marks(*render({para("a"), DocBlock::pageBreak(), para("b"), para("c")})),
              (QList<bool>{false, true, false}));
    // Two breaks in a row make one mark and no empty block between the paragraphs.
    EXPECT_EQ(marks(*render({para("a"), DocBlock::pageBreak(), DocBlock::pageBreak(), para("b")})),
              (QList<bool>{false, true}));
    // An undecodable picture passes the mark on to the paragraph after it.
    DocImage broken = DocImage::make(QByteArray("not a picture"), DocImageFormat::png, 10, 10);
    // Two entries for four model blocks: neither the break nor the broken picture leaves a block
    // of its own.
    EXPECT_EQ(marks(*render({para("a"), DocBlock::pageBreak(), DocBlock::image(broken), para("b")})),
              (QList<bool>{false, true}));
    // Only the first line of code carries it.
    EXPECT_EQ(marks(*render({para("a"), DocBlock::pageBreak(), DocBlock::code("x\ny")})),
              (QList<bool>{false, true, false}));
    // A break at the end has no paragraph to mark and is dropped, so no empty page follows.
    EXPECT_EQ(marks(*render({para("a"), DocBlock::pageBreak()})), (QList<bool>{false}));
}

TEST(AttributedConverterRuns, FontsColoursAndLinks) {
    // Eight runs whose neighbours differ in format. Qt joins adjacent text of equal format into
    // one fragment, so a run that lost its format could merge with the next and shift the indexes
    // used below.
    DocRun unknown("u");
    unknown.fontName = "No Such Font Anywhere";
    DocRun bold("b");
    bold.bold = true;
    DocRun italicMono("i");
    italicMono.italic = true;
    italicMono.fontName = "DejaVu Sans Mono";
    DocRun markedCode("c");
    markedCode.code = true;
    // Code and highlight together: the code background must win over the yellow.
    markedCode.highlight = DocColor{1, 1, 0, 1};
    DocRun marked("h");
    marked.highlight = DocColor{1, 1, 0, 1};
    DocRun link("l");
    link.link = "https://example.com/x";
    DocRun notUrl("n");
    // The space inside the host makes this an invalid URL; the run must stay as text without
    // becoming a link.
    notUrl.link = "http://exa mple.com/";
    DocRun lines("u s");
    lines.underline = true;
    lines.strikethrough = true;
    auto doc = render(
        {DocBlock::paragraph(DocParagraph({unknown, bold, italicMono, markedCode, marked, link, notUrl, lines}))});
    std::vector<QTextCharFormat> f;
    for (auto it = doc->begin().begin(); !it.atEnd(); ++it) f.push_back(it.fragment().charFormat());
    ASSERT_EQ(f.size(), 8u);

    const QString sans = QFontInfo(AttributedConverter::baseFont(11, std::nullopt)).family();
    // Pins the family that the base font resolves to, so the test depends on this font being
    // installed. The checks below compare with the resolved name, because a missing font falls
    // back to the base font.
    EXPECT_EQ(sans, "Noto Sans CJK JP");
    EXPECT_EQ(QFontInfo(f[0].font()).family(), sans);
    EXPECT_TRUE(QFontInfo(f[1].font()).bold());
    EXPECT_EQ(QFontInfo(f[1].font()).family(), sans);
    EXPECT_TRUE(QFontInfo(f[2].font()).italic());
    EXPECT_EQ(f[3].background().color(), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.12f));
    EXPECT_EQ(f[4].background().color(), QColor(255, 255, 0));
    EXPECT_EQ(f[5].anchorHref(), "https://example.com/x");
    EXPECT_TRUE(f[5].isAnchor());
    EXPECT_FALSE(f[6].isAnchor());
    EXPECT_TRUE(f[7].fontUnderline());
    EXPECT_TRUE(f[7].fontStrikeOut());
    // An alpha of 31 picks out the code run, since its background has opacity 0.12 and 0.12 * 255
    // = 30.6 rounds to 31. That run is set at 10.12 points and the others at the body size.
    for (const QTextCharFormat& each : f)
        EXPECT_NEAR(each.font().pointSizeF(), each.background().color().alpha() == 31 ? 0.92 * 11 : 11, 1e-9);
}

TEST(AttributedConverterRuns, StyleFontNameWinsOverTheModels) {
    DocModel m;
    m.bodyFontName = "DejaVu Serif";
    m.blocks = {para("x")};
    // style() names no font, so the model's body font is used; once the style names one, as below,
    // it takes precedence.
    EXPECT_EQ(QFontInfo(firstCharFormat(AttributedConverter::attributedString(m, style())->begin()).font()).family(),
              "DejaVu Serif");
    Style s = style();
    s.fontName = "DejaVu Sans";
    EXPECT_EQ(QFontInfo(firstCharFormat(AttributedConverter::attributedString(m, s)->begin()).font()).family(),
              "DejaVu Sans");
}

// The conversion asks whether to stop at every block and every table row, and gives nothing
// once told to; a table over the cells of a part becomes tables of whole rows that never cut
// a cell spanning rows, each under the repeated header.
TEST(AttributedConverterTables, CancelledAtRowsAndSetInParts) {
    DocTable table;
    table.headerRows = 1;
    table.repeatHeader = true;
    // Each row's first cell holds its own number, so the text at the top of a part tells where the
    // table was cut. Row 0 serves as the header.
    for (int r = 0; r < 100; ++r)
        table.rows.push_back({DocTableCell::fromText(QString::number(r)), DocTableCell::fromText(QStringLiteral("x"))});
    // Row 9 continues the cell above it: no part may start there.
    table.rows[9][0] = DocTableCell();
    table.rows[9][0].continuesAbove = true;
    DocModel m;
    m.blocks = {para("before"), DocBlock::table(table), para("after")};

    int asks = 0;
    // The counter never gets below zero, so the callback counts the questions without stopping the
    // conversion.
    EXPECT_TRUE(AttributedConverter::attributedString(m, {}, nullptr, [&] { return ++asks < 0; }));
    // At least one question for each of the 100 rows.
    EXPECT_GE(asks, 100);
    // The model has three blocks, so a stop at the 50th question must come from within the table's
    // rows.
    for (const int at : {1, 2, 50}) {
        SCOPED_TRACE(at);
        asks = 0;
        EXPECT_FALSE(AttributedConverter::attributedString(m, {}, nullptr, [&] { return ++asks == at; }));
        // The count equals the stopping point, so the converter did not ask again after it was
        // told to stop.
        EXPECT_EQ(asks, at);
    }

    AttributedConverter::Style parts;
    parts.tableCellsPerPart = 20;  // the header and 9 rows
    const auto text = AttributedConverter::attributedString(m, parts);
    ASSERT_TRUE(text);
    std::vector<int> sizes;
    QString firsts;
    for (QTextFrame* frame : text->rootFrame()->childFrames()) {
        auto* t = qobject_cast<QTextTable*>(frame);
        ASSERT_TRUE(t);
        sizes.push_back(t->rows());
        EXPECT_EQ(t->format().headerRowCount(), 1);
        // Row 0 of each part is the repeated header, which makes row 1 the first row of the part's
        // own.
        firsts += t->cellAt(1, 0).firstCursorPosition().block().text() + u' ';
    }
    // The header and 9 rows a part, the first one row longer for the cell over rows 8 and 9.
    EXPECT_EQ(firsts.trimmed().toStdString(), "1 10 19 28 37 46 55 64 73 82 91");
    int total = 0;
    // Takes the repeated header off each part. The sum of 99 means that rows 1 to 99 were each
    // placed, with none lost between two parts.
    for (const int n : sizes) total += n - 1;
    EXPECT_EQ(total, 99);
    // The text behind the table is written once, not after each part.
    EXPECT_EQ(text->toPlainText().count(QStringLiteral("after")), 1);

    // A row too long to be laid out at once goes on in rows below it, cut at spaces.
    DocTable longRow;
    QString words;
    // The words are numbered, so a piece that was lost, doubled or moved would change the joined
    // text. Each ends in a space, which gives the converter places to cut.
    for (int i = 0; words.size() < 50'000; ++i) words += QStringLiteral("w%1 ").arg(i);
    longRow.rows.push_back({DocTableCell::fromText(words), DocTableCell::fromText("short")});
    DocModel one;
    one.blocks = {DocBlock::table(longRow)};
    const auto set = AttributedConverter::attributedString(one, parts);
    ASSERT_TRUE(set);
    QString joined;
    int rows = 0, going = 0;
    for (QTextFrame* frame : set->rootFrame()->childFrames()) {
        auto* t = qobject_cast<QTextTable*>(frame);
        ASSERT_TRUE(t);
        // Rows are counted over all tables, because the limit on cells per part applies here too
        // and may spread the pieces over several tables.
        for (int r = 0; r < t->rows(); ++r, ++rows) {
            // Adds one for each piece marked as going on in the row below.
            going += t->cellAt(r, 0).format().boolProperty(AttributedText::kCellContinues);
            joined += t->cellAt(r, 0).firstCursorPosition().block().text();
        }
    }
    // Ten rows for 50,000 characters mean that a piece holds about 5,000 on average at most.
    EXPECT_GE(rows, 10);
    // Every piece but the last is marked as continued.
    EXPECT_EQ(going, rows - 1);
    // An exact match includes the spaces at the cuts: each must stay at the end of one piece or
    // the start of the next. Since just the first block of a cell is read, a piece must also be a
    // single paragraph.
    EXPECT_EQ(joined, words);
}

}  // namespace
}  // namespace zelk
