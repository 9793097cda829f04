// Blocks from page flows: headings and their levels, paragraphs continued across lines,
// columns and pages, list nesting, code, inline runs and their blanks, tables.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/BlockBuilder.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::TextFixture;
using Face = TextFixture::Face;

// Body text of size 10 in the font "Body", lines 14 points apart.
DocStats bodyStats() {
    DocStats s;
    s.bodySize = 10;
    s.bodyFont = QStringLiteral("Body");
    // This entry and the ratio below say the same thing, 14 / 10 = 1.4. Change them together,
    // since the expectations on gaps in these tests are worked out from a pitch of 14 at size 10
    // and 7 at size 5.
    s.pitch = {{10, 14}};
    s.pitchRatio = 1.4;
    return s;
}

// Lines in a column from 72 to 500, as reading order leaves them.
class Doc {
public:
    // Lines and glyph styles come from this fixture, and builder() hands its style table on. A
    // style index taken from another Doc's fixture would point into the wrong table.
    TextFixture f;
    // A test may change these between calls of build(), because each call makes a new builder from
    // the current values. A builder kept in a variable was made from the values of that moment.
    DocStats stats = bodyStats();

    // The aliasing constructor with an empty owner yields a pointer without a reference count, so
    // dropping the builder does not delete a member of the fixture. In return nothing keeps the
    // table alive: a builder must not outlive its Doc.
    BlockBuilder builder() const {
        // The fixture owns the table; the builder only borrows it.
        return BlockBuilder(std::shared_ptr<const StyleTable>(std::shared_ptr<void>(), &f.styles), stats);
    }

    // The right end follows from the text at 5 points per Latin character, so a short text ends
    // far from 500 and counts as a line that stops short. Use full() where the next line is meant
    // to join.
    TextLine at(const QString& text, double x, double top, Face face = {}, int page = 0) {
        return column(f.line(text, x, top, face, page));
    }
    // A line from x that ends exactly at the column's right edge.
    TextLine full(const QString& text, double top, Face face = {}, double x = 72, int page = 0) {
        // The advance spreads the glyphs over the whole width: 14 characters from 72 give 428 / 14
        // = 30.57 each. The end is passed as 500 as well, so rounding in the division cannot leave
        // the line short. The text must not be empty, as its length is the divisor.
        const auto chars = TextFixture::characters(text).size();
        return column(f.line({f.segment(text, x, top, face, (500 - x) / double(chars), 500)}, page));
    }
    // Sets the column bounds on its own copy and leaves the glyphs where they are. Fullness,
    // centring and indents are measured against these bounds, so a line of another column needs
    // its own, such as 300 to 500 for one on the right.
    static TextLine column(TextLine l, double left = 72, double right = 500) {
        l.colLeft = left;
        l.colRight = right;
        return l;
    }

    // Compares as text: one dumped block per line, with runs and attributes spelled out, so one
    // string checks grouping, kind and inline marks together.
    QString build(const std::vector<Flow>& flows, bool pageBreaks = false) const {
        return docdump::blocks(builder().build(flows, pageBreaks).blocks);
    }
};

// The page of the flow is given apart from the page of its lines. A flow on a later page needs the
// number in both places, here and in the call that makes the line.
Flow flowOf(std::vector<TextLine> lines, std::int64_t page = 0) {
    Flow flow{FlowItem::pageStart(page)};
    // The vector was taken by value, so moving out of it leaves the caller's lines intact and a
    // case table can be used again.
    for (TextLine& l : lines) flow.push_back(FlowItem::line(std::move(l)));
    return flow;
}

// Ends each block with a newline, the last one too, to match the dump exactly. Without blocks the
// result is empty.
QString lines(std::initializer_list<const char*> blocks) {
    QString out;
    for (const char* b : blocks) out += QString::fromUtf8(b) + u'\n';
    return out;
}

// A stored blank before the second glyph lowers the gap that makes a space. Without it Latin text
// needs more than 0.25 sizes, CJK and mixed pairs more than 0.3. With it Latin glyphs may even
// overlap by 0.09, while 0.19 between CJK glyphs and 0.11 between CJK and Latin are still too
// little.
TEST(BlockBuilder, SpacingBetweenGlyphs) {
    Doc d;
    const BlockBuilder b = d.builder();
    // Size 10 makes the gaps easy to read: a gap of 2.5 points is 0.25 sizes.
    const int st = d.f.style(10);
    const auto glyph = [&](const char* text, double x, bool spaceBefore) {
        Glyph g;
        g.text = QString::fromUtf8(text);
        g.rect = Rect(x, 0, 5, 10);
        g.style = st;
        g.spaceBefore = spaceBefore;
        return g;
    };
    struct Case {
        const char* name;
        const char *a, *b;
        double gap;
        bool spaceBefore;
        bool space;
    };
    // The cases stand in pairs just around a limit, so a small change of a factor in spacing()
    // fails one side of the pair.
    const Case cases[] = {
        {"Latin 0.25 apart", "a", "b", 2.5, false, false},
        {"Latin 0.3 apart", "a", "b", 3, false, true},
        {"Latin 0.25 apart after a blank", "a", "b", 2.5, true, true},
        {"Latin overlapping by 0.1 after a blank", "a", "b", -1, true, false},
        {"Latin overlapping by 0.09 after a blank", "a", "b", -0.9, true, true},
        {"CJK 0.3 apart", "漢", "字", 3, false, false},
        {"CJK 0.3 apart after a blank", "漢", "字", 3, true, true},
        {"CJK 0.19 apart after a blank", "漢", "字", 1.9, true, false},
        {"CJK 0.6 apart", "漢", "字", 6, false, true},
        {"CJK then Latin 0.3 apart", "漢", "a", 3, false, false},
        {"CJK then Latin 0.3 apart after a blank", "漢", "a", 3, true, true},
        {"CJK then Latin 0.11 apart after a blank", "漢", "a", 1.1, true, false},
        {"CJK then Latin 0.5 apart", "漢", "a", 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first glyph covers 0 to 5, so the second starts at 5 + gap: a gap of 3 puts it at 8,
        // and one of -1 at 4, inside the first.
        EXPECT_EQ(b.spacing(glyph(c.a, 0, false), glyph(c.b, 5 + c.gap, c.spaceBefore)), c.space ? " " : "");
    }
    // One blank between segments, also between CJK text.
    const TextLine two = d.f.line({d.f.segment("漢字", 0, 0), d.f.segment("仮名", 100, 0)});
    EXPECT_EQ(b.lineText(two), QString::fromUtf8("漢字 仮名"));
}

TEST(BlockBuilder, LineTests) {
    Doc d;
    const BlockBuilder b = d.builder();
    // isFull: 5 short of the edge is full; 15 short after a full stop is not; 15 short after a
    // letter is full when the next line's first word is wider than 7.
    EXPECT_TRUE(b.isFull(d.at("text", 72, 0), d.at("x", 72, 14)) == false);
    // The segment is 40 wide whatever the text, so the end alone sets the distance to the column's
    // edge at 500: an end of 485 is 15 short.
    const auto endingAt = [&](const char* text, double end) {
        return Doc::column(d.f.line({d.f.segment(QString::fromUtf8(text), end - 40, 0, {}, {}, end)}));
    };
    struct FullCase {
        const char* name;
        TextLine line;
        TextLine next;
        bool full;
    };
    // At 15 short the outcome hangs on both lines. The full stop settles it even though "wordy" is
    // 25 wide. After a letter the next word decides: two glyphs of 3.75 are 7.5 wide and make the
    // line full, two of 3.5 are 7 and do not, so the limit itself is excluded.
    const FullCase full[] = {
        {"5 short", endingAt("abcdefgh", 495), d.at("x", 72, 14), true},
        {"6 short", endingAt("abcdefgh", 494), d.at("x", 72, 14), true},
        {"15 short after a full stop", endingAt("abcdefg。", 485), d.at("wordy", 72, 14), false},
        {"15 short, next word 7.5 wide", endingAt("abcdefgh", 485), d.f.line({d.f.segment("ab", 72, 14, {}, 3.75)}),
         true},
        {"15 short, next word 7 wide", endingAt("abcdefgh", 485), d.f.line({d.f.segment("ab", 72, 14, {}, 3.5)}),
         false},
    };
    for (const FullCase& c : full) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(b.isFull(c.line, c.next), c.full);
    }
    // The first word: one CJK character, or up to the first blank.
    EXPECT_EQ(b.firstTokenWidth(d.at("漢字", 72, 0)), 10);
    // "Hello" is five glyphs of 5 points, and the blank and what follows do not count.
    EXPECT_EQ(b.firstTokenWidth(d.at("Hello world", 72, 0)), 25);
    // A line without segments has the width 0; there is no first glyph to look at.
    EXPECT_EQ(b.firstTokenWidth(TextLine()), 0);
    // Centred lines need a column wider than six sizes.
    EXPECT_TRUE(b.isCentered(d.at("Centred", 268.5, 0)));
    EXPECT_FALSE(b.isCentered(Doc::column(d.f.line("Centred", 100, 0), 95, 154)));
    // The seven glyphs are 35 wide, so from 268.5 the middle is 286, the same as that of the
    // column, (72 + 500) / 2. From 300 it is 317.5, too far off.
    EXPECT_FALSE(b.isCentered(d.at("Centred", 300, 0)));
    // A glyph within 8 sizes of the start, where the next line starts.
    // Glyphs every 5 points from 72: 152 is 8 sizes from the start, 157 beyond.
    const TextLine label = d.at("abcdefghijklmnopqrst", 72, 0);
    EXPECT_TRUE(b.hangingAligned(label, 152));
    // The match has a tolerance: 155.4 is 3.4 past the glyph at 152 and still counts.
    EXPECT_TRUE(b.hangingAligned(label, 155.4));
    // 3.5 past the glyph at 152 is too far. The glyph at 157 is only 1.5 away, but it starts 85
    // from the line's start, beyond the 80 points of 8 sizes, and so cannot help.
    EXPECT_FALSE(b.hangingAligned(label, 155.5));
    EXPECT_FALSE(b.hangingAligned(label, 157));
    // A next line at the label's own start is not hanging, even though a glyph stands exactly
    // there.
    EXPECT_FALSE(b.hangingAligned(d.at("a", 72, 0), 72));
    // Marker glyphs: the characters of the marker that are no blanks.
    EXPECT_EQ(b.markerGlyphCount(QString::fromUtf8("(1) 概要"), ListMarker{true, 1, 4}), 3);
}

TEST(BlockBuilder, LeaderLines) {
    struct Case {
        const char* text;
        bool leader;
    };
    // A leader needs at least four marks: "Total ... 12" has three. After it a page number may
    // follow, in digits or roman numerals, and "Index .... 123456" shows that six digits are
    // accepted. The leader may also end the line or be all of it.
    const Case cases[] = {
        {"第1章 概要 ………… 12", true}, {"Preface .... iv", true},   {"Total ... 12", false},
        {"see p. 1234567", false},    {"........", true},          {"・・・・ 3", true},
        {"Index ....", true},         {"Index .... 123456", true}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BlockBuilder::endsWithLeader(QString::fromUtf8(c.text)), c.leader);
    }
    struct Replace {
        const char *text, *expected;
    };
    // The run goes together with the blanks on both sides, the ideographic space included, and one
    // tab takes their place, even when nothing else is in the text. Dots and underscores may mix
    // in one run, as in "a .._.. b". Three dots are an ellipsis and stay.
    const Replace replaced[] = {
        {"Chapter 1 ........ 5", "Chapter 1\t5"}, {"a...b", "a...b"},    {"・・・・", "\t"},
        {"目次　・・・・・　3", "目次\t3"},       {"a .._.. b", "a\tb"},
    };
    for (const Replace& r : replaced) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(BlockBuilder::replacingLeaderRuns(QString::fromUtf8(r.text)), QString::fromUtf8(r.expected));
    }
}

TEST(BlockBuilder, Headings) {
    Doc d;
    d.stats.slides = true;  // every flow a paragraph of its own
    const Face bold{10, true};
    // Emphasis makes a heading of at most 60 characters, half of what a larger size allows, so the
    // two lengths stand on either side of that limit.
    const QString sixty(60, u'B'), sixtyOne(61, u'B');
    TextLine size119 = d.at("Almost a heading", 72, 0, {12});
    // Only the line's size changes; its glyphs keep the style of size 12. The dump therefore still
    // shows size=12, while the heading test sees 11.9, which is below 1.2 times the body's 10.
    size119.size = 11.9;
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        QString expected;
    };
    // Two ways lead to a heading. By size, the text needs 1.2 times the body size and at most 110
    // characters. By emphasis, it needs bold type, a single line, at most 60 characters and a size
    // of about the body's: 9.5 passes, 9 does not. Either way the text must hold a letter, and a
    // full stop rules it out at 30 characters but not at 25. A list marker comes before the bold
    // rule, so the bulleted line is an item.
    const Case cases[] = {
        {"size 12 over a body of 10", {d.at("Overview", 72, 0, {12})}, lines({R"(heading 1: [size=12]"Overview")"})},
        {"size 11.9", {size119}, lines({R"(paragraph: [size=12]"Almost a heading")"})},
        {"size 12 with 110 characters",
         {d.at(QString(110, u'h'), 72, 0, {12})},
         "heading 1: [size=12]\"" + QString(110, u'h') + "\"\n"},
        {"size 12 with 111 characters",
         {d.at(QString(111, u'h'), 72, 0, {12})},
         "paragraph: [size=12]\"" + QString(111, u'h') + "\"\n"},
        {"a sentence of 30 characters",
         {d.at(QString(29, u'文') + u'。', 72, 0, {12})},
         "paragraph: [size=12]\"" + QString(29, u'文') + "。\"\n"},
        {"a full stop after 25 characters",
         {d.at(QString(24, u'文') + u'。', 72, 0, {12})},
         "heading 1: [size=12]\"" + QString(24, u'文') + "。\"\n"},
        {"bold, 60 characters", {d.at(sixty, 72, 0, bold)}, "heading 1: [b]\"" + sixty + "\"\n"},
        {"bold, 61 characters", {d.at(sixtyOne, 72, 0, bold)}, "paragraph: [b]\"" + sixtyOne + "\"\n"},
        {"bold over two lines",
         {d.full("Bold words", 0, bold), d.at("more bold", 72, 14, bold)},
         lines({R"(paragraph: [b]"Bold words more bold")"})},
        {"bold at size 9", {d.at("Small bold", 72, 0, {9, true})}, lines({R"(paragraph: [b size=9]"Small bold")"})},
        {"bold at size 9.5", {d.at("Small bold", 72, 0, {9.5, true})}, lines({R"(heading 1: [b]"Small bold")"})},
        {"a bulleted bold line",
         {d.at("• Bold item", 72, 0, bold)},
         lines({R"(listItem bullet level=0: [b]"Bold item")"})},
        {"a centred heading", {d.at("Centred", 268.5, 0, {14})}, lines({R"(heading 1 center: [size=14]"Centred")"})},
        {"no letters", {d.at("1234", 72, 0, {14})}, lines({R"(paragraph: [size=14]"1234")"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.build({flowOf(c.lines)}), c.expected);
    }

    d.stats.slides = false;
    // The lines are 40 apart, well over a pitch of 14, so they become two blocks without the help
    // of slides.
    const BlockBuilder::Result titled =
        d.builder().build({flowOf({d.at("Body text", 72, 0), d.at("Overview", 72, 40, {12})})}, false);
    // This is the plain text of the first heading, not of the first block: a body line stands
    // before it.
    EXPECT_EQ(titled.firstHeading, QStringLiteral("Overview"));

    // A numbered line in a gothic face in a document set in mincho.
    Doc ja;
    // The gothic rule compares typefaces, so the body needs a mincho font here; the "Body" of the
    // default stats would not do.
    ja.stats.bodyFont = QStringLiteral("MS-Mincho");
    Face gothic{10};
    gothic.font = QStringLiteral("MS-Gothic");
    // Asks headingKind() directly. The Para is filled by hand, with the marker detected from the
    // same text that is passed along, as no grouping of lines runs here.
    const auto kind = [&](TextLine line) {
        BlockBuilder::Para p;
        p.lines = {line};
        p.marker = ListMarkers::detect(ja.builder().lineText(line));
        return ja.builder().headingKind(p, ja.builder().lineText(line));
    };
    // The size is that of the body and the type is not bold, so the gothic face and the number
    // carry the decision together.
    EXPECT_EQ(kind(ja.at("1. 概要", 72, 0, gothic)),
              (BlockBuilder::HeadingKind{BlockBuilder::HeadingKind::By::emphasis, 10, false}));
    // Each half alone is not enough: first the gothic face without a number, then the number
    // without the gothic face.
    EXPECT_EQ(kind(ja.at("概要", 72, 0, gothic)), std::nullopt);
    EXPECT_EQ(kind(ja.at("1. 概要", 72, 0)), std::nullopt);
}

// The heading levels of a document: "kind level" per heading block.
QStringList headingLevels(const BlockBuilder::Result& r) {
    QStringList out;
    // Blocks of other kinds add nothing, so a title that turned into a paragraph shows up as a
    // list that is too short.
    for (const DocBlock& b : r.blocks)
        if (const auto* h = b.as<DocBlock::Heading>()) out.push_back(QString::number(h->level));
    return out;
}

TEST(BlockBuilder, HeadingLevels) {
    struct Case {
        const char* name;
        std::vector<Face> faces;  // one heading each, in document order
        QStringList levels;
    };
    Face gothic{10};
    gothic.font = QStringLiteral("MS-Gothic");
    // Sizes are compared with the next larger one, not with the largest: 22.5 / 24, 21 / 22.5 and
    // 19.5 / 21 are all above 0.92, so the chain is one level although 19.5 / 24 is 0.81. For 18 /
    // 20 = 0.9 a new level starts, for 18.5 / 20 = 0.925 it does not. Ranks by emphasis are not
    // merged this way: 10.5 bold, 10.5 gothic and 10 bold get levels 1, 2 and 3 although 10 / 10.5
    // is 0.95. Levels beyond the third are reported as 3.
    const Case cases[] = {
        // 17 is within 8 % of 18; the emphasis ranks come after both size levels and stop at 3.
        {"sizes 24, 18, 17 with bold and gothic emphasis",
         {{24}, {18}, {17}, {10, true}, gothic},
         {"1", "2", "2", "3", "3"}},
        {"emphasis only: larger first, bold before gothic", {{10, true}, {10.5, true}, {10.5}}, {"3", "1", "2"}},
        {"a chain of close sizes shares one level", {{24}, {22.5}, {21}, {19.5}}, {"1", "1", "1", "1"}},
        {"18 is below 92 % of 20", {{20}, {18}}, {"1", "2"}},
        {"18.5 is not", {{20}, {18.5}}, {"1", "1"}},
        {"more than three size levels", {{40}, {30}, {20}, {14}}, {"1", "2", "3", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        // Keeps each flow a paragraph of its own, so titles of the same or a close size are not
        // joined to one another.
        d.stats.slides = true;
        // With a mincho body the gothic faces in the table can count as emphasis.
        d.stats.bodyFont = QStringLiteral("MS-Mincho");
        std::vector<Flow> flows;
        for (const Face& face : c.faces) {
            // The faces belong to a constant table, so the font is set on a copy.
            Face f = face;
            // Emphasis at 10.5 without bold is the gothic rule.
            if (f.size == 10.5 && !f.bold) f.font = QStringLiteral("MS-Gothic");
            // A gothic line is a heading only with a number in front, hence the other text for it.
            // The remaining faces qualify by size or bold type with a plain title.
            const bool numbered = f.font == QStringLiteral("MS-Gothic");
            flows.push_back(flowOf({d.at(numbered ? QStringLiteral("1. 概要") : QStringLiteral("Title"), 72, 0, f)}));
        }
        const BlockBuilder::Result r = d.builder().build(flows, false);
        EXPECT_EQ(headingLevels(r), c.levels);
        ASSERT_TRUE(r.firstHeading);
    }
}

// The blank between two words goes to one of the runs. It is bold only between two bold words and
// linked only inside one link. Between two different links it becomes a run of its own. Font and
// code stay with the word before, so "font " and "call " carry the blank.
TEST(BlockBuilder, InlineRuns) {
    Doc d;
    const Face bold{10, true};
    // One segment of a bold word and a plain word, with a blank between.
    const auto mixed = [&](const char* a, Face fa, const char* b, Face fb, std::optional<QString> linkA = {},
                           std::optional<QString> linkB = {}) {
        // Both words are built as segments first and then merged, so the blank has to come from
        // the spacing of the glyphs and not from the boundary between two segments.
        Segment s = d.f.segment(QString::fromUtf8(a), 72, 0, fa);
        Segment t = d.f.segment(QString::fromUtf8(b), s.rect.maxX() + 5, 0, fb);
        // No glyph stands for the blank. This flag and the gap of 5 points, half a size, are what
        // the builder has to go by.
        t.glyphs.front().spaceBefore = true;
        for (Glyph& g : s.glyphs) g.link = linkA;
        for (Glyph& g : t.glyphs) g.link = linkB;
        s.glyphs.insert(s.glyphs.end(), t.glyphs.begin(), t.glyphs.end());
        // The glyphs of the second word lie outside the first word's rectangle, so it has to grow
        // with them or the line would end too early.
        s.rect = s.rect.united(t.rect);
        return Doc::column(d.f.line({s}));
    };
    Face mono{10};
    mono.mono = true;
    Face otherFont{10};
    otherFont.font = QStringLiteral("Other");
    Face coloured{10};
    // 0.8 × 255 = 204, which is CC in the dump's colour.
    coloured.color = DocColor{0.8, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        QString expected;
    };
    const QString u1 = QStringLiteral("https://a.example/"), u2 = QStringLiteral("https://b.example/");
    // Where lines join, the last character of the first decides. A hyphen between lowercase
    // letters goes ("exam-", "ple"), but it stays before a digit and after a capital, without a
    // blank in either case. A soft hyphen goes inside a lowercase word; after capitals it stays
    // and a blank follows. After a solidus, and between CJK and Latin text, the lines meet
    // directly. Other Latin lines get one blank.
    const Case cases[] = {
        {"a blank between bold and plain is plain",
         {mixed("bold", bold, "plain", {})},
         lines({R"(paragraph: [b]"bold" " plain")"})},
        {"a blank between bold words is bold",
         {mixed("bold", bold, "words", bold)},
         lines({R"(heading 1: [b]"bold words")"})},
        {"a blank inside one link keeps the link",
         {mixed("link", {}, "text", {}, u1, u1)},
         lines({R"(paragraph: [link="https://a.example/"]"link text")"})},
        {"a blank between two links has none",
         {mixed("one", {}, "two", {}, u1, u2)},
         lines({R"(paragraph: [link="https://a.example/"]"one" " " [link="https://b.example/"]"two")"})},
        {"size 12 in a body of 10.5 is marked, 11 is not",
         {d.at("big", 72, 0, {12}), d.at("mid", 72, 100, {11})},
         lines({R"(paragraph: [size=12]"big")", R"(paragraph: "mid")"})},
        {"another font and a colour",
         {mixed("font", otherFont, "red", coloured)},
         lines({R"(paragraph: [font="Other"]"font " [color=CC0000]"red")"})},
        {"monospaced words in a proportional body",
         {mixed("call", mono, "it", {})},
         lines({R"(paragraph: [code]"call " "it")"})},
        {"exam- and ple",
         {d.full("an exam-", 0), d.at("ple of text", 72, 14)},
         lines({R"(paragraph: "an example of text")"})},
        {"COVID- and 19",
         {d.full("the COVID-", 0), d.at("19 cases", 72, 14)},
         lines({R"(paragraph: "the COVID-19 cases")"})},
        {"X- and ray", {d.full("an X-", 0), d.at("ray image", 72, 14)}, lines({R"(paragraph: "an X-ray image")"})},
        {"a soft hyphen between capitals stays, with a blank",
         {d.full("ABC\u00AD", 0), d.at("def", 72, 14)},
         lines({"paragraph: \"ABC\u00AD def\""})},
        {"a soft hyphen inside a word goes",
         {d.full("hyphen\u00AD", 0), d.at("ation", 72, 14)},
         lines({R"(paragraph: "hyphenation")"})},
        {"a solidus at the line end", {d.full("and/", 0), d.at("or", 72, 14)}, lines({R"(paragraph: "and/or")"})},
        {"CJK then Latin across lines",
         {d.full("日本語", 0), d.at("text", 72, 14)},
         lines({R"(paragraph: "日本語text")"})},
        {"two Latin lines",
         {d.full("one line", 0), d.at("and another", 72, 14)},
         lines({R"(paragraph: "one line and another")"})},
    };
    // Against 10.5, size 12 is 1.14 times the body and no heading, so its mark can be seen on a
    // paragraph. Size 10 is 0.5 away, the same as 11, and goes unmarked too.
    d.stats.bodySize = 10.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.build({flowOf(c.lines)}), c.expected);
    }
}

// Calls paragraph() directly, without grouping. It joins the lines it is given, so short lines
// that build() would keep apart can be tested together here.
TEST(BlockBuilder, ParagraphAlignmentAndIndent) {
    Doc d;
    const BlockBuilder b = d.builder();
    // The centred flag is set by the caller and not measured again: the lines at 90 and 300 in the
    // table would not pass as centred by their position.
    const auto para = [](std::vector<TextLine> lines, bool centered = false) {
        BlockBuilder::Para p;
        p.lines = std::move(lines);
        p.centered = centered;
        return p;
    };
    // Gives the end but no advance, so a line can reach the edge to within a fraction of a point
    // whatever its text.
    const auto endingAt = [&](const char* text, double x, double end, double top) {
        return Doc::column(d.f.line({d.f.segment(QString::fromUtf8(text), x, top, {}, {}, end)}));
    };
    struct Case {
        const char* name;
        BlockBuilder::Para para;
        // What to leave out at the start of the first line. With 1 the marker of "・本文" is dropped,
        // and no ideographic space is put in its place although the line starts one character in.
        int skip;
        DocAlignment alignment;
        double indent;
        QString text;
    };
    const Case cases[] = {
        {"a line from 40 % of the column to its edge", para({endingAt("signed", 243.2, 500, 0)}), 0,
         DocAlignment::right, 0, "signed"},
        {"marked centred", para({d.at("centre", 90, 0), d.at("lines", 300, 14)}, true), 0, DocAlignment::center, 0,
         "centre lines"},
        {"three lines, the first two to the edge",
         para({endingAt("one", 72, 499, 0), endingAt("two", 72, 499.5, 14), d.at("three", 72, 28)}), 0,
         DocAlignment::justify, 0, "one two three"},
        {"one of them 2 short",
         para({endingAt("one", 72, 498, 0), endingAt("two", 72, 500, 14), d.at("three", 72, 28)}), 0,
         DocAlignment::left, 0, "one two three"},
        {"two full lines", para({endingAt("one", 72, 500, 0), endingAt("two", 72, 500, 14)}), 0, DocAlignment::left, 0,
         "one two"},
        {"continuation lines 20 in", para({endingAt("label", 72, 500, 0), d.at("body", 92, 14)}), 0, DocAlignment::left,
         20, "label body"},
        {"continuation lines 12 in", para({endingAt("label", 72, 500, 0), d.at("body", 84, 14)}), 0, DocAlignment::left,
         0, "label body"},
        {"a Japanese first line one character in", para({endingAt("本文です", 82, 500, 0), d.at("続き", 72, 14)}), 0,
         DocAlignment::left, 0, "\u3000本文です続き"},
        {"a Japanese line one character in", para({d.at("本文", 82, 0)}), 0, DocAlignment::left, 0, "\u3000本文"},
        {"a list item never", para({d.at("・本文", 82, 0)}), 1, DocAlignment::left, 0, "本文"},
        {"leaders inside a paragraph", para({d.at("Chapter 1 ...... 5", 72, 0)}), 0, DocAlignment::left, 0,
         "Chapter 1\t5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocParagraph p = b.paragraph(c.para, c.skip);
        EXPECT_EQ(p.alignment, c.alignment);
        EXPECT_EQ(p.indent, c.indent);
        EXPECT_EQ(p.plainText(), QString::fromUtf8(c.text.toUtf8()));
    }
    // Without lines the result is a default paragraph; there is no first line to measure.
    EXPECT_EQ(b.paragraph(para({}), 0), DocParagraph());
    // A run of exactly three dots is left alone.
    BlockBuilder::Para dots = para({d.at("...", 72, 0)});
    EXPECT_EQ(b.paragraph(dots, 0).plainText(), "...");
}

// A code line's indentation is its distance from the leftmost line divided by the glyph advance,
// and at most 40 blanks: 500 / 5 = 100 is cut to 40. Lines of one glyph have no advance to
// measure, so 0.6 × 10 = 6 takes its place, and 12 points give two blanks.
TEST(BlockBuilder, CodeKeepsItsIndentation) {
    Doc d;
    Face mono{10};
    mono.mono = true;
    mono.font = QStringLiteral("Mono");
    const auto code = [&](const char* text, double x, double top) {
        return d.at(QString::fromUtf8(text), x, top, mono);
    };
    struct Case {
        const char* name;
        std::vector<Flow> flows;
        // A line break inside code appears as a backslash and an n in the dump. The longer raw
        // string delimiter is needed where the code ends in a bracket just before the quote, which
        // would otherwise close the literal.
        QString expected;
    };
    // A gap of 24 is more than 1.6 × 14 = 22.4 and splits the code. At a flow boundary tops are
    // not compared, so a line at 20 can follow one at 500.
    const Case cases[] = {
        // Glyphs 5 apart: 4 and 100 characters in give 4 and 40 blanks.
        {"lines 0, 4 and 100 characters in",
         {flowOf({code("if x:", 72, 0), code("y()", 92, 14), code("far", 572, 28)})},
         "code: \"if x:\\n    y()\\n" + QString(40, u' ') + "far\"\n"},
        {"single glyphs measure with 0.6 of the body size",
         {flowOf({code("a", 72, 0), code("b", 84, 14)})},
         lines({R"(code: "a\n  b")"})},
        {"across a flow boundary without any test of position",
         {flowOf({code("top()", 72, 500)}), flowOf({code("next()", 72, 20), d.at("prose", 72, 60)})},
         lines({R"~(code: "top()\nnext()")~", R"(paragraph: "prose")"})},
        {"a gap of more than 1.6 pitches ends it",
         {flowOf({code("a()", 72, 0), code("b()", 72, 24)})},
         lines({R"~(code: "a()")~", R"~(code: "b()")~"})},
        {"prose after code",
         {flowOf({code("a()", 72, 0), d.at("prose", 72, 14)})},
         lines({R"~(code: "a()")~", R"(paragraph: "prose")"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.build(c.flows), c.expected);
    }
    // In a monospaced document nothing is code.
    d.stats.bodyMono = true;
    // The font has to become the body's as well, or the run would carry a font mark in the dump.
    d.stats.bodyFont = QStringLiteral("Mono");
    EXPECT_EQ(d.build({flowOf({code("a()", 72, 0)})}), lines({R"~(paragraph: "a()")~"}));
}

// For a line to go on, the one before must be full, the sizes close and the gap small, and no
// table or leader may stand between. The full lines before the table and in the table of contents
// would otherwise join what follows. Centred lines are the exception: they go on although they
// stop short, with middles at 286 and 288.5 in the example.
TEST(BlockBuilder, ParagraphsContinue) {
    Doc d;
    // Bold type splits only when the bold line stops short; a full one is taken as emphasis within
    // the running paragraph. Coming back from a bold line to plain text starts a new paragraph.
    const Face bold{10, true};
    struct Case {
        const char* name;
        std::vector<Flow> flows;
        QString expected;
    };
    // Starts at the left edge of its own column, which is what lets it take up the text of the
    // column before. The next line starts 10 points further in and reads as a new paragraph.
    TextLine rightColumn = Doc::column(d.f.line("right column", 300, 0), 300, 500);
    TextLine indentedRight = Doc::column(d.f.line("right column", 310, 0), 300, 500);
    // Ends at 280, the edge of its own column, and so is full although it is far from 500. Its top
    // of 700 lies below that of the right column, as at any change of column.
    TextLine leftFull = Doc::column(d.f.line({d.f.segment("left column", 72, 700, {}, {}, 280)}), 72, 280);
    // The size limit is relative: 1 point more is accepted at size 10 but not at size 5, where 0.5
    // is. A gap of 20 exceeds 1.35 × 14 = 18.9. On a new page 6 points of indent are enough to
    // start a paragraph. The label's glyphs are 30.57 apart, so 102.5 meets the second one at
    // 102.57 and gives the indent 30.5, while 140 is 6.9 from the nearest, at 133.1.
    const Case cases[] = {
        {"sizes 10 and 11",
         {flowOf({d.full("first", 0), d.at("second", 72, 14, {11})})},
         lines({R"(paragraph: "first " [size=11]"second")"})},
        {"sizes 10 and 11.5",
         {flowOf({d.full("first", 0), d.at("second", 72, 14, {11.5})})},
         lines({R"(paragraph: "first")", R"(paragraph: [size=11.5]"second")"})},
        {"sizes 5 and 5.5",
         {flowOf({d.full("first", 0, {5}), d.at("second", 72, 7, {5.5})})},
         lines({R"(paragraph: [size=5]"first " [size=5.5]"second")"})},
        {"sizes 5 and 6",
         {flowOf({d.full("first", 0, {5}), d.at("second", 72, 7, {6})})},
         lines({R"(paragraph: [size=5]"first")", R"(paragraph: [size=6]"second")"})},
        {"a line that stops short ends its paragraph",
         {flowOf({d.at("short", 72, 0), d.at("next", 72, 14)})},
         lines({R"(paragraph: "short")", R"(paragraph: "next")"})},
        {"a gap of more than 1.35 pitches",
         {flowOf({d.full("first", 0), d.at("second", 72, 20)})},
         lines({R"(paragraph: "first")", R"(paragraph: "second")"})},
        {"onto the next page at the column's edge",
         {flowOf({d.full("end of page", 700)}), flowOf({d.at("goes on", 72, 50, {}, 1)}, 1)},
         lines({R"(paragraph: "end of page goes on")"})},
        {"onto the next page indented",
         {flowOf({d.full("end of page", 700)}), flowOf({d.at("new one", 78, 50, {}, 1)}, 1)},
         lines({R"(paragraph: "end of page")", R"(paragraph: "new one")"})},
        {"into the next column",
         {flowOf({leftFull, rightColumn})},
         lines({R"(paragraph: "left column right column")"})},
        {"into the next column indented",
         {flowOf({leftFull, indentedRight})},
         lines({R"(paragraph: "left column")", R"(paragraph: "right column")"})},
        {"a bold line after plain text",
         {flowOf({d.full("plain", 0), d.at("Bold", 72, 14, bold)})},
         lines({R"(paragraph: "plain")", R"(heading 1: [b]"Bold")"})},
        {"a full bold line after plain text",
         {flowOf({d.full("plain", 0), d.full("Bold", 14, bold)})},
         lines({R"(paragraph: "plain " [b]"Bold")"})},
        {"plain text after a bold line",
         {flowOf({d.full("Bold words that run on across the whole line", 0, bold), d.at("plain", 72, 14)})},
         lines({R"(paragraph: [b]"Bold words that run on across the whole line")", R"(paragraph: "plain")"})},
        {"under a hanging label",
         {flowOf({d.full("Note: the text", 0), d.at("goes on", 102.5, 14)})},
         lines({R"(paragraph indent=30.5: "Note: the text goes on")"})},
        {"further right than any glyph",
         {flowOf({d.full("Note: the text", 0), d.at("apart", 140, 14)})},
         lines({R"(paragraph: "Note: the text")", R"(paragraph indent=68: "apart")"})},
        {"a line after a table",
         {flowOf({d.full("before", 0)}), {FlowItem::table({}), FlowItem::line(d.at("after", 72, 14))}},
         lines({R"(paragraph: "before")", "table headerRows=0 widths=[]: |  |", R"(paragraph: "after")"})},
        {"a centred block goes on with centred lines",
         {flowOf({d.at("Centred", 268.5, 0), d.at("lines", 276, 14), d.at("left", 72, 28)})},
         lines({R"(paragraph center: "Centred lines")", R"(paragraph: "left")"})},
        {"a table of contents line ends its paragraph",
         {flowOf({d.full("Intro ........ 1", 0), d.full("Usage ........ 2", 14)})},
         lines({"paragraph: \"Intro\\t1\"", "paragraph: \"Usage\\t2\""})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.build(c.flows), c.expected);
    }
}

TEST(BlockBuilder, PageBreaksAndSlides) {
    Doc d;
    // The first line is full and the second is short. Page two can therefore take up page one, and
    // page three starts anew in any mode.
    const std::vector<Flow> flows = {flowOf({d.full("one", 0)}), flowOf({d.at("two", 72, 0, {}, 1)}, 1),
                                     flowOf({d.at("three", 72, 0, {}, 2)}, 2)};
    // A break comes before each page but the first, and it also keeps "one" and "two" apart
    // although the first line is full.
    EXPECT_EQ(d.build(flows, true),
              lines({R"(paragraph: "one")", "pageBreak", R"(paragraph: "two")", "pageBreak", R"(paragraph: "three")"}));
    EXPECT_EQ(d.build(flows, false), lines({R"(paragraph: "one two")", R"(paragraph: "three")"}));
    // Slides hold flows apart by themselves, without any page break in the output.
    d.stats.slides = true;
    EXPECT_EQ(d.build(flows, false), lines({R"(paragraph: "one")", R"(paragraph: "two")", R"(paragraph: "three")"}));
    // An empty flow still gets its page break.
    EXPECT_EQ(d.build({flowOf({d.at("one", 72, 0)}), {FlowItem::pageStart(1)}}, true),
              lines({R"(paragraph: "one")", "pageBreak"}));
    // Without flows there are neither blocks nor a first heading.
    EXPECT_EQ(d.build({}), QString());
    EXPECT_FALSE(d.builder().build({}, false).firstHeading);
}

TEST(BlockBuilder, ListNesting) {
    struct Case {
        const char* name;
        std::vector<double> markers;  // x of each item's marker; NaN: a paragraph between
        std::vector<std::int64_t> levels;
    };
    // NaN equals nothing, not even itself, so the loop has to ask std::isnan instead of comparing
    // with this value.
    const double para = std::numeric_limits<double>::quiet_NaN();
    // A marker is measured against the levels still open. Further right by more than 0.6 sizes, 6
    // points, it opens a new one, and further left it closes those it has passed. In 50, 56, 62
    // the last is compared with 56 and not with 50, which would be 12 away. A marker left of all
    // of them is level 0 again. The tenth marker would be level 9 and is reported as 8.
    const Case cases[] = {
        {"50, 70, 70, 50", {50, 70, 70, 50}, {0, 1, 1, 0}},
        {"within 0.6 sizes is the same level", {50, 56, 62}, {0, 0, 0}},
        {"left of every open level", {50, 70, 40}, {0, 1, 0}},
        {"a paragraph between starts afresh", {50, 70, para, 70}, {0, 1, 0}},
        {"nine levels and more report 8",
         {50, 60, 70, 80, 90, 100, 110, 120, 130, 140},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        std::vector<TextLine> lines;
        double top = 0;
        for (double x : c.markers) {
            // Steps of 30 are above the largest gap within a paragraph, so each line is a block of
            // its own, and the prose cannot be taken as the wrapped part of an item.
            lines.push_back(std::isnan(x) ? d.at("prose", 72, top += 30) : d.at("• item", x, top += 30));
        }
        std::vector<std::int64_t> levels;
        // The reference to the member keeps the whole temporary result alive for the loop.
        // Paragraphs between items add no level, so the list is shorter than that of the markers.
        for (const DocBlock& b : d.builder().build({flowOf(lines)}, false).blocks)
            if (const DocListItem* item = b.as<DocListItem>()) levels.push_back(item->level);
        EXPECT_EQ(levels, c.levels);
    }
    Doc d;
    // The marker leaves the text and its number is kept. Changing from a full stop to a bracket
    // does not open a level, as the position is the same.
    EXPECT_EQ(d.build({flowOf({d.at("1. first item", 72, 0), d.at("2) second", 72, 30)})}),
              lines({R"(listItem ordered level=0 number=1: "first item")",
                     R"(listItem ordered level=0 number=2: "second")"}));
    // A wrapped line continues the item under its text or under its marker.
    const auto item = [&](double x) {
        // Only the start of the wrapped line varies. The item's line is full, so the position
        // alone decides whether the next one goes on.
        return d.build({flowOf({d.full("• wrapped item", 0), d.at("goes on", x, 14)})});
    };
    const QString joined = lines({R"(listItem bullet level=0: "wrapped item goes on")"});
    // The marker's glyphs are 428 / 14 apart: the item's text starts at 133.1.
    EXPECT_EQ(item(133.1 + 8), joined);
    // Small offsets are tolerated at both places, here 5 from the marker and above 8 from the
    // text.
    EXPECT_EQ(item(72 + 5), joined);
    // 110 is 38 from the marker and 23 short of the text, so it fits neither. The line becomes a
    // paragraph with its distance from the column, 110 - 72 = 38, as indent.
    EXPECT_EQ(item(110), lines({R"(listItem bullet level=0: "wrapped item")", R"(paragraph indent=38: "goes on")"}));
}

// Symbol fonts whose character at a private-use code the text layer does not know still
// draw a bullet there when the glyph opens a line; the same code in any other font is text.
TEST(BlockBuilder, PrivateUseGlyphsOfSymbolFontsOpenListItems) {
    // Each block as "item: text" or "paragraph: text".
    const auto blocks = [](const BlockBuilder::Result& r) {
        // Other kinds of block leave no entry, so a line taken for a heading makes the list too
        // short and fails the comparison.
        QStringList out;
        for (const DocBlock& b : r.blocks) {
            if (const auto* item = b.as<DocListItem>())
                out << QStringLiteral("item: ") + item->paragraph.plainText();
            else if (const auto* p = b.as<DocBlock::Paragraph>())
                out << QStringLiteral("paragraph: ") + p->paragraph.plainText();
        }
        return out;
    };
    struct Case {
        const char* name;
        const char* font;
        QString first;
        QString rest;
        QString block;
    };
    const QString text = QStringLiteral("item text");
    // The font's name decides for private-use codes: the same U+F0E0 is a bullet in a symbol font
    // and text without a font name. The code itself need not lie in the symbol range, as U+E00A
    // shows. An "o" is a bullet only in a monospaced face that differs from that of the text. In
    // each case something must follow the glyph.
    const Case cases[] = {
        {"a Wingdings glyph without a known character", "Wingdings-Regular", QStringLiteral("\uF0E0"), text,
         QStringLiteral("item: item text")},
        {"a dingbat font", "ZapfDingbats", QStringLiteral("\uF0A1"), text, QStringLiteral("item: item text")},
        {"a symbol font outside the symbol codes", "OpenSymbol", QStringLiteral("\uE00A"), text,
         QStringLiteral("item: item text")},
        {"a user-defined character of a CJK font", "IPAexMincho", QStringLiteral("\uE000"), text,
         QStringLiteral("paragraph: \uE000 item text")},
        {"a glyph without a font name", nullptr, QStringLiteral("\uF0E0"), text,
         QStringLiteral("paragraph: \uF0E0 item text")},
        {"nothing follows the glyph", "Wingdings", QStringLiteral("\uF0E0"), QString(),
         QStringLiteral("paragraph: \uF0E0")},
        // Word's second-level bullet, an "o" in Courier New.
        {"an o in a monospaced face of its own", "CourierNewPSMT", QStringLiteral("o"), text,
         QStringLiteral("item: item text")},
        {"an o in the text's face", "Body", QStringLiteral("o"), text, QStringLiteral("paragraph: o item text")},
        {"an o in another proportional face", "Arial", QStringLiteral("o"), text,
         QStringLiteral("paragraph: o item text")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        Face symbol;
        symbol.font = c.font ? std::optional<QString>(QString::fromUtf8(c.font)) : std::nullopt;
        // The fixture does not derive this from the name, so it is set here, and only for the
        // Courier case. The "o" in Arial thus differs from the text in font but not in being
        // proportional.
        symbol.mono = c.font && QString::fromUtf8(c.font).startsWith(u"Courier");
        // The glyph is a segment of its own and the text starts at 90, 18 points on, as a bullet
        // stands before its text.
        std::vector<Segment> segments = {d.f.segment(c.first, 72, 0, symbol)};
        // For the case where nothing follows, the line has the glyph's segment alone and not an
        // empty second one.
        if (!c.rest.isEmpty()) segments.push_back(d.f.segment(c.rest, 90, 0, Face{}));
        const TextLine line = Doc::column(d.f.line(std::move(segments)));
        EXPECT_EQ(blocks(d.builder().build({flowOf({line})}, false)), QStringList{c.block});
    }
    // Inside a line the glyph stays text, and a line opened by it does not go on the item before.
    Doc d;
    Face courier;
    courier.font = QStringLiteral("CourierNewPSMT");
    courier.mono = true;
    // An "o" that runs on into the word, in the same segment, is no bullet.
    Segment ok = d.f.segment(QStringLiteral("o"), 72, 0, courier);
    const Segment rest = d.f.segment(QStringLiteral("k then"), 77, 0);
    // The "k" starts at 77, exactly where the "o" ends, and both are in one segment, so the change
    // of font inside the word is all that sets the "o" apart.
    ok.glyphs.insert(ok.glyphs.end(), rest.glyphs.begin(), rest.glyphs.end());
    ok.rect = ok.rect.united(rest.rect);
    const TextLine word = Doc::column(d.f.line({ok}));
    EXPECT_EQ(blocks(d.builder().build({flowOf({word})}, false)), QStringList{QStringLiteral("paragraph: ok then")});
    Face wingdings;
    wingdings.font = QStringLiteral("Wingdings");
    const TextLine inside = Doc::column(
        d.f.line({d.f.segment(QStringLiteral("call"), 72, 0), d.f.segment(QStringLiteral("\uF028"), 96, 0, wingdings),
                  d.f.segment(QStringLiteral("now"), 108, 0)}));
    EXPECT_EQ(blocks(d.builder().build({flowOf({inside})}, false)),
              QStringList{QStringLiteral("paragraph: call \uF028 now")});
    const TextLine second = Doc::column(d.f.line(
        {d.f.segment(QStringLiteral("\uF0E0"), 72, 14, wingdings), d.f.segment(QStringLiteral("second"), 90, 14)}));
    // The first item's line is full and the second starts right under its marker, 14 below. By
    // position it would go on the item; the symbol glyph makes it an item of its own.
    EXPECT_EQ(blocks(d.builder().build({flowOf({d.full("• first item", 0), second})}, false)),
              (QStringList{QStringLiteral("item: first item"), QStringLiteral("item: second")}));
}

TEST(BlockBuilder, TablesAndCells) {
    Doc d;
    const BlockBuilder b = d.builder();
    // An empty cell has one empty paragraph rather than none, so code that reads the first
    // paragraph of a cell finds one.
    EXPECT_EQ(b.cellParagraphs({}), std::vector<DocParagraph>{DocParagraph()});
    struct Case {
        const char* name;
        std::vector<TextLine> lines;
        QStringList paragraphs;
    };
    // cellParagraphs() is given the lines but not the bounds of the cell. These lines run from 0
    // to 100, and the short ones in the table end well before that.
    const auto wide = [&](const char* text, double top, Face face = {}) {
        return d.f.line({d.f.segment(QString::fromUtf8(text), 0, top, face, {}, 100)});
    };
    // Cells are stricter on size than body text: 1 point more at size 10 starts a paragraph here,
    // while 0.5 does not. A top at 22 leaves 22 - 10 = 12 between the lines, 1.2 sizes. A marker
    // starts a paragraph but stays in its text, because the result has no list items.
    const Case cases[] = {
        {"a line running to the cell's right side goes on",
         {wide("first line", 0), d.f.line("second", 0, 12)},
         {"first line second"}},
        {"a short first line", {d.f.line("short", 0, 0), wide("wide line", 12)}, {"short", "wide line"}},
        {"a list marker starts a paragraph",
         {wide("first line", 0), d.f.line("• item", 0, 12)},
         {"first line", "• item"}},
        {"a line 1.0 larger", {wide("first line", 0), d.f.line("second", 0, 12, 11)}, {"first line", "second"}},
        {"a line 0.5 larger", {wide("first line", 0), d.f.line("second", 0, 12, 10.5)}, {"first line second"}},
        {"a gap of 1.2 sizes", {wide("first line", 0), d.f.line("second", 0, 22)}, {"first line", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList got;
        for (const DocParagraph& p : b.cellParagraphs(c.lines)) got.push_back(p.plainText());
        EXPECT_EQ(got, c.paragraphs);
    }

    TableGrid grid;
    // Each row accounts for both columns, the first with one cell of span 2 and the second with
    // two of span 1. This has to agree with the two widths below.
    grid.rows = {{{{d.f.line("a", 0, 0)}, 2, false}}, {{{}, 1, true}, {{d.f.line("b", 50, 14)}, 1, false}}};
    grid.headerRows = 1;
    grid.columnWidths = {40, 60};
    // The dump closes each row with a bar, so the double bar is the end of the first row and the
    // start of the second, whose first cell is empty.
    EXPECT_EQ(docdump::table(b.docTable(grid)), R"(table headerRows=1 widths=[40,60]: | span=2 "a" ||  | "b" |)");
}

}  // namespace
}  // namespace zelk
