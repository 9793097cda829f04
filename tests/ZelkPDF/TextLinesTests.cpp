// Segments assembled into lines: grouping by vertical overlap against the opening segment,
// merging within a line, and the final top-to-bottom, left-to-right order.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Content/TextLines.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::TextFixture;

// Each line's segments with a bar between them; a glyph flagged spaceBefore is preceded by "_".
QStringList shape(const std::vector<TextLine>& lines) {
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

TEST(TextLines, GroupsMergesAndOrdersSegments) {
    TextFixture f;
    const auto seg = [&](const char* text, double x, double y, double h = 10) {
        TextFixture::Face face{h};
        return f.segment(QString::fromUtf8(text), x, y, face);
    };
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        QStringList expected;
    };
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
        for (const TextLine& l : lines) EXPECT_EQ(l.page, 3);
    }
    EXPECT_TRUE(TextExtractor::lines({}, 0, f.styles).empty());
}

}  // namespace
}  // namespace zelk
