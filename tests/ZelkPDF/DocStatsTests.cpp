// Document statistics over page flows: body size, font and monospace, and the distance
// between the lines of one paragraph per size.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/DocStats.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::TextFixture;

// A line of `chars` glyphs in the column 72 ... 500, its column fields set as reading order
// would set them.
TextLine columnLine(TextFixture& f, double top, double size = 10, double end = 500, int chars = 60, int page = 0,
                    double colLeft = 72) {
    TextLine l = f.spanLine("p", colLeft, end, top, chars, size, page);
    l.colLeft = colLeft;
    // The right edge stays at 500 whatever `end` is, so a smaller `end` makes a line that stops
    // short of its column.
    l.colRight = 500;
    return l;
}

// The one page marker is for page 0, even when lines carry page 1, so a change of page shows only
// in the lines themselves.
Flow flowOf(std::vector<TextLine> lines) {
    Flow flow{FlowItem::pageStart(0)};
    for (TextLine& l : lines) flow.push_back(FlowItem::line(std::move(l)));
    return flow;
}

TEST(DocStats, BodySizeFontAndMonospace) {
    TextFixture f;
    // Lines may share one place here because the expectations rest on glyph counts, sizes and
    // faces, not on distances.
    const auto lineOf = [&](int chars, TextFixture::Face face) { return f.line(QString(chars, u'a'), 0, 0, face); };
    TextFixture::Face mono{10};
    mono.mono = true;
    // Glyphs without a font still count towards the body size but cannot name the body font. In
    // the case that uses this face, 100 of them make the size 10, then "Near" wins with 30 glyphs,
    // although "Far" has 50 at size 11.
    TextFixture::Face noFont{10};
    noFont.font.reset();
    TextFixture::Face font105{10.5};
    font105.font = QStringLiteral("Near");
    TextFixture::Face font11{11};
    font11.font = QStringLiteral("Far");
    // Four monospaced glyphs of five: a mono ratio of exactly 0.8.
    TextLine mostlyMono = f.line({f.segment("abcd", 0, 0, mono), f.segment("e", 100, 0, TextFixture::Face{10})});
    struct Case {
        const char* name;
        std::vector<Flow> flows;
        double bodySize;
        std::optional<QString> bodyFont;
        bool bodyMono;
    };
    // Sums are glyphs per size: across the two flows, size 10 has 20 + 20 = 40 against 30 at size
    // 12. Monospace is judged line by line and must exceed 60 %: 61 glyphs of 100 pass and 60 do
    // not. The last case has 4 monospaced glyphs of 5, yet its line does not count as monospaced,
    // so the share is zero.
    const Case cases[] = {
        {"no flows", {}, 10.5, std::nullopt, false},
        {"flows without lines", {{FlowItem::pageStart(0)}, {FlowItem::table({})}}, 10.5, std::nullopt, false},
        {"equal sums: the smaller size",
         {flowOf({lineOf(30, {12}), lineOf(30, {10})})},
         10,
         QStringLiteral("Body"),
         false},
        {"sums add up across flows",
         {flowOf({lineOf(30, {12}), lineOf(20, {10})}), flowOf({lineOf(20, {10})})},
         10,
         QStringLiteral("Body"),
         false},
        {"a font at 10.5 counts for a body of 10, at 11 it does not",
         {flowOf({lineOf(100, noFont), lineOf(30, font105), lineOf(50, font11)})},
         10,
         QStringLiteral("Near"),
         false},
        {"more than 60 % monospaced", {flowOf({lineOf(61, mono), lineOf(39, {10})})}, 10, QStringLiteral("Body"), true},
        {"exactly 60 % monospaced", {flowOf({lineOf(60, mono), lineOf(40, {10})})}, 10, QStringLiteral("Body"), false},
        {"a line 80 % monospaced is not monospaced", {flowOf({mostlyMono})}, 10, QStringLiteral("Body"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocStats s = DocStats::compute(c.flows, f.styles);
        EXPECT_EQ(s.bodySize, c.bodySize);
        EXPECT_EQ(s.bodyFont, c.bodyFont);
        EXPECT_EQ(s.bodyMono, c.bodyMono);
        EXPECT_FALSE(s.slides);
    }
    // The values used when there is no text must equal the defaults of the struct, in every field
    // the comparison covers.
    EXPECT_EQ(DocStats::compute({}, f.styles), DocStats{});
}

TEST(DocStats, LineDistancesOfParagraphs) {
    TextFixture f;
    // Each line fills the column by default, so none ends the paragraph early and neighbouring
    // tops give the distances.
    const auto paragraph = [&](std::vector<double> tops, double size = 10) {
        std::vector<TextLine> lines;
        for (double t : tops) lines.push_back(columnLine(f, t, size));
        return lines;
    };
    const auto concat = [](std::vector<TextLine> a, const std::vector<TextLine>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<TextLine> shortLast = paragraph({0, 14, 28});
    shortLast[1] = columnLine(f, 14, 10, 470);  // stops 30 short of the column's edge
    // The tops run on evenly over the page change. Unbroken, the four lines would give three
    // samples and a pitch; the break leaves two, too few. The column and table cases work the same
    // way.
    std::vector<TextLine> otherPage = paragraph({0, 14, 28, 42});
    for (std::size_t i = 2; i < 4; ++i) otherPage[i] = columnLine(f, 14.0 * double(i), 10, 500, 60, 1);
    std::vector<TextLine> otherColumn = paragraph({0, 14, 28, 42});
    otherColumn[2] = columnLine(f, 28, 10, 500, 60, 0, 74);
    otherColumn[3] = columnLine(f, 42, 10, 500, 60, 0, 74);
    Flow withTable = flowOf(paragraph({0, 14}));
    withTable.push_back(FlowItem::table({}));
    withTable.push_back(FlowItem::line(columnLine(f, 28)));
    withTable.push_back(FlowItem::line(columnLine(f, 42)));

    struct Case {
        const char* name;
        std::vector<Flow> flows;
        // Keyed by font size. A size appears only once it has three samples.
        std::map<double, double> pitch;
        // Distance divided by size, drawn from the samples of all sizes together and held between
        // 1.1 and 2.8.
        double pitchRatio;
    };
    // The percentile case has gaps of 12, 14, 14, 16 and 20, which gives 14. Limits apply to the
    // ratio alone: gaps of 32 keep a pitch of 32 while 3.2 becomes 2.8. With no sample the ratio
    // is 1.5, as for sizes 10 and 11, so 1.4 elsewhere shows that samples were taken. In the last
    // case three ratios of 1.4 and three of 1.5 give 1.4.
    const Case cases[] = {
        {"lines 14 apart at size 10", {flowOf(paragraph({0, 14, 28, 42}))}, {{10, 14}}, 1.4},
        {"the 35th percentile", {flowOf(paragraph({0, 12, 26, 40, 56, 76}))}, {{10, 14}}, 1.4},
        {"a gap of 35 is no sample", {flowOf(paragraph({0, 14, 28, 63}))}, {}, 1.4},
        {"a gap of exactly 3.2 sizes is one", {flowOf(paragraph({0, 32, 64, 96}))}, {{10, 32}}, 2.8},
        {"a line 30 short of the edge ends its paragraph", {flowOf(shortLast)}, {}, 1.4},
        {"two samples give no pitch but count for the ratio", {flowOf(paragraph({0, 12, 24}))}, {}, 1.2},
        {"a table between two lines breaks the chain", {withTable}, {}, 1.4},
        {"each flow starts afresh", {flowOf(paragraph({0, 14})), flowOf(paragraph({28, 42}))}, {}, 1.4},
        {"a change of page breaks the chain", {flowOf(otherPage)}, {}, 1.4},
        {"a change of column by 2 breaks the chain", {flowOf(otherColumn)}, {}, 1.4},
        {"a line not below the previous one", {flowOf(paragraph({14, 0, 14}))}, {}, 1.4},
        {"sizes 0.5 apart pair up", {flowOf(concat(paragraph({0}), paragraph({14}, 10.5)))}, {}, 1.425},
        {"sizes 1 apart do not", {flowOf(concat(paragraph({0}), paragraph({14}, 11)))}, {}, 1.5},
        {"ratios below 1.1", {flowOf(paragraph({0, 10, 20, 30}))}, {{10, 10}}, 1.1},
        {"per size",
         {flowOf(concat(paragraph({0, 14, 28, 42}), paragraph({100, 124, 148, 172}, 16)))},
         {{10, 14}, {16, 24}},
         1.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocStats s = DocStats::compute(c.flows, f.styles);
        EXPECT_EQ(s.pitch, c.pitch);
        // The ratio comes from a division, so it is compared with a tolerance for rounding, unlike
        // the pitch.
        EXPECT_DOUBLE_EQ(s.pitchRatio, c.pitchRatio);
    }
}

}  // namespace
}  // namespace zelk
