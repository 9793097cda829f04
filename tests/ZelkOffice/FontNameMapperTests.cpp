/*
 * Checks how a raw font name becomes a family name with an East Asian flag, and how that family is
 * then swapped for a portable one. Tables of cases go through family() together with an object
 * that looks up installed fonts, so the results do not depend on the machine. Between them the
 * cases fix the order of answers: known names first, then a font installed under the name asked
 * for, then a name cleaned up by rule. Only the last test asks the system's real fonts, and it
 * skips itself where they are missing.
 */
#include "ZelkOffice/Text/FontNameMapper.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QString>

#include <optional>

namespace zelk {
namespace {

using FontNameMapper::Family;

// A fixed set of installed fonts, matched by PostScript name without letter case; a name
// listed under `substitutes` answers with another font, as a matcher that falls back would.
class FixedFonts final : public FontNameMapper::InstalledFonts {
public:
    // bestMatch() walks the values and never looks at the keys, so a key only has to be distinct.
    // Two fonts with the same PostScript name would answer in no fixed order.
    QHash<QString, Match> fonts;
    // Keyed by the name asked for, and unlike `fonts` matched with letter case.
    QHash<QString, Match> substitutes;

    std::optional<Match> bestMatch(const QString& postScriptName) const override {
        ++queries;
        // Substitutes win over real fonts. The Match returned keeps its own PostScript name, which
        // differs from the one asked for; that difference is what reveals a substitute.
        if (const auto it = substitutes.constFind(postScriptName); it != substitutes.constEnd()) return *it;
        for (const Match& m : fonts) {
            if (m.postScriptName.compare(postScriptName, Qt::CaseInsensitive) == 0) return m;
        }
        return std::nullopt;
    }
    // Mutable because bestMatch() is const. Lookups that find nothing are counted too.
    mutable int queries = 0;
};

// Every lookup here finds nothing, so a family must come from the known names or from the clean-up
// rules.
const FixedFonts noFonts;

// Returns an optional so that a case table can hold families and std::nullopt side by side.
std::optional<Family> fam(const char* name, bool eastAsian) { return Family{QString::fromUtf8(name), eastAsian}; }

// One family must come out of many spellings: "ABCDEF+HiraginoSans-W3" loses its six-capital tag
// and its weight and gives "Hiragino Sans". A suffix is not always a style, though: "Arial-Black"
// stays a family of its own, while "Arial-BoldItalicMT" is plain Arial.
TEST(FontNameMapper, KnownNamesInEverySpelling) {
    struct Case {
        const char* input;
        std::optional<Family> expected;
    };
    const Case cases[] = {
        {"ABCDEF+HiraginoSans-W3", fam("Hiragino Sans", true)},
        {"ＭＳ Ｐ明朝", fam("MS PMincho", true)},
        {"MS-PMincho", fam("MS PMincho", true)},
        {"MSPMincho", fam("MS PMincho", true)},
        {"MS-PGothic,Bold", fam("MS PGothic", true)},
        {"ArialMT", fam("Arial", false)},
        {"Arial,Bold", fam("Arial", false)},
        {"Arial-BoldItalicMT", fam("Arial", false)},
        {"TimesNewRomanPS-BoldItalicMT", fam("Times New Roman", false)},
        {"Arial-Black", fam("Arial Black", false)},
        {"  Hiragino Sans \n", fam("Hiragino Sans", true)},
        {"游ゴシック体", fam("Yu Gothic", true)},
        {"KozGoPro-Medium", fam("Kozuka Gothic Pro", true)},
        {"UDDigiKyokashoN-R", fam("UD Digi Kyokasho N-R", true)},
        {"dejavu_sans_mono", fam("DejaVu Sans Mono", false)},
        // Not a subset tag: seven characters, lower case, or a digit in the tag.
        {"ABCDEF+", fam("ABCDEF+", false)},
        {"abcdef+Arial", fam("abcdef+Arial", false)},
        {"ABCDE1+Arial", fam("ABCDE1+Arial", false)},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".AppleSystemUIFont", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FontNameMapper::family(QString::fromUtf8(c.input), noFonts), c.expected);
    }
}

// Unlike the known names, these always give a family, even "-Bold", whose name ends up empty.
// "FooMT-Bold" shows the order of steps: "-Bold" is cut first, which leaves "MT" at the end where
// it can be removed, giving "Foo".
TEST(FontNameMapper, UnknownNamesAreCleanedUpAndGuessed) {
    struct Case {
        const char* input;
        Family expected;
    };
    const Case cases[] = {
        {"FooBarPSMT", {"Foo Bar", false}},
        {"NewFontPS", {"New Font", false}},
        {"XYPS", {"XYPS", false}},       // too short to lose its ending
        {"FooMT-Bold", {"Foo", false}},  // the ending goes after the suffix
        {"Foo Sans-Bold", {"Foo Sans", false}},
        {"NotoSansTC-Regular", {"Noto Sans TC", false}},
        {"新ゴ Pro", {"新ゴ Pro", true}},
        {"-Bold", {"", false}},
        {"ABCFont", {"ABC Font", false}},
        {"Font2Go", {"Font2 Go", false}},
        {"PSMTPSMT", {"PSMT", false}},  // one ending only
        {"Ryumin Light", {"Ryumin Light", true}},
        {"FooJP", {"Foo JP", true}},  // split into words before the guess
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FontNameMapper::family(QString::fromUtf8(c.input), noFonts), c.expected);
    }
}

// compact() makes the key under which spellings meet: full-width letters become plain lower-case
// ones, and spaces, hyphens and underscores go.
TEST(FontNameMapper, BuildingBlocks) {
    EXPECT_EQ(FontNameMapper::compact(QStringLiteral("ＭＳ Ｐ明朝")), QStringLiteral("msp明朝"));
    EXPECT_EQ(FontNameMapper::compact(QStringLiteral("MS-P明朝")), QStringLiteral("msp明朝"));
    EXPECT_EQ(FontNameMapper::compact(QStringLiteral("Times New_Roman")), QStringLiteral("timesnewroman"));
    // A hyphen carrying a combining mark is one character, not a hyphen.
    EXPECT_EQ(FontNameMapper::compact(QStringLiteral("a-\u0301b")), QStringLiteral("a-\u0301b"));

    // "JP" counts only as a separate word, so family() has to split "FooJP" before it guesses.
    EXPECT_TRUE(FontNameMapper::looksEastAsian(QStringLiteral("Foo JP")));
    EXPECT_FALSE(FontNameMapper::looksEastAsian(QStringLiteral("FooJP")));
    EXPECT_TRUE(FontNameMapper::looksEastAsian(QStringLiteral("A-OTF Shin Go")));
    // U+2E80 is the first character taken as East Asian; the next line checks the one just below
    // it.
    EXPECT_TRUE(FontNameMapper::looksEastAsian(QString(QChar(0x2E80))));
    EXPECT_FALSE(FontNameMapper::looksEastAsian(QString(QChar(0x2E7F))));

    EXPECT_EQ(FontNameMapper::splitCamelCase(QStringLiteral("TimesNewRoman")), QStringLiteral("Times New Roman"));
    EXPECT_EQ(FontNameMapper::splitCamelCase(QStringLiteral("PSMT")), QStringLiteral("PSMT"));
    EXPECT_EQ(FontNameMapper::splitCamelCase(QString()), QString());
}

// "QuxSans-Bold" is answered with DejaVuSans, so the match is dropped and the name is cleaned up
// instead: "-Bold" goes and the rest splits into "Qux Sans".
TEST(FontNameMapper, InstalledFontsAnswerOnlyForTheirOwnName) {
    FixedFonts fonts;
    fonts.fonts.insert(QStringLiteral("a"), {QStringLiteral("IPAexGothic"), QStringLiteral("IPAexGothic"), true});
    fonts.fonts.insert(QStringLiteral("b"), {QStringLiteral("FooKanji-W3"), QStringLiteral("Foo Kanji"), true});
    fonts.fonts.insert(QStringLiteral("c"), {QStringLiteral("BarLatin-Bold"), QStringLiteral("Bar Latin"), false});
    fonts.fonts.insert(QStringLiteral("d"), {QStringLiteral("BazMin-R"), QStringLiteral("Baz Mincho"), false});
    fonts.substitutes.insert(QStringLiteral("QuxSans-Bold"),
                             {QStringLiteral("DejaVuSans"), QStringLiteral("DejaVu Sans"), false});

    struct Case {
        const char* input;
        Family expected;
    };
    const Case cases[] = {
        // The table names the family, not the installed font.
        {"IPAexGothic", {"IPAexGothic", true}},  {"FooKanji-W3", {"Foo Kanji", true}},
        {"barlatin-bold", {"Bar Latin", false}}, {"BazMin-R", {"Baz Mincho", true}},  // no kana, but the name says so
        {"QuxSans-Bold", {"Qux Sans", false}},                                        // a substitute does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FontNameMapper::family(QString::fromUtf8(c.input), fonts), c.expected);
    }

    // Table hits never ask the installed fonts.
    fonts.queries = 0;
    // The loop above has raised the count, hence the reset before this call.
    EXPECT_EQ(FontNameMapper::family(QStringLiteral("Arial-BoldMT"), fonts), fam("Arial", false));
    EXPECT_EQ(fonts.queries, 0);
}

// The East Asian flag alone does not cause a swap: SimSun, Batang and PingFang SC carry it and
// come back unchanged. Swapped families end as Yu Mincho or Yu Gothic, with the flag kept.
TEST(FontNameMapper, PortableFamilies) {
    struct Case {
        Family input;
        Family expected;
    };
    const Case cases[] = {
        {{"Hiragino Mincho ProN", true}, {"Yu Mincho", true}},
        {{"MingLiU", true}, {"Yu Mincho", true}},
        {{"Hiragino Sans", true}, {"Yu Gothic", true}},
        {{"Meiryo", true}, {"Yu Gothic", true}},
        {{"MS PGothic", true}, {"Yu Gothic", true}},
        {{"Source Han Sans", true}, {"Yu Gothic", true}},
        {{"Hiragino Maru Gothic ProN", true}, {"Yu Gothic", true}},
        {{"Source Han Serif", true}, {"Yu Mincho", true}},
        {{"Noto Serif CJK JP", true}, {"Yu Mincho", true}},  // serif wins over sans-like words
        {{"Yu Gothic UI", true}, {"Yu Gothic UI", true}},
        {{"SimSun", true}, {"SimSun", true}},
        {{"Microsoft YaHei", true}, {"Microsoft YaHei", true}},
        {{"Batang", true}, {"Batang", true}},
        {{"PingFang SC", true}, {"PingFang SC", true}},
        {{"DejaVu Sans", false}, {"DejaVu Sans", false}},
        {{"Liberation Serif", false}, {"Liberation Serif", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.name.toStdString());
        EXPECT_EQ(FontNameMapper::portable(c.input), c.expected);
    }
}

TEST(FontNameMapper, SystemFontsFindAnInstalledJapaneseFont) {
    // The set-up script installs IPAex; fontconfig reports it by PostScript name.
    const auto installed = FontNameMapper::systemFonts().bestMatch(QStringLiteral("IPAexGothic"));
    // The skip leaves the test, so the lines below can dereference the result.
    if (!installed) GTEST_SKIP() << "fontconfig or the IPAex fonts are not installed";
    EXPECT_EQ(installed->postScriptName, QStringLiteral("IPAexGothic"));
    EXPECT_TRUE(installed->hasKanaAndKanji);
    // Fontconfig offers some nearest font even for a name nobody has, so bestMatch() must turn
    // that answer down.
    EXPECT_FALSE(FontNameMapper::systemFonts().bestMatch(QStringLiteral("NoSuchFontAnywhere-Bold")));
}

}  // namespace
}  // namespace zelk
