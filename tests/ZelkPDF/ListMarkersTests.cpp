// List markers at the start of a line: bullets, dashes and the numbering forms.
#include "ZelkPDF/Content/ListMarkers.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

// One row: a line of text and the marker expected at its start, where nullopt means that the line
// must not be taken for a list item.
struct Case {
    const char* text;
    std::optional<ListMarker> marker;
};

// The length runs in UTF-16 code units and takes in the blanks after the sign, so it is where the
// item's own text begins: "■  two blanks" gives 1 + 2 = 3.
ListMarker bullet(int length) { return {false, std::nullopt, length}; }
// The brackets or the full stop count in the length as well: "(3) text" is three characters and
// one blank, so 4.
ListMarker numbered(std::optional<int> number, int length) { return {true, number, length}; }

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ListMarker> got = ListMarkers::detect(QString::fromUtf8(c.text));
        // Stops the table at this row on a mismatch. Past it both sides hold a marker or neither
        // does, so testing `got` alone is enough before c.marker is dereferenced.
        ASSERT_EQ(got.has_value(), c.marker.has_value());
        if (got) {
            EXPECT_EQ(got->ordered, c.marker->ordered);
            EXPECT_EQ(got->number, c.marker->number);
            EXPECT_EQ(got->length, c.marker->length);
        }
    }
}

// A bullet may touch its text, while a dash needs a blank after it; either way some text must
// follow. The ASCII asterisk goes with the dashes and the full-width one with the bullets.
TEST(ListMarkers, BulletsAndDashes) {
    check({
        {"", std::nullopt},
        {"•", std::nullopt},
        {"• ", std::nullopt},
        {"•item", bullet(1)},
        {"•　item", bullet(2)},
        {"・項目", bullet(1)},
        {"■  two blanks", bullet(3)},
        {"-item", std::nullopt},
        {"- item", bullet(2)},
        {"-\titem", bullet(2)},
        {"* note", bullet(2)},
        {"*note", std::nullopt},
        {"＊note", bullet(1)},
        {"— ", std::nullopt},
        {"− minus", bullet(2)},
        // Leading blanks are not skipped.
        {" • item", std::nullopt},
        // A no-break space is not one of the blanks after a dash.
        {"-\u00a0item", std::nullopt},
        // A bullet carrying a combining mark is another character.
        {"•\u0301item", std::nullopt},
    });
}

// An ASCII full stop needs a blank after it, which keeps "1.5 kg" from being item 1; closed
// brackets and full-width forms need none. Small i, v and x are read as Roman numerals, so "(i)"
// is 1, but a capital is a letter of the alphabet, so "I." is 9.
TEST(ListMarkers, WesternNumberings) {
    check({
        {"1. Intro", numbered(1, 3)},
        {"1.5 kg", std::nullopt},
        {"10) text", numbered(10, 4)},
        {"(3) text", numbered(3, 4)},
        {"１．項目", numbered(1, 2)},
        {"（１２）項目", numbered(12, 4)},
        {"12.", std::nullopt},
        {"1234. text", std::nullopt},
        {"iv. text", numbered(4, 4)},
        {"iv.text", std::nullopt},
        {"v) text", numbered(5, 3)},
        {"x. text", numbered(10, 3)},
        {"c) text", numbered(3, 3)},
        {"A. text", numbered(1, 3)},
        {"(i) text", numbered(1, 4)},
        {"(z)text", numbered(26, 3)},
        {"I. text", numbered(9, 3)},
    });
}

// Katakana count in the order of the syllabary and end at ノ, the 25th, so the next one, ハ, is no
// numbering. The ready-made numbered signs take one code unit and need no blank.
TEST(ListMarkers, JapaneseNumberings) {
    check({
        {"② 項目", numbered(2, 2)},
        {"㉑項目", numbered(21, 1)},
        {"㉟項目", numbered(35, 1)},
        {"⑴項目", numbered(1, 1)},
        {"⒛項目", numbered(20, 1)},
        {"二十三、項目", numbered(23, 4)},
        {"（十）項目", numbered(10, 3)},
        {"九十九．項目", numbered(99, 4)},
        {"ア．項目", numbered(1, 2)},
        {"(ノ)項目", numbered(25, 3)},
        {"ハ．項目", std::nullopt},
        // Three kanji at most.
        {"一二三四、項目", std::nullopt},
    });
}

// In the first two rows the window holds nothing but the marker and its blanks. It is still a
// marker, because the line goes on beyond the window; a line that really ends there, such as "• ",
// is none.
TEST(ListMarkers, SearchWindowOfSixteenCodeUnits) {
    struct Window {
        const char* name;
        QString text;
        int length;
    };
    const QString x = QStringLiteral("x");
    const Window cases[] = {
        // "1." and 20 blanks: only the 14 blanks inside the first 16 code units count.
        {"blanks beyond the window", QStringLiteral("1.") + QString(20, u' ') + x, 16},
        {"blanks filling the window exactly", QStringLiteral("(1)") + QString(13, u' ') + x, 16},
        // A window that would end inside a surrogate pair stops before it.
        {"surrogate pair across the edge", QStringLiteral("1.") + QString(13, u' ') + QString::fromUtf8("𠮟") + x, 15},
    };
    for (const Window& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ListMarker> m = ListMarkers::detect(c.text);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->number, 1);
        EXPECT_EQ(m->length, c.length);
    }
}

// Digits are not read by position: "一二" gives 2, not 12. An empty string gives 0, whereas a
// character that is no numeral up to ten gives nullopt.
TEST(ListMarkers, KanjiNumerals) {
    struct Kanji {
        const char* text;
        std::optional<int> value;
    };
    const Kanji cases[] = {{"二十三", 23}, {"十五", 15}, {"九十九", 99}, {"十", 10},           {"二十", 20},
                           {"一十", 10},   {"一二", 2},  {"", 0},        {"百", std::nullopt}, {"三a", std::nullopt}};
    for (const Kanji& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ListMarkers::kanjiNumber(QString::fromUtf8(c.text)), c.value);
    }
}

// The counterpart of detect, for a marker standing alone: "1." passes here although detect wants
// text after it. Blanks on both sides are ignored, but there must be a marker between them.
TEST(ListMarkers, BareMarkers) {
    struct Bare {
        const char* text;
        bool bare;
    };
    const Bare cases[] = {{" • ", true},  {"1.", true},         {"(3)", true},    {"iv.", true},   {"－", false},
                          {"-", true},    {"\t＊\u3000", true}, {"1.a", false},   {"項目", false}, {"", false},
                          {"   ", false}, {"① ", true},         {"• item", false}};
    for (const Bare& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ListMarkers::isBareMarker(QString::fromUtf8(c.text)), c.bare);
    }
}

// Only the sizes are pinned, so an entry added to or taken from a table has to be matched here.
TEST(ListMarkers, TablesAreComplete) {
    EXPECT_EQ(ListMarkers::bulletChars().size(), 28u);
    EXPECT_EQ(ListMarkers::dashBullets().size(), 6u);
    EXPECT_EQ(ListMarkers::numbered().size(), 15u);
}

}  // namespace
}  // namespace zelk
