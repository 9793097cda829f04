// A region read from top to bottom: line order, the column fields of its lines, and how
// lines, tables and atoms within two points of each other are ordered.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/LayoutSteps.h"

#include <gtest/gtest.h>

#include <limits>

namespace zelk {
namespace {

using namespace LayoutAnalyzer;
using test::dump;
using test::TextFixture;

constexpr ColumnMetrics kColumn{0, 500};
// What localRight holds when no neighbour gives the line an edge.
constexpr double kUnset = std::numeric_limits<double>::max();

// Three rows of three short cells: an unruled table whose top is `top`.
std::vector<TextLine> tableRows(TextFixture& f, double top) {
    std::vector<TextLine> rows;
    for (int i = 0; i < 3; ++i) {
        const double y = top + 14.0 * i;
        // The cells start at the same three x positions in each row, with wide gaps between them;
        // no rules are drawn, so the table has to be found from this alignment alone.
        rows.push_back(f.line({f.segment("aa", 200, y), f.segment("bb", 300, y), f.segment("cc", 400, y)}));
    }
    return rows;
}

TEST(Leaf, OrdersLinesTablesAndAtomsByTopWithinTwoPoints) {
    TextFixture f;
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::vector<Atom> atoms;
        QStringList expected;
    };
    // The note is added after the rows although it starts above them, so a result with the note
    // first cannot come from the input order.
    const auto withTable = [&](double noteTop) {
        std::vector<TextLine> lines = tableRows(f, 100);
        lines.push_back(f.line("note", 0, noteTop));
        return lines;
    };
    // Within two points the kind decides: a table goes before a line, and a line before an atom.
    // Beyond that the top decides. With the table at 100, a note at 98.5 is 1.5 away and follows
    // it, while one at 97.9 is 2.1 away and leads. An image at 98.5 still follows a line at 100;
    // at 97.5 it leads.
    const Case cases[] = {
        {"same top: left to right", {f.line("b", 100, 50), f.line("a", 10, 50)}, {}, {"a", "b"}},
        {"tops 1.5 apart: the higher first, whatever the x",
         {f.line("low", 10, 51.5), f.line("high", 100, 50)},
         {},
         {"high", "low"}},
        {"a table 1.5 below a line's top comes before it", withTable(98.5), {}, {"table 3x3", "note"}},
        {"a table 2.1 below a line's top comes after it", withTable(97.9), {}, {"note", "table 3x3"}},
        {"an image 1.5 below a line's top comes after it",
         {f.line("a", 0, 100)},
         {TextFixture::imageAtom({300, 101.5, 50, 50})},
         {"a", "image"}},
        {"an image 1.5 above a line's top still comes after it",
         {f.line("a", 0, 100)},
         {TextFixture::imageAtom({300, 98.5, 50, 50})},
         {"a", "image"}},
        {"an image 2.5 above a line's top comes first",
         {f.line("a", 0, 100)},
         {TextFixture::imageAtom({300, 97.5, 50, 50})},
         {"image", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(leaf(c.lines, c.atoms, kColumn, f.styles)), c.expected);
    }
}

// The tops are 50, 11 and 10. The last two are within two points and stay as given, while 50 moves
// to the end: widths 8, 7, 9. A strict sort by top would give 7, 8, 9, and the plain input order
// 9, 8, 7.
TEST(Leaf, OnlyAtomsKeepTheirInputOrderWithinTwoPoints) {
    TextFixture f;
    // Told apart by their widths.
    std::vector<Atom> atoms = {TextFixture::imageAtom({0, 50, 9, 9}), TextFixture::imageAtom({0, 11, 8, 8}),
                               TextFixture::imageAtom({0, 10, 7, 7})};
    std::vector<double> widths;
    for (const FlowItem& i : leaf({}, atoms, kColumn, f.styles)) widths.push_back(i.as<ImageAtom>()->rect.width());
    EXPECT_EQ(widths, (std::vector<double>{8, 7, 9}));
}

TEST(Leaf, LocalRightEdgeFromNeighboursOfTheSameIndent) {
    TextFixture f;
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        ColumnMetrics metrics;
        double expected;  // localRight of the first line
    };
    // The limits grow with the text size: two sizes for the indent and half a size for the end, so
    // 20 and 5 at size 10. Size 3 alone would give 6 and 1.5 and refuse the neighbour that is 8
    // and 2 away; counting it as size 4 lets it in. In the case of four lines away, the lines
    // between have four glyphs and end at 300, so they offer no edge themselves.
    const Case cases[] = {
        {"a neighbour ending 3 further on: the larger end",
         {f.spanLine("a", 0, 400, 0, 40), f.spanLine("b", 0, 403, 14, 40)},
         kColumn,
         403},
        {"never beyond the column's right edge",
         {f.spanLine("a", 0, 400, 0, 40), f.spanLine("b", 0, 403, 14, 40)},
         {0, 401},
         401},
        {"ends 5.5 apart share no edge",
         {f.spanLine("a", 0, 400, 0, 40), f.spanLine("b", 0, 405.5, 14, 40)},
         kColumn,
         kUnset},
        {"a neighbour of another indent",
         {f.spanLine("a", 0, 400, 0, 40), f.spanLine("b", 20.5, 401, 14, 40)},
         kColumn,
         kUnset},
        {"an indent of exactly two sizes still counts",
         {f.spanLine("a", 0, 400, 0, 40), f.spanLine("b", 20, 401, 14, 40)},
         kColumn,
         401},
        {"a neighbour of five glyphs",
         {f.spanLine("a", 0, 400, 0, 40), f.spanLine("b", 0, 401, 14, 5)},
         kColumn,
         kUnset},
        {"a neighbour four lines away",
         {f.spanLine("a", 0, 400, 0, 40), f.spanLine("s", 0, 300, 14, 4), f.spanLine("s", 0, 300, 28, 4),
          f.spanLine("s", 0, 300, 42, 4), f.spanLine("b", 0, 401, 56, 40)},
         kColumn,
         kUnset},
        // Below size 4 the tolerances are those of size 4: indent 8, end 2.
        {"size 3: indent 8 and end 2 apart",
         {f.spanLine("a", 0, 300, 0, 40, 3), f.spanLine("b", 8, 302, 14, 40, 3)},
         kColumn,
         302},
        {"size 3: indent 8.5",
         {f.spanLine("a", 0, 300, 0, 40, 3), f.spanLine("b", 8.5, 302, 14, 40, 3)},
         kColumn,
         kUnset},
        {"size 3: ends 2.5 apart",
         {f.spanLine("a", 0, 300, 0, 40, 3), f.spanLine("b", 8, 302.5, 14, 40, 3)},
         kColumn,
         kUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = leaf(c.lines, {}, c.metrics, f.styles);
        ASSERT_FALSE(items.empty());
        // The line under test has the smallest top in each case, so it comes out first. The
        // pointer refers into items, which must outlive it.
        const TextLine* first = items.front().as<TextLine>();
        ASSERT_TRUE(first);
        // Exact comparison works because the result is a line's end, the column's edge or kUnset,
        // taken over without arithmetic.
        EXPECT_EQ(first->localRight, c.expected);
        EXPECT_EQ(first->colLeft, c.metrics.left);
    }
}

// The column ends two points before the atom: 210 gives 208. This needs a gap between line and
// atom, a shared height and an atom that starts inside the column. The atom above spans 60 to 100
// and so merely touches the line's top, which leaves the column's 500 in place.
TEST(Leaf, AnAtomToTheRightEndsTheLinesColumn) {
    TextFixture f;
    struct Case {
        const char* name;
        Rect atom;
        double colRight;
    };
    // The line runs from 0 to 200 with its top at 100.
    const Case cases[] = {
        {"10 points right of the line's end", {210, 95, 100, 20}, 208},
        {"touching the line's end", {200, 95, 100, 20}, 500},
        {"above the line", {210, 60, 100, 40}, 500},
        {"further right than the column", {600, 95, 100, 20}, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items =
            leaf({f.spanLine("a", 0, 200, 100, 40)}, {TextFixture::imageAtom(c.atom)}, kColumn, f.styles);
        // The line is searched for because the image comes first here: its top, 95 or 60, is more
        // than two points above the line's 100.
        const TextLine* line = nullptr;
        for (const FlowItem& i : items)
            if (i.as<TextLine>()) line = i.as<TextLine>();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->colRight, c.colRight);
    }
}

}  // namespace
}  // namespace zelk
