// Tables from drawn rules and filled cells: segment merging, grouping, the grid's lines,
// merged cells, glyph placement, the tests that tell tables from frames and charts, and the
// header row.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/RuledTableSteps.h"
#include "ZelkPDF/Reconstruction/UnionFind.h"

#include <gtest/gtest.h>

#include <functional>

namespace zelk {
namespace {

using namespace RuledTableDetector;
using test::TextFixture;

// Hands the drawing and the glyphs gathered by the inherited methods to the detector together, as
// page 3, the number the table record test looks for in its lines.
struct Page : test::DrawnPage {
    std::vector<TableGrid> detect(std::vector<bool>* flags = nullptr) {
        // Without flags, each call starts with all glyphs free and drops its marks. A caller's
        // vector is changed in place, so marks carry over from call to call; it needs one entry
        // per glyph and must be made after the last glyph is put.
        std::vector<bool> own(glyphs.size(), false);
        std::vector<bool>& consumed = flags ? *flags : own;
        return RuledTableDetector::detect(graphics, glyphs, consumed, 3, size, text.styles);
    }
};

// A table as "cell|cell / cell|cell hN": a cell's lines joined by a blank, "*k" for a span of k
// columns, "^" for the lower part of a cell from the row above.
QString summary(const TableGrid& t) {
    QStringList rows;
    for (const auto& row : t.rows) {
        QStringList cells;
        for (const TableGrid::Cell& c : row) {
            QStringList lines;
            // A bar inside a line would read as a cell border, so the bars lineText puts between
            // segments become blanks: a and b in one merged cell give "a b*2".
            for (const TextLine& l : c.lines) lines.push_back(test::lineText(l).replace(u'|', u' '));
            QString s = c.continuation ? QStringLiteral("^") : lines.join(u' ');
            if (c.colSpan > 1) s += QStringLiteral("*%1").arg(c.colSpan);
            // An empty cell still adds its empty string, which keeps the bar: "c|" is a row of two
            // cells with the second one blank.
            cells.push_back(s);
        }
        rows.push_back(cells.join(u'|'));
    }
    return rows.join(QStringLiteral(" / ")) + QStringLiteral(" h%1").arg(t.headerRows);
}

QStringList summaries(const std::vector<TableGrid>& tables) {
    QStringList out;
    for (const TableGrid& t : tables) out.push_back(summary(t));
    return out;
}

// Text in every cell of a grid of 100 × 20 pt cells from the origin.
void fillCells(Page& p, std::size_t cols, std::size_t rows) {
    // Letters run row by row and start again after z: two columns and two rows give a, b, c, d,
    // and cell 26 is an a again.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            p.cell(QString(QChar(u'a' + static_cast<char16_t>((r * cols + c) % 26))), 100.0 * static_cast<double>(c),
                   20.0 * static_cast<double>(r));
}

TEST(UnionFind, FindCompressesThePathAndUniteKeepsTheFirstRoot) {
    UnionFind u(5);
    // A chain 4 → 3 → 2 → 1 → 0. Finding the root itself changes nothing; finding 4 walks the
    // whole chain and leaves every element on it pointing straight at 0.
    u.parent = {0, 0, 1, 2, 3};
    EXPECT_EQ(u.find(0), 0u);
    EXPECT_EQ(u.parent, (std::vector<std::size_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(u.find(4), 0u);
    EXPECT_EQ(u.parent, (std::vector<std::size_t>{0, 0, 0, 0, 0}));

    // The second unite finds 2 as the root of 3 and hangs it under 1, so 3 still points at 2 in
    // the array; the root 1 shows when find follows the path.
    UnionFind w(4);
    w.unite(2, 3);
    w.unite(1, 3);
    EXPECT_EQ(w.parent, (std::vector<std::size_t>{0, 1, 1, 2}));
    EXPECT_EQ(w.find(3), 1u);
}

TEST(RuledTables, SegmentsMergeAcrossAndAlongTheirLine) {
    struct Case {
        const char* name;
        std::vector<HSeg> in;
        std::vector<HSeg> out;
    };
    // Two limits are pinned from both sides: pieces on one line join over a gap of up to 2.5 (100
    // to 102.5), and lines up to 1.5 apart become one at their mean height, (100 + 101.5) / 2 =
    // 100.75. Several inputs stand out of order, so the result must not depend on the order of
    // drawing.
    const Case cases[] = {
        {"gap of 2.5 joins", {{50, 102.5, 200}, {50, 0, 100}}, {{50, 0, 200}}},
        {"gap of 2.6 does not", {{50, 0, 100}, {50, 102.6, 200}}, {{50, 0, 100}, {50, 102.6, 200}}},
        {"overlap keeps the farther end", {{50, 0, 100}, {50, 20, 60}, {50, 90, 150}}, {{50, 0, 150}}},
        {"1.5 apart share the mean height", {{101.5, 50, 200}, {100, 0, 100}}, {{100.75, 0, 200}}},
        {"1.6 apart stay apart", {{101.6, 0, 100}, {100, 0, 100}}, {{100, 0, 100}, {101.6, 0, 100}}},
        // Runs are measured from their first segment, not from the previous one.
        {"runs from their first segment",
         {{100, 0, 10}, {101.4, 0, 10}, {102.8, 0, 10}},
         {{100.7, 0, 10}, {102.8, 0, 10}}},
        {"runs ordered by height", {{300, 0, 10}, {20, 4.5, 10}, {20, 0, 2}}, {{20, 0, 10}, {300, 0, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<HSeg> got = mergeH(c.in);
        ASSERT_EQ(got.size(), c.out.size());
        // Heights are means, so they are compared with a tolerance for rounding; (100 + 101.4) / 2
        // need not be exactly the literal 100.7.
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].y, c.out[i].y);
            EXPECT_DOUBLE_EQ(got[i].x0, c.out[i].x0);
            EXPECT_DOUBLE_EQ(got[i].x1, c.out[i].x1);
        }
    }
    // The same rules turned by 90 degrees: x 10 and 11 meet at 10.5, and the gap from 100 to 101
    // closes. These values are exact in binary, so plain equality will do.
    EXPECT_EQ(mergeV({{10, 0, 100}, {11, 101, 150}, {40, 0, 5}}), (std::vector<VSeg>{{10.5, 0, 150}, {40, 0, 5}}));
}

TEST(RuledTables, GridLinesAndBands) {
    // Unlike the runs of mergeH, a cluster grows from neighbour to neighbour: 0, 2, 4 and 6 are 2
    // apart once sorted, so all four become their mean 3 although the ends are 6 apart.
    EXPECT_EQ(cluster({6, 0, 4, 2}, 2.5), (std::vector<double>{3}));
    EXPECT_EQ(cluster({0, 2.5, 10, 12.6}, 2.5), (std::vector<double>{1.25, 10, 12.6}));
    EXPECT_EQ(cluster({}, 2.5), (std::vector<double>{}));
    // A NaN compares false with everything, which would break the order a sort relies on, so it
    // must be gone before the values are grouped.
    EXPECT_EQ(cluster({std::nan(""), 5}, 2.5), (std::vector<double>{5}));

    struct Collapse {
        const char* name;
        std::vector<double> in;
        std::vector<double> out;
    };
    // Lines less than 3.5 apart count as one. Normally the later line goes (103.4 after 100), but
    // the last line is the table's edge, so 196.6 gives way to 200. In {0, 2, 3} the middle line
    // goes and the outer two stay, 3 apart, since a grid needs two lines.
    const Collapse collapses[] = {
        {"a double rule inside becomes one line", {0, 100, 103.4, 200}, {0, 100, 200}},
        {"3.5 apart both stay", {0, 100, 103.5, 200}, {0, 100, 103.5, 200}},
        {"the outer edge of the last pair stays", {0, 100, 196.6, 200}, {0, 100, 200}},
        {"never below two lines", {0, 1}, {0, 1}},
        {"three close lines keep the outer two", {0, 2, 3}, {0, 3}},
    };
    for (const Collapse& c : collapses) {
        SCOPED_TRACE(c.name);
        // collapse works in place and the cases are const, hence the copy.
        std::vector<double> lines = c.in;
        collapse(lines);
        EXPECT_EQ(lines, c.out);
    }

    const std::vector<double> lines{0, 20, 40};
    struct Band {
        double v;
        std::optional<std::size_t> band;
    };
    // A value on an inner line belongs to the band after it, so 20 is in band 1. Outside the outer
    // lines there is 1 pt of slack: -0.9 still falls in band 0 and 40.9 in band 1, while -1.1 and
    // 41.1 have no band.
    const Band bands[] = {{-0.9, 0},
                          {-1.1, std::nullopt},
                          {19.9, 0},
                          {20, 1},
                          {40.9, 1},
                          {41.1, std::nullopt},
                          {std::nan(""), std::nullopt}};
    for (const Band& b : bands) {
        SCOPED_TRACE(b.v);
        EXPECT_EQ(bandIndex(lines, b.v), b.band);
    }
    // One line bounds no band, even for a value right on it.
    EXPECT_EQ(bandIndex({5}, 5), std::nullopt);
}

// A drawing and the summaries of the tables it must give, in the order the detector returns them;
// an empty list means that no table may come out.
struct PageCase {
    const char* name;
    std::function<void(Page&)> build;
    QStringList tables;
};

void runCases(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drawing adds to a page, so each case needs a new one.
        Page p;
        c.build(p);
        EXPECT_EQ(summaries(p.detect()), c.tables);
    }
}

// A 400 × 100 pt page with a fill `width` × 50 pt and one rule across it each way.
std::function<void(Page&)> halfPageFill(double width) {
    // The page has 40000 square points. At width 400 the fill covers 20000, exactly half, and its
    // edges are left out, which leaves one rule each way and no grid. At 399.9 it covers 19995,
    // and its edges at 0, 50 and 399.9 close the grid round the two rules.
    return [width](Page& p) {
        p.size = {400, 100};
        p.fill(Rect(0, 0, width, 50));
        p.hrule(25, 0, 400);
        p.vrule(200, 0, 50);
        p.cell("a", 0, 0);
        p.cell("b", 200, 0);
        p.cell("c", 0, 25);
    };
}

TEST(RuledTables, WhichDrawingsGiveTables) {
    const std::vector<double> xs{0, 100, 200}, ys{0, 20, 40};
    const auto plain = [&](Page& p) {
        p.grid(xs, ys);
        fillCells(p, 2, 2);
    };
    runCases({
        {"a plain grid", plain, {"a|b / c|d h0"}},
        {"one horizontal rule",
         [&](Page& p) {
             // Three verticals hang from a single horizontal, so no cell is closed; the next case
             // is the same with the directions exchanged.
             p.hrule(0, 0, 200);
             for (double x : xs) p.vrule(x, 0, 40);
             fillCells(p, 2, 2);
         },
         {}},
        {"no vertical segments",
         [&](Page& p) {
             for (double y : ys) p.hrule(y, 0, 200);
             fillCells(p, 2, 2);
         },
         {}},
        {"999 x 600 segment pairs go on",
         [&](Page& p) {
             plain(p);
             // With the grid's own three rules each way this makes 999 × 600 = 599400 pairs. The
             // extra rules are 1 pt long, lie far from the grid and are 2 pt apart, more than the
             // 1.5 that would merge them and lower the count.
             for (int i = 0; i < 996; ++i) p.hrule(100 + 2.0 * i, 1000, 1001);
             for (int i = 0; i < 597; ++i) p.vrule(2000 + 2.0 * i, 5000, 5001);
         },
         {"a|b / c|d h0"}},
        {"1000 x 600 segment pairs are too many",
         [&](Page& p) {
             // One rule more makes 1000 × 600 = 600000 pairs, and then the whole page gives
             // nothing, not even the plain grid on it.
             plain(p);
             for (int i = 0; i < 997; ++i) p.hrule(100 + 2.0 * i, 1000, 1001);
             for (int i = 0; i < 597; ++i) p.vrule(2000 + 2.0 * i, 5000, 5001);
         },
         {}},
        // The middle rule reaches the outer rules only through the 3 pt slack at its ends; the
        // rule between the rows covers only the left column, so the right cell spans both rows.
        {"a rule stopping 3.0 short joins",
         [&](Page& p) {
             p.hrule(0, 0, 200);
             p.hrule(40, 0, 200);
             p.hrule(20, 0, 95);
             p.vrule(0, 0, 40);
             p.vrule(200, 0, 40);
             p.vrule(100, 3, 37);
             p.cell("a", 0, 0);
             p.cell("b", 100, 0);
             p.cell("c", 0, 20);
         },
         {"a|b / c|^ h0"}},
        {"a rule stopping 3.1 short does not",
         [&](Page& p) {
             // The middle rule now touches nothing, for the rule at 20 ends at 95, 5 pt before it.
             // What is left is a frame with a single column, which is no table.
             p.hrule(0, 0, 200);
             p.hrule(40, 0, 200);
             p.hrule(20, 0, 95);
             p.vrule(0, 0, 40);
             p.vrule(200, 0, 40);
             p.vrule(100, 3.1, 36.9);
             p.cell("a", 0, 0);
             p.cell("b", 100, 0);
             p.cell("c", 0, 20);
         },
         {}},
        {"cells drawn as fills",
         [&](Page& p) {
             // No rule is drawn here: the edges of the four fills do their work, and edges shared
             // by neighbours fall together at 100 and 20.
             for (double x : {0.0, 100.0})
                 for (double y : {0.0, 20.0}) p.fill(Rect(x, y, 100, 20));
             fillCells(p, 2, 2);
         },
         {"a|b / c|d h0"}},
        {"fills 40 x 6 pt are cells",
         [&](Page& p) {
             // The smallest height that counts for a fill. Two rows of 6 also give the 12 pt a
             // whole grid needs, and the 5 pt glyphs fit inside the rows.
             for (double x : {0.0, 40.0})
                 for (double y : {0.0, 6.0}) p.fill(Rect(x, y, 40, 6));
             for (double x : {10.0, 50.0})
                 for (double y : {0.5, 6.5}) p.put(QStringLiteral("k"), x, y, TextFixture::Face{5});
         },
         {"k|k / k|k h0"}},
        {"fills 40 x 5.9 pt are not",
         [&](Page& p) {
             for (double x : {0.0, 40.0})
                 for (double y : {0.0, 5.9}) p.fill(Rect(x, y, 40, 5.9));
             for (double x : {10.0, 50.0})
                 for (double y : {0.5, 6.5}) p.put(QStringLiteral("k"), x, y, TextFixture::Face{4});
         },
         {}},
        {"fills 7.9 pt wide are not",
         [&](Page& p) {
             // Five columns make the grid 39.5 pt wide, above the 30 pt a table needs, so that the
             // width of the single fill decides; two columns would be only 15.8 pt.
             for (double x : {0.0, 7.9, 15.8, 23.7, 31.6})
                 for (double y : {0.0, 20.0}) p.fill(Rect(x, y, 7.9, 20));
             // Text in 4 of the 10 cells, on both rows, is enough for a table, so missing text
             // cannot be what rejects this one.
             for (double x : {1.0, 9.0})
                 for (double y : {5.0, 25.0}) p.put(QStringLiteral("k"), x, y, TextFixture::Face{4});
         },
         {}},
        // The fill's edges are the table's outer rules.
        {"a fill of half the page adds no edges", halfPageFill(400), {}},
        {"a fill just under half the page does", halfPageFill(399.9), {"a|b / c| h0"}},
        {"two tables side by side",
         [&](Page& p) {
             // The right grid is drawn first but expected second: tables come out by position, not
             // in drawing order. Different letters show which table took which glyph.
             p.grid({300, 400, 500}, ys);
             p.grid(xs, ys);
             fillCells(p, 2, 2);
             p.cell("r", 300, 0);
             p.cell("s", 400, 0);
             p.cell("t", 300, 20);
         },
         {"a|b / c|d h0", "r|s / t| h0"}},
        {"two tables one above the other",
         [&](Page& p) {
             // Again the later table is drawn first, here the lower one.
             p.grid(xs, {100, 120, 140});
             p.grid(xs, ys);
             fillCells(p, 2, 2);
             p.cell("u", 0, 100);
             p.cell("v", 100, 120);
         },
         {"a|b / c|d h0", "u| / |v h0"}},
    });
}

TEST(RuledTables, GridShapes) {
    const std::vector<double> xs{0, 100, 200}, ys{0, 20, 40};
    // The rules of a grid of 100 × 20 cells with the separator right of cell (0, 0) drawn
    // from y0 to y1 only, and the second row's separator as usual.
    const auto partialSeparator = [](std::vector<std::pair<double, double>> pieces) {
        // The pieces are captured by value because the returned function runs after
        // partialSeparator has returned.
        return [pieces](Page& p) {
            for (double y : {0.0, 20.0, 40.0}) p.hrule(y, 0, 200);
            p.vrule(0, 0, 40);
            p.vrule(200, 0, 40);
            // The first row is 20 pt high, and the covered share of its separator counts: 11.8 pt
            // is 59 % and merges the cells, 12 pt is 60 % and parts them. Pieces add up, so 7 + 7
            // = 14 pt is 70 %, though the gap of 6 between them is too wide to join.
            for (auto [a, b] : pieces) p.vrule(100, a, b);
            p.vrule(100, 20, 40);
            fillCells(p, 2, 2);
        };
    };
    runCases({
        {"29.9 pt wide",
         [](Page& p) {
             // One k in each row, in different columns, is text enough for a table, as the 30 pt
             // case shows, so the width alone decides.
             p.grid({0, 15, 29.9}, {0, 20, 40});
             p.put("k", 2, 5, TextFixture::Face{4});
             p.put("k", 17, 25, TextFixture::Face{4});
         },
         {}},
        {"30 pt wide",
         [](Page& p) {
             p.grid({0, 15, 30}, {0, 20, 40});
             p.put("k", 2, 5, TextFixture::Face{4});
             p.put("k", 17, 25, TextFixture::Face{4});
         },
         {"k| / |k h0"}},
        {"11.9 pt high",
         [](Page& p) {
             // Two rows of 5.95 pt make 11.9, just under the least height of 12; the glyphs are 4
             // pt high so that each lies well inside its row.
             p.grid({0, 100, 200}, {0, 5.95, 11.9});
             p.put("k", 2, 1, TextFixture::Face{4});
             p.put("k", 102, 7, TextFixture::Face{4});
         },
         {}},
        {"12 pt high",
         [](Page& p) {
             p.grid({0, 100, 200}, {0, 6, 12});
             p.put("k", 2, 1, TextFixture::Face{4});
             p.put("k", 102, 7, TextFixture::Face{4});
         },
         {"k| / |k h0"}},
        {"a framed box with one rule across",
         [](Page& p) {
             // Two rows but one column: a frame with a divider, not a table.
             p.grid({0, 200}, {0, 20, 40});
             p.cell("a", 0, 0);
             p.cell("b", 0, 20);
         },
         {}},
        {"a separator over 59 % merges", partialSeparator({{0, 11.8}}), {"a b*2 / c|d h0"}},
        {"over 60 % it separates", partialSeparator({{0, 12}}), {"a|b / c|d h0"}},
        {"two pieces of 35 % separate", partialSeparator({{0, 7}, {13, 20}}), {"a|b / c|d h0"}},
        // The second rule of a double rule is dropped, and its drawing adds nothing to the first.
        {"a double rule counts once",
         [](Page& p) {
             // The separator at 100 covers 10 of the first row's 20 pt, 50 %, so the cells merge.
             // The rule at 103.4 runs the full height, and counting it would part them.
             for (double y : {0.0, 20.0, 40.0}) p.hrule(y, 0, 200);
             p.vrule(0, 0, 40);
             p.vrule(200, 0, 40);
             p.vrule(100, 0, 10);
             p.vrule(100, 20, 40);
             p.vrule(103.4, 0, 40);
             fillCells(p, 2, 2);
         },
         {"a b*2 / c|d h0"}},
        {"a header over three columns",
         [](Page& p) {
             // Both inner separators start at 20, so the first row is one region. Its word stands
             // over the middle column but belongs to the merged cell, which is listed once with a
             // span of 3.
             for (double y : {0.0, 20.0, 40.0}) p.hrule(y, 0, 300);
             p.vrule(0, 0, 40);
             p.vrule(300, 0, 40);
             p.vrule(100, 20, 40);
             p.vrule(200, 20, 40);
             p.cell("head", 100, 0);
             p.cell("a", 0, 20);
             p.cell("b", 100, 20);
             p.cell("c", 200, 20);
         },
         {"head*3 / a|b|c h0"}},
        {"a cell over two rows",
         [](Page& p) {
             // The rule at 40 stops at 100, so the right cell runs from 20 to 60. Its word lies
             // from 35 to 45, centred on the missing border at 40, and goes to the upper part; the
             // lower part is a continuation.
             for (double y : {0.0, 60.0}) p.hrule(y, 0, 200);
             p.hrule(20, 0, 200);
             p.hrule(40, 0, 100);
             for (double x : {0.0, 100.0, 200.0}) p.vrule(x, 0, 60);
             p.cell("h", 0, 0);
             p.cell("i", 100, 0);
             p.cell("a", 0, 20);
             p.cell("tall", 100, 30);
             p.cell("b", 0, 40);
         },
         {"h|i / a|tall / b|^ h0"}},
        // Cells (0,0), (0,1) and (1,1) are joined but do not fill their bounds.
        {"an L-shaped region falls apart",
         [](Page& p) {
             // The three joined cells have bounds of 2 × 2 = 4, and a cell must be a rectangle.
             // The region therefore splits into single cells, and a and b come out apart although
             // no rule stands between them.
             p.hrule(0, 0, 200);
             p.hrule(40, 0, 200);
             p.hrule(20, 0, 100);
             p.vrule(0, 0, 40);
             p.vrule(200, 0, 40);
             p.vrule(100, 20, 40);
             fillCells(p, 2, 2);
         },
         {"a|b / c|d h0"}},
        {"a glyph 0.9 pt outside is placed",
         [&](Page& p) {
             p.grid(xs, ys);
             fillCells(p, 2, 2);
             // The glyph is 5 pt wide, so starting 2.5 further left puts its centre at -0.9,
             // within the 1 pt slack. It shares the line of c and lies left of it, hence "qc".
             p.put("q", -0.9 - 2.5, 25);
         },
         {"a|b / qc|d h0"}},
        {"a glyph 1.1 pt outside is not",
         [&](Page& p) {
             p.grid(xs, ys);
             fillCells(p, 2, 2);
             // With its centre at -1.1 the glyph is in no band and is left out; the table itself
             // does not suffer.
             p.put("q", -1.1 - 2.5, 25);
         },
         {"a|b / c|d h0"}},
        {"text in one region",
         [&](Page& p) {
             p.grid(xs, ys);
             p.cell("a", 0, 0);
         },
         {}},
        {"text in 3 of 10 regions",
         [](Page& p) {
             // Text in 30 % of the regions is too little; the next case adds one cell for 40 %,
             // which is enough.
             p.grid({0, 100, 200, 300, 400, 500}, {0, 20, 40});
             p.cell("a", 0, 0);
             p.cell("b", 100, 0);
             p.cell("c", 200, 20);
         },
         {}},
        {"text in 4 of 10 regions",
         [](Page& p) {
             p.grid({0, 100, 200, 300, 400, 500}, {0, 20, 40});
             p.cell("a", 0, 0);
             p.cell("b", 100, 0);
             p.cell("c", 200, 20);
             p.cell("d", 300, 20);
         },
         {"a|b||| / ||c|d| h0"}},
        {"one curve inside is tolerated",
         [&](Page& p) {
             p.grid(xs, ys);
             fillCells(p, 2, 2);
             // One curve stays below the two that make a chart. The second shape is flagged as a
             // rectangle and does not count.
             p.shape(Rect(120, 22, 10, 10));
             p.shape(Rect(10, 10, 10, 10), true);
         },
         {"a|b / c|d h0"}},
        {"two curves inside are a chart",
         [&](Page& p) {
             p.grid(xs, ys);
             fillCells(p, 2, 2);
             p.shape(Rect(120, 22, 10, 10));
             p.shape(Rect(20, 2, 10, 10));
         },
         {}},
        {"two images 6 pt wide are tolerated",
         [&](Page& p) {
             p.grid(xs, ys);
             fillCells(p, 2, 2);
             p.image(Rect(120, 22, 6, 10));
             p.image(Rect(20, 2, 6, 10));
         },
         {"a|b / c|d h0"}},
        {"an image and a curve inside are a chart",
         [&](Page& p) {
             p.grid(xs, ys);
             fillCells(p, 2, 2);
             // At 6.5 pt wide the image counts, where 6 pt in the case before did not, and
             // together with the curve it makes two.
             p.image(Rect(120, 22, 6.5, 10));
             p.shape(Rect(20, 2, 10, 10));
         },
         {}},
        {"a page frame with 4 regions",
         [](Page& p) {
             // The grid fills 200 × 40 of a 220 × 50 page. With no more than 4 regions, a grid
             // that nearly fills its page is taken for a frame, even with text in every cell.
             p.size = {220, 50};
             p.grid({0, 100, 200}, {0, 20, 40});
             fillCells(p, 2, 2);
         },
         {}},
        {"a page frame with 5 regions",
         [](Page& p) {
             // The separator at 200 starts at the second row, so there are 2 + 3 = 5 regions, one
             // more than a frame may have, and the table stays.
             p.size = {320, 50};
             for (double y : {0.0, 20.0, 40.0}) p.hrule(y, 0, 300);
             for (double x : {0.0, 100.0, 300.0}) p.vrule(x, 0, 40);
             p.vrule(200, 20, 40);
             p.cell("a", 0, 0);
             p.cell("b", 100, 0);
             p.cell("c", 0, 20);
         },
         {"a|b*2 / c|| h0"}},
        {"an empty middle row is dropped",
         [](Page& p) {
             // The row from 20 to 40 holds no text, so the expected table has two rows although
             // the grid has three.
             p.grid({0, 100, 200}, {0, 20, 40, 60});
             p.cell("a", 0, 0);
             p.cell("b", 100, 0);
             p.cell("c", 0, 40);
             p.cell("d", 100, 40);
         },
         {"a|b / c|d h0"}},
        {"only one row with text",
         [](Page& p) {
             // Half the regions hold text, yet all of it is in one row, and a table needs two rows
             // with text.
             p.grid({0, 100, 200}, {0, 20, 40});
             p.cell("a", 0, 0);
             p.cell("b", 100, 0);
         },
         {}},
    });
}

TEST(RuledTables, GridSizeLimits) {
    struct Case {
        std::size_t cols;
        std::size_t rows;
        bool table;
    };
    // Both limits are inclusive: 60 columns and 400 rows pass, and one more of either gives no
    // table at all rather than a cut one.
    for (const Case c : {Case{60, 2, true}, Case{61, 2, false}, Case{2, 400, true}, Case{2, 401, false}}) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        Page p;
        // The default page of 600 × 800 pt would be smaller than these grids, which reach 6100 pt
        // across and 8020 pt down.
        p.size = {10000, 10000};
        std::vector<double> xs, ys;
        // n columns need n + 1 lines, hence the <= here and for the rows.
        for (std::size_t i = 0; i <= c.cols; ++i) xs.push_back(100.0 * static_cast<double>(i));
        for (std::size_t i = 0; i <= c.rows; ++i) ys.push_back(20.0 * static_cast<double>(i));
        p.grid(xs, ys);
        fillCells(p, c.cols, c.rows);
        const std::vector<TableGrid> tables = p.detect();
        ASSERT_EQ(tables.size(), c.table ? 1u : 0u);
        if (c.table) {
            EXPECT_EQ(tables[0].rows.size(), c.rows);
            EXPECT_EQ(tables[0].columnWidths, std::vector<double>(c.cols, 100.0));
        }
    }
}

TEST(RuledTables, HeaderRow) {
    const TextFixture::Face bold{10, true}, plain{10};
    // Row r holds "bold" glyphs of the bold face and "plain" of the plain one, in two cells.
    const auto rows = [&](std::vector<std::pair<int, int>> mix) {
        // Copies mix and the faces, since the function is stored in a case and called later, when
        // the parameter mix is gone.
        return [=](Page& p) {
            std::vector<double> ys;
            for (std::size_t r = 0; r <= mix.size(); ++r) ys.push_back(20.0 * static_cast<double>(r));
            p.grid({0, 100, 200}, ys);
            for (std::size_t r = 0; r < mix.size(); ++r) {
                const double y = 20.0 * static_cast<double>(r) + 5;
                // A count of 0 gives an empty string and so no glyph: {0, 3} leaves the left cell
                // of the row empty.
                p.put(QString(mix[r].first, u'B'), 5, y, bold);
                p.put(QString(mix[r].second, u'p'), 105, y, plain);
            }
        };
    };
    const auto shaded = [&](std::optional<RGBColor> color) {
        return [=](Page& p) {
            // All text is plain, so no header can come from bold type and the fill alone decides.
            rows({{0, 3}, {0, 3}, {0, 3}})(p);
            p.fill(Rect(0, 0, 200, 20), color);
        };
    };
    struct Case {
        const char* name;
        std::function<void(Page&)> build;
        std::int64_t header;
    };
    // By bold type, the first row needs a share above 0.6 and the others one below 0.4: 7 of 10
    // against 1 of 10 makes a header, while 6 of 10, or 4 of 10 in the other rows, does not. By
    // shading, grey 0.8 counts and 0.95 is too near white; a fill of unknown colour counts as
    // shaded.
    const Case cases[] = {
        {"plain rows", rows({{0, 3}, {0, 3}, {0, 3}}), 0},
        {"a bold first row", rows({{7, 3}, {1, 9}, {1, 9}}), 1},
        {"every row bold", rows({{5, 0}, {5, 0}, {5, 0}}), 0},
        {"a first row 0.6 bold", rows({{6, 4}, {0, 9}, {0, 9}}), 0},
        {"other rows 0.4 bold", rows({{9, 0}, {4, 6}, {4, 6}}), 0},
        {"a grey first row", shaded(RGBColor{0.8, 0.8, 0.8}), 1},
        {"a fill of unknown colour", shaded(std::nullopt), 1},
        {"a near-white first row", shaded(RGBColor{0.95, 0.95, 0.95}), 0},
        {"a half-shaded first row",
         [&](Page& p) {
             // The fill covers 100 of the row's 200 pt, and half a row is not enough.
             rows({{0, 3}, {0, 3}, {0, 3}})(p);
             p.fill(Rect(0, 0, 100, 20), RGBColor{0.8, 0.8, 0.8});
         },
         0},
        {"the first two rows grey",
         [&](Page& p) {
             // The second row is shaded as well, so the first does not stand out from the rows
             // below it.
             rows({{0, 3}, {0, 3}, {0, 3}})(p);
             p.fill(Rect(0, 0, 200, 40), RGBColor{0.8, 0.8, 0.8});
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        c.build(p);
        const std::vector<TableGrid> tables = p.detect();
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0].headerRows, c.header);
    }
}

TEST(RuledTables, TheTableRecordAndConsumedGlyphs) {
    Page p;
    p.grid({50, 150, 250}, {100, 120, 140});
    p.cell("inside", 50, 100);
    p.cell("cell", 150, 120);
    p.put("outside", 300, 105);
    // Made after the last put, to match the 17 glyphs: 6 + 4 in the cells, then the 7 of
    // "outside", which lies right of the grid and must stay free for other steps.
    std::vector<bool> consumed(p.glyphs.size(), false);
    const std::vector<TableGrid> tables = p.detect(&consumed);
    ASSERT_EQ(tables.size(), 1u);
    const TableGrid& t = tables[0];
    EXPECT_TRUE(t.ruled);
    EXPECT_EQ(t.rect, Rect(50, 100, 200, 40));
    EXPECT_EQ(t.columnWidths, (std::vector<double>{100, 100}));
    ASSERT_EQ(t.rows.size(), 2u);
    ASSERT_EQ(t.rows[0][0].lines.size(), 1u);
    EXPECT_EQ(t.rows[0][0].lines[0].page, 3);
    // The six letters of "inside"; the text beside the table at the same height must not add to
    // them.
    EXPECT_EQ(t.rows[0][0].lines[0].charCount, 6);
    const std::vector<bool> expected = {true, true,  true,  true,  true,  true,  true,  true, true,
                                        true, false, false, false, false, false, false, false};
    EXPECT_EQ(consumed, expected);

    // Nothing is placed twice, and a rejected group leaves every flag as it was.
    EXPECT_TRUE(p.detect(&consumed).empty());
    // The ten glyphs in the cells are already taken, so the second call found a grid without text
    // and had nothing to mark.
    EXPECT_EQ(consumed, expected);
    Page q;
    q.grid({0, 100, 200}, {0, 20, 40});
    // Text in one region is not enough, so the group is rejected after its glyphs were looked at;
    // none of them may stay marked.
    q.cell("a", 0, 0);
    std::vector<bool> untouched(q.glyphs.size(), false);
    EXPECT_TRUE(q.detect(&untouched).empty());
    EXPECT_EQ(untouched, std::vector<bool>(q.glyphs.size(), false));

    // A glyph an earlier table took stays out of the cells.
    Page r;
    r.grid({0, 100, 200}, {0, 20, 40});
    fillCells(r, 2, 2);
    r.cell("z", 100, 20);
    std::vector<bool> taken(r.glyphs.size(), false);
    // The last glyph put is z, which lies exactly over d. Marked as taken, it must not show up
    // beside d in the fourth cell.
    taken.back() = true;
    EXPECT_EQ(summaries(r.detect(&taken)), QStringList{"a|b / c|d h0"});
}

TEST(RuledTables, AWordRunningOverACellBorderStaysWholeInTheCellOfItsCentre) {
    Page p;
    p.grid({50, 150, 250}, {100, 120, 140});
    // "overflowing" from x 120 to 175 (5 pt a letter), its centre left of the rule at 150.
    p.put("overflowing", 120, 105);
    // This word starts at 160 on the same height, inside the stretch up to 175 that the long word
    // covers, and still has to come out whole and separate.
    p.cell("right", 150, 100);
    p.cell("below", 50, 120);
    p.cell("cell", 150, 120);
    // The long word's centre is (120 + 175) / 2 = 147.5. Placed letter by letter it would break at
    // 150 into "overfl" and "owing".
    EXPECT_EQ(summaries(p.detect()), QStringList{"overflowing|right / below|cell h0"});
}

TEST(RuledTables, CoordinatesThatAreNotNumbersTakeNoPart) {
    Page p;
    p.grid({0, 100, 200}, {0, 20, 40});
    fillCells(p, 2, 2);
    const double nan = std::nan("");
    // Each kind of input gets a NaN in turn: a rule's height, a rule's end, a fill's corner and a
    // glyph's place. The good grid around them must come out unchanged.
    p.hrule(nan, 0, 200);
    p.vrule(100, nan, 40);
    p.fill(Rect(nan, 0, 50, 50));
    p.put("n", 0, 0);
    // Overwrites the place of the n just put, so this line must directly follow that call; the n
    // is then missing from the summary.
    p.glyphs.back().rect = Rect(nan, nan, 5, 10);
    EXPECT_EQ(summaries(p.detect()), QStringList{"a|b / c|d h0"});
}

}  // namespace
}  // namespace zelk
