// The format-near helpers of the Word reader: property parsing and layering, style
// chains, numbering and theme fonts, each from a small XML snippet.

#include "ZelkOffice/Docx/Internal/DocxNumbering.h"
#include "ZelkOffice/Docx/DocxProperties.h"
#include "ZelkOffice/Docx/Internal/DocxStyles.h"
#include "ZelkOffice/Docx/Internal/DocxTheme.h"
#include "ZelkOffice/Package/XNode.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

// The leading space lets the declaration follow an element name directly, as parse needs.
const QString kW = QStringLiteral(" xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"");

// Wraps the inner XML in one w: element that binds the prefix, so snippets can use w: freely but
// must declare any other prefix themselves. The element under test is therefore a child of the
// returned node, not the node itself.
XNode parse(const QString& element, const QString& inner) {
    return XNode::parse(QStringLiteral("<w:%1%2>%3</w:%1>").arg(element, kW, inner).toUtf8(), QStringLiteral("test"));
}
// pprops takes a pointer, so the parsed node needs a name; the address of a temporary cannot be
// taken.
PProps ppr(const QString& inner) {
    const XNode node = parse("pPr", inner);
    return DocxProperties::pprops(&node);
}

TEST(DocxPropertiesTest, RunPropertiesParse) {
    const auto run = [](const QString& inner) {
        const XNode node = parse("rPr", inner);
        return DocxProperties::rprops(&node);
    };
    // Sizes are stored in half points: 21 / 2 = 10.5.
    EXPECT_EQ(run(R"(<w:sz w:val="21"/>)").size, 10.5);
    // Text that is not a number leaves the size unset instead of making it 0, so an inherited size
    // can still apply.
    EXPECT_FALSE(run(R"(<w:sz w:val="big"/>)").size);
    // The element alone turns underlining on, and so does a line style such as wave; only "none"
    // turns it off here. Without the element the value stays unset, which differs from an explicit
    // false when layers are combined.
    EXPECT_EQ(run("<w:u/>").underline, true);
    EXPECT_EQ(run(R"(<w:u w:val="none"/>)").underline, false);
    EXPECT_EQ(run(R"(<w:u w:val="wave"/>)").underline, true);
    EXPECT_FALSE(run("<w:b/>").underline);
    // A w:strike that is present decides, even when it says off and w:dstrike is on. The double
    // form counts only when the single one is absent, as in the next check.
    EXPECT_EQ(run(R"(<w:strike w:val="0"/><w:dstrike/>)").strike, false);
    EXPECT_EQ(run("<w:dstrike/>").strike, true);
    // Colour, highlight and shading each hold their word for "no colour" here, and none of them
    // may turn into a value.
    EXPECT_FALSE(run(R"(<w:color w:val="auto"/><w:highlight w:val="none"/><w:shd w:fill="auto"/>)").color);
    // There is no w:ascii attribute, so the hAnsi name fills the ascii field.
    const RProps fonts = run(R"(<w:rFonts w:hAnsi="Arial" w:hint="eastAsia" w:eastAsiaTheme="minorEastAsia"/>)");
    EXPECT_EQ(fonts.ascii, QStringLiteral("Arial"));
    EXPECT_EQ(fonts.hintEastAsia, true);
    EXPECT_EQ(fonts.eastAsiaTheme, QStringLiteral("minorEastAsia"));
    EXPECT_FALSE(run(R"(<w:rFonts w:hint="default"/>)").hintEastAsia);
    // Prefixes play no part: an element in another namespace with the same local name reads alike.
    EXPECT_EQ(run(R"(<x:b xmlns:x="urn:other" x:val="off"/>)").bold, false);
}

TEST(DocxPropertiesTest, OnOffAndTwips) {
    struct Case {
        const char* name;
        QString xml;
        std::optional<bool> expected;
    };
    // In these cases only OFF and none switch the property off. An absent value, an empty one and
    // an unlisted word such as "yes" all count as on.
    const Case onOff[] = {
        {"empty element", "<w:b/>", true},           {"OFF in capitals", R"(<w:b w:val="OFF"/>)", false},
        {"none", R"(<w:b w:val="none"/>)", false},   {"yes", R"(<w:b w:val="yes"/>)", true},
        {"empty value", R"(<w:b w:val=""/>)", true},
    };
    for (const Case& c : onOff) {
        SCOPED_TRACE(c.name);
        const XNode node = parse("rPr", c.xml);
        EXPECT_EQ(DocxXml::onOff(&node.children.front()), c.expected);
    }
    // A null pointer stands for an absent element and gives no value, neither on nor off.
    EXPECT_FALSE(DocxXml::onOff(nullptr));
    // A twip is a twentieth of a point, so 240 / 20 = 12. Blanks around the number are ignored and
    // negative values are kept.
    EXPECT_EQ(DocxXml::twips(QStringLiteral(" 240 ")), 12.0);
    EXPECT_EQ(DocxXml::twips(QStringLiteral("-20")), -1.0);
    EXPECT_FALSE(DocxXml::twips(QStringLiteral("36pt")));
    EXPECT_FALSE(DocxXml::twips(QStringLiteral("inf")));
    EXPECT_FALSE(DocxXml::twips(std::nullopt));
}

TEST(DocxPropertiesTest, ParagraphPropertiesParse) {
    const PProps spacing = ppr(R"(<w:spacing w:before="240" w:beforeLines="100" w:beforeAutospacing="off" )"
                               R"(w:afterAutospacing="false"/><w:ind w:start="720" w:firstLineChars="200"/>)"
                               R"(<w:numPr><w:ilvl w:val="12"/><w:numId w:val="3"/></w:numPr>)"
                               R"(<w:outlineLvl w:val="1"/>)");
    // Lengths are in twips, 240 / 20 = 12 points, while the line and character forms are in
    // hundredths: 100 gives 1 line and 200 gives 2 characters.
    EXPECT_EQ(spacing.before, 12.0);
    EXPECT_EQ(spacing.beforeLines, 1.0);
    EXPECT_EQ(spacing.beforeAuto, true);
    EXPECT_EQ(spacing.afterAuto, false);
    // w:start is read as the left indent: 720 / 20 = 36.
    EXPECT_EQ(spacing.left, 36.0);
    EXPECT_EQ(spacing.firstLineChars, 2.0);
    // The level is kept as written, even though 12 is beyond the nine levels of a Word list; code
    // that uses it as an index has to check the range.
    EXPECT_EQ(spacing.ilvl, 12);
    EXPECT_EQ(spacing.numId, QStringLiteral("3"));
    EXPECT_EQ(spacing.outlineLevel, 1);
    EXPECT_FALSE(ppr(R"(<w:numPr><w:ilvl w:val="x"/></w:numPr>)").ilvl);

    const PProps tabs = ppr(R"(<w:tabs><w:tab w:val="center" w:pos="4252"/><w:tab w:val="left"/></w:tabs>)");
    ASSERT_TRUE(tabs.tabs);
    // The second tab has no position and is dropped, so one stop remains. Its position is 4252 /
    // 20 = 212.6.
    ASSERT_EQ(tabs.tabs->size(), 1u);
    EXPECT_EQ(tabs.tabs->front().first, QStringLiteral("center"));
    EXPECT_DOUBLE_EQ(tabs.tabs->front().second, 212.6);
    const PProps noTab = ppr(R"(<w:tabs><w:tab/></w:tabs>)");
    // A w:tabs element without a usable stop still gives a list, an empty one, which is not the
    // same as no list at all.
    ASSERT_TRUE(noTab.tabs);
    EXPECT_TRUE(noTab.tabs->empty());

    const PProps borders = ppr(R"(<w:pBdr><w:bottom w:val="single" w:sz="4"/><w:top w:sz="1"/><w:left/>)"
                               R"(<w:right w:val="none" w:sz="8"/><w:bar w:val="single"/><w:start w:val="single" )"
                               R"(w:sz="8" w:space="3" w:color="FF0000"/></w:pBdr>)");
    ASSERT_TRUE(borders.borders);
    const auto& map = *borders.borders;
    EXPECT_EQ(map.size(), 4u);  // the bar is ignored, start is the left edge
    // Border widths are in eighths of a point: 4 / 8 = 0.5.
    EXPECT_EQ(map.at("bottom").width, 0.5);
    // 1 / 8 would be 0.125, but a visible line is raised to at least 0.25.
    EXPECT_EQ(map.at("top").width, 0.25);
    // An edge set to "none" stays in the map with width 0, whatever its size says, and so counts
    // among the four.
    EXPECT_EQ(map.at("right").width, 0.0);
    // w:start comes after the empty w:left and replaces it: 8 / 8 = 1 point wide, with the space
    // taken in points as written.
    EXPECT_EQ(map.at("left"), (DocxParagraphBorders::Edge{1.0, 3.0, QStringLiteral("FF0000")}));
}

TEST(DocxPropertiesTest, LayeringRules) {
    RProps theme;
    theme.asciiTheme = QStringLiteral("minorHAnsi");
    RProps arial;
    arial.ascii = QStringLiteral("Arial");
    RProps r = theme;
    // apply lays its argument over the object, so what the argument sets wins.
    r.apply(arial);
    EXPECT_EQ(r.ascii, QStringLiteral("Arial"));
    EXPECT_FALSE(r.asciiTheme);  // an explicit name cancels the inherited reference
    RProps major;
    major.asciiTheme = QStringLiteral("majorHAnsi");
    r = arial;
    // The rule does not work both ways: a theme reference laid over an explicit name leaves that
    // name in place. Both are then set, and whoever picks the font has to choose between them.
    r.apply(major);
    EXPECT_EQ(r.ascii, QStringLiteral("Arial"));
    EXPECT_EQ(r.asciiTheme, QStringLiteral("majorHAnsi"));

    // The lower layer uses the relative forms, and the upper one below answers with plain lengths.
    // Each check then shows whether the old form was cancelled, kept or merged.
    PProps p =
        ppr(R"(<w:spacing w:beforeLines="50"/><w:ind w:leftChars="200" w:firstLine="420" w:firstLineChars="200"/>)"
            R"(<w:tabs><w:tab w:pos="720"/><w:tab w:pos="1440"/></w:tabs>)"
            R"(<w:pBdr><w:top w:val="single"/></w:pBdr>)");
    p.apply(
        ppr(R"(<w:spacing w:before="120"/><w:ind w:left="720" w:hanging="360"/><w:tabs><w:tab w:pos="720"/></w:tabs>)"
            R"(<w:pBdr><w:bottom w:val="single"/></w:pBdr>)"));
    EXPECT_EQ(p.before, 6.0);
    EXPECT_FALSE(p.beforeLines);  // points cancel lines
    EXPECT_EQ(p.left, 36.0);
    EXPECT_FALSE(p.leftChars);  // a left indent takes its character form along
    // A hanging indent and a first line indent exclude each other. The new 360 / 20 = 18 points
    // remove both first line forms of the lower layer, 420 twips and 2 characters.
    EXPECT_EQ(p.hanging, 18.0);
    EXPECT_FALSE(p.firstLine);
    EXPECT_FALSE(p.firstLineChars);
    // Two stops from below and one from above give 3, with position 720 in the list twice.
    EXPECT_EQ(p.tabs->size(), 3u);  // stops accumulate, repeats included
    // Borders merge edge by edge: the top comes from the lower layer and the bottom from the upper
    // one.
    EXPECT_EQ(p.borders->size(), 2u);
}

TEST(DocxPropertiesTest, ColoursAndEastAsianText) {
    // Lower case digits are accepted, and each pair is divided by 255: ff gives 1, 80 gives 128 /
    // 255 and 00 gives 0.
    EXPECT_EQ(DocxProperties::color(QStringLiteral("ff8000")), (DocColor{1, 128 / 255.0, 0, 1}));
    // "+12345" and "0x1234" are six characters long, so a length check lets them through, and a
    // number parser may accept a sign or a 0x prefix. Every character has to be a hex digit.
    for (const char* bad : {"F80", "GG0000", "auto", "+12345", "0x1234"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DocxProperties::color(QString::fromLatin1(bad)));
    }
    EXPECT_EQ(DocxProperties::highlightColors().size(), 16);
    EXPECT_EQ(DocxProperties::highlightColors().value("darkYellow"), QStringLiteral("808000"));
    // One East Asian character is enough, and half-width katakana counts. Being outside ASCII is
    // not: the arrow and the é below do not qualify.
    EXPECT_TRUE(DocxProperties::containsEastAsian(u"abc漢"));
    EXPECT_TRUE(DocxProperties::containsEastAsian(u"ｱ"));
    EXPECT_FALSE(DocxProperties::containsEastAsian(u"abc → é"));
}

TEST(DocxStylesTest, ParseAndChains) {
    // Normal has no type and is read as a paragraph style. Other is marked as default too, but the
    // first default paragraph style wins, and the default character style does not compete. H2 has
    // no name, so its id serves as one.
    QString xml = QStringLiteral(
        "<w:style w:styleId=\"Normal\" w:default=\"1\"/>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Other\" w:default=\"on\"/>"
        "<w:style w:type=\"character\" w:styleId=\"Char\" w:default=\"1\"/>"
        "<w:style w:type=\"paragraph\"><w:name w:val=\"no id\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:rPr><w:b/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"H2\"><w:basedOn w:val=\"H1\"/><w:rPr><w:sz "
        "w:val=\"28\"/></w:rPr></w:style>"
        "<w:style w:styleId=\"Self\"><w:basedOn w:val=\"Self\"/></w:style>"
        "<w:style w:styleId=\"A\"><w:basedOn w:val=\"B\"/></w:style><w:style w:styleId=\"B\"><w:basedOn "
        "w:val=\"A\"/></w:style>"
        "<w:style w:styleId=\"Orphan\"><w:basedOn w:val=\"Missing\"/></w:style>");
    // Each style is based on the one before it and S1 has no base, which makes a chain of 25 for
    // the length limit below.
    for (int i = 1; i <= 25; ++i) {
        xml += QStringLiteral("<w:style w:styleId=\"S%1\">%2</w:style>")
                   .arg(i)
                   .arg(i > 1 ? QStringLiteral("<w:basedOn w:val=\"S%1\"/>").arg(i - 1) : QString());
    }
    const DocxStyles styles = DocxStyles::parse(parse("styles", xml));
    EXPECT_EQ(styles.defaultParagraphStyle, QStringLiteral("Normal"));
    EXPECT_EQ(styles.find(QStringLiteral("Normal"))->type, QStringLiteral("paragraph"));
    EXPECT_EQ(styles.find(QStringLiteral("H2"))->name, QStringLiteral("H2"));
    // The snippet has no document defaults, so the default run properties are empty.
    EXPECT_EQ(styles.defaultsR, RProps{});

    struct Case {
        const char* name;
        std::optional<QString> id;
        std::vector<QString> chain;
    };
    // Chains run from the furthest base to the style itself, so applying them in order lets the
    // nearer style win. A walk stops at the first id it has already seen: A leads to B, B leads
    // back to A, and the result is B, A. A missing base is left out, while an unknown starting id
    // gives an empty chain.
    const Case cases[] = {
        {"inherited", QStringLiteral("H2"), {"Normal", "H1", "H2"}},
        {"based on itself", QStringLiteral("Self"), {"Self"}},
        {"cycle from A", QStringLiteral("A"), {"B", "A"}},
        {"cycle from B", QStringLiteral("B"), {"A", "B"}},
        {"missing base", QStringLiteral("Orphan"), {"Orphan"}},
        {"unknown id", QStringLiteral("Nope"), {}},
        {"no id", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(styles.styleChain(c.id), c.chain);
    }
    const std::vector<QString> longChain = styles.styleChain(QStringLiteral("S25"));
    // The chain is cut at 20 styles counted from the requested one, so the furthest bases are
    // lost: 25 - 20 + 1 = 6 makes S6 the first.
    ASSERT_EQ(longChain.size(), 20u);
    EXPECT_EQ(longChain.front(), QStringLiteral("S6"));
    EXPECT_EQ(longChain.back(), QStringLiteral("S25"));

    const auto [p, r] = styles.resolvedP(QStringLiteral("H2"));
    // H2 sets only the size, 28 / 2 = 14, so bold can come only through its base H1.
    EXPECT_EQ(r.bold, true);
    EXPECT_EQ(r.size, 14.0);
}

TEST(DocxNumberingTest, LevelsOverridesAndCounters) {
    // A w:lvl without a level number counts as level 0, but a w:lvlOverride without one is
    // skipped. The third w:num names no abstract numbering and is left out of nums.
    const DocxNumbering numbering = DocxNumbering::parse(parse(
        "numbering", QStringLiteral("<w:abstractNum w:abstractNumId=\"0\">"
                                    "<w:lvl><w:start w:val=\"-3\"/></w:lvl>"
                                    "<w:lvl w:ilvl=\"1\"><w:start w:val=\"40000\"/><w:numFmt "
                                    "w:val=\"upperRoman\"/><w:suff w:val=\"space\"/></w:lvl>"
                                    "<w:lvl w:ilvl=\"2\"><w:start w:val=\"x\"/></w:lvl>"
                                    "<w:lvl w:ilvl=\"9\"/></w:abstractNum>"
                                    "<w:num w:numId=\"1\"><w:abstractNumId "
                                    "w:val=\"0\"/><w:lvlOverride><w:startOverride w:val=\"7\"/></w:lvlOverride></w:num>"
                                    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride "
                                    "w:ilvl=\"0\"><w:startOverride w:val=\"5\"/>"
                                    "</w:lvlOverride></w:num><w:num w:numId=\"3\"/>")));
    const auto& levels = numbering.abstractLevels.value("0");
    ASSERT_EQ(levels.size(), 3u);  // level 9 is dropped
    // Start values are clamped to 0 to 32767, so -3 becomes 0 and 40000 becomes 32767. One that is
    // not a number falls back to 1.
    EXPECT_EQ(levels.at(0).start, 0);
    EXPECT_EQ(levels.at(1).start, 32767);
    EXPECT_EQ(levels.at(1).suff, QStringLiteral("space"));
    EXPECT_EQ(levels.at(2).start, 1);
    EXPECT_EQ(levels.at(2).fmt, QStringLiteral("decimal"));
    EXPECT_TRUE(numbering.nums.value("1").starts.empty());  // an override without level is ignored
    EXPECT_FALSE(numbering.nums.contains("3"));

    // The counters keep their state from call to call, so the checks below depend on their order.
    // The helper dereferences the level without a test, so it may be called only for levels that
    // exist.
    DocxListCounters counters;
    const auto count = [&](const char* numId, int level) {
        return counters.count(numbering, QString::fromLatin1(numId), level,
                              *numbering.level(QString::fromLatin1(numId), level));
    };
    // The first count of a level returns its start value, here the clamped 0, and later ones add
    // 1.
    EXPECT_EQ(count("1", 0), 0);
    EXPECT_EQ(count("1", 0), 1);
    EXPECT_EQ(count("2", 0), 5);  // same abstract numbering, own start and counters
    EXPECT_EQ(count("1", 2), 1);
    EXPECT_EQ(count("1", 2), 2);
    // Number 1 goes on from 1 to 2, untouched by the count for number 2 in between. This step also
    // clears level 2, which had reached 2.
    EXPECT_EQ(count("1", 0), 2);
    EXPECT_EQ(count("1", 2), 1);  // a deeper level begins again
}

TEST(DocxThemeTest, ThemeFontsAndFontNames) {
    // The minor East Asian typeface is empty, so the font for the Jpan script takes its place. The
    // major one has a name and is used directly.
    const XNode theme = XNode::parse(
        QByteArrayLiteral(
            "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:fontScheme>"
            "<a:majorFont><a:latin typeface=\"Major\"/><a:ea typeface=\"MajorEA\"/></a:majorFont>"
            "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:font script=\"Jpan\" "
            "typeface=\"Mincho\"/>"
            "</a:minorFont></a:fontScheme></a:themeElements></a:theme>"),
        QStringLiteral("theme"));
    const DocxThemeFonts fonts = DocxThemeFonts::parse(theme);
    // The fields come in the order minor Latin, minor East Asian, major Latin, major East Asian.
    EXPECT_EQ(fonts, (DocxThemeFonts{QStringLiteral("Calibri"), QStringLiteral("Mincho"), QStringLiteral("Major"),
                                     QStringLiteral("MajorEA")}));
    RProps none;
    RProps major;
    major.asciiTheme = QStringLiteral("majorHAnsi");
    major.eastAsiaTheme = QStringLiteral("majorEastAsia");
    RProps named;
    named.ascii = QStringLiteral("Arial");
    // The second argument asks for the East Asian font. Properties with neither a name nor a theme
    // reference fall back to the minor fonts.
    EXPECT_EQ(fonts.fontName(none, false), QStringLiteral("Calibri"));
    EXPECT_EQ(fonts.fontName(none, true), QStringLiteral("Mincho"));
    EXPECT_EQ(fonts.fontName(major, false), QStringLiteral("Major"));
    EXPECT_EQ(fonts.fontName(major, true), QStringLiteral("MajorEA"));
    EXPECT_EQ(DocxThemeFonts{}.fontName(named, true), QStringLiteral("Arial"));  // no East Asian theme font
    // A theme without a font scheme gives empty fonts and no error.
    EXPECT_EQ(DocxThemeFonts::parse(XNode::parse("<x/>", "t")), DocxThemeFonts{});
}

}  // namespace
}  // namespace zelk
