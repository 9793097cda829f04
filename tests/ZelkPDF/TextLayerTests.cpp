// The glyph steps over a text layer: white space and skipped characters, styles from the
// attributes, ligature boxes, links, fonts from the content stream's runs and overprint.
#include "ZelkPDF/Content/Internal/TextLayer.h"
#include "ZelkPDF/Content/TextExtractor.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using TextExtractor::TextAttributes;
using TextExtractor::TextLayerPage;

// A layer of `text` whose characters are boxes `width` wide and 12 high, side by side from x 0
// (white space included), with one attribute range over everything when a font is given.
TextLayerPage layer(const QString& text, std::optional<QString> font = QStringLiteral("Body"), double size = 10,
                    double width = 6, std::optional<RGBColor> color = std::nullopt) {
    // Box i belongs to the i-th UTF-16 unit of the text, so both start out with the same length.
    // Tests that need a missing, moved or shared box edit the returned page before handing it to
    // glyphsOf.
    TextLayerPage p;
    p.text = text;
    p.boxes.resize(static_cast<std::size_t>(text.size()), Rect::null());
    // The step between boxes is a fixed 6, so `width` changes how wide a box is but not where it
    // starts: at the default of 6 they touch, the second running from 6 to 12. The low half of a
    // surrogate pair keeps its null box, since the pair is one character and its high half holds
    // the box.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text[i].isLowSurrogate())
            p.boxes[static_cast<std::size_t>(i)] = Rect(6.0 * static_cast<double>(i), 100, width, 12);
    // Without a font no range is added at all, so `size` and `color` are dropped too. The "no
    // attributes" case of the style test relies on this.
    if (font) p.attributes.push_back({0, text.size(), {font, size, color}});
    return p;
}

// Flattens glyphs to strings, with "_" in front of one flagged spaceBefore, so that a single list
// comparison checks text, order and blanks together.
QStringList texts(const std::vector<Glyph>& glyphs) {
    QStringList out;
    for (const Glyph& g : glyphs) out << (g.spaceBefore ? QStringLiteral("_") : QString()) + g.text;
    return out;
}

// White space yields no glyph of its own and survives only as the spaceBefore flag of the glyph
// after it. Skipped characters neither set that flag nor clear a pending one, which is why "A", a
// blank, U+FFFD and "B" still give "_B".
TEST(TextLayer, WhiteSpaceControlsAndComposedCharacters) {
    struct Case {
        const char* name;
        QString text;
        QStringList glyphs;
    };
    // Two blanks before the first glyph give one flag, and it is expected even though no glyph
    // precedes them. A combining accent stays in one glyph with its base, so "e", U+0301 and "x"
    // are three characters but two glyphs.
    const Case cases[] = {
        {"a blank", QStringLiteral("A B"), {"A", "_B"}},
        {"a no-break space", QStringLiteral("A\u00a0B"), {"A", "_B"}},
        {"an ideographic space", QStringLiteral("A\u3000B"), {"A", "_B"}},
        {"a tab", QStringLiteral("A\tB"), {"A", "_B"}},
        {"leading blanks", QStringLiteral("  A"), {"_A"}},
        // Fonts without a text map give their space glyph as a control code: a blank.
        {"a control character is a blank", QStringLiteral("A\u0003B"), {"A", "_B"}},
        {"a vertical tab is a blank", QStringLiteral("A\u000bB"), {"A", "_B"}},
        {"a delete character is a blank", QStringLiteral("A\u007fB"), {"A", "_B"}},
        {"replacement characters are skipped", QStringLiteral("A\ufffdB\ufffcC"), {"A", "B", "C"}},
        {"a blank before a skipped character reaches the next glyph", QStringLiteral("A \ufffdB"), {"A", "_B"}},
        {"a base letter and a combining accent", QStringLiteral("e\u0301x"), {QStringLiteral("e\u0301"), "x"}},
        {"a surrogate pair", QString::fromUtf8("𠮟る"), {QString::fromUtf8("𠮟"), QString::fromUtf8("る")}},
        {"Kangxi radicals become the ideographs",
         QString::fromUtf8("⾒る"),
         {QString::fromUtf8("見"), QString::fromUtf8("る")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // glyphsOf fills the table with the styles it meets, so a fresh one keeps the cases
        // independent of each other.
        StyleTable styles;
        EXPECT_EQ(texts(TextExtractor::glyphsOf(layer(c.text), styles, {})), c.glyphs);
    }
    // Box 1 is null and box 2 is cut off, so three characters have two boxes. Both ways of lacking
    // a box must drop the character, and the shorter vector must not be read past its end; only
    // "A" is left.
    StyleTable styles;
    TextLayerPage boxless = layer(QStringLiteral("ABC"));
    boxless.boxes[1] = Rect::null();
    boxless.boxes.resize(2);
    EXPECT_EQ(texts(TextExtractor::glyphsOf(boxless, styles, {})), QStringList{"A"});
    EXPECT_TRUE(TextExtractor::glyphsOf(layer(QString()), styles, {}).empty());
}

// A glyph carries only an index into the StyleTable, so the expectations are compared with the
// table's entry for it.
TEST(TextLayer, StylesFromAttributesAndBoxes) {
    struct Case {
        const char* name;
        std::optional<QString> font;
        double size;
        std::optional<RGBColor> color;
        // The initializers below give font name, size, bold, italic, monospaced and colour, in
        // this order.
        GlyphStyle style;
    };
    // The boxes are 12 high throughout, and 9.5 is the size expected from them when the attribute
    // is absent or implausible. A plausible size is kept but rounded, 12.2 to 12.0. Black,
    // near-black grey, white and yellow leave the colour empty, so ordinary text does not split
    // into styles by colour.
    const Case cases[] = {
        {"no attributes: size from the box",
         std::nullopt,
         0,
         std::nullopt,
         {std::nullopt, 9.5, false, false, false, {}}},
        {"size 1 on a 12-point box is implausible",
         QStringLiteral("F"),
         1.0,
         std::nullopt,
         {QStringLiteral("F"), 9.5, false, false, false, {}}},
        {"size 60 on a 12-point box too",
         QStringLiteral("F"),
         60,
         std::nullopt,
         {QStringLiteral("F"), 9.5, false, false, false, {}}},
        {"size 12 stays",
         QStringLiteral("F"),
         12.2,
         std::nullopt,
         {QStringLiteral("F"), 12.0, false, false, false, {}}},
        {"subset tag and weight in the name",
         QStringLiteral("ABCDEF+HiraKakuProN-W6"),
         10,
         std::nullopt,
         {QStringLiteral("HiraKakuProN-W6"), 10, true, false, false, {}}},
        {"a monospaced name",
         QStringLiteral("Courier"),
         10,
         std::nullopt,
         {QStringLiteral("Courier"), 10, false, false, true, {}}},
        {"black has no colour",
         QStringLiteral("F"),
         10,
         RGBColor{0, 0, 0},
         {QStringLiteral("F"), 10, false, false, false, {}}},
        {"grey 0.1 has none",
         QStringLiteral("F"),
         10,
         RGBColor{0.1, 0.1, 0.1},
         {QStringLiteral("F"), 10, false, false, false, {}}},
        {"white has none",
         QStringLiteral("F"),
         10,
         RGBColor{1, 1, 1},
         {QStringLiteral("F"), 10, false, false, false, {}}},
        {"yellow is too light",
         QStringLiteral("F"),
         10,
         RGBColor{1, 1, 0},
         {QStringLiteral("F"), 10, false, false, false, {}}},
        {"red keeps its colour",
         QStringLiteral("F"),
         10,
         RGBColor{1, 0, 0},
         {QStringLiteral("F"), 10, false, false, false, DocColor{1, 0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleTable styles;
        const std::vector<Glyph> g =
            TextExtractor::glyphsOf(layer(QStringLiteral("A"), c.font, c.size, 6, c.color), styles, {});
        // An ASSERT, because g[0] below must not be read from an empty vector.
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(styles.styles.at(static_cast<std::size_t>(g[0].style)), c.style);
    }
    // An attribute range that does not reach a character leaves it the default style.
    StyleTable styles;
    // The range covered both letters. Cut to length 1 it reaches only "A", and "B" must end up
    // without a font name instead of inheriting its neighbour's.
    TextLayerPage p = layer(QStringLiteral("AB"));
    p.attributes[0].length = 1;
    const std::vector<Glyph> g = TextExtractor::glyphsOf(p, styles, {});
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(styles.styles.at(static_cast<std::size_t>(g[1].style)).fontName, std::nullopt);
}

// Letters reported with one identical box are a ligature, and the box is divided evenly among
// them: three letters in 15 points start at 0, 5 and 10, two at 0 and 7.5. Where it is not
// divided, both characters stay on one spot and the repeated one is dropped as overprint, so "11"
// gives one glyph just as the narrow "ll" does.
TEST(TextLayer, LigatureBoxesSpreadOverTheirLetters) {
    struct Case {
        const char* name;
        QString text;
        double sharedWidth;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {"f f i in one 15-point box", QStringLiteral("ffi"), 15, {0, 5, 10}},
        {"m m in one 15-point box", QStringLiteral("mm"), 15, {0, 7.5}},
        // Left in one box, the second copy then reads as text drawn twice.
        {"l l in one 2-point box stay", QStringLiteral("ll"), 2, {0}},
        {"digits are no letters", QStringLiteral("11"), 15, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleTable styles;
        TextLayerPage p = layer(c.text, QStringLiteral("F"), 10);
        // Replaces the side-by-side boxes of layer() by one shared box. For "ll" that leaves 1
        // point a letter, too little to spread.
        for (Rect& r : p.boxes) r = Rect(0, 100, c.sharedWidth, 12);
        const std::vector<Glyph> g = TextExtractor::glyphsOf(p, styles, {});
        ASSERT_EQ(g.size(), c.xs.size());
        for (std::size_t k = 0; k < g.size(); ++k) EXPECT_NEAR(g[k].rect.minX(), c.xs[k], 1e-9);
        // The equal share, 15 / 3 = 5 for "ffi", is checked only where the box was divided.
        if (c.xs.size() > 1) {
            EXPECT_NEAR(g[0].rect.width(), c.sharedWidth / static_cast<double>(g.size()), 1e-9);
        }
    }
}

// A link is matched by the glyph's centre, with some tolerance around the area: an area starting
// at 9.9 is 0.9 from the centre at x 9 and counts, one starting at 10.1 is 1.1 away and does not.
// A refused scheme costs the glyph its link, not its place in the output.
TEST(TextLayer, LinksOfAcceptedSchemes) {
    struct Case {
        const char* name;
        Rect area;
        const char* url;
        bool linked;
    };
    // The glyph B has its centre at (9, 106).
    const Case cases[] = {
        {"http over the glyph", {6, 100, 6, 12}, "https://example.com/a", true},
        {"mailto", {6, 100, 6, 12}, "mailto:a@example.com", true},
        {"0.9 points outside still counts", {9.9, 100, 6, 12}, "http://example.com", true},
        {"1.1 points outside does not", {10.1, 100, 6, 12}, "http://example.com", false},
        {"javascript is refused", {6, 100, 6, 12}, "javascript:alert(1)", false},
        {"file is refused", {6, 100, 6, 12}, "file:///etc/passwd", false},
        {"no scheme", {6, 100, 6, 12}, "example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleTable styles;
        TextLayerPage p = layer(QStringLiteral("AB"));
        p.links.push_back({c.area, QString::fromUtf8(c.url)});
        const std::vector<Glyph> g = TextExtractor::glyphsOf(p, styles, {});
        ASSERT_EQ(g.size(), 2u);
        // "A" has its centre at x 3, at least 3 points from the areas used here, so it must stay
        // unlinked even where the link is accepted.
        EXPECT_FALSE(g[0].link);
        EXPECT_EQ(g[1].link, c.linked ? std::optional<QString>(QString::fromUtf8(c.url)) : std::nullopt);
    }
}

// The size is fixed at 10, the default of layer(), so that a run brings in a different font or
// face but no different size. `font` may be null, which one case uses on purpose.
TextRun run(Point start, Point end, std::shared_ptr<const PDFFontInfo> font, int mode = 0, bool slanted = false) {
    TextRun r;
    r.start = start;
    r.end = end;
    r.font = std::move(font);
    r.renderMode = mode;
    r.slanted = slanted;
    r.size = 10;
    return r;
}

// With an empty name there is nothing to replace the layer's font name, so such a run shows the
// effect of its render mode or slant alone.
std::shared_ptr<const PDFFontInfo> font(const char* name, bool bold = false, bool italic = false) {
    auto f = std::make_shared<PDFFontInfo>();
    f->name = QString::fromUtf8(name);
    f->bold = bold;
    f->italic = italic;
    return f;
}

// The layer names its font "F1", which says nothing, and the runs can supply something better. A
// run has to have a font, be horizontal and lie along the glyphs to count; among several, the
// distance of the baseline decides.
TEST(TextLayer, FontsAndFacesFromTheContentStream) {
    // Glyphs at y 100 ... 112: the baseline is expected at 109.
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        GlyphStyle style;
    };
    // "Far" is 3.5 from the expected 109 and "Near" is 1 away. "Far" comes first in the list, so
    // taking the first run that fits would fail. Render mode 2 is PDF's fill then stroke, which
    // thickens the letters and is therefore read as bold.
    const Case cases[] = {
        {"a named run font replaces a generic name",
         {run({0, 109}, {12, 109}, font("Ryumin-Light"))},
         {QStringLiteral("Ryumin-Light"), 10, false, false, false, {}}},
        {"a generic run font does not",
         {run({0, 109}, {12, 109}, font("TT3"))},
         {QStringLiteral("F1"), 10, false, false, false, {}}},
        {"faces are added, never taken away",
         {run({0, 109}, {12, 109}, font("Menlo-Regular", true, true))},
         {QStringLiteral("Menlo-Regular"), 10, true, true, true, {}}},
        {"fill then stroke makes bold",
         {run({0, 109}, {12, 109}, font(""), 2)},
         {QStringLiteral("F1"), 10, true, false, false, {}}},
        {"a slanted run makes italic",
         {run({0, 109}, {12, 109}, font(""), 0, true)},
         {QStringLiteral("F1"), 10, false, true, false, {}}},
        {"a vertical run is never used",
         {run({3, 90}, {3, 130}, font("Ryumin-Light"))},
         {QStringLiteral("F1"), 10, false, false, false, {}}},
        {"a run without a font is never used",
         {run({0, 109}, {12, 109}, nullptr)},
         {QStringLiteral("F1"), 10, false, false, false, {}}},
        {"the run whose baseline is nearest wins",
         {run({0, 112.5}, {12, 112.5}, font("Far")), run({0, 108}, {12, 108}, font("Near"))},
         {QStringLiteral("Near"), 10, false, false, false, {}}},
        {"a run beside the glyphs is not theirs",
         {run({40, 109}, {60, 109}, font("Ryumin-Light"))},
         {QStringLiteral("F1"), 10, false, false, false, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleTable styles;
        const std::vector<Glyph> g =
            TextExtractor::glyphsOf(layer(QStringLiteral("AB"), QStringLiteral("F1")), styles, c.runs);
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(styles.styles.at(static_cast<std::size_t>(g[0].style)), c.style);
        // Equal styles share one index, so this shows that the run reached both letters and not
        // just the first.
        EXPECT_EQ(g[0].style, g[1].style);
    }
}

// Symbol fonts keep their characters in the Private Use Area, where a code has no meaning without
// its font. The font name therefore decides: U+F0B7 becomes a bullet under OpenSymbol and stays as
// it is under IPAexMincho.
TEST(TextLayer, SymbolFontsPrivateUseCodesBecomeTheirCharacters) {
    struct Case {
        const char* name;
        QString text;
        const char* layerFont;
        std::vector<TextRun> runs;
        QStringList glyphs;
    };
    // In the second case the layer knows only "F1" and the character comes from the run's
    // Wingdings, so run fonts must be settled before codes are translated. A code missing from the
    // table passes through unchanged instead of being dropped.
    const Case cases[] = {
        {"a bullet of the layer's symbol font",
         QStringLiteral("\uF0B7 \uF0A7"),
         "CAAAAA+OpenSymbol",
         {},
         {QStringLiteral("•"), QStringLiteral("_▪")}},
        {"the font named by the content stream",
         QStringLiteral("\uF0D8"),
         "F1",
         {run({0, 109}, {6, 109}, font("Wingdings-Regular"))},
         {QStringLiteral("➢")}},
        {"a code the font's table does not know",
         QStringLiteral("\uF0E0"),
         "Wingdings",
         {},
         {QStringLiteral("\uF0E0")}},
        {"a CJK font's user-defined characters",
         QStringLiteral("\uE000\uF0B7"),
         "IPAexMincho",
         {},
         {QStringLiteral("\uE000"), QStringLiteral("\uF0B7")}},
        {"a symbol font's ordinary characters",
         QStringLiteral("•a"),
         "Symbol",
         {},
         {QStringLiteral("•"), QStringLiteral("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleTable styles;
        EXPECT_EQ(texts(TextExtractor::glyphsOf(layer(c.text, QString::fromUtf8(c.layerFont)), styles, c.runs)),
                  c.glyphs);
    }
}

// Drawing a letter twice with a tiny offset is a common way to fake bold type, so the offset
// carries meaning: 0 is a plain duplicate, 0.3 a thickened letter, 6 a neighbour in its own right.
TEST(TextLayer, OverprintedCopiesAreRemoved) {
    struct Case {
        const char* name;
        double secondX;
        int glyphs;
        bool bold;
    };
    const Case cases[] = {
        {"the same place: the later one goes, the first stays as it was", 0, 1, false},
        {"0.3 points to the right: the later one goes, the first becomes bold", 0.3, 1, true},
        {"6 points apart: both stay", 6, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StyleTable styles;
        // With secondX 0 both letters share one 6-point box, 3 points a letter, and this must be
        // treated as a copy and not spread like a ligature.
        TextLayerPage p = layer(QStringLiteral("AA"));
        p.boxes[1] = Rect(c.secondX, 100, 6, 12);
        const std::vector<Glyph> g = TextExtractor::glyphsOf(p, styles, {});
        ASSERT_EQ(g.size(), static_cast<std::size_t>(c.glyphs));
        EXPECT_EQ(styles.styles.at(static_cast<std::size_t>(g[0].style)).bold, c.bold);
    }
}

}  // namespace
}  // namespace zelk
