// Recognised lines as glyphs: widths by character kind, sizes estimated from the boxes and
// snapped to the page's typical size.
#include "ZelkPDF/Ocr/PDFOCR.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using namespace PDFOCR;

QString textOf(const std::vector<Glyph>& glyphs) {
    QString out;
    for (const Glyph& g : glyphs) out += (g.spaceBefore ? QStringLiteral(" ") : QString()) + g.text;
    return out;
}

TEST(OcrGlyphs, WeightsByKind) {
    struct Case {
        const char* name;
        QString character;
        double weight;
    };
    const Case cases[] = {
        {"blank", " ", 0.28},
        {"kanji", "語", 1.0},
        {"ideographic space", "\u3000", 1.0},
        {"full-width digit", "１", 1.0},
        {"capital", "W", 0.66},
        {"capital with accent", "E\u0301", 0.66},
        {"Greek capital", "Ω", 0.66},
        {"digit", "7", 0.56},
        {"fraction", "½", 0.56},
        {"Roman numeral, a capital", "Ⅻ", 0.66},
        {"small letter", "a", 0.5},
        {"small with accent", "e\u0301", 0.5},
        {"punctuation", ",", 0.35},
        {"tab", "\t", 0.35},
        {"symbol", "€", 0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(advanceWeight(c.character), c.weight);
    }
}

TEST(OcrGlyphs, LinesDownUpOrAcrossThePageLayTheirGlyphsAlongThemWithTheirAngle) {
    // "ab c": weights 0.5, 0.5, 0.28, 0.5 = 1.78 of a line 89 long, 20 thick.
    struct Case {
        const char* name;
        int lineAngle;
        Rect box;
        int angle;
        // The three glyphs' starts along the page (x or y), and the side they stand at across it.
        std::vector<double> starts;
        bool alongY;
    };
    const double unit = 89 / 1.78;
    const Case cases[] = {
        {"upright", 0, Rect(10, 50, 89, 20), 0, {10, 10 + 0.5 * unit, 10 + 1.28 * unit}, false},
        {"a column, top to bottom", 270, Rect(50, 10, 20, 89), 90, {10, 10 + 0.5 * unit, 10 + 1.28 * unit}, true},
        {"bottom to top", 90, Rect(50, 10, 20, 89), -90, {99 - 0.5 * unit, 99 - unit, 99 - 1.78 * unit}, true},
        {"upside down, right to left",
         180,
         Rect(10, 50, 89, 20),
         180,
         {99 - 0.5 * unit, 99 - unit, 99 - 1.78 * unit},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleTable styles;
        const std::vector<Glyph> glyphs = PDFOCR::glyphs({{"ab c", c.box, 1, c.lineAngle}}, styles);
        ASSERT_EQ(glyphs.size(), 3u);
        EXPECT_EQ(textOf(glyphs), QStringLiteral("ab c"));
        for (std::size_t i = 0; i < 3; ++i) {
            const Glyph& g = glyphs[i];
            EXPECT_EQ(g.angle, c.angle);
            EXPECT_NEAR(c.alongY ? g.rect.minY() : g.rect.minX(), c.starts[i], 1e-9) << i;
            EXPECT_NEAR(c.alongY ? g.rect.height() : g.rect.width(), 0.5 * unit, 1e-9) << i;
            // Centred across the line.
            EXPECT_NEAR(c.alongY ? g.rect.midX() : g.rect.midY(), 60, 1e-9) << i;
        }
    }
}

TEST(OcrGlyphs, CharactersShareTheLineByWeight) {
    StyleTable styles;
    const std::vector<Glyph> glyphs = PDFOCR::glyphs({{"Hello World", Rect(10, 50, 100, 20), 1}}, styles);
    ASSERT_EQ(glyphs.size(), 10u);
    // Weights 0.66 + 4 × 0.5 + 0.28 + 0.66 + 4 × 0.5 = 5.6.
    const double unit = 100 / 5.6;
    EXPECT_NEAR(glyphs[0].rect.width(), 0.66 * unit, 1e-9);
    EXPECT_NEAR(glyphs[0].rect.width(), 11.79, 0.01);
    EXPECT_NEAR(glyphs[1].rect.width(), 8.93, 0.01);
    EXPECT_NEAR(glyphs[0].rect.minX(), 10, 1e-9);
    // The second capital stands after the first word and the blank.
    EXPECT_NEAR(glyphs[5].rect.minX() - 10, 52.5, 0.01);
    EXPECT_TRUE(glyphs[5].spaceBefore);
    EXPECT_FALSE(glyphs[4].spaceBefore);
    EXPECT_NEAR(glyphs[9].rect.maxX(), 110, 1e-9);
    EXPECT_EQ(textOf(glyphs), "Hello World");
    for (const Glyph& g : glyphs) {
        EXPECT_EQ(g.id, -1);
        EXPECT_FALSE(g.link);
    }
    // Size: 100 / 5.6 = 17.86, within 0.6 and 1.05 of 20: 18 after snapping to half points;
    // the glyph boxes are centred on the line and 1.2 × the size high.
    const GlyphStyle& style = styles.styles.at(static_cast<std::size_t>(glyphs[0].style));
    EXPECT_DOUBLE_EQ(style.size, 18);
    EXPECT_EQ(style, (GlyphStyle{std::nullopt, 18, false, false, false, std::nullopt}));
    EXPECT_NEAR(glyphs[0].rect.minY(), 60 - 0.6 * 18, 1e-9);
    EXPECT_NEAR(glyphs[0].rect.height(), 1.2 * 18, 1e-9);
}

TEST(OcrGlyphs, SizesAreEstimatedAndSnappedToTheTypicalSize) {
    // Four CJK characters 48 points wide, 14 high: 48 / 4 = 12, within the height's bounds.
    // A line of the same kind 120 × 30 keeps its own estimate of 30.
    StyleTable styles;
    const std::vector<DisplayLine> page = {
        {"日本語です", Rect(0, 0, 60, 14), 1},
        {"文字認識の結果を", Rect(0, 20, 96, 14), 1},
        {"大見出し", Rect(0, 60, 120, 30), 1},
        {"検索できる文書にします", Rect(0, 100, 132, 14), 1},
    };
    const std::vector<Glyph> glyphs = PDFOCR::glyphs(page, styles);
    const auto sizeOf = [&](std::size_t i) { return styles.styles.at(static_cast<std::size_t>(glyphs[i].style)).size; };
    EXPECT_DOUBLE_EQ(sizeOf(0), 12);
    EXPECT_DOUBLE_EQ(sizeOf(5), 12);
    EXPECT_DOUBLE_EQ(sizeOf(13), 30);

    struct Case {
        const char* name;
        double estimate;
        double size;
    };
    // With a typical size of 10 (the long lines), a short line of four capitals 0.66 each
    // estimates width / 2.64.
    const Case cases[] = {
        {"within 18 % takes the typical size", 10.7, 10},
        {"beyond it keeps its own, in half points", 12.3, 12.5},
        {"never below 4 points", 3.1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleTable table;
        const std::vector<DisplayLine> lines = {
            {"typical line of text", Rect(0, 0, 10 * (17 * 0.5 + 3 * 0.28), 10), 1},
            {"ABCD", Rect(0, 20, c.estimate * 2.64, c.estimate), 1},
        };
        const std::vector<Glyph> out = PDFOCR::glyphs(lines, table);
        EXPECT_DOUBLE_EQ(table.styles.at(static_cast<std::size_t>(out.back().style)).size, c.size);
    }
}

TEST(OcrGlyphs, BlanksMarkTheNextGlyphAndEmptyLinesMakeNone) {
    StyleTable styles;
    const std::vector<Glyph> glyphs = PDFOCR::glyphs(
        {{"  ab  ", Rect(0, 0, 50, 10), 1}, {"", Rect(0, 20, 50, 10), 1}, {"日\u3000本", Rect(0, 40, 30, 10), 1}},
        styles);
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_TRUE(glyphs[0].spaceBefore);
    EXPECT_FALSE(glyphs[1].spaceBefore);
    // Trailing blanks take their share and leave nothing else.
    EXPECT_LT(glyphs[1].rect.maxX(), 50);
    // The ideographic space is a glyph of its own, weighing as much as a kanji.
    EXPECT_EQ(glyphs[3].text, "\u3000");
    EXPECT_DOUBLE_EQ(glyphs[3].rect.width(), 10);
    // The empty line still interned its style: one per distinct size.
    EXPECT_FALSE(styles.styles.empty());
    EXPECT_TRUE(PDFOCR::glyphs({}, styles).empty());
}

TEST(OcrGlyphs, OnlyLongLinesDecideTheTypicalSize) {
    // Two long lines at 10 and one short line at 11 (within 18 % of 10, so snapped) decide
    // nothing; a page of short lines alone takes the median of all of them.
    StyleTable styles;
    const double longWidth = 10 * 8 * 0.5;  // eight small letters at size 10
    const std::vector<Glyph> mixed = PDFOCR::glyphs({{"abcdefgh", Rect(0, 0, longWidth, 10), 1},
                                                     {"abcdefgh", Rect(0, 20, longWidth, 10), 1},
                                                     {"abc", Rect(0, 40, 3 * 0.5 * 11, 11), 1},
                                                     {"xyz", Rect(0, 60, 3 * 0.5 * 11, 11), 1},
                                                     {"uvw", Rect(0, 80, 3 * 0.5 * 11, 11), 1}},
                                                    styles);
    EXPECT_DOUBLE_EQ(styles.styles.at(static_cast<std::size_t>(mixed.back().style)).size, 10);
    StyleTable shortOnly;
    const std::vector<Glyph> alone = PDFOCR::glyphs({{"abc", Rect(0, 0, 3 * 0.5 * 11, 11), 1},
                                                     {"abcdefg", Rect(0, 20, 7 * 0.5 * 20, 20), 1},
                                                     {"xyz", Rect(0, 40, 3 * 0.5 * 11, 11), 1}},
                                                    shortOnly);
    EXPECT_DOUBLE_EQ(shortOnly.styles.at(static_cast<std::size_t>(alone.front().style)).size, 11);
    EXPECT_DOUBLE_EQ(shortOnly.styles.at(static_cast<std::size_t>(alone[3].style)).size, 20);
}

}  // namespace
}  // namespace zelk
