/*
 * Checks the column width of strings against a table in which a wide scalar counts two and others
 * one. Several rows pair the last scalar of a wide range with its neighbour, so a range that is
 * off by one changes the sum.
 */
#include "ZelkOffice/Text/TextWidth.h"

#include <gtest/gtest.h>

#include <QString>

namespace zelk {
namespace {

// Takes code points, so those above U+FFFF become surrogate pairs in the string.
QString scalars(std::initializer_list<char32_t> list) {
    return QString::fromUcs4(std::data(list), qsizetype(list.size()));
}

TEST(TextWidth, CountsWideScalarsTwiceAndEveryOtherScalarOnce) {
    struct Case {
        const char* name;
        QString text;
        std::int64_t width;
    };
    // U+303E counts 2 and U+303F counts 1, which gives 3. The Hangul row is 2 + 1 + 2 + 1 = 6.
    const Case cases[] = {
        {"empty", QString(), 0},
        {"ascii", QStringLiteral("abc"), 3},
        {"hiragana", QStringLiteral("あいう"), 6},
        {"mixed", QStringLiteral("a漢b"), 4},
        {"line feed", QStringLiteral("\n"), 1},
        {"before ideographic punctuation end", scalars({0x303E, 0x303F}), 3},
        {"U+3040 unassigned, U+3041 small a", scalars({0x3040, 0x3041}), 3},
        {"halfwidth katakana are narrow", scalars({0xFF61, 0xFF76, 0xFF9F}), 3},
        {"fullwidth forms end at U+FF60", scalars({0xFF01, 0xFF60}), 4},
        {"fullwidth signs end at U+FFE6", scalars({0xFFE6, 0xFFE7}), 3},
        {"Hangul Jamo and syllables", scalars({0x1100, 0x1160, 0xAC00, 0xD7A4}), 6},
        {"emoji with variation selector", scalars({0x1F600, 0xFE0F}), 3},
        {"heart outside the wide blocks", scalars({0x2764, 0xFE0F}), 2},
        {"flag of two regional indicators", scalars({0x1F1EF, 0x1F1F5}), 2},
        {"supplementary ideograph", scalars({0x20B9F}), 2},
        {"combining mark counts alone", scalars({u'e', 0x0301}), 2},
        {"lone surrogate", QString(QChar(0xD800)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextWidth::columns(c.text), c.width);
    }
}

}  // namespace
}  // namespace zelk
