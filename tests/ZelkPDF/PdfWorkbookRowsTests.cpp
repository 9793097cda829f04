// The rows of one page flow in a workbook: lines split into the page's columns, tables cell by
// cell between blank rows, and the tidying of empty cells and rows.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/PDFTableExtractor.h"

#include <gtest/gtest.h>

using namespace zelk;
using zelk::test::TextFixture;

namespace {

using Row = std::vector<CellValue>;

CellValue text(const char* t) { return CellValue::text(QString::fromUtf8(t)); }
CellValue number(double v) { return CellValue::number(v); }
// Stands for a column that is skipped inside a row, as opposed to a row without cells, which is
// written {}.
CellValue empty() { return CellValue::empty(); }

class Rows : public ::testing::Test {
protected:
    // A line of segments at the given x positions, on one row at y.
    TextLine line(std::vector<std::pair<const char*, double>> parts, double y) {
        std::vector<Segment> segments;
        for (const auto& [t, x] : parts) segments.push_back(fx.segment(QString::fromUtf8(t), x, y));
        return fx.line(std::move(segments));
    }
    // Every line sits at 0, 0 because a cell's column follows from its place in the grid and the
    // spans before it, not from x. An empty string still makes a line, and the cell is expected to
    // come out empty.
    TableGrid::Cell cell(const char* t, std::int64_t span = 1) {
        TableGrid::Cell c;
        c.lines = {fx.line(QString::fromUtf8(t), 0, 0)};
        c.colSpan = span;
        return c;
    }
    // Marks a place covered by a cell merged from the row above. It has no lines, but it must hold
    // its column so that the cells after it do not move left.
    static TableGrid::Cell continuation() {
        TableGrid::Cell c;
        c.continuation = true;
        return c;
    }
    static FlowItem table(std::vector<std::vector<TableGrid::Cell>> rows) {
        TableGrid t;
        t.rows = std::move(rows);
        return FlowItem::table(std::move(t));
    }

    // Takes the flow by value because a page start is put in front of it; the tests can then list
    // only the lines, tables and images they are about.
    std::vector<Row> rows(Flow flow) {
        flow.insert(flow.begin(), FlowItem::pageStart(0));
        // The fixture owns its table; the builder only borrows it.
        const BlockBuilder builder(std::shared_ptr<const StyleTable>(&fx.styles, [](const StyleTable*) {}), DocStats{});
        return PDFTableExtractor::rows(flow, builder, fx.styles);
    }

    // Created anew for each test. Its style table serves both the segments made here and the
    // builder in rows(), so it has to outlive them.
    TextFixture fx;
};

}  // namespace

TEST_F(Rows, LinesAreSplitIntoThePagesColumns) {
    const Flow flow = {
        FlowItem::line(line({{"Item", 72}, {"Note", 200}, {"Amount", 400}}, 100)),
        FlowItem::line(line({{"Total", 72}, {"1,200", 400}}, 120)),
        // Two segments in one column: texts join, a number gives way to what follows.
        FlowItem::line(line({{"Red", 200}, {"wine", 203}}, 140)),
        FlowItem::line(line({{"12", 200}, {"cases", 203}}, 160)),
        FlowItem::line(line({{"A single segment", 72}}, 180)),
        FlowItem::image(ImageAtom{}),
    };
    // The columns start at 72, 200 and 400, and 203 falls into the one at 200. "Total" and "1,200"
    // therefore leave an empty cell between them, while nothing is added after the last filled
    // cell. The image gives no row.
    EXPECT_EQ(rows(flow), (std::vector<Row>{
                              {text("Item"), text("Note"), text("Amount")},
                              {text("Total"), empty(), number(1200)},
                              {empty(), text("Red wine")},
                              {empty(), text("cases")},
                              {text("A single segment")},
                          }));
}

TEST_F(Rows, WithOneColumnEveryLineIsOneCell) {
    const Flow flow = {
        FlowItem::line(line({{"left", 72}, {"right", 76}}, 100)),
        FlowItem::line(line({{"3.5", 72}}, 120)),
    };
    // 72 and 76 are close enough to be one column, so the two texts are joined with a space. A
    // number alone in its line is still typed.
    EXPECT_EQ(rows(flow), (std::vector<Row>{{text("left right")}, {number(3.5)}}));
}

TEST_F(Rows, TablesStandBetweenBlankRows) {
    struct Case {
        const char* name;
        Flow flow;
        std::vector<Row> expected;
    };
    // A blank row only separates: there is none at the start or end, and two tables in a row share
    // one. A cell of span 3 is followed by two empty cells, which puts "x" in the fourth column,
    // above "z".
    const Case cases[] = {
        {"a table alone: no blank row before or after it", {table({{cell("a"), cell("1")}})}, {{text("a"), number(1)}}},
        {"two tables: one blank row between them",
         {table({{cell("a")}}), table({{cell("b")}})},
         {{text("a")}, {}, {text("b")}}},
        {"a line, a table, a line",
         {FlowItem::line(line({{"before", 72}}, 10)), table({{cell("a")}}), FlowItem::line(line({{"after", 72}}, 90))},
         {{text("before")}, {}, {text("a")}, {}, {text("after")}}},
        {"a merged cell over three columns, and the place of one merged from above",
         {table({{cell("wide", 3), cell("x")}, {continuation(), cell("y"), cell(""), cell("z")}})},
         {{text("wide"), empty(), empty(), text("x")}, {empty(), text("y"), empty(), text("z")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows(c.flow), c.expected);
    }
}

TEST_F(Rows, ACellOfSeveralParagraphsIsOneTextCell) {
    TableGrid::Cell two;
    two.lines = {fx.line(QStringLiteral("first"), 0, 0), fx.line(QStringLiteral("second"), 0, 40)};
    const std::vector<Row> got = rows({table({{two}})});
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 1u);
    // The cell must be text, not a number or empty. Only its beginning and end are checked, which
    // leaves open what stands between the paragraphs.
    const CellValue::Text* t = got[0][0].as<CellValue::Text>();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->text.startsWith(QStringLiteral("first")));
    EXPECT_TRUE(t->text.endsWith(QStringLiteral("second")));
}
