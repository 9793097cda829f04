// Tables of aligned text without rules: which runs of lines are tables, their columns,
// wrapped rows, spans and header rows.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/UnruledTableDetector.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::TextFixture;

struct Cell {
    QString text;
    double x = 0;
};

TextLine row(TextFixture& f, double y, std::vector<Cell> cells, TextFixture::Face face = {}) {
    std::vector<Segment> segments;
    for (const Cell& c : cells) segments.push_back(f.segment(c.text, c.x, y, face));
    return f.line(std::move(segments));
}

// Cells at the three column positions 0, 120 and 240.
TextLine row3(TextFixture& f, double y, const char* a, const char* b, const char* c, TextFixture::Face face = {}) {
    std::vector<Cell> cells;
    if (*a) cells.push_back({a, 0});
    if (*b) cells.push_back({b, 120});
    if (*c) cells.push_back({c, 240});
    return row(f, y, cells, face);
}

// "begin-end rows x columns hN" per table found.
QStringList summary(const std::vector<UnruledTableDetector::Found>& found) {
    QStringList out;
    for (const auto& t : found) {
        std::size_t cols = 0;
        for (const auto& r : t.grid.rows) cols = std::max(cols, r.size());
        out.push_back(QStringLiteral("%1-%2 %3x%4 h%5")
                          .arg(t.begin)
                          .arg(t.end)
                          .arg(t.grid.rows.size())
                          .arg(cols)
                          .arg(t.grid.headerRows));
    }
    return out;
}

// Each cell's lines joined with "/", each line's segments with a blank.
std::vector<QStringList> cellTexts(const TableGrid& grid) {
    std::vector<QStringList> out;
    for (const auto& r : grid.rows) {
        QStringList cells;
        for (const TableGrid::Cell& c : r) {
            QStringList lines;
            for (const TextLine& l : c.lines) lines.push_back(test::lineText(l).replace(u'|', u' '));
            cells.push_back(lines.join(u'/'));
        }
        out.push_back(cells);
    }
    return out;
}

TEST(UnruledTables, WhichRunsAreTables) {
    TextFixture f;
    const TextFixture::Face size9{9}, size12{12}, size105{10.5};
    std::vector<TextLine> prose;
    for (int i = 0; i < 4; ++i) {
        // Two columns of long text: cells of 45 glyphs are no table cells.
        prose.push_back(row(f, 14.0 * i, {{QString(45, u'p'), 0}, {QString(45, u'q'), 300}}));
    }
    std::vector<TextLine> prose40;
    for (int i = 0; i < 4; ++i) prose40.push_back(row(f, 14.0 * i, {{QString(40, u'p'), 0}, {QString(40, u'q'), 300}}));
    // A wide first cell in the last row: the other rows' two segments fall into its column
    // together, and every shorter run that tries again still holds that row.
    std::vector<TextLine> oneColumn = {
        row(f, 0, {{"aaaaaa", 0}, {"bbbb", 80}}), row(f, 14, {{"aaaaaa", 0}, {"bbbb", 80}}),
        row(f, 28, {{"aaaaaa", 0}, {"bbbb", 80}}), row(f, 42, {{QString(20, u'w'), 0}, {"n", 200}})};
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        QStringList expected;
    };
    const Case cases[] = {
        {"one line of several segments", {row3(f, 0, "a", "b", "c"), f.line("prose", 0, 14)}, {}},
        {"rows 10 high 7 apart", {row3(f, 0, "a", "b", "c"), row3(f, 17, "d", "e", "f")}, {"0-2 2x3 h0"}},
        {"rows 10 high 17 apart", {row3(f, 0, "a", "b", "c"), row3(f, 27, "d", "e", "f")}, {}},
        {"size 12 after size 9 ends the run",
         {row3(f, 0, "a", "b", "c", size9), row3(f, 12, "d", "e", "f", size12)},
         {}},
        {"size 10.5 after size 9 continues it",
         {row3(f, 0, "a", "b", "c", size9), row3(f, 12, "d", "e", "f", size105)},
         {"0-2 2x3 h0"}},
        {"two lines need three columns", {row(f, 0, {{"a", 0}, {"b", 120}}), row(f, 14, {{"c", 0}, {"d", 120}})}, {}},
        {"a wrapped cell between two rows stays in the run",
         {row3(f, 0, "a", "b", "c"), f.line("wrapped", 0, 14), row3(f, 28, "d", "e", "f")},
         {"0-3 3x3 h0"}},
        {"two single-segment lines end the run",
         {row3(f, 0, "a", "b", "c"), row3(f, 14, "d", "e", "f"), f.line("one", 0, 28), f.line("two", 0, 42),
          row3(f, 56, "g", "h", "i"), row3(f, 70, "j", "k", "l")},
         {"0-2 2x3 h0", "4-6 2x3 h0"}},
        {"most rows fill one column", oneColumn, {}},
        {"cells of 45 glyphs are prose", prose, {}},
        {"cells of 40 glyphs can be a table", prose40, {"0-4 4x2 h0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summary(UnruledTableDetector::detect(c.lines, f.styles)), c.expected);
    }
}

TEST(UnruledTables, AFailedRunIsTriedAgainOneLineLater) {
    TextFixture f;
    // With its first line the run has a first column that swallows every cell of the rows
    // below; without it, it is a table.
    const std::vector<TextLine> lines = {row(f, 0, {{QString(250, u'p'), 0}, {QString(250, u'q'), 1300}}),
                                         row3(f, 14, "a", "b", "c"), row3(f, 28, "d", "e", "f"),
                                         row3(f, 42, "g", "h", "i")};
    EXPECT_EQ(summary(UnruledTableDetector::detect(lines, f.styles)), QStringList{"1-4 3x3 h0"});
}

TEST(UnruledTables, ContinuationRowsJoinTheRowAbove) {
    TextFixture f;
    struct Case {
        const char* name;
        double wrapBelow;  // distance of the wrapped line below the first row
        bool firstRowHasFirstCell;
        std::size_t rows;
    };
    // Rows every 20 points, so the row pitch is 20 and a line joins when it lies less than 16 below.
    const Case cases[] = {
        {"10 below a row", 10, true, 6},
        {"15.9 below a row", 15.9, true, 6},
        {"16 below a row", 16, true, 7},
        {"18 below a row", 18, true, 7},
        {"10 below a row whose own first cell is empty", 10, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextLine> lines;
        lines.push_back(row3(f, 0, c.firstRowHasFirstCell ? "a" : "", "b", "c"));
        lines.push_back(row(f, c.wrapBelow, {{"more", 120}}));
        for (int i = 1; i < 6; ++i) lines.push_back(row3(f, 20.0 * i, "r", "s", "t"));
        const auto found = UnruledTableDetector::detect(lines, f.styles);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].grid.rows.size(), c.rows);
        if (c.rows == 6) {
            EXPECT_EQ(cellTexts(found[0].grid)[0], (QStringList{"a", "b/more", "c"}));
        }
    }
}

TEST(UnruledTables, SpansColumnsAndKeepsEveryWord) {
    TextFixture f;
    std::vector<TextLine> lines;
    for (int i = 0; i < 6; ++i) lines.push_back(row3(f, 14.0 * i, "a", "b", "c"));
    // One segment from the second column across the gap into the third, and a word after it
    // in the third column.
    lines.push_back(row(f, 84, {{"d", 0}, {"spanningacrossbothcolumns", 120}, {"z", 260}}));
    const auto found = UnruledTableDetector::detect(lines, f.styles);
    ASSERT_EQ(found.size(), 1u);
    const TableGrid& grid = found[0].grid;
    ASSERT_EQ(grid.rows.size(), 7u);
    ASSERT_EQ(grid.rows[6].size(), 2u);
    EXPECT_EQ(grid.rows[6][0].colSpan, 1);
    EXPECT_EQ(grid.rows[6][1].colSpan, 2);
    EXPECT_EQ(cellTexts(grid)[6], (QStringList{"d", "spanningacrossbothcolumns z"}));
    EXPECT_EQ(grid.columnWidths.size(), 3u);
    EXPECT_FALSE(grid.ruled);
    for (const auto& r : grid.rows)
        for (const TableGrid::Cell& c : r) EXPECT_FALSE(c.continuation);
}

TEST(UnruledTables, ALabelJoinedToTheNumberBesideItIsCutIntoItsCells) {
    // Numbers at x 120 to 135; a label long enough to reach them, one blank before its number.
    TextFixture f;
    const auto table = [&](std::vector<Cell> odd) {
        std::vector<TextLine> lines;
        for (int i = 0; i < 6; ++i) lines.push_back(row(f, 14.0 * i, {{"Rent", 0}, {"100", 120}, {"200", 240}}));
        std::vector<Segment> segments;
        for (const Cell& c : odd) segments.push_back(f.segment(c.text, c.x, 84));
        lines.push_back(f.line(std::move(segments)));
        const auto found = UnruledTableDetector::detect(lines, f.styles);
        return found.size() == 1 ? cellTexts(found[0].grid).back() : QStringList{};
    };
    // "Travel and lodging costs" ends at 120, its number runs from 125 (cells show no blanks).
    EXPECT_EQ(table({{"Travel and lodging costs 300", 0}, {"200", 240}}),
              (QStringList{"Travelandlodgingcosts", "300", "200"}));
    // Text after the break that is no number: a text overflowing the cell stays whole.
    EXPECT_EQ(table({{"Travel and lodging costs more", 0}, {"200", 240}}),
              (QStringList{"Travelandlodgingcostsmore", "200"}));
}

TEST(UnruledTables, TheSecondLineOfAFirstCellJoinsItsRow) {
    // Rows 20 points apart, each a line of three cells; a first cell wraps onto a line 12 below.
    TextFixture f;
    const auto table = [&](double wrapBelow, std::vector<Cell> wrap, const char* second = "100") {
        std::vector<TextLine> lines;
        lines.push_back(row3(f, 0, "Office", second, "200"));
        lines.push_back(row(f, wrapBelow, wrap));
        for (int i = 1; i < 6; ++i) lines.push_back(row3(f, 20.0 * i, "r", "1", "2"));
        const auto found = UnruledTableDetector::detect(lines, f.styles);
        return found.size() == 1 ? summary(found).front() + u' ' + cellTexts(found[0].grid).front().join(u'|')
                                 : QString();
    };
    EXPECT_EQ(table(12, {{"rent", 0}}), QStringLiteral("0-7 6x3 h0 Office/rent|100|200"));
    // As far below as the rows stand apart, it is a row of its own.
    EXPECT_EQ(table(17, {{"rent", 0}}), QStringLiteral("0-7 7x3 h0 Office|100|200"));
    // Text in a column where the line above has none is a row of its own.
    EXPECT_EQ(table(12, {{"rent", 0}, {"300", 120}}, ""), QStringLiteral("0-7 7x3 h0 Office||200"));
}

TEST(UnruledTables, HeaderRowFromBoldOrFromWordsOverNumbers) {
    TextFixture f;
    const TextFixture::Face bold{10, true};
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::int64_t headerRows;
    };
    const Case cases[] = {
        {"a bold row over plain rows",
         {row3(f, 0, "Name", "Kind", "Size", bold), row3(f, 14, "a", "b", "c"), row3(f, 28, "d", "e", "f")},
         1},
        {"all rows bold", {row3(f, 0, "N", "K", "S", bold), row3(f, 14, "a", "b", "c", bold)}, 0},
        {"words over numbers, three rows",
         {row3(f, 0, "Name", "Count", "Share"), row3(f, 14, "a", "12", "5%"), row3(f, 28, "b", "1,200", "x")},
         1},
        {"words over numbers, two rows", {row3(f, 0, "Name", "Count", "Share"), row3(f, 14, "a", "12", "5%")}, 0},
        {"a number in the first row",
         {row3(f, 0, "Name", "2024", "Share"), row3(f, 14, "a", "12", "5%"), row3(f, 28, "b", "1,200", "x")},
         0},
        {"too few rows with numbers",
         {row3(f, 0, "Name", "Count", "Share"), row3(f, 14, "a", "12", "x"), row3(f, 28, "b", "c", "d"),
          row3(f, 42, "e", "f", "g")},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = UnruledTableDetector::detect(c.lines, f.styles);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].grid.headerRows, c.headerRows);
    }
}

TEST(UnruledTables, TextCutByItsClipEndsItsCellThere) {
    // Four rows: a first cell cut at 85.5 by its clip, as a spreadsheet exports text that
    // would overflow into a filled neighbour, the next cell from 86.5, a number at 240. The
    // first cell's text stands one point from the next: without the clip one column.
    struct Case {
        const char* name;
        // The clip's right side, and where the first cell's run ends.
        std::optional<double> clipRight;
        double runEnd;
        // The first cell of the second row reaches over the edge instead, the next empty.
        bool crossed;
        QStringList firstRow;
        // Where the next cell starts; past 90 its text is a segment of its own.
        double nextStart = 86.5;
    };
    const Case cases[] = {
        {"no clip", std::nullopt, 85, false, {"StainlesskitchenMuellerco", "7"}},
        {"text up to the clip", 85.5, 85, false, {"Stainlesskitchen", "Muellerco", "7"}},
        {"text past the clip", 85.5, 140, false, {"Stainlesskitchen", "Muellerco", "7"}},
        {"text well short of the clip", 120, 85, false, {"StainlesskitchenMuellerco", "7"}},
        {"the edge crossed by another row", 85.5, 85, true, {"StainlesskitchenMuellerco", "7"}},
        // The edge opens a wider gap, which the columns are found across as a whole.
        {"a gap after the clip", 85.5, 85, false, {"Stainlesskitchen", "Muellerco", "7"}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        std::vector<TextLine> lines;
        std::vector<TextRun> runs;
        for (int i = 0; i < 4; ++i) {
            const double y = 14.0 * i;
            // 17 characters of 5 points: "Stainless kitchen" ends at 85. The text layer joins
            // the two cells, a point and a half apart, into one segment; a first cell reaching
            // over the edge ends at 155.
            Segment first =
                f.segment(c.crossed && i == 1 ? "Stainless kitchen sink strainer" : "Stainless kitchen", 0, y);
            const bool apart = c.nextStart > 90;
            if (!(c.crossed && i == 1) && !apart)
                for (Glyph g : f.segment("Mueller co", c.nextStart, y).glyphs) {
                    first.rect = first.rect.united(g.rect);
                    first.glyphs.push_back(std::move(g));
                }
            std::vector<Segment> segments = {first, f.segment("7", 240, y)};
            if (apart) segments.insert(segments.begin() + 1, f.segment("Mueller co", c.nextStart, y));
            lines.push_back(f.line(std::move(segments)));
            TextRun run;
            run.start = {0, y + 8};
            run.end = {c.runEnd, y + 8};
            run.size = 10;
            // The long first cell overflows into an empty neighbour: unclipped.
            if (c.clipRight && !(c.crossed && i == 1)) run.clip = Rect(0, -2, *c.clipRight, 60);
            runs.push_back(run);
        }
        UnruledTableDetector::markCellEdges(lines, runs);
        const auto found = UnruledTableDetector::detect(lines, f.styles);
        ASSERT_EQ(found.size(), 1u);
        const std::vector<QStringList> texts = cellTexts(found[0].grid);
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0], c.firstRow);
    }
}

}  // namespace
}  // namespace zelk
