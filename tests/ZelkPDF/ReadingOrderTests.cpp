// Reading order of a page: the gutter search, band cuts, shared right edges and the
// recursive layout that puts columns, bands and crossing items in order.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/LayoutAnalyzer.h"
#include "ZelkPDF/Reconstruction/LayoutSteps.h"

#include <gtest/gtest.h>

#include <limits>

namespace zelk {
namespace {

using namespace LayoutAnalyzer;
using test::dump;
using test::TextFixture;

// Builds the list from plain UTF-8 literals in the order given, so an expected reading order can
// be compared directly with the QStringList that dump returns.
QStringList strings(std::initializer_list<const char*> words) {
    QStringList out;
    for (const char* w : words) out.push_back(QString::fromUtf8(w));
    return out;
}

// Each expected run is first index, last index and the highest value inside it. In the first
// profile the runs 8 to 10 and 15 to 17 both have peak 0 and width 3, so the leftmost leads. The
// two-point runs of zeros follow, and 4 to 6 comes last because its peak is 1, although it is as
// wide as the leaders. The order matters to a caller that takes the first run that passes its
// checks.
TEST(LayoutRules, LowRunsSkipTheEndsAndTryLowPeaksAndWideRunsFirst) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> profile;
        // Highest value that still counts as low. With threshold 0 the profile 2, 1, 2, 0, 2
        // yields just index 3, since the 1 is already too high.
        std::int64_t threshold;
        std::vector<Rules::LowRun> expected;
    };
    const Case cases[] = {
        {"lower peak first, then the wider run, then the leftmost",
         {5, 0, 0, 5, 1, 1, 1, 5, 0, 0, 0, 5, 0, 0, 5, 0, 0, 0, 5},
         1,
         {{8, 10, 0}, {15, 17, 0}, {1, 2, 0}, {12, 13, 0}, {4, 6, 1}}},
        {"runs touching either end are no gutters", {0, 0, 3, 0, 3, 1, 1}, 1, {{3, 3, 0}}},
        {"threshold 0: only uncovered points", {2, 1, 2, 0, 2}, 0, {{3, 3, 0}}},
        {"nothing low", {3, 3, 3}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::lowRuns(c.profile, c.threshold), c.expected);
    }
}

// The result lists indices into tops, not the tops themselves. For 11.5, 10, 12 the topmost value
// is 10 and both others lie within 2.0 of it, so the three form one row and keep the order 0, 1, 2
// instead of being sorted by height.
TEST(LayoutRules, TolerantOrderKeepsInputOrderWithinTwoPoints) {
    struct Case {
        const char* name;
        std::vector<double> tops;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {"far apart: top first", {30, 10, 20}, {1, 2, 0}},
        {"within 2.0: input order", {11.5, 10, 12}, {0, 1, 2}},
        {"exactly 2.0 apart counts as one row", {12, 10}, {0, 1}},
        {"2.1 apart: top first", {12.1, 10}, {1, 0}},
        // A chain of close tops spanning more than 2 points: rows start at the topmost item
        // not yet placed, so 3.0 begins a row of its own after 0 and 1.5.
        {"chain longer than the tolerance", {3.0, 1.5, 0}, {1, 2, 0}},
        {"a top that is no number goes last", {std::numeric_limits<double>::quiet_NaN(), 5}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // NaN compares false with every number, so a plain less-than sort would have no consistent
        // place for it. The last case pins it to the end of the order.
        EXPECT_EQ(Rules::tolerantOrder(c.tops, 2.0), c.expected);
    }
}

// Three lines on each side of a gap, 14 points apart.
struct Columns {
    // Horizontal extents of the two columns. The cases set these fields with designated
    // initializers, which must follow the declaration order, so moving a field here breaks those
    // initializers.
    double leftStart = 0, leftEnd = 99.5, rightStart = 150, rightEnd = 300;
    int leftChars = 40, rightChars = 40;
    // Moves the right column down against the left one; at 0 the lines pair up in rows.
    double rightTop = 0;
};

// Lines come out interleaved as L0, R0, L1, R1 and so on, so an expected order of whole columns
// cannot come from the input order. Callers that insert at a fixed position rely on this pairing.
std::vector<TextLine> columnLines(TextFixture& f, const Columns& c) {
    std::vector<TextLine> lines;
    for (int i = 0; i < 3; ++i) {
        lines.push_back(f.spanLine(QStringLiteral("L%1").arg(i), c.leftStart, c.leftEnd, 14.0 * i, c.leftChars));
        lines.push_back(
            f.spanLine(QStringLiteral("R%1").arg(i), c.rightStart, c.rightEnd, c.rightTop + 14.0 * i, c.rightChars));
    }
    return lines;
}

// Most limits are tested as a pair of cases one step apart, one just refused and one just
// accepted. When a limit in findGutter changes, both halves of its pair have to move together, or
// the test no longer marks the boundary.
TEST(FindGutter, AcceptsAndRejectsAtTheLimits) {
    TextFixture f;
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::vector<Atom> atoms;
        double bodySize;
        // Expected g0 and g1, or nullopt when the region must stay whole. The edges lie slightly
        // inside the free space: a left column ending at 99.5 and a right one starting at 150 give
        // 101 and 149. The gap cases count between these edges, so rightStart 107 leaves 106 - 101
        // = 5, not 7.5.
        std::optional<std::pair<double, double>> gutter;
    };
    const auto spreadOut = [&](double top0, double top1, double top2, double rightTop) {
        std::vector<TextLine> lines;
        const double tops[] = {top0, top1, top2};
        for (double t : tops) {
            lines.push_back(f.spanLine("L", 0, 99.5, t, 40));
            lines.push_back(f.spanLine("R", 150, 300, rightTop + t, 40));
        }
        return lines;
    };
    // The three text lines cover 0 to 38 vertically: the last top is 28 and a line is 10 high. A
    // picture 19 high therefore stands beside exactly half of the text and one 20 high beside more
    // than half, which is the limit the cases test.
    const auto textBesidePicture = [&](double pictureWidth, double pictureHeight) {
        std::vector<TextLine> lines;
        for (int i = 0; i < 3; ++i) lines.push_back(f.spanLine("T", 70, 300, 14.0 * i, 40));
        return std::pair{lines, std::vector<Atom>{TextFixture::imageAtom({0, 0, pictureWidth, pictureHeight})}};
    };
    // Here each row is a single line holding both pieces, unlike columnLines, where the sides are
    // separate lines. A gutter can be found only if a line may be cut between its spans, and the
    // number of glyphs per piece decides between a table and prose.
    const auto tableRows = [&](int chars) {
        std::vector<TextLine> lines;
        for (int i = 0; i < 4; ++i)
            lines.push_back(f.line({f.span("a", 0, 99.5, 14.0 * i, chars), f.span("b", 150, 300, 14.0 * i, chars)}));
        return lines;
    };
    // Rows of four cells, two on each side of the gap, `chars` glyphs a cell.
    const auto cellRows = [&](int chars) {
        std::vector<TextLine> lines;
        for (int i = 0; i < 4; ++i)
            lines.push_back(f.line({f.span("a", 0, 40, 14.0 * i, chars), f.span("b", 55, 99.5, 14.0 * i, chars),
                                    f.span("c", 150, 200, 14.0 * i, chars), f.span("d", 215, 300, 14.0 * i, chars)}));
        return lines;
    };
    const auto [besideLines, picture20] = textBesidePicture(60, 20);
    const auto [besideLines19, picture19] = textBesidePicture(60, 19);
    const auto [besideLinesNarrow, narrowPicture] = textBesidePicture(59, 20);
    std::vector<TextLine> crossed = columnLines(f, {});
    // The line spans the full width from 0 to 300 and so covers the gap once. The expected gutter
    // is still 101 to 149, which shows that a gap need not be completely empty to be found.
    crossed.insert(crossed.begin() + 2, f.spanLine("wide", 0, 300, 50, 60));
    // Between 200 and 260 only line d has text, so that strip is sparsely covered. It reaches the
    // right end of the region with no second column behind it, and like a low run that touches the
    // end of a profile it must not become a gutter.
    std::vector<TextLine> stickingOut = {f.spanLine("a", 0, 200, 0), f.spanLine("b", 0, 200, 14),
                                         f.spanLine("c", 0, 200, 28), f.spanLine("d", 0, 260, 42)};

    const Case cases[] = {
        // Narrower than 350 points the margin is 28.
        {"margin 27 is too narrow", columnLines(f, {.leftEnd = 25.5, .rightStart = 60}), {}, 10, std::nullopt},
        {"margin 28 is enough", columnLines(f, {.leftEnd = 26.5, .rightStart = 60}), {}, 10, std::pair{28.0, 59.0}},
        // 500 points wide: the margin is 8 % of the width.
        {"margin 39 of 40 on a 500-point region",
         columnLines(f, {.leftEnd = 37.5, .rightStart = 100, .rightEnd = 500}),
         {},
         10,
         std::nullopt},
        {"margin 40 of 40",
         columnLines(f, {.leftEnd = 38.5, .rightStart = 100, .rightEnd = 500}),
         {},
         10,
         std::pair{40.0, 99.0}},
        // The left lines end at 99.5, so the gap starts at 101.
        {"gap 5 with body size 10", columnLines(f, {.rightStart = 107}), {}, 10, std::nullopt},
        {"gap 6 with body size 10", columnLines(f, {.rightStart = 108}), {}, 10, std::pair{101.0, 107.0}},
        {"gap 6 with body size 14", columnLines(f, {.rightStart = 108}), {}, 14, std::nullopt},
        {"gap 7 with body size 14", columnLines(f, {.rightStart = 109}), {}, 14, std::pair{101.0, 108.0}},
        {"two lists of five-glyph items", columnLines(f, {.leftChars = 5, .rightChars = 5}), {}, 10, std::nullopt},
        {"one side with six-glyph items",
         columnLines(f, {.leftChars = 5, .rightChars = 6}),
         {},
         10,
         std::pair{101.0, 149.0}},
        {"rows of a table cut in two, pieces of 8 glyphs", tableRows(8), {}, 10, std::nullopt},
        {"rows with pieces of 12 glyphs go on to the side-by-side test",
         tableRows(12),
         {},
         10,
         std::pair{101.0, 149.0}},
        // 30 glyphs a side, in cells of 15: a table; in pieces of 16, justified prose.
        {"rows of a table cut in two, cells of 15 glyphs", cellRows(15), {}, 10, std::nullopt},
        {"rows with pieces of 16 glyphs go on to the side-by-side test", cellRows(16), {}, 10, std::pair{101.0, 149.0}},
        {"blocks overlapping by 30 % are one above the other", spreadOut(0, 40, 90, 70), {}, 10, std::nullopt},
        {"blocks overlapping by 31 % stand side by side", spreadOut(0, 40, 90, 69), {}, 10, std::pair{101.0, 149.0}},
        {"a picture beside more than half of the text", besideLines, picture20, 10, std::pair{61.0, 69.0}},
        {"a picture beside exactly half of the text", besideLines19, picture19, 10, std::nullopt},
        {"a picture narrower than 60 points", besideLinesNarrow, narrowPicture, 10, std::nullopt},
        {"a line reaching into the gutter crosses it", crossed, {}, 10, std::pair{101.0, 149.0}},
        {"a sparse strip at the end of the region", stickingOut, {}, 10, std::nullopt},
        {"a region 80 points wide",
         {f.spanLine("a", 0, 30.5, 0), f.spanLine("b", 0, 30.5, 14), f.spanLine("c", 60, 80, 0),
          f.spanLine("d", 60, 80, 14)},
         {},
         10,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Working copies keep c.lines unchanged as the reference for the comparison made when no
        // gutter is found.
        std::vector<TextLine> lines = c.lines;
        std::vector<Atom> atoms = c.atoms;
        const std::optional<Split> split = findGutter(lines, atoms, c.bodySize, f.styles);
        // Without a gutter the region is left as it was.
        if (!split) {
            EXPECT_EQ(lines, c.lines);
        }
        // Stops the test on a mismatch, because the edge checks below read c.gutter whenever split
        // has a value. Later cases are not run after such a stop.
        ASSERT_EQ(split.has_value(), c.gutter.has_value());
        if (split) {
            // The edges are compared exactly, without a tolerance; the expected values are whole
            // numbers.
            EXPECT_EQ(split->g0, c.gutter->first);
            EXPECT_EQ(split->g1, c.gutter->second);
        }
    }
}

// The region holds lines on one side, a line with a piece on each side, and items that cover the
// gap between the columns. The gutter must be found in spite of the crossing items, and each piece
// and item must then land in exactly one of the three groups.
TEST(FindGutter, DividesTheLinesAndAtoms) {
    TextFixture f;
    std::vector<TextLine> lines = columnLines(f, {});
    // A line with a piece on each side, the left one larger but shorter.
    lines.push_back(f.line({f.segment("Big12", 0, 60, 12), f.segment("small10x", 150, 60, 10)}));
    lines.push_back(f.spanLine("cross", 50, 200, 80, 30));
    std::vector<Atom> atoms = {TextFixture::imageAtom({0, 100, 101, 10}), TextFixture::imageAtom({148, 100, 50, 10}),
                               TextFixture::imageAtom({90, 120, 70, 10})};

    const std::optional<Split> split = findGutter(lines, atoms, 10, f.styles);
    ASSERT_TRUE(split);
    // Wrapped as FlowItems so that dump can turn each group into labels for comparison.
    std::vector<FlowItem> left, right, cross;
    for (const TextLine& l : split->left) left.push_back(FlowItem::line(l));
    for (const TextLine& l : split->right) right.push_back(FlowItem::line(l));
    for (const TextLine& l : split->crossLines) cross.push_back(FlowItem::line(l));
    EXPECT_EQ(dump(left), strings({"L0", "L1", "L2", "Big12"}));
    // The label is expected as small10 although the segment's text is small10x; the charCount of 8
    // checked below confirms that the whole text is there.
    EXPECT_EQ(dump(right), strings({"R0", "R1", "R2", "small10"}));
    EXPECT_EQ(dump(cross), strings({"cross"}));

    // The cut line was added after L0 to L2, so its left piece is the last one on that side. Its
    // rect covers just its own glyphs: five of them in a width of 30, starting at 0, with nothing
    // left of the part beyond the gutter.
    const TextLine& big = split->left.back();
    EXPECT_EQ(big.size, 12);
    EXPECT_EQ(big.charCount, 5);
    EXPECT_EQ(big.rect, Rect(0, 60, 30, 12));
    const TextLine& small = split->right.back();
    EXPECT_EQ(small.size, 10);
    EXPECT_EQ(small.charCount, 8);
    EXPECT_EQ(small.rect, Rect(150, 60, 40, 10));

    // Within 2 points of the gutter an atom still belongs to its side.
    EXPECT_EQ(split->leftAtoms.size(), 1u);
    EXPECT_EQ(split->rightAtoms.size(), 1u);
    // Must stop the test when the group has another size, since the next line reads its first
    // element.
    ASSERT_EQ(split->crossAtoms.size(), 1u);
    EXPECT_EQ(split->crossAtoms[0].rect, Rect(90, 120, 70, 10));
}

// Lines are 10 high here, so the cut needs a gap of 15: a ends at 10 and b starts at 25. In the
// case with the tall line the gap is measured from the lowest bottom so far. Line c at 45 is 5
// below the tall line's bottom at 40; measured from b, which ends at 20, it would be 25 away and
// would be cut off wrongly.
TEST(HorizontalBands, CutsAtGapsOfOneAndAHalfLineHeights) {
    TextFixture f;
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        std::vector<Atom> atoms;
        std::vector<QStringList> bands;  // empty: no cut
    };
    // In the case about centres, the text leaves a gap from 22 to 60. The picture from 40 to 70
    // has its centre at 55 and goes with c, and the one from 20 to 22 has its centre at 21 and
    // goes with a and b. Line c comes first in the input, yet its band is second, because bands
    // run from top to bottom.
    const Case cases[] = {
        {"a gap of exactly 1.5 heights cuts", {f.line("a", 0, 0), f.line("b", 0, 25)}, {}, {{"a"}, {"b"}}},
        {"a gap just below does not", {f.line("a", 0, 0), f.line("b", 0, 24.9)}, {}, {}},
        {"a line starting above the lowest bottom so far never cuts",
         {f.line("tall", 0, 0, 40), f.line("b", 0, 10), f.line("c", 0, 45), f.line("d", 0, 59)},
         {},
         {}},
        {"lines and atoms go by their centres, in input order",
         {f.line("c", 0, 60), f.line("a", 0, 0), f.line("b", 0, 12)},
         {TextFixture::imageAtom({0, 40, 10, 30}), TextFixture::imageAtom({0, 20, 10, 2})},
         {{"a", "b", "image"}, {"c", "image"}}},
        {"atoms play no part in the cuts",
         {f.line("a", 0, 0), f.line("b", 0, 100)},
         {TextFixture::imageAtom({0, 40, 10, 10})},
         {{"a", "image"}, {"b"}}},
        {"one line is never cut", {f.line("a", 0, 0)}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextLine> lines = c.lines;
        std::vector<Atom> atoms = c.atoms;
        const auto bands = horizontalBands(lines, atoms);
        // An empty expectation stands for no result at all, not for a result with zero bands.
        if (c.bands.empty()) {
            EXPECT_FALSE(bands);
            continue;
        }
        ASSERT_TRUE(bands);
        std::vector<QStringList> got;
        // Lines are listed before atoms whatever their heights, which is why c comes before its
        // picture in the expected labels even though the picture's centre lies higher.
        for (const Band& b : *bands) {
            std::vector<FlowItem> items;
            for (const TextLine& l : b.lines) items.push_back(FlowItem::line(l));
            for (const Atom& a : b.atoms) items.push_back(a.item);
            got.push_back(dump(items));
        }
        EXPECT_EQ(got, c.bands);
    }
}

TEST(RightEdge, FindsTheEdgeSeveralLinesShare) {
    TextFixture f;
    // Each line is 100 wide, so the left edges vary along with the ends, and lines are 14 apart.
    // The default of 10 glyphs is enough in both modes; cases about the glyph limit pass their own
    // count.
    const auto ending = [&](std::vector<double> ends, int chars = 10) {
        std::vector<TextLine> lines;
        double y = 0;
        for (double e : ends) lines.push_back(f.spanLine("e", e - 100, e, y += 14, chars));
        return lines;
    };
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        // Strict accepts lines from four glyphs but wants ends within half the size, 5 points
        // here. Otherwise eight glyphs are needed and ends may differ by a whole size, 10 points,
        // with three such ends required among five lines.
        bool strict;
        std::optional<double> edge;
    };
    // The accepted edge is the rightmost end of the group that agrees, not an average. Ends 500,
    // 491 and 482 give 500 although the outer two are 18 apart, so the 10-point limit does not
    // apply to the whole group's span. A lone end further right, like 520, does not count.
    const Case cases[] = {
        {"strict: 500, 499, 420", ending({500, 499, 420}), true, 500},
        {"strict: the lone 520 is passed over", ending({520, 500, 499, 498}), true, 500},
        {"strict: 5.5 apart is beyond half the size", ending({500, 494.5}), true, std::nullopt},
        {"strict: four glyphs are enough", ending({500, 499}, 4), true, 500},
        {"strict: three are not", ending({500, 499}, 3), true, std::nullopt},
        {"five lines need three ends within one size", ending({500, 489, 478, 467, 456}), false, std::nullopt},
        {"five lines with three close ends", ending({500, 491, 482, 420, 400}), false, 500},
        {"four lines: two within one size suffice", ending({500, 490, 300, 200}), false, 500},
        {"eight glyphs make a line eligible", ending({500, 495}, 8), false, 500},
        {"seven do not", ending({500, 495}, 7), false, std::nullopt},
        {"one line has no shared edge", ending({500}), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rightEdge(c.lines, c.strict), c.edge);
    }
}

// A page of two columns, 10 lines each, with an optional heading across both.
struct TwoColumnPage {
    std::vector<TextLine> lines;
};

// With a headingTop, lines at or below it move down by 40 to make room. For 170 the sixth pair,
// which starts at exactly 170, moves to 210, while the fifth stays at 156. For 40 both columns
// move down as a whole. The heading is added last, so its place in the result has to come from its
// position and not from the input order.
TwoColumnPage twoColumnPage(TextFixture& f, std::optional<double> headingTop) {
    TwoColumnPage page;
    for (int i = 0; i < 10; ++i) {
        double top = 100 + 14.0 * i;
        if (headingTop && top >= *headingTop) top += 40;
        page.lines.push_back(f.spanLine(QStringLiteral("L%1").arg(i), 72, 272, top, 40));
        page.lines.push_back(f.spanLine(QStringLiteral("R%1").arg(i), 300, 500, top, 40));
    }
    if (headingTop) page.lines.push_back(f.spanLine("Heading", 72, 500, *headingTop, 40, 18));
    return page;
}

// Fixes the page at 600 by 800 and the other layout settings, so tests vary just the lines, atoms
// and depth. Lines and atoms are taken by value and moved on, which lets a caller reuse its own
// list for a second run.
std::vector<FlowItem> layoutPage(TextFixture& f, std::vector<TextLine> lines, std::vector<Atom> atoms = {},
                                 int depth = 0) {
    return layout(std::move(lines), std::move(atoms), {0, 0, 600, 800}, true, std::nullopt, depth, {600, 800}, 10,
                  false, f.styles);
}

// Expected is the whole left column before the right one. A heading between the lines splits this:
// both upper halves are read first, then the heading, then both lower halves.
TEST(Layout, ColumnsAroundAHeadingThatCrossesTheGutter) {
    TextFixture f;
    QStringList left, right;
    for (int i = 0; i < 10; ++i) {
        left.push_back(QStringLiteral("L%1").arg(i));
        right.push_back(QStringLiteral("R%1").arg(i));
    }
    {
        SCOPED_TRACE("heading above both columns");
        const auto items = layoutPage(f, twoColumnPage(f, 40).lines);
        EXPECT_EQ(dump(items), QStringList{"Heading"} + left + right);
    }
    {
        SCOPED_TRACE("heading between the fifth and sixth lines");
        const auto items = layoutPage(f, twoColumnPage(f, 170).lines);
        EXPECT_EQ(dump(items), left.mid(0, 5) + right.mid(0, 5) + QStringList{"Heading"} + left.mid(5) + right.mid(5));
    }
}

TEST(Layout, AShortColumnIsReadAsAColumn) {
    // Twelve lines in one column, five in the other (two of them shorter at the gutter's
    // side), a title over both: the short column has fewer lines than a quarter of the
    // page, so the sparsely covered run reaches from the long column into the short one.
    struct Case {
        const char* name;
        int leftLines, rightLines;
    };
    const Case cases[] = {{"short right column", 12, 5}, {"short left column", 5, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        std::vector<TextLine> lines{f.spanLine("Title", 100, 480, 60, 40, 14)};
        QStringList expected{"Title"};
        for (int i = 0; i < c.leftLines; ++i) {
            // From the fourth line on, the shorter left column ends 15 points early, so the strip
            // from 257 to 272 is covered by just three of its lines. The right column is treated
            // the same way below, starting at 315 instead of 300.
            const double end = c.leftLines < c.rightLines && i >= 3 ? 257 : 272;
            lines.push_back(f.spanLine(QStringLiteral("L%1").arg(i), 72, end, 100 + 14.0 * i, 40));
            expected.push_back(QStringLiteral("L%1").arg(i));
        }
        for (int i = 0; i < c.rightLines; ++i) {
            const double start = c.rightLines < c.leftLines && i >= 3 ? 315 : 300;
            lines.push_back(f.spanLine(QStringLiteral("R%1").arg(i), start, 500, 100 + 14.0 * i, 40));
            expected.push_back(QStringLiteral("R%1").arg(i));
        }
        EXPECT_EQ(dump(layoutPage(f, lines)), expected);
    }
}

TEST(Layout, CutsOnlyRegionsOfThreeLinesAboveTheDepthLimit) {
    TextFixture f;
    // The right column stands higher: read by tops it comes first, read as columns second.
    const std::vector<TextLine> two = {f.spanLine("L", 0, 200, 105, 40), f.spanLine("R", 300, 500, 100, 40)};
    std::vector<TextLine> four = two;
    four.push_back(f.spanLine("L", 0, 200, 119, 40));
    four.push_back(f.spanLine("R", 300, 500, 114, 40));
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        int depth;
        QStringList expected;
    };
    // The four tops are 100 and 114 on the right and 105 and 119 on the left. Without a cut they
    // interleave as R, L, R, L, and with a cut the left column comes first as L, L, R, R. Depth 4
    // is therefore the deepest level that still cuts.
    const Case cases[] = {
        {"two lines go to the leaf however wide the gap", two, 0, {"R", "L"}},
        {"four lines at depth 4 are cut into columns", four, 4, {"L", "L", "R", "R"}},
        {"at depth 5 there is no cut", four, 5, {"R", "L", "R", "L"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dump(layoutPage(f, c.lines, {}, c.depth)), c.expected);
    }
}

TEST(Layout, CrossingItemsSliceTheColumns) {
    TextFixture f;
    std::vector<TextLine> lines;
    // Rows 30 apart leave gaps of 20, more than the 15 that would cut bands. Expecting L1 to L5
    // before R1 thus also checks that columns take precedence over bands.
    for (int i = 0; i < 6; ++i) {
        lines.push_back(f.spanLine(QStringLiteral("L%1").arg(i), 72, 272, 100 + 30.0 * i, 40));
        lines.push_back(f.spanLine(QStringLiteral("R%1").arg(i), 300, 500, 100 + 30.0 * i, 40));
    }
    // A line across the gutter with its centre at 120, and a left line with the same centre:
    // a line on a slice boundary belongs to the slice below the crossing item.
    lines.push_back(f.spanLine("X", 100, 480, 115, 80));
    lines.push_back(f.spanLine("B", 72, 272, 115, 40));
    // An atom across the gutter with the same centre as the crossing line comes after it.
    const std::vector<Atom> atoms = {TextFixture::imageAtom({200, 118, 150, 4})};
    const auto items = layoutPage(f, lines, atoms);
    EXPECT_EQ(dump(items),
              strings({"L0", "R0", "X", "image", "B", "L1", "L2", "L3", "L4", "L5", "R1", "R2", "R3", "R4", "R5"}));

    // The crossing line takes the region's column, or its own end when that lies further right.
    const TextLine* x = items[2].as<TextLine>();
    // Line X starts at 100 and ends at 480, so 72 and 500 can only come from the region's text and
    // not from the line itself.
    ASSERT_TRUE(x);
    EXPECT_EQ(x->colLeft, 72);
    EXPECT_EQ(x->colRight, 500);
    std::vector<TextLine> wider = lines;
    // Index 12 is X, since the loop above added six pairs before it. Adding lines ahead of it
    // would replace the wrong one.
    wider[12] = f.spanLine("X", 100, 560, 115, 80);
    const auto items2 = layoutPage(f, wider, atoms);
    const TextLine* x2 = items2[2].as<TextLine>();
    ASSERT_TRUE(x2);
    EXPECT_EQ(x2->colRight, 560);
}

TEST(Layout, ColumnMetricsOfRegions) {
    TextFixture f;
    {
        SCOPED_TRACE("a page without a shared right edge mirrors its left margin");
        // Ragged lines: no three ends within one size of each other.
        const std::vector<TextLine> lines = {f.spanLine("a", 80, 400, 100, 40), f.spanLine("b", 80, 430, 114, 40),
                                             f.spanLine("c", 80, 470, 128, 40), f.line("d", 90, 142)};
        const auto items = layoutPage(f, lines);
        ASSERT_EQ(items.size(), 4u);
        for (const FlowItem& item : items) {
            EXPECT_EQ(item.as<TextLine>()->colLeft, 80);
            // The left margin is 80 on a page 600 wide, so the mirrored right edge is 600 - 80 =
            // 520. Line d starts at 90 but still gets the shared colLeft of 80.
            EXPECT_EQ(item.as<TextLine>()->colRight, 520);
        }
        // A line running past the mirrored margin widens the column.
        std::vector<TextLine> wide = lines;
        wide.push_back(f.spanLine("e", 80, 560, 156, 40));
        for (const FlowItem& item : layoutPage(f, wide)) EXPECT_EQ(item.as<TextLine>()->colRight, 560);
    }
    {
        SCOPED_TRACE("bands share the region's metrics, columns compute their own");
        // top2 ends at 440 but is expected to report 450, the edge it shares with its neighbours.
        // The columns start at 300, far below the last of these lines, so the region first falls
        // into two bands and the lower one then into columns.
        std::vector<TextLine> lines = {f.spanLine("top1", 50, 450, 100, 80), f.spanLine("top2", 50, 440, 114, 80),
                                       f.spanLine("top3", 50, 450, 128, 80)};
        for (int i = 0; i < 3; ++i) {
            lines.push_back(f.spanLine("left", 50, 240, 300 + 14.0 * i, 40));
            lines.push_back(f.spanLine("right", 270, 450, 300 + 14.0 * i, 40));
        }
        const auto items = layoutPage(f, lines);
        ASSERT_EQ(items.size(), 9u);
        for (const FlowItem& item : items) {
            const TextLine* l = item.as<TextLine>();
            const QString name = dump({item}).front();
            SCOPED_TRACE(name.toStdString());
            if (name.startsWith("top")) {
                EXPECT_EQ(l->colLeft, 50);
                EXPECT_EQ(l->colRight, 450);
            } else if (name == "left") {
                EXPECT_EQ(l->colLeft, 50);
                EXPECT_EQ(l->colRight, 240);
            } else {
                EXPECT_EQ(l->colLeft, 270);
                EXPECT_EQ(l->colRight, 450);
            }
        }
    }
}

// Without lines and atoms there are no extents to measure, so layout has to return an empty list
// instead of deriving a column from nothing.
TEST(Layout, EmptyRegionGivesNothing) {
    TextFixture f;
    EXPECT_TRUE(layoutPage(f, {}).empty());
}

}  // namespace
}  // namespace zelk
