// The PDF text model: interned styles, line statistics, the shared statistics helpers,
// character classes and the content hash.
#include "ZelkPDF/Content/TextModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelk {
namespace {

// NaN is unequal to itself and unordered against other numbers, so one that reached a sort, a
// count by size or a tie comparison would make the result depend on input order.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rects here are x, y, width and height, so the default box is 5 wide and 10 high at the origin.
// The style is an index, meaningful only with the table that issued it.
Glyph glyph(const char* text, int style, Rect rect = {0, 0, 5, 10}, bool spaceBefore = false) {
    Glyph g;
    g.text = QString::fromUtf8(text);
    g.style = style;
    g.rect = rect;
    g.spaceBefore = spaceBefore;
    return g;
}

TEST(StyleTable, InternsEqualStylesOnceAndKeepsIndices) {
    StyleTable table;
    const GlyphStyle base{QStringLiteral("Ryumin-Light"), 10.5, false, false, false, std::nullopt};
    GlyphStyle coloured = base;
    coloured.color = DocColor{0.8, 0.1, 0.1, 1};
    GlyphStyle otherRed = coloured;
    // Only the green part differs from `coloured`, 0.2 against 0.1, so the colour's components
    // must take part in the comparison.
    otherRed.color->g = 0.2;
    GlyphStyle unnamed = base;
    unnamed.fontName.reset();
    GlyphStyle negativeZero = base;
    // -0.0 == 0.0 although their bits differ, so the two must share one index; a lookup keyed on
    // raw bits would split them.
    negativeZero.size = -0.0;
    GlyphStyle zero = base;
    zero.size = 0.0;

    // A new style takes the table's current length as its index, so the order of these calls fixes
    // the numbers 0 to 4.
    EXPECT_EQ(table.intern(base), 0);
    EXPECT_EQ(table.intern(coloured), 1);
    EXPECT_EQ(table.intern(otherRed), 2);
    EXPECT_EQ(table.intern(unnamed), 3);
    EXPECT_EQ(table.intern(zero), 4);
    // Equal styles, whatever their history, come back with the old index.
    EXPECT_EQ(table.intern(base), 0);
    EXPECT_EQ(table.intern(GlyphStyle(coloured)), 1);
    EXPECT_EQ(table.intern(negativeZero), 4);
    // Eight calls brought five distinct styles. A repeat must grow neither container, or glyphs
    // holding equal styles would carry different indices.
    ASSERT_EQ(table.styles.size(), 5u);
    EXPECT_EQ(table.lookup.size(), 5u);
    // The lookup has to be the exact inverse of the vector: the style stored at position i maps
    // back to i.
    for (std::size_t i = 0; i < table.styles.size(); ++i) EXPECT_EQ(table.lookup.at(table.styles[i]), int(i));
}

TEST(TextLine, StatisticsFromTheGlyphStyles) {
    StyleTable table;
    // Interns a style and returns its index for use in a glyph. A null font becomes a style
    // without a name, which is different from an empty name.
    auto style = [&](double size, bool bold = false, bool mono = false, const char* font = "Body") {
        return table.intern({font ? std::optional<QString>(font) : std::nullopt, size, bold, false, mono, {}});
    };
    struct Case {
        const char* name;
        std::vector<std::vector<Glyph>> segments;
        double size;
        double boldRatio, monoRatio;
        int charCount;
        std::optional<QString> fontName;
    };
    // Sizes are counted under the nearest half point, halves going up: 10.2 counts as 10, 10.3 as
    // 10.5, so with 12 there are three keys of one glyph each and 12 wins. 10.25 and 10.5 share
    // the key 10.5 and outvote one 12 by two to one. The ratios are shares of the glyphs: two bold
    // of four give 0.5.
    const Case cases[] = {
        {"sizes 10.2, 10.3, 12: one glyph per key, the larger wins the tie",
         {{glyph("a", style(10.2)), glyph("b", style(10.3)), glyph("c", style(12.0))}},
         12.0,
         0,
         0,
         3,
         QStringLiteral("Body")},
        {"10.25 rounds up to 10.5 and beats a lone 12",
         {{glyph("a", style(10.25)), glyph("b", style(10.5))}, {glyph("c", style(12))}},
         10.5,
         0,
         0,
         3,
         QStringLiteral("Body")},
        {"10.75 rounds to 11", {{glyph("a", style(10.75))}}, 11.0, 0, 0, 1, QStringLiteral("Body")},
        {"bold and monospaced shares, the commoner font",
         {{glyph("a", style(9, true, false, "Bold")), glyph("b", style(9, true, true, "Mono"))},
          {glyph("c", style(9, false, true, "Mono")), glyph("d", style(9, false, false, nullptr))}},
         9.0,
         0.5,
         0.5,
         4,
         QStringLiteral("Mono")},
        {"unnamed styles give no font name",
         {{glyph("a", style(8, false, false, nullptr))}},
         8.0,
         0,
         0,
         1,
         std::nullopt},
        {"a size that is no number counts as 0 and never reaches the tie rule",
         {{glyph("a", style(kNaN)), glyph("b", style(kNaN)), glyph("c", style(7))}},
         0.0,
         0,
         0,
         3,
         QStringLiteral("Body")},
        {"segments without glyphs", {{}, {}}, 10.0, 0, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Segment> segments;
        // The 1 × 1 box is a filler, since the expected statistics depend on the glyphs' styles
        // and number alone.
        for (const auto& glyphs : c.segments) segments.push_back({glyphs, {0, 0, 1, 1}});
        const TextLine line(segments, 3, table);
        // Exact comparison works because half points have exact binary values.
        EXPECT_EQ(line.size, c.size);
        EXPECT_DOUBLE_EQ(line.boldRatio, c.boldRatio);
        EXPECT_DOUBLE_EQ(line.monoRatio, c.monoRatio);
        EXPECT_EQ(line.charCount, c.charCount);
        EXPECT_EQ(line.fontName, c.fontName);
        EXPECT_EQ(line.page, 3);
    }
}

TEST(TextLine, NewLineFieldsRectAndGlyphOrder) {
    StyleTable table;
    const int s = table.intern({std::nullopt, 10, false, false, false, std::nullopt});
    const TextLine empty({}, 0, table);
    EXPECT_EQ(empty.rect, Rect::zero());
    // A null rect is a state apart from the zero rect. A line without segments must give the zero
    // one, so code that tests isNull does not see it as missing.
    EXPECT_FALSE(empty.rect.isNull());
    EXPECT_EQ(empty.size, 10.0);
    EXPECT_EQ(empty.charCount, 0);
    EXPECT_FALSE(empty.fontName);
    EXPECT_EQ(empty.colLeft, 0);
    EXPECT_EQ(empty.colRight, 0);
    // This is the largest finite double, so until a column is assigned, no finite right edge lies
    // beyond the limit.
    EXPECT_EQ(empty.localRight, 1.7976931348623157e308);
    EXPECT_FALSE(empty.fromOCR);

    // B is marked as having a space before it, yet text() gives "AB": the flag stays on the glyph
    // and adds no blank to the string.
    Segment a{{glyph("A", s), glyph("B", s, {5, 0, 5, 10}, true)}, {0, 0, 10, 10}};
    Segment b{{glyph("C", s, {40, 2, 5, 12})}, {40, 2, 5, 12}};
    EXPECT_EQ(a.text(), QStringLiteral("AB"));
    TextLine line({a, b}, 1, table);
    // The union of both segment boxes: the right side is 40 + 5 = 45, the bottom 2 + 12 = 14.
    EXPECT_EQ(line.rect, Rect(0, 0, 45, 14));
    ASSERT_EQ(line.glyphs().size(), 3u);
    EXPECT_EQ(line.glyphs()[2].text, QStringLiteral("C"));

    // The analysis edits segments and recomputes; the column fields stay as it set them.
    line.colLeft = 20;
    line.segments.pop_back();
    // Removing a segment from the vector leaves the rect and the counts stale until this call. It
    // needs the table again because the glyphs hold only style indices.
    line.computeStats(table);
    EXPECT_EQ(line.rect, Rect(0, 0, 10, 10));
    EXPECT_EQ(line.charCount, 2);
    EXPECT_EQ(line.colLeft, 20);
}

TEST(Stats, MedianAndPercentile) {
    // `p` is for the percentile alone. Both results are optional because a set without usable
    // values has neither.
    struct Case {
        const char* name;
        std::vector<double> values;
        double p;
        std::optional<double> median, percentile;
    };
    // The expected percentiles fit the sorted value at index floor(p × n), capped at n - 1: 0.35 ×
    // 5 = 1.75 gives index 1, 0.35 × 6 = 2.1 gives index 2. An even count has the mean of the
    // middle two as its median, (2 + 3) / 2 = 2.5. NaNs are left out before counting, so {NaN, 5,
    // NaN, 1, 3} has n = 3.
    const Case cases[] = {
        {"odd count", {3, 1, 2}, 0.5, 2.0, 2.0},
        {"even count", {4, 1, 3, 2}, 0.35, 2.5, 2.0},
        {"empty", {}, 0.35, std::nullopt, std::nullopt},
        {"one value at p 0", {7}, 0.0, 7.0, 7.0},
        {"one value at p 1", {7}, 1.0, 7.0, 7.0},
        {"p 0.35 over 5 takes index 1", {50, 40, 30, 20, 10}, 0.35, 30.0, 20.0},
        {"p 0.35 over 6 takes index 2", {6, 5, 4, 3, 2, 1}, 0.35, 3.5, 3.0},
        {"p beyond 1 clamps to the last", {1, 2, 3}, 5.0, 2.0, 3.0},
        {"values that are no number take no part", {kNaN, 5, kNaN, 1, 3}, 1.0, 3.0, 5.0},
        {"only values that are no number", {kNaN, kNaN}, 0.5, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Stats::median(c.values), c.median);
        EXPECT_EQ(Stats::percentile(c.values, c.p), c.percentile);
    }
}

TEST(CharClass, CJKRangesAndKana) {
    struct Scalar {
        std::uint32_t v;
        bool cjk;
    };
    // Several values sit on either side of a range's end, such as 0x11FF and 0x1200, or 0x2FFFF
    // and 0x30000. Those above 0xFFFF need a whole code point, not a single UTF-16 unit.
    const Scalar scalars[] = {{0x3000, true}, {0xFF01, true},  {0xFFF0, false}, {0x2FE0, false}, {0x2A6D6, true},
                              {0x1100, true}, {0x11FF, true},  {0x1200, false}, {0x2E80, true},  {0x2FDF, true},
                              {0xD7AF, true}, {0xD7B0, false}, {0x41, false},   {0x2FFFF, true}, {0x30000, false}};
    for (const Scalar& s : scalars) {
        SCOPED_TRACE(s.v);
        EXPECT_EQ(CharClass::isCJK(s.v), s.cjk);
    }
    struct Text {
        const char* text;
        bool kana;
    };
    // One character outside the set makes the whole text fail, as in "かなa". The empty text passes,
    // so a caller that needs some kana must test for emptiness itself. The half-width prolonged
    // sound mark passes, while half-width letters do not.
    const Text texts[] = {{"ひらがな", true}, {"カタカナー", true}, {"ｰカタ", true},  {"", true},
                          {"ｶﾀ", false},      {"ｦ", false},         {"かなa", false}, {"漢字", false}};
    for (const Text& t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(CharClass::isKana(QString::fromUtf8(t.text)), t.kana);
    }
}

// The hash of the spelled-out FNV-1a over every step-th byte, finished with the length.
std::uint64_t reference(const QByteArray& data, qsizetype step) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
    // flip the upper bits of the hash too. The product wraps modulo 2^64, as FNV-1a requires.
    for (qsizetype i = 0; i < data.size(); i += step) h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ULL;
    return h ^ static_cast<std::uint64_t>(data.size());
}

TEST(ContentHash, SamplesLargeDataAtAFixedStep) {
    EXPECT_EQ(ContentHash::hash(QByteArray()), 0xcbf29ce484222325ULL);
    // FNV-1a of "a" is the published 0xaf63dc4c8601ec8c; finished with the length 1.
    EXPECT_EQ(ContentHash::hash(QByteArray("a")), 0xaf63dc4c8601ec8cULL ^ 1);
    struct Case {
        qsizetype size;
        qsizetype step;
    };
    // Up to 2,000,000 bytes each byte is read. The larger sizes fit a step of size / 1,000,000 in
    // whole numbers: 5,500,000 gives 5.
    for (const Case c : {Case{2'000'000, 1}, Case{2'000'001, 2}, Case{5'500'000, 5}}) {
        SCOPED_TRACE(c.size);
        QByteArray data(c.size, '\0');
        char* bytes = data.data();
        // i * 131 alone repeats its low byte after 256 positions; the shifted term changes the
        // pattern every 512 bytes, so reading with another step gives different data.
        for (qsizetype i = 0; i < data.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
        EXPECT_EQ(ContentHash::hash(data), reference(data, c.step));
        // A byte between two samples is not read; one at a sample is.
        if (c.step > 1) {
            // QByteArray shares its data until written to, so the change below detaches this copy
            // and leaves `data` intact.
            QByteArray skipped = data;
            skipped[1] = static_cast<char>(skipped[1] ^ 0x55);
            EXPECT_EQ(ContentHash::hash(skipped), ContentHash::hash(data));
        }
        QByteArray sampled = data;
        // Index `step` is the second sample. With an odd multiplier each FNV step is reversible,
        // so one changed sample is certain to change the hash and this check cannot fail by
        // collision.
        sampled[c.step] = static_cast<char>(sampled[c.step] ^ 0x55);
        EXPECT_NE(ContentHash::hash(sampled), ContentHash::hash(data));
    }
}

TEST(PageGeometry, MapsPointsAndRectsFromTheTop) {
    // A crop box at (10, 20) of 200 × 100 under a 90° page rotation: upright it is 100 × 200.
    const Rect crop{10, 20, 200, 100};
    // Maps (x, y) to (y - 20, 210 - x), with y still pointing up. The corner (10, 20) becomes (0,
    // 200), and measuring from the top of the 200 high page turns that into (0, 0).
    const AffineTransform rotate90{0, -1, 1, 0, -20, 210};
    const PageGeometry geo = PageGeometry::make(rotate90, crop);
    EXPECT_EQ(geo.size, (Size{100, 200}));
    // The crop box's lower-left corner is the displayed top-left one.
    EXPECT_EQ(geo.mapPoint({10, 20}), (Point{0, 0}));
    EXPECT_EQ(geo.mapRect({10, 20, 20, 10}), Rect(0, 0, 10, 20));
    // A negative width or height counts back from the origin: this is x 10 to 30 and y 20 to 40,
    // and the result has positive sides.
    EXPECT_EQ(geo.mapRect({30, 40, -20, -20}), Rect(0, 0, 20, 20));
    EXPECT_TRUE(geo.mapRect(Rect::null()).isNull());
    // A degenerate crop box still gives a size of at least 1.
    EXPECT_EQ(PageGeometry::make({}, {0, 0, 0, 0.5}).size, (Size{1, 1}));
}

}  // namespace
}  // namespace zelk
