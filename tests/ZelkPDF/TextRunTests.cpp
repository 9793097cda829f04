// Text runs of the content-stream interpreter and the font facts they carry: positioning,
// splitting strings into codes, advances, kerning, skew and the limits.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPDF/Content/Internal/ScanQpdf.h"

#include "QpdfPages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelk {
namespace {

using testing::QpdfPages;

// A font giving A and B (codes 65, 66) a width of 500, every other code 500 by default.
const char* kSimpleFont =
    "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial-BoldMT /FirstChar 65 /Widths [500 500] >>";

// Scans `content` with F1 as the simple font, F2 as `font2` (when given).
PageGraphics scan(const std::string& content, const std::string& font2 = "", const char* cropBox = "", int rotate = 0) {
    // The document lives only for this call, while the returned graphics outlive it, so what a run
    // carries, its font included, must not depend on `pages`.
    QpdfPages pages;
    QPDFObjectHandle fonts = QpdfPages::dict({{"F1", pages.object(kSimpleFont)}});
    // Without `font2` the name F2 stays out of the resources, so content using it would take the
    // path of an unknown font.
    if (!font2.empty()) fonts.replaceKey("/F2", pages.object(font2));
    QPDFObjectHandle page =
        pages.addPage({content, QpdfPages::dict({{"Font", fonts}}), "[0 0 612 792]", cropBox, rotate});
    return GraphicsScannerQpdf::scan(page, QpdfPages::geometry(page), false);
}

// The distance along the baseline, whatever its direction, so it holds for rotated text as well.
double length(const TextRun& r) { return std::hypot(r.end.x - r.start.x, r.end.y - r.start.y); }

TEST(TextRuns, AdvancesSpacesAndCounts) {
    struct Case {
        const char* name;
        std::string content;
        std::string font2;
        double length;
        int glyphs, wide;
    };
    // A code advances by width / 1000 × size, here 500 / 1000 × 10 = 5, plus the character spacing
    // and, for a space, the word spacing: "A B" with 3 Tw gives 5 + 5 + 3 + 5 = 18. Horizontal
    // scaling covers the spacing too: 2 × (5 + 1) × 0.5 = 6. A TJ number is subtracted, so -500
    // adds 5. The composite fonts without descendants advance half an em a code, wide or not. With
    // Identity-H, two-byte codes are not counted as wide, and a CID without a width of its own
    // takes DW, 1000 by default.
    const Case cases[] = {
        {"AB at size 10: 10 points", "/F1 10 Tf (AB) Tj", "", 10, 2, 0},
        {"a space counts no glyph and takes the word spacing", "/F1 10 Tf 3 Tw (A B) Tj", "", 18, 2, 0},
        {"character spacing on every code", "/F1 10 Tf 1 Tc (AB) Tj", "", 12, 2, 0},
        {"horizontal scaling", "/F1 10 Tf 50 Tz 1 Tc (AB) Tj", "", 6, 2, 0},
        {"TJ of -500 between A and B: 5 points more", "/F1 10 Tf [(A) -500 (B)] TJ", "", 15, 2, 0},
        {"RKSJ bytes 82 A0 41: one wide code and one single", "/F2 10 Tf <82A041> Tj",
         "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Gothic /Encoding /90ms-RKSJ-H >>", 10, 2, 1},
        {"EUC: 8F is a one-byte code", "/F2 10 Tf <8FA1A2> Tj",
         "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin /Encoding /EUC-H >>", 10, 2, 1},
        {"a lead byte at the end is a code of its own", "/F2 10 Tf <4182> Tj",
         "<< /Type /Font /Subtype /Type0 /BaseFont /X-90ms-RKSJ-H >>", 10, 2, 0},
        {"Identity-H 00 20 is a space", "/F2 10 Tf 4 Tw <00410020> Tj",
         "<< /Type /Font /Subtype /Type0 /BaseFont /Noto /Encoding /Identity-H /DescendantFonts "
         "[<< /Type /Font /Subtype /CIDFontType2 /DW 1000 /W [65 [600]] >>] >>",
         6 + 10 + 4, 1, 0},
        {"two-byte codes are looked up as CIDs; an odd last byte is a code", "/F2 10 Tf <0001000241> Tj",
         "<< /Type /Font /Subtype /Type0 /BaseFont /Noto /Encoding /Identity-H /DescendantFonts "
         "[<< /Type /Font /Subtype /CIDFontType2 /W [1 [500 600] 10 20 700] >>] >>",
         5 + 6 + 10, 3, 0},
        {"no font: half an em a code", "/Missing 10 Tf (AB) Tj", "", 10, 2, 0},
        {"an empty string records a run of no length", "/F1 10 Tf () Tj", "", 0, 0, 0},
        {"an empty TJ too", "/F1 10 Tf [] TJ", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageGraphics g = scan("BT " + c.content + " ET", c.font2);
        // A whole TJ array must make one run, not one for each string, and an empty string must
        // still make one.
        ASSERT_EQ(g.textRuns.size(), 1u);
        EXPECT_NEAR(length(g.textRuns[0]), c.length, 1e-9);
        EXPECT_EQ(g.textRuns[0].glyphCount, c.glyphs);
        EXPECT_EQ(g.textRuns[0].wideCount, c.wide);
    }
}

TEST(TextRuns, CodesTheToUnicodeMapMakesSpacesCountNoGlyph) {
    // A subset font as LibreOffice writes it: the space at code 05, A and B at 01 and 02.
    QpdfPages pages;
    // Codes 01, 02 and 05 become A, B and a space. The bfrange of a single code checks that both
    // forms of mapping are read.
    QPDFObjectHandle toUnicode = pages.stream(
        "2 beginbfchar <01> <0041> <05> <0020> endbfchar 1 beginbfrange <02> <02> <0042> endbfrange");
    // The widths start at code 1, so code 05 takes the fifth entry, 250, which is 2.5 points at
    // size 10.
    QPDFObjectHandle font = pages.object("<< /Type /Font /Subtype /TrueType /FirstChar 1 /Widths [500 500 0 0 250] >>");
    // A QPDFObjectHandle refers to a shared object, so the key set here is also seen through the
    // page's resources.
    font.replaceKey("/ToUnicode", toUnicode);
    QPDFObjectHandle page = pages.addPage(
        {"BT /F1 10 Tf 3 Tw <0105050502> Tj ET", QpdfPages::dict({{"Font", QpdfPages::dict({{"F1", font}})}})});
    const PageGraphics g = GraphicsScannerQpdf::scan(page, QpdfPages::geometry(page), false);
    ASSERT_EQ(g.textRuns.size(), 1u);
    // Whether a code counts as a glyph depends on the character it maps to, not on its value: of
    // the five codes only 01 and 02 count.
    EXPECT_EQ(g.textRuns[0].glyphCount, 2);
    // The word spacing is for code 20 only: three spaces of 2.5 points, none widened.
    EXPECT_NEAR(length(g.textRuns[0]), 5 + 3 * 2.5 + 5, 1e-9);
}

TEST(TextRuns, PositionsFollowTheTextMatrices) {
    {
        SCOPED_TRACE("the next run starts where the last one ended; TD sets the leading");
        // The page is 792 high and y is measured from the top, so 700 becomes 92. TD moves from
        // the start of the line, not from where the last run ended: x returns to 100 and y becomes
        // 792 - 686 = 106. T* then uses the leading of 14 that TD set and reaches 120.
        const PageGraphics g = scan("BT /F1 10 Tf 100 700 Td (AB) Tj (A) Tj 0 -14 TD (A) Tj T* (A) Tj ET");
        ASSERT_EQ(g.textRuns.size(), 4u);
        EXPECT_DOUBLE_EQ(g.textRuns[0].start.x, 100);
        EXPECT_DOUBLE_EQ(g.textRuns[0].start.y, 92);
        EXPECT_DOUBLE_EQ(g.textRuns[0].end.x, 110);
        EXPECT_DOUBLE_EQ(g.textRuns[1].start.x, 110);
        EXPECT_DOUBLE_EQ(g.textRuns[2].start.x, 100);
        EXPECT_DOUBLE_EQ(g.textRuns[2].start.y, 106);
        EXPECT_DOUBLE_EQ(g.textRuns[3].start.y, 120);
        EXPECT_DOUBLE_EQ(g.textRuns[0].size, 10);
    }
    {
        SCOPED_TRACE("size 0: no run, but the spacing still moves the text");
        // At size 0 the glyph widths vanish, but the two codes still advance 5 each by the
        // character spacing, so the next run starts at 100 + 2 × 5 = 110.
        const PageGraphics g = scan("BT /F1 0 Tf 100 700 Td 5 Tc (AB) Tj /F1 10 Tf 0 Tc (A) Tj ET");
        ASSERT_EQ(g.textRuns.size(), 1u);
        EXPECT_DOUBLE_EQ(g.textRuns[0].start.x, 110);
    }
    {
        SCOPED_TRACE("the rise raises the baseline; ' and \" move to the next line");
        // The rise lifts the first baseline to 703, which is 89 from the top, without moving the
        // line itself: the next line is at 700 - 12 = 688, or 104. The double quote operator takes
        // the word spacing first, then the character spacing, and sets both before it shows the
        // string.
        const PageGraphics g = scan("BT /F1 10 Tf 12 TL 100 700 Td 3 Ts (A) Tj 0 Ts (A) ' 2 1 (A B) \" ET");
        ASSERT_EQ(g.textRuns.size(), 3u);
        EXPECT_DOUBLE_EQ(g.textRuns[0].start.y, 89);
        EXPECT_DOUBLE_EQ(g.textRuns[1].start.x, 100);
        EXPECT_DOUBLE_EQ(g.textRuns[1].start.y, 104);
        EXPECT_DOUBLE_EQ(g.textRuns[2].start.y, 116);
        // Three codes of 5, each followed by 1 of character spacing, and 2 of word spacing after
        // the blank make 20.
        EXPECT_NEAR(length(g.textRuns[2]), 5 + 1 + 5 + 1 + 2 + 5 + 1, 1e-9);
    }
    {
        SCOPED_TRACE("q and Q keep the text state but not the text matrix");
        // The A inside q and Q is 10 points wide at size 20. Q brings back size 10 but not the old
        // position, so the second run starts at 110 rather than 100.
        const PageGraphics g = scan("BT /F1 10 Tf 100 700 Td q /F1 20 Tf (A) Tj Q (A) Tj ET");
        ASSERT_EQ(g.textRuns.size(), 2u);
        EXPECT_DOUBLE_EQ(g.textRuns[0].size, 20);
        EXPECT_DOUBLE_EQ(g.textRuns[1].size, 10);
        EXPECT_DOUBLE_EQ(g.textRuns[1].start.x, 110);
    }
}

TEST(TextRuns, SkewSizeAndRenderingMode) {
    struct Case {
        const char* name;
        const char* content;
        double size;
        bool slanted;
        int mode;
    };
    // The size is the font size times the length of the text matrix's second row: (0.3, 1) has
    // length √1.09, about 1.044, hence 10.44. Rotation keeps that length at 1. Text is slanted
    // when the two axes are no longer at right angles, not merely when they are turned.
    const Case cases[] = {
        {"sheared text matrix", "1 0 0.3 1 72 700 Tm", 10.44030650891055, true, 0},
        {"rotation alone has no skew", "0 1 -1 0 72 700 Tm", 10, false, 0},
        {"scaled by the text matrix", "2 0 0 2 72 700 Tm", 20, false, 0},
        {"invisible text is recorded with its mode", "3 Tr", 10, false, 3},
        {"modes above 7 clamp", "9 Tr", 10, false, 7},
        {"modes below 0 clamp", "-1 Tr", 10, false, 0},
        {"half rounds away from zero", "1.5 Tr", 10, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tested operator stands between Tf and Tj, so it acts on the one run shown.
        const PageGraphics g = scan(std::string("BT /F1 10 Tf ") + c.content + " (A) Tj ET");
        ASSERT_EQ(g.textRuns.size(), 1u);
        EXPECT_NEAR(g.textRuns[0].size, c.size, 1e-9);
        EXPECT_EQ(g.textRuns[0].slanted, c.slanted);
        EXPECT_EQ(g.textRuns[0].renderMode, c.mode);
    }
}

TEST(TextRuns, RunsShareTheSpaceOfRotatedAndCroppedPages) {
    // Points are measured from the top left of the crop box as displayed. Without rotation (100,
    // 700) becomes (100 - 50, 740 - 700) = (50, 40). At 90° it becomes (700 - 40, 100 - 50) =
    // (660, 50) and the text runs down the page; at 270° it becomes (740 - 700, 550 - 100) = (40,
    // 450) and the text runs up.
    struct Case {
        const char* name;
        const char* cropBox;
        int rotate;
        Point start, end;
    };
    // (A)(B) from (100, 700) to (110, 700) in page space; crop box at (50, 40), 500 x 700.
    const Case cases[] = {
        {"upright", "", 0, {100, 92}, {110, 92}},
        {"crop box offset", "[50 40 550 740]", 0, {50, 40}, {60, 40}},
        {"rotate 90", "[50 40 550 740]", 90, {660, 50}, {660, 60}},
        {"rotate 270", "[50 40 550 740]", 270, {40, 450}, {40, 440}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageGraphics g = scan("BT /F1 10 Tf 100 700 Td (AB) Tj ET", "", c.cropBox, c.rotate);
        ASSERT_EQ(g.textRuns.size(), 1u);
        EXPECT_NEAR(g.textRuns[0].start.x, c.start.x, 1e-9);
        EXPECT_NEAR(g.textRuns[0].start.y, c.start.y, 1e-9);
        EXPECT_NEAR(g.textRuns[0].end.x, c.end.x, 1e-9);
        EXPECT_NEAR(g.textRuns[0].end.y, c.end.y, 1e-9);
        EXPECT_DOUBLE_EQ(g.textRuns[0].size, 10);
    }
}

TEST(TextRuns, FontsAreSharedPerDictionaryAndDirectOnesKeptApart) {
    QpdfPages pages;
    // An indirect object, so the names F1 and Fa in the resources lead to the same dictionary.
    QPDFObjectHandle f1 = pages.object(kSimpleFont);
    // Two fonts written in place in the resources: neither has an identity of its own.
    QPDFObjectHandle fonts =
        QpdfPages::dict({{"F1", f1},
                         {"Fa", f1},
                         {"D1", pages.direct("<< /Subtype /Type1 /BaseFont /Narrow /FirstChar 65 /Widths [500] >>")},
                         {"D2", pages.direct("<< /Subtype /Type1 /BaseFont /Wide /FirstChar 65 /Widths [1000] >>")}});
    // D1 is used again after D2, so a font remembered for one direct dictionary and handed out for
    // the other would show in the lengths.
    QPDFObjectHandle page =
        pages.addPage({"BT /F1 10 Tf (A) Tj /Fa 10 Tf (A) Tj /D1 10 Tf (A) Tj /D2 10 Tf (A) Tj /D1 10 Tf (A) Tj ET",
                       QpdfPages::dict({{"Font", fonts}})});
    const PageGraphics g = GraphicsScannerQpdf::scan(page, QpdfPages::geometry(page), false);
    ASSERT_EQ(g.textRuns.size(), 5u);
    // Compares the font pointers, not their contents: two names for one dictionary must give one
    // shared font.
    EXPECT_EQ(g.textRuns[0].font, g.textRuns[1].font);
    // The six-letter subset tag and its plus sign are dropped. The dictionary has no descriptor,
    // so the boldness can come only from the name.
    EXPECT_EQ(g.textRuns[0].font->name, QStringLiteral("Arial-BoldMT"));
    EXPECT_TRUE(g.textRuns[0].font->bold);
    EXPECT_NEAR(length(g.textRuns[2]), 5, 1e-9);
    // qpdf reports object number 0 for direct objects. A cache keyed on that number alone would
    // give this run the width 500 of D1 and a length of 5 instead of 10.
    EXPECT_NEAR(length(g.textRuns[3]), 10, 1e-9);
    EXPECT_EQ(g.textRuns[3].font->name, QStringLiteral("Wide"));
    EXPECT_NEAR(length(g.textRuns[4]), 5, 1e-9);
}

TEST(TextRuns, Limits) {
    {
        SCOPED_TRACE("a TJ of 30,000 elements shows the first 20,000");
        std::string array;
        // Strings and numbers alternate, and numbers count as elements too, so the first 20,000
        // elements hold 10,000 strings of one glyph each.
        for (int i = 0; i < 30'000; ++i) array += i % 2 == 0 ? "(A)" : "0 ";
        const PageGraphics g = scan("BT /F1 10 Tf [" + array + "] TJ ET");
        ASSERT_EQ(g.textRuns.size(), 1u);
        EXPECT_EQ(g.textRuns[0].glyphCount, 10'000);
    }
    {
        SCOPED_TRACE("past 200,000 runs nothing more is recorded");
        std::string content = "BT /F1 10 Tf 0 700 Td ";
        content.reserve(10 * GraphicsScanner::maxTextRuns);
        // Fills the list exactly to its limit; the one further Tj after the loop is the run that
        // must be left out.
        for (std::size_t i = 0; i < GraphicsScanner::maxTextRuns; ++i) content += "(A)Tj\n";
        content += "(A)Tj ET";
        const PageGraphics g = scan(content);
        ASSERT_EQ(g.textRuns.size(), GraphicsScanner::maxTextRuns);
        // Each A advances 5 points, so the start of the last kept run shows that the earliest runs
        // stay and the surplus one is dropped, not the reverse.
        EXPECT_DOUBLE_EQ(g.textRuns.back().start.x, 5.0 * static_cast<double>(GraphicsScanner::maxTextRuns - 1));
    }
    {
        SCOPED_TRACE("runs far outside any page are dropped");
        // Tm replaces the text matrix instead of adding to it, which brings the second A back to
        // the origin. One run out of range must not stop the recording of later ones.
        const PageGraphics g = scan("BT /F1 10 Tf 100000000 0 Td (A) Tj 1 0 0 1 0 0 Tm (A) Tj ET");
        ASSERT_EQ(g.textRuns.size(), 1u);
    }
    {
        SCOPED_TRACE("operators with missing or wrong operands do nothing");
        // In turn: a Tf without a size, a Tf with its operands swapped, a Tj whose last operand is
        // a number, a Td with one number, and a double quote with one spacing missing. The valid
        // Tf before the last one sets a font, so a missing font cannot be why nothing is shown.
        const PageGraphics g = scan("BT /F1 Tf 10 /F1 Tf (A) 5 Tj 100 Td /F1 10 Tf 1 (A) \" ET");
        EXPECT_TRUE(g.textRuns.empty());
    }
}

}  // namespace
}  // namespace zelk
