// Font metrics read from PDF font dictionaries.
#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPDF/Content/PDFFontInfo.h"

#include "QpdfPages.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using testing::QpdfPages;
using Layout = PDFFontInfo::CodeLayout;

// Turns PDF dictionary syntax into an object held by the given QpdfPages and reads its metrics
// through PDFFontInfo::load. The table-driven tests below build their dictionaries as strings,
// pass them through here and compare the fields of the returned value; a font that needs a stream
// cannot be made this way.
PDFFontInfo load(QpdfPages& pages, const std::string& syntax) {
    return PDFFontInfo::load(PdfObjects::ref(pages.object(syntax)));
}

// An entry's code is /FirstChar plus its index in /Widths, so a first code of 32 puts 250, 333 and
// 408 at 32, 33 and 34. Without /FirstChar the count starts at 0, which is why a lone width is
// expected at code 0.
TEST(PDFFontInfo, SimpleFonts) {
    struct Case {
        const char* name;
        std::string dict;
        std::unordered_map<int, double> widths;
        // defaultWidth is 500 unless a non-zero /MissingWidth replaces it or a standard font comes
        // without widths. scale is 0.001 except for a Type 3 font, where it is the matrix's first
        // entry without its sign: -0.002 gives 0.002. One entry that is no number discards the
        // whole matrix, even when the first entry is usable.
        double defaultWidth, scale;
    };
    const Case cases[] = {
        {"TrueType from 32",
         "<< /Subtype /TrueType /FirstChar 32 /Widths [250 333 408] >>",
         {{32, 250}, {33, 333}, {34, 408}},
         500,
         0.001},
        {"a standard font without widths: 550 whatever the missing width",
         "<< /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor << /MissingWidth 300 >> >>",
         {},
         550,
         0.001},
        {"missing width 0 gives 500",
         "<< /Subtype /Type1 /Widths [1] /FontDescriptor << /MissingWidth 0 >> >>",
         {{0, 1}},
         500,
         0.001},
        {"missing width 250 with widths",
         "<< /Subtype /Type1 /Widths [1] /FontDescriptor << /MissingWidth 250 >> >>",
         {{0, 1}},
         250,
         0.001},
        {"entries that are no number are skipped without shifting the rest",
         "<< /Subtype /Type1 /FirstChar 10 /Widths [100 /x 300] >>",
         {{10, 100}, {12, 300}},
         500,
         0.001},
        {"a real first code is rounded", "<< /Subtype /Type1 /FirstChar 64.6 /Widths [7] >>", {{65, 7}}, 500, 0.001},
        {"Type 3 matrix gives the scale",
         "<< /Subtype /Type3 /FontMatrix [-0.002 0 0 0.002 0 0] /Widths [1] >>",
         {{0, 1}},
         500,
         0.002},
        {"Type 3 matrix with a first entry of 0",
         "<< /Subtype /Type3 /FontMatrix [0 0 0 0.002 0 0] /Widths [1] >>",
         {{0, 1}},
         500,
         0.001},
        {"Type 3 matrix with an entry that is no number",
         "<< /Subtype /Type3 /FontMatrix [0.01 0 0 /x 0 0] /Widths [1] >>",
         {{0, 1}},
         500,
         0.001},
        {"a matrix is read only for Type 3",
         "<< /Subtype /Type1 /FontMatrix [0.01 0 0 0.01 0 0] /Widths [1] >>",
         {{0, 1}},
         500,
         0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so that no object made for one font can be seen by the
        // next.
        QpdfPages pages;
        const PDFFontInfo f = load(pages, c.dict);
        EXPECT_EQ(f.layout, Layout::single);
        // Map equality ignores order but not extra keys, so this also fails when a skipped entry
        // leaves a width behind.
        EXPECT_EQ(f.widths, c.widths);
        EXPECT_DOUBLE_EQ(f.defaultWidth, c.defaultWidth);
        EXPECT_DOUBLE_EQ(f.scale, c.scale);
    }
}

// Two separate bounds: how many entries of /Widths are kept, and how high the first code may be.
// Too many entries are cut off at the end, while a first code that is too high is lowered to the
// limit and its width kept.
TEST(PDFFontInfo, WidthTablesAreBounded) {
    QpdfPages pages;
    std::string widths;
    // The blank after each number keeps the entries apart; without it they would join into one
    // long number.
    for (int i = 0; i < 70'000; ++i) widths += "1 ";
    const PDFFontInfo many = load(pages, "<< /Subtype /TrueType /Widths [" + widths + "] >>");
    EXPECT_EQ(many.widths.size(), 65'536u);
    // With the first code at 0 the 65,536 kept entries are codes 0 to 65,535, so this key shows
    // that the cut falls at the end of the array.
    EXPECT_TRUE(many.widths.contains(65'535));
    const PDFFontInfo far = load(pages, "<< /Subtype /TrueType /FirstChar 2000000 /Widths [5] >>");
    // The extra parentheses keep the commas of the type and its initializer from being read as
    // further macro arguments.
    EXPECT_EQ(far.widths, (std::unordered_map<int, double>{{1'000'000, 5}}));
}

// The layout comes from the name in /Encoding or, when that is no name, from /BaseFont; text
// without RKSJ or EUC in it means doubleByte. In /W, "1 [500 600]" gives widths to CIDs 1 and 2,
// and "10 20 700" gives one width to all eleven CIDs from 10 to 20, both ends included. Reading
// ends at the first bad group but keeps earlier ones: "1 [5 6] 2 [7] 3 /x 9" sets 1 to 5 and 2 to
// 6, replaces 2 with 7, then stops at /x.
TEST(PDFFontInfo, CompositeFonts) {
    struct Case {
        const char* name;
        std::string dict;
        Layout layout;
        std::unordered_map<int, double> widths;
        // 500 without a descendant font, 1000 with one whose /DW is absent or not an integer, so
        // 800.0 is passed over where 800 is taken.
        double defaultWidth;
    };
    // Puts head into the Type 0 dictionary and descendant into the CID font's, where /DW and /W
    // are read from. An empty head leaves the font without /Encoding and /BaseFont, which still
    // reads as doubleByte.
    auto withDescendant = [](const std::string& head, const std::string& descendant) {
        return "<< /Subtype /Type0 " + head + " /DescendantFonts [<< /Subtype /CIDFontType0 " + descendant + " >>] >>";
    };
    const Case cases[] = {
        {"RKSJ CMap", "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H >>", Layout::shiftJIS, {}, 500},
        {"EUC CMap", "<< /Subtype /Type0 /Encoding /EUC-V >>", Layout::euc, {}, 500},
        {"Identity CMap", "<< /Subtype /Type0 /Encoding /Identity-H >>", Layout::doubleByte, {}, 500},
        {"an embedded CMap with an RKSJ base name",
         "<< /Subtype /Type0 /BaseFont /MS-Mincho-90ms-RKSJ-H /Encoding 1 0 R >>",
         Layout::shiftJIS,
         {},
         500},
        {"an embedded CMap with an EUC base name",
         "<< /Subtype /Type0 /BaseFont /Ryumin-EUC-H /Encoding [1] >>",
         Layout::euc,
         {},
         500},
        {"an embedded CMap with a plain base name",
         "<< /Subtype /Type0 /BaseFont /Ryumin-Light >>",
         Layout::doubleByte,
         {},
         500},
        {"the tests are case-sensitive", "<< /Subtype /Type0 /Encoding /rksj-h >>", Layout::doubleByte, {}, 500},
        {"a descendant without DW", withDescendant("/Encoding /Identity-H", ""), Layout::doubleByte, {}, 1000},
        {"DW as a real number", withDescendant("/Encoding /Identity-H", "/DW 800.0"), Layout::doubleByte, {}, 1000},
        {"DW", withDescendant("/Encoding /Identity-H", "/DW 800"), Layout::doubleByte, {}, 800},
        {"W with a list and a range",
         withDescendant("", "/W [1 [500 600] 10 20 700]"),
         Layout::doubleByte,
         {{1, 500},
          {2, 600},
          {10, 700},
          {11, 700},
          {12, 700},
          {13, 700},
          {14, 700},
          {15, 700},
          {16, 700},
          {17, 700},
          {18, 700},
          {19, 700},
          {20, 700}},
         1000},
        {"a range whose last CID is below the first stops at once",
         withDescendant("", "/W [5 3 400]"),
         Layout::doubleByte,
         {},
         1000},
        {"a negative first CID stops", withDescendant("", "/W [-1 [5] 1 [6]]"), Layout::doubleByte, {}, 1000},
        {"a later entry replaces an earlier one; a bad group keeps what came before",
         withDescendant("", "/W [1 [5 6] 2 [7] 3 /x 9]"),
         Layout::doubleByte,
         {{1, 5}, {2, 7}},
         1000},
        {"a range of more than 70,000 CIDs stops",
         withDescendant("", "/W [0 [1] 0 70000 5]"),
         Layout::doubleByte,
         {{0, 1}},
         1000},
        {"a CID beyond 1,000,000 stops", withDescendant("", "/W [1000001 [1]]"), Layout::doubleByte, {}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        const PDFFontInfo f = load(pages, c.dict);
        EXPECT_EQ(f.layout, c.layout);
        EXPECT_EQ(f.widths, c.widths);
        EXPECT_DOUBLE_EQ(f.defaultWidth, c.defaultWidth);
        // No case changes the scale of a composite font, so it is checked here and not listed in
        // the table.
        EXPECT_DOUBLE_EQ(f.scale, 0.001);
    }
    {
        SCOPED_TRACE("a group is read below 70,000 widths, none once the table holds 70,000");
        QpdfPages pages;
        // The table's size is tested before a group, not within it. CIDs 0 to 69,998 make 69,999
        // widths, one below the limit, so the next range is still read; it holds exactly 70,000
        // CIDs, the most one range may have, and brings the total to 139,999. The list after it is
        // then refused.
        const PDFFontInfo below = load(pages, withDescendant("", "/W [0 69998 1 69999 139998 2 139999 [3]]"));
        EXPECT_EQ(below.widths.size(), 139'999u);
        EXPECT_FALSE(below.widths.contains(139'999));
        // Here the first range alone, 0 to 69,999, reaches 70,000 widths, so even a list of a
        // single width is no longer read.
        const PDFFontInfo full = load(pages, withDescendant("", "/W [0 69999 1 70000 [2]]"));
        EXPECT_EQ(full.widths.size(), 70'000u);
        EXPECT_FALSE(full.widths.contains(70'000));
    }
}

// /W2 is read like /W, three numbers to a CID of which the first is the advance; only a
// vertical font reads it.
TEST(PDFFontInfo, VerticalAdvances) {
    struct Case {
        const char* name;
        const char* encoding;
        // Pasted unchanged into the CID font's dictionary, which is where /DW2 and /W2 are looked
        // for.
        const char* descendant;
        // Six numbers in a list make two CIDs, four make only one. A range needs five numbers:
        // first and last CID, the advance and two more. A reversed range ends the reading
        // altogether, so in "5 3 -400 1 1 9 [-2 1 1]" CID 9 gets nothing either.
        std::unordered_map<int, double> advances;
        // The second number of /DW2, or -1000 without it. A horizontal font keeps -1000 even when
        // /DW2 says otherwise.
        double defaultAdvance;
    };
    const Case cases[] = {
        {"a list and a range",
         "/Identity-V",
         "/DW2 [880 -1000] /W2 [1 [-500 250 880 -600 250 880] 10 12 -700 500 880]",
         {{1, -500}, {2, -600}, {10, -700}, {11, -700}, {12, -700}},
         -1000},
        {"DW2 gives the default", "/Identity-V", "/DW2 [880 -900]", {}, -900},
        {"a list's incomplete last triple is left out",
         "/Identity-V",
         "/W2 [1 [-500 250 880 -600]]",
         {{1, -500}},
         -1000},
        {"a range without its position vector stops",
         "/Identity-V",
         "/W2 [1 [-500 1 1] 5 6 -700 500]",
         {{1, -500}},
         -1000},
        {"a range whose last CID is below the first stops", "/Identity-V", "/W2 [5 3 -400 1 1 9 [-2 1 1]]", {}, -1000},
        {"a horizontal font has none", "/Identity-H", "/DW2 [880 -900] /W2 [1 [-500 250 880]]", {}, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        // The first piece has to be a std::string, since two character pointers cannot be joined
        // with +.
        const PDFFontInfo f =
            load(pages, std::string("<< /Subtype /Type0 /Encoding ") + c.encoding +
                            " /DescendantFonts [<< /Subtype /CIDFontType0 " + c.descendant + " >>] >>");
        EXPECT_EQ(f.verticalAdvances, c.advances);
        EXPECT_DOUBLE_EQ(f.defaultVerticalAdvance, c.defaultAdvance);
    }
}

// The name loses its subset tag up to the plus sign and, in the composite case, the CMap suffix:
// ABCDEF+KozGoPr6N-Medium-Identity-H becomes KozGoPr6N-Medium. Bold and italic may each come from
// the name or from the descriptor, and one sign is enough: Foo-Light is bold through its flag.
// Flags are single bits, so 96, which is 64 + 32, still counts as italic by its 64. In the
// composite case the angle of -20 beside /DescendantFonts has no effect.
TEST(PDFFontInfo, NameBoldAndItalic) {
    struct Case {
        const char* name;
        std::string dict;
        const char* fontName;
        bool bold, italic;
    };
    const Case cases[] = {
        {"name only", "<< /Subtype /Type1 /BaseFont /ABCDEF+Times-BoldItalic >>", "Times-BoldItalic", true, true},
        {"no base font", "<< /Subtype /Type1 >>", "", false, false},
        {"italic angle -12", "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /ItalicAngle -12 >> >>", "Foo",
         false, true},
        {"italic angle -3", "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /ItalicAngle -3 >> >>", "Foo", false,
         false},
        {"weight 600", "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /FontWeight 600 >> >>", "Foo", true,
         false},
        {"weight 550", "<< /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /FontWeight 550 >> >>", "Foo", false,
         false},
        {"force-bold flag", "<< /Subtype /Type1 /BaseFont /Foo-Light /FontDescriptor << /Flags 262144 >> >>",
         "Foo-Light", true, false},
        {"italic flag", "<< /Subtype /TrueType /BaseFont /Foo /FontDescriptor << /Flags 96 >> >>", "Foo", false, true},
        {"a composite font reads its descendant's descriptor",
         "<< /Subtype /Type0 /BaseFont /ABCDEF+KozGoPr6N-Medium-Identity-H /DescendantFonts [<< /FontDescriptor << "
         "/Flags 262144 >> >>] /FontDescriptor << /ItalicAngle -20 >> >>",
         "KozGoPr6N-Medium", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        const PDFFontInfo f = load(pages, c.dict);
        // QString treats null and empty as equal, so a font without /BaseFont may leave the name
        // in either state.
        EXPECT_EQ(f.name, QString::fromUtf8(c.fontName));
        EXPECT_EQ(f.bold, c.bold);
        EXPECT_EQ(f.italic, c.italic);
    }
}

// A code counts when its destination is exactly one white-space character. In a range the
// destination rises with the code: from <10> to <001A>, the space 0x20 lies 6 further on, at code
// 0x16. The range from 0 to FFFF maps each code to itself, so its result lists the very characters
// that count as white space.
TEST(PDFFontInfo, WhiteSpaceCodesOfTheToUnicodeMap) {
    using Codes = std::unordered_set<unsigned>;
    struct Case {
        const char* name;
        std::string cmap;
        // Codes are compared as numbers without their byte length, so <05> and <0007> appear as 5
        // and 7.
        Codes codes;
    };
    const Case cases[] = {
        {"bfchar: space, no-break space, ideographic space and tab; other text is not",
         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "5 beginbfchar\n<05> <0020>\n<06> <00A0>\n<0007> <3000>\n<08> <0009>\n<09> <0041>\nendbfchar\n"
         "endcmap",
         {0x05, 0x06, 0x07, 0x08}},
        {"a space followed by more text is no space", "1 beginbfchar <05> <00200041> endbfchar", {}},
        {"bfrange with a first destination: the code whose value lands on the space",
         "1 beginbfrange <10> <1F> <001A> endbfrange",
         {0x16}},
        {"bfrange with an array of destinations",
         "1 beginbfrange <20> <23> [<0041> <0020> <00A0> <0042>] endbfrange",
         {0x21, 0x22}},
        {"array entries past the range's end are ignored", "1 beginbfrange <20> <20> [<0041> <0020>] endbfrange", {}},
        {"a range over more than 65536 codes is skipped, the next one read",
         "2 beginbfrange <00000000> <00FFFFFF> <0000> <30> <30> <0020> endbfrange",
         {0x30}},
        {"a range of 65536 codes is read",
         "1 beginbfrange <0000> <FFFF> <0000> endbfrange",
         {0x20, 0x09, 0xA0, 0x3000}},
        {"a range whose end is below its start is skipped", "1 beginbfrange <30> <20> <0020> endbfrange", {}},
        {"comments are passed over", "% <01> <0020>\n1 beginbfchar % <02> <0020>\n<03> <0020> endbfchar", {0x03}},
        {"a broken section keeps what came before", "2 beginbfchar <01> <0020> <02> endbfchar", {0x01}},
        {"nothing but noise", "<<<>>>[ ] beginbfrange <zz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFFontInfo::readWhiteSpaceCodes(c.cmap), c.codes);
    }
    {
        SCOPED_TRACE("the number of codes is capped");
        std::string cmap;
        // 100 sections of 100 lines give 10,000 mappings to the space. The check on the size below
        // can hold only while maxWhiteSpaceCodes is no greater than that.
        for (unsigned block = 0; block < 100; ++block) {
            cmap += "100 beginbfchar\n";
            // The decimal digits are read as hexadecimal, which does no harm here: starting at
            // 10000 gives every code five digits, so all of them stay distinct.
            for (unsigned k = 0; k < 100; ++k) cmap += "<" + std::to_string(10000 + block * 100 + k) + "> <0020>\n";
            cmap += "endbfchar\n";
        }
        EXPECT_EQ(PDFFontInfo::readWhiteSpaceCodes(cmap).size(), PDFFontInfo::maxWhiteSpaceCodes);
    }
}

TEST(PDFFontInfo, ReadsTheToUnicodeStream) {
    QpdfPages pages;
    QPDFObjectHandle font = pages.object("<< /Subtype /TrueType /FirstChar 1 /Widths [500] >>");
    // A PDF stream must be an indirect object and cannot be written inside the dictionary's text,
    // so it is made separately and attached to the parsed font before loading.
    font.replaceKey("/ToUnicode", pages.stream("1 beginbfchar <05> <0020> endbfchar"));
    EXPECT_EQ(PDFFontInfo::load(PdfObjects::ref(font)).whiteSpaceCodes, std::unordered_set<unsigned>{0x05});
    // A ToUnicode entry that is no stream is ignored.
    EXPECT_TRUE(load(pages, "<< /Subtype /TrueType /ToUnicode /Identity-H >>").whiteSpaceCodes.empty());
}

}  // namespace
}  // namespace zelk
