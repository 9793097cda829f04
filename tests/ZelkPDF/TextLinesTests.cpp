// Segments, ruby and lines from a page's glyphs: cutting glyphs into segments, ruby
// removal, grouping by vertical overlap against the opening segment, merging within a line,
// and the final top-to-bottom, left-to-right order.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Content/TextExtractor.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::TextFixture;

// Each line's segments with a bar between them; a glyph flagged spaceBefore is preceded by "_".
QStringList shape(const std::vector<TextLine>& lines) {
    // The flag of a segment's first glyph is left out, because it says nothing about a join inside
    // the segment. "ab_cd" is thus one merged segment with a space at the seam, and "ab|cd" is two
    // segments on one line.
    QStringList out;
    for (const TextLine& l : lines) {
        QStringList segments;
        for (const Segment& s : l.segments) {
            QString text;
            for (std::size_t i = 0; i < s.glyphs.size(); ++i)
                text += (i > 0 && s.glyphs[i].spaceBefore ? "_" : "") + s.glyphs[i].text;
            segments.push_back(text);
        }
        out.push_back(segments.join(u'|'));
    }
    return out;
}

// Feeds segments made by the fixture to lines() and compares the outcome as text, where an entry
// of `expected` stands for one line.
TEST(TextLines, GroupsMergesAndOrdersSegments) {
    TextFixture f;
    // `f` is captured by reference because its style table collects the styles of these segments,
    // and that same table goes to lines() below. The height also serves as the font size, by which
    // the gap limits scale.
    const auto seg = [&](const char* text, double x, double y, double h = 10) {
        TextFixture::Face face{h};
        return f.segment(QString::fromUtf8(text), x, y, face);
    };
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        QStringList expected;
    };
    // Letters are 5 wide at size 10, so "cd" at 21 leaves a gap of 11, under 1.2 x 10 = 12, while
    // 22 leaves exactly 12 and stays apart. A gap of 40 is bridged after a bullet but not after a
    // word, and 70 is too far even for the bullet. The stacked pair overlaps by 6 of 10 in height
    // but also shares x 2 to 20, so it cannot be one line.
    const Case cases[] = {
        // "ab" ends at 10; a gap below 1.2 sizes merges, with spaceBefore when above 0.2 sizes.
        {"a gap of 11 merges with a space", {seg("ab", 0, 0), seg("cd", 21, 0)}, {"ab_cd"}},
        {"a gap of 1 merges without", {seg("ab", 0, 0), seg("cd", 11, 0)}, {"abcd"}},
        {"a gap of 12 keeps two segments", {seg("ab", 0, 0), seg("cd", 22, 0)}, {"ab|cd"}},
        {"a bullet 40 from its text", {seg("•", 0, 0), seg("text", 45, 0)}, {"•_text"}},
        {"a bullet 70 from its text", {seg("•", 0, 0), seg("text", 75, 0)}, {"•|text"}},
        {"a word 40 from the next", {seg("word", 0, 0), seg("next", 60, 0)}, {"word|next"}},
        {"input order does not matter", {seg("cd", 21, 0), seg("ab", 0, 0)}, {"ab_cd"}},
        {"stacked text goes into two lines", {seg("over", 0, 0), seg("print", 2, 4)}, {"over", "print"}},
        // The line keeps the extent of the segment that opened it.
        {"a third segment overlapping only the second opens a line",
         {seg("a", 0, 100), seg("b", 20, 104), seg("c", 40, 108)},
         {"a|b", "c"}},
        // The tall segment overlaps the older line by 14 and the newer one by 10.
        {"the larger overlap wins", {seg("a", 0, 100, 14), seg("b", 40, 110), seg("t", 100, 100, 30)}, {"a|t", "b"}},
        {"overprinted lines with the same top: left to right",
         {seg("right", 10, 0), seg("left", 0, 0)},
         {"left", "right"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TextLine> lines = TextExtractor::lines(c.segments, 3, f.styles);
        EXPECT_EQ(shape(lines), c.expected);
        // The 3 is an arbitrary page number that lines() must hand on to its results.
        for (const TextLine& l : lines) EXPECT_EQ(l.page, 3);
    }
    EXPECT_TRUE(TextExtractor::lines({}, 0, f.styles).empty());
}

// Glyphs sized by style; every style here has only a size.
struct Page {
    // Glyphs hold indexes into this table, so whatever a Page builds must be passed on together
    // with the same Page's `styles`. Another table would resolve the indexes to other styles or to
    // none.
    StyleTable styles;

    Glyph glyph(const char* text, Rect rect, double size = 10, bool spaceBefore = false) {
        Glyph g;
        g.text = QString::fromUtf8(text);
        g.rect = rect;
        g.style = styles.intern({std::nullopt, size, false, false, false, std::nullopt});
        g.spaceBefore = spaceBefore;
        return g;
    }
    Segment segment(const char* text, Rect rect, double size = 10) {
        // One glyph per character, evenly over the rectangle.
        const QString t = QString::fromUtf8(text);
        Segment s;
        s.rect = rect;
        // An even split: "item" over a width of 24 gets glyphs 6 wide. The size counts UTF-16
        // units, which equals the number of characters only as long as the texts have no surrogate
        // pairs.
        const double w = rect.width() / static_cast<double>(t.size());
        // spaceBefore is not set here, so a flag found after lines() has run was put there by the
        // merge.
        for (qsizetype i = 0; i < t.size(); ++i) {
            Glyph g;
            g.text = t.mid(i, 1);
            g.rect = Rect(rect.minX() + w * static_cast<double>(i), rect.minY(), w, rect.height());
            g.style = styles.intern({std::nullopt, size, false, false, false, std::nullopt});
            s.glyphs.push_back(g);
        }
        return s;
    }
};

// Segment::text() does not show the blanks: the merge test expects "abcd" even for a join with a
// space. Where the blank matters, look at the glyph's flag or use shape().
QStringList segmentTexts(const std::vector<Segment>& segments) {
    QStringList out;
    for (const Segment& s : segments) out << s.text();
    return out;
}

// Two glyphs go in, and the number of segments tells whether they were cut apart. The gap runs
// from A's right edge at 6 to B's left edge: B at 18 gives 12, and reaching the limit is already
// enough to cut. B at 1 gives -5, a step back too large for one run of text, which cuts as well.
TEST(TextLines, SegmentsSplitOnGapsAndVerticalOffsets) {
    struct Case {
        const char* name;
        Rect a, b;
        double sizeB;
        int count;
    };
    // In the offset case B spans y -4 to 2 and shares 2 points with A, less than 3, half its own
    // height. For sizes 8 and 12 the limit is 9.6, between the gaps 9.5 and 9.7. Sizes 10 and 11
    // are close enough to measure by the larger, and 1.2 x 11 = 13.2 lies between 13 and 13.3.
    const Case cases[] = {
        {"gap 1 joins", {0, 0, 6, 10}, {7, 0, 6, 10}, 10, 1},
        {"gap 12 reaches 1.2 x 10", {0, 0, 6, 10}, {18, 0, 6, 10}, 10, 2},
        {"gap -5 is at most -4", {0, 0, 6, 10}, {1, 0, 6, 10}, 10, 2},
        {"an overlap of 2 under half the smaller height 6", {0, 0, 6, 10}, {6, -4, 6, 6}, 10, 2},
        // Sizes that differ plainly measure by the smaller: a heading beside the next column.
        {"sizes 8 and 12: a gap of 9.5 joins", {0, 0, 6, 10}, {15.5, 0, 6, 10}, 12, 1},
        {"sizes 8 and 12: a gap of 9.7 is past 1.2 x 8", {0, 0, 6, 10}, {15.7, 0, 6, 10}, 12, 2},
        {"sizes 10 and 11: a gap of 13 still joins", {0, 0, 6, 10}, {19, 0, 6, 10}, 11, 1},
        {"sizes 10 and 11: a gap of 13.3 is past 1.2 x 11", {0, 0, 6, 10}, {19.3, 0, 6, 10}, 11, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        // The cases give only B's size: 12 is paired with 8 for A, the others with 10.
        const double sizeA = c.sizeB == 12 ? 8 : 10;
        // The last argument is the gap factor, the 1.2 that the case names multiply by a size.
        const std::vector<Segment> s =
            TextExtractor::segments({p.glyph("A", c.a, sizeA), p.glyph("B", c.b, c.sizeB)}, p.styles, 1.2);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(c.count));
        if (c.count == 1) {
            EXPECT_EQ(s[0].rect, c.a.united(c.b));
        }
    }
    Page p;
    EXPECT_TRUE(TextExtractor::segments({}, p.styles, 1.2).empty());
}

// Ruby is the small kana above kanji that gives their reading; left in, it would turn up as stray
// text between the lines. It is recognised by size, distance, length and script together: at size
// 5 the base's 10 exceeds 1.5 x 5 = 7.5, at size 7 it would have to reach 10.5, and a gap of 7 is
// not under 0.6 x 10 = 6.
TEST(TextLines, RubyAboveItsBaseIsRemoved) {
    struct Case {
        const char* name;
        const char* ruby;
        double rubySize;
        double gap;
        bool removed;
    };
    // The base: kanji at size 10 from y 20 to 30; the ruby sits `gap` points above it, centred.
    const Case cases[] = {
        {"three kana at size 5, 1 point above", "かんじ", 5, 1, true},
        {"at size 7: 10 is less than 1.5 x 7", "かんじ", 7, 1, false},
        {"17 kana are too many", "かかかかかかかかかかかかかかかかか", 5, 1, false},
        {"a kanji among them", "かん字", 5, 1, false},
        {"7 points above: not less than 0.6 x 10", "かんじ", 5, 7, false},
        {"touching the base", "カンジ", 5, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        // A kana is as wide as its size, so three at size 5 are 15 long and, centred on the base's
        // middle at x 15, run from 7.5 to 22.5. With a gap of 1 they fill y 14 to 19.
        const double length = static_cast<double>(QString::fromUtf8(c.ruby).size()) * c.rubySize;
        std::vector<Segment> segs = {
            p.segment(c.ruby, {15 - length / 2, 20 - c.gap - c.rubySize, length, c.rubySize}, c.rubySize),
            p.segment("漢字三", {0, 20, 30, 10}, 10)};
        TextExtractor::removeRuby(segs, p.styles);
        EXPECT_EQ(segs.size(), c.removed ? 1u : 2u);
        // The ruby comes first in the vector, so back() is the base whether or not the ruby was
        // removed. The check fails if the base is taken out in its place.
        EXPECT_EQ(segs.back().text(), QString::fromUtf8("漢字三"));
    }
}

// The rectangles are written out here so that the gaps can be read off directly, and the flag and
// rectangle at the seam are checked besides the text.
TEST(TextLines, SegmentsMergeIntoLines) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Rect>> segments;
        QStringList merged;
        std::vector<bool> spaceAtJoin;
    };
    // At size 10 a gap of 20 - 12 = 8 is under the joining limit of 12 and over the 2 above which
    // a space is set, while 13 - 12 = 1 is under both. "•" and "1." count as list markers and are
    // joined to their text across 40 points, which ordinary words are not.
    const Case cases[] = {
        {"a space under 1.2 x s joins with a space",
         {{"ab", {0, 0, 12, 10}}, {"cd", {20, 0, 12, 10}}},
         {"abcd"},
         {true}},
        {"a gap of 0.1 x s joins without one", {{"ab", {0, 0, 12, 10}}, {"cd", {13, 0, 12, 10}}}, {"abcd"}, {false}},
        {"a bullet 40 points from its text joins",
         {{"•", {0, 0, 6, 10}}, {"item", {46, 0, 24, 10}}},
         {"•item"},
         {true}},
        {"a number with a stop too", {{"1.", {0, 0, 8, 10}}, {"item", {48, 0, 24, 10}}}, {"1.item"}, {true}},
        {"two words 40 points apart stay two",
         {{"word", {0, 0, 24, 10}}, {"next", {64, 0, 24, 10}}},
         {"word", "next"},
         {}},
        {"a bullet 70 points away stays apart", {{"•", {0, 0, 6, 10}}, {"item", {76, 0, 24, 10}}}, {"•", "item"}, {}},
        {"segments given right to left come out left to right",
         {{"cd", {20, 0, 12, 10}}, {"ab", {0, 0, 12, 10}}},
         {"abcd"},
         {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        std::vector<Segment> segs;
        for (const auto& [text, rect] : c.segments) segs.push_back(p.segment(text, rect));
        const std::vector<TextLine> lines = TextExtractor::lines(segs, 4, p.styles);
        // Segments that stay apart are still on one line, since they share the same height range.
        // The merge decides only how many segments that line has.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].page, 4);
        EXPECT_EQ(segmentTexts(lines[0].segments), c.merged);
        if (!c.spaceAtJoin.empty()) {
            const Segment& m = lines[0].segments[0];
            const qsizetype joinAt = QString::fromUtf8(c.segments[0].first).size();
            // The space flag sits on the first glyph of the right-hand piece, whose index equals
            // the length of the left-hand text: 2 for "ab", 1 for "•". When a case lists its
            // pieces right to left, the left-hand text is the second one, so its length is used
            // instead.
            const bool rightToLeft = c.segments[0].second.minX() > c.segments[1].second.minX();
            const qsizetype at = rightToLeft ? QString::fromUtf8(c.segments[1].first).size() : joinAt;
            EXPECT_EQ(m.glyphs[static_cast<std::size_t>(at)].spaceBefore, c.spaceAtJoin[0]);
            EXPECT_EQ(m.rect, c.segments[0].second.united(c.segments[1].second));
        }
    }
}

// A segment joins a line when it overlaps the line's rectangle enough in height and does not clash
// sideways with what is already there. The blocks take these conditions, and the choice between
// several lines, one at a time; y grows downwards.
TEST(TextLines, GroupingIntoLinesAndTheirOrder) {
    {
        SCOPED_TRACE("stacked segments that overlap horizontally go into different lines");
        Page p;
        // The two share y 4 to 10, which is over half their height and would put them on one line.
        // The shared stretch from x 5 to 30 is what prevents it.
        const std::vector<TextLine> lines =
            TextExtractor::lines({p.segment("top", {0, 0, 30, 10}), p.segment("low", {5, 4, 30, 10})}, 0, p.styles);
        EXPECT_EQ(lines.size(), 2u);
    }
    {
        SCOPED_TRACE("a segment overlapping two lines joins the one it overlaps more, even the older");
        Page p;
        // "x" spans y 4 to 32 and shares 16 points with "one" but 10 with "two". At x 100 it is
        // clear of both, so the amount of overlap alone decides.
        const std::vector<TextLine> lines = TextExtractor::lines(
            {p.segment("one", {0, 0, 30, 20}), p.segment("two", {0, 12, 30, 10}), p.segment("x", {100, 4, 6, 28})}, 0,
            p.styles);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(segmentTexts(lines[0].segments), QStringList({"one", "x"}));
    }
    {
        SCOPED_TRACE("of equal overlaps, the newer line");
        Page p;
        // Here "x" lies at y 14 to 20, within both lines, and shares 6 points with either, so the
        // tie goes to "two", which was opened later.
        const std::vector<TextLine> lines = TextExtractor::lines(
            {p.segment("one", {0, 0, 30, 20}), p.segment("two", {0, 12, 30, 10}), p.segment("x", {100, 14, 6, 6})}, 0,
            p.styles);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(segmentTexts(lines[1].segments), QStringList({"two", "x"}));
    }
    {
        SCOPED_TRACE("a line keeps the rectangle of the segment that opened it");
        Page p;
        // "c" shares 6 points in height with "b" but only 2 with "a". If "b" stretched the line's
        // rectangle, "c" would join as well, and a staircase of segments could grow into one
        // endless line.
        const std::vector<TextLine> lines = TextExtractor::lines(
            {p.segment("a", {0, 100, 6, 10}), p.segment("b", {10, 104, 6, 10}), p.segment("c", {40, 108, 6, 10})}, 0,
            p.styles);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(segmentTexts(lines[0].segments), QStringList({"ab"}));
        EXPECT_EQ(segmentTexts(lines[1].segments), QStringList({"c"}));
    }
    {
        SCOPED_TRACE("lines with the same top come out by their left edge");
        Page p;
        // The long segment clashes with the first line's segment and opens a line of its own.
        const std::vector<TextLine> lines =
            TextExtractor::lines({p.segment("right", {300, 0, 30, 10}), p.segment("long", {0, 0, 320, 12}),
                                  p.segment("next", {0, 20, 30, 10})},
                                 0, p.styles);
        ASSERT_EQ(lines.size(), 3u);
        // "long" and "right" both have their top at 0 and share x 300 to 320. "right" is first in
        // the input, but "long" starts at x 0 and so precedes it; "next" at y 20 follows both.
        EXPECT_EQ(lines[0].segments[0].text(), QStringLiteral("long"));
        EXPECT_EQ(lines[1].segments[0].text(), QStringLiteral("right"));
        EXPECT_EQ(lines[2].segments[0].text(), QStringLiteral("next"));
    }
    Page p;
    EXPECT_TRUE(TextExtractor::lines({}, 0, p.styles).empty());
}

// Two columns set one size apart, as line grouping hands them on: each line one segment
// that runs across both. Glyphs are 5 wide at size 10, word spaces 5 (half a size).
struct ColumnRow {
    const char* left;
    // Where the left text's last glyph ends (a justified column's edge); by default where
    // its advances end.
    std::optional<double> leftEnd;
    // An empty string, not null, marks a row without a right-hand text, because columnLines looks
    // at its first character.
    const char* right;
    double rightX;
    double rightSize = 10;
};

// Both texts have 40 characters, 200 points at 5 each. kProse thus ends at 200 by its advances
// alone, which agrees with the edge the justified rows give, and kMore set at 210 ends at 410.
// Keep the length when changing the words.
constexpr const char* kProse = "words of a column set in justified lines";
constexpr const char* kMore = "more of the next column beside the first";

// Builds the state before the cut: a row becomes one line with one segment, in which the
// right-hand glyphs directly follow the left-hand ones. Rows are 12 apart at size 10, like the
// lines of a paragraph.
std::vector<TextLine> columnLines(TextFixture& f, const std::vector<ColumnRow>& rows) {
    std::vector<TextLine> lines;
    double y = 0;
    for (const ColumnRow& r : rows) {
        Segment s = f.segment(QString::fromUtf8(r.left), 0, y, TextFixture::Face{10}, std::nullopt, r.leftEnd);
        if (*r.right) {
            const Segment right = f.segment(QString::fromUtf8(r.right), r.rightX, y, TextFixture::Face{r.rightSize});
            s.glyphs.insert(s.glyphs.end(), right.glyphs.begin(), right.glyphs.end());
            // The rectangle has to grow with the added glyphs, since the test compares it with the
            // union of the two halves after the cut.
            s.rect = s.rect.united(right.rect);
        }
        lines.push_back(f.line({s}));
        y += 12;
    }
    return lines;
}

// A gap is taken for a column channel when it lines up over at least three lines in a row and both
// sides read like prose. The cases expecting 1 throughout protect table rows and chance gaps,
// which must stay whole.
TEST(TextLines, ColumnsSetCloserThanTheJoinDistanceAreCutApart) {
    // The left column ends at 200 and the right one starts at 210 unless a row says otherwise.
    const ColumnRow justified{kProse, 200, kMore, 210};
    // Its 58 characters at 5 points run from 0 to 290, right over the channel between 200 and 210.
    const ColumnRow across{"a caption that runs across both of the columns of the page", std::nullopt, "", 0};
    struct Case {
        const char* name;
        std::vector<ColumnRow> rows;
        // The expected number of segments for each row: 2 where it is cut, 1 where it stays whole.
        std::vector<std::size_t> segments;
    };
    // The minimum of three holds for each run by itself: two lines above the full-width caption
    // and two below it do not add up to four. The ragged cells end anywhere from 196.5 to 202 and
    // so form no edge, and the wide spaces begin at 60, 90, 120 and 40, so no channel passes
    // through the rows.
    const Case cases[] = {
        {"justified columns one size apart", {justified, justified, justified, justified}, {2, 2, 2, 2}},
        {"three lines are enough", {justified, justified, justified}, {2, 2, 2}},
        {"two lines are not", {justified, justified}, {1, 1}},
        {"a gap of 7.5 at size 10 still cuts",
         {{kProse, 200, kMore, 207.5}, {kProse, 200, kMore, 207.5}, {kProse, 200, kMore, 207.5}},
         {2, 2, 2}},
        {"a gap of 7 is too narrow",
         {{kProse, 200, kMore, 207}, {kProse, 200, kMore, 207}, {kProse, 200, kMore, 207}},
         {1, 1, 1}},
        // An indented first line and a heading beside the other column are cut with the rest.
        {"indent and heading go along",
         {justified, {kProse, 200, kMore, 225}, {kProse, 200, "3 Method", 210, 14.4}, justified},
         {2, 2, 2, 2}},
        {"a line across the channel parts the runs: three on either side",
         {justified, justified, justified, across, justified, justified, justified},
         {2, 2, 2, 1, 2, 2, 2}},
        {"two on either side of it stay whole", {justified, justified, across, justified, justified}, {1, 1, 1, 1, 1}},
        // Table cells end where their text ends.
        {"ragged left cells",
         {{kProse, 198, kMore, 210},
          {kProse, 200.5, kMore, 210},
          {kProse, 196.5, kMore, 210},
          {kProse, 202, kMore, 210}},
         {1, 1, 1, 1}},
        {"right-hand entries too short for prose",
         {{kProse, 200, "1,234.50", 210}, {kProse, 200, "98.00", 210}, {kProse, 200, "12,000.75", 210}},
         {1, 1, 1}},
        {"left-hand entries of two words",
         {{"2026-12-27 10:00:00", 100, kMore, 110},
          {"2026-12-27 10:05:00", 100, kMore, 110},
          {"2026-12-27 11:30:00", 100, kMore, 110}},
         {1, 1, 1}},
        // Wide word spaces at different places on each line.
        {"wide spaces that do not line up",
         {{"some words", 60, kMore, 70},
          {"some more words", 90, kMore, 100},
          {"a few more words here", 120, kMore, 130},
          {"words", 40, kMore, 50}},
         {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        std::vector<TextLine> lines = columnLines(f, c.rows);
        // The cut is made in place, so this copy keeps the lines as they were for the comparisons
        // below.
        const std::vector<TextLine> before = lines;
        TextExtractor::splitAtColumnGaps(lines, f.styles);
        // Cutting changes the segments within a line, not the number of lines; the indexing below
        // depends on that.
        ASSERT_EQ(lines.size(), c.segments.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i].segments.size(), c.segments[i]);
            // Nothing but the cut changes: the same glyphs in the same order, the same line.
            EXPECT_EQ(lines[i].glyphs(), before[i].glyphs());
            EXPECT_EQ(lines[i].rect, before[i].rect);
            // In the cases that are cut, the left column ends at 200 and the right one starts at
            // 207.5 or later. These bounds show that the cut fell into the channel and not at some
            // word space, and the union shows that the halves still cover the whole original
            // segment.
            if (lines[i].segments.size() == 2) {
                const std::vector<Segment>& s = lines[i].segments;
                EXPECT_LE(s[0].rect.maxX(), 202.0);
                EXPECT_GE(s[1].rect.minX(), 207.5);
                EXPECT_EQ(s[0].rect.united(s[1].rect), before[i].segments[0].rect);
            }
        }
    }
}

}  // namespace
}  // namespace zelk
