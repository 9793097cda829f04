/*
 * Checks how a cell's value is guessed from text, written back as text and compared, and how the
 * width of a sheet is found. The guessing and display tests run tables of named cases and meet in
 * the middle: the display text of a finite number is fed back to guess() and has to give the same
 * number. They rest on CellValue's equality, so the comparison test settles what equal means for
 * values of different kinds, for the two zeros and for NaN.
 */
#include "ZelkDoc/Model/Workbook.h"

#include "support/DocDump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zelk;

// Text turns into a number when nothing it shows is lost by that. A zero followed by anything but
// a point is kept as text ("0123", "0e5", "0x10"), also once a currency sign is taken off
// ("$007"), yet a signed "-012" becomes -12. One mark of negation or percent is accepted: "(500)"
// is -500, while "(-5)", "(12%)" and "12%%" stay text.
TEST(CellValue, GuessTypesTextLikeEveryProducer) {
    struct Case {
        const char* name;
        QString input;
        CellValue expected;
    };
    // Works while number() has a single overload, since auto cannot choose between several.
    auto num = CellValue::number;
    // Takes the text expected, which need not be the input: outer blanks go ("  a b \n" gives "a
    // b"), but a failed number gets its commas back (" 1,2a " gives "1,2a").
    auto unchanged = [](const QString& s) { return CellValue::text(s); };
    // Long digit strings are judged by their digits, not by size alone. Fifteen digits become a
    // number; sixteen stay text even though 1234567890123456 lies below 2^53 and a double would
    // hold it. The seventeen digits of 0.30000000000000004 are accepted because they are exactly
    // what 0.1 + 0.2 gives, and zeros at the end of a fraction do not count against 19.9.
    const Case cases[] = {
        {"empty", QString(), CellValue::empty()},
        {"blanks and line feeds", QStringLiteral("  \n \t\u3000"), CellValue::empty()},
        {"thousands with blanks around", QStringLiteral(" 1,234 \n"), num(1234)},
        {"commas anywhere", QStringLiteral("1,2,3"), num(123)},
        {"full-width comma", QStringLiteral("1\uFF0C000"), num(1000)},
        {"yen sign", QStringLiteral("\u00A51,000"), num(1000)},
        {"yen character", QStringLiteral("1,000\u5186"), num(1000)},
        {"full-width yen", QStringLiteral("\uFFE5300"), num(300)},
        {"dollar", QStringLiteral("$3.50"), num(3.5)},
        {"euro", QStringLiteral("\u20AC5"), num(5)},
        {"pound", QStringLiteral("\u00A32"), num(2)},
        {"percent", QStringLiteral("12%"), num(0.12)},
        {"fractional percent", QStringLiteral("12.5%"), num(0.125)},
        {"a percent that a division would round off", QStringLiteral("-75.6%"), num(-0.756)},
        {"a percent with an exponent", QStringLiteral("1e3%"), num(10)},
        {"accounting negative", QStringLiteral("(500)"), num(-500)},
        {"accounting with comma", QStringLiteral("(1,000)"), num(-1000)},
        {"currency outside parentheses", QStringLiteral("\u00A5(1,000)"), num(-1000)},
        {"black triangle", QStringLiteral("\u25B2200"), num(-200)},
        {"white triangle", QStringLiteral("\u25B3200"), num(-200)},
        {"leading zeros", QStringLiteral("007"), unchanged(QStringLiteral("007"))},
        {"double zero", QStringLiteral("00"), unchanged(QStringLiteral("00"))},
        {"zero then digits", QStringLiteral("0123"), unchanged(QStringLiteral("0123"))},
        {"zero exponent keeps text", QStringLiteral("0e5"), unchanged(QStringLiteral("0e5"))},
        {"leading zeros after currency removal", QStringLiteral("$007"), unchanged(QStringLiteral("$007"))},
        {"zero", QStringLiteral("0"), num(0)},
        {"zero point five", QStringLiteral("0.5"), num(0.5)},
        {"fraction alone", QStringLiteral(".5"), num(0.5)},
        {"trailing point", QStringLiteral("5."), num(5)},
        {"plus sign", QStringLiteral("+7"), num(7)},
        {"exponent", QStringLiteral("1e3"), num(1000)},
        {"negative exponent", QStringLiteral("1E-2"), num(0.01)},
        {"signed leading zero", QStringLiteral("-012"), num(-12)},
        {"TRUE stays text", QStringLiteral("TRUE"), unchanged(QStringLiteral("TRUE"))},
        {"yes stays text", QStringLiteral("yes"), unchanged(QStringLiteral("yes"))},
        {"blank inside", QStringLiteral("1 234"), unchanged(QStringLiteral("1 234"))},
        {"blank before percent", QStringLiteral("12 %"), unchanged(QStringLiteral("12 %"))},
        {"two percent signs", QStringLiteral("12%%"), unchanged(QStringLiteral("12%%"))},
        {"two signs", QStringLiteral("(-5)"), unchanged(QStringLiteral("(-5)"))},
        {"percent inside parentheses", QStringLiteral("(12%)"), unchanged(QStringLiteral("(12%)"))},
        {"percent alone", QStringLiteral("%"), unchanged(QStringLiteral("%"))},
        {"minus alone", QStringLiteral("-"), unchanged(QStringLiteral("-"))},
        {"triangle alone", QStringLiteral("\u25B2"), unchanged(QStringLiteral("\u25B2"))},
        {"empty parentheses", QStringLiteral("()"), unchanged(QStringLiteral("()"))},
        {"full-width digits", QStringLiteral("\uFF11\uFF12\uFF13"), unchanged(QStringLiteral("\uFF11\uFF12\uFF13"))},
        {"exponent without digits", QStringLiteral("1e"), unchanged(QStringLiteral("1e"))},
        {"hexadecimal", QStringLiteral("0x10"), unchanged(QStringLiteral("0x10"))},
        {"infinity word", QStringLiteral("inf"), unchanged(QStringLiteral("inf"))},
        {"beyond double range stays text", QStringLiteral("1e400"), unchanged(QStringLiteral("1e400"))},
        {"twenty-digit identifier stays text", QStringLiteral("12345678901234567890"),
         unchanged(QStringLiteral("12345678901234567890"))},
        {"sixteen digits stay text", QStringLiteral("1234567890123456"), unchanged(QStringLiteral("1234567890123456"))},
        {"long identifier with commas stays text", QStringLiteral("1,234,567,890,123,456,789"),
         unchanged(QStringLiteral("1,234,567,890,123,456,789"))},
        {"long fraction stays text", QStringLiteral("3.14159265358979323846"),
         unchanged(QStringLiteral("3.14159265358979323846"))},
        {"fifteen digits", QStringLiteral("123456789012345"), num(123456789012345)},
        {"seventeen digits a double holds", QStringLiteral("0.30000000000000004"), num(0.1 + 0.2)},
        {"trailing zeros of a fraction", QStringLiteral("19.900000000000000000"), num(19.9)},
        {"text keeps inner blanks, loses outer", QStringLiteral("  a b \n"), unchanged(QStringLiteral("a b"))},
        {"failed number keeps its commas", QStringLiteral(" 1,2a "), unchanged(QStringLiteral("1,2a"))},
        {"line feed before percent", QStringLiteral("5\n%"), unchanged(QStringLiteral("5\n%"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CellValue::guess(c.input), c.expected);
    }
}

// Whole numbers below 1e15 in size are written as plain digits, so 999999999999999 keeps its
// fifteen digits and 1e15 changes to "1e+15". Fractions take the shortest text that still reads
// back as the same double, which for -1/3 needs sixteen digits. Negative zero drops its sign.
TEST(CellValue, DisplayString) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        CellValue cell;
        const char* expected;
    };
    const Case cases[] = {
        {"integer", CellValue::number(3), "3"},
        {"negative integer", CellValue::number(-7), "-7"},
        {"negative zero", CellValue::number(-0.0), "0"},
        {"largest written as integer", CellValue::number(999999999999999), "999999999999999"},
        {"negative below the bound", CellValue::number(-999999999999999), "-999999999999999"},
        {"1e15 leaves the integer form", CellValue::number(1e15), "1e+15"},
        {"tenth", CellValue::number(0.1), "0.1"},
        {"eighth", CellValue::number(0.125), "0.125"},
        {"shortest round trip", CellValue::number(-1.0 / 3.0), "-0.3333333333333333"},
        {"half stays a fraction", CellValue::number(2.5), "2.5"},
        {"infinity", CellValue::number(inf), "inf"},
        {"not a number", CellValue::number(std::nan("")), "nan"},
        {"true", CellValue::boolean(true), "TRUE"},
        {"false", CellValue::boolean(false), "FALSE"},
        {"empty", CellValue::empty(), ""},
        {"text as is", CellValue::text(QStringLiteral(" 007 ")), " 007 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cell.displayString(), QString::fromUtf8(c.expected));
        // The kind is tested first because the pointer from as<Number>() is used without a check.
        // Infinity and NaN are left out: guess() keeps "inf" as text, and NaN would not equal
        // itself even if it were read back.
        if (c.cell.kind() == CellValue::Kind::number && std::isfinite(c.cell.as<CellValue::Number>()->value)) {
            // The text form reads back as the same number.
            EXPECT_EQ(CellValue::guess(c.cell.displayString()),
                      CellValue::number(c.cell.as<CellValue::Number>()->value));
        }
    }
}

// The kind counts before the content: the number 1, the boolean true and the text "1" are three
// different values. A default-constructed cell is the empty one.
TEST(CellValue, ComparesCaseThenPayload) {
    EXPECT_EQ(CellValue(), CellValue::empty());
    EXPECT_NE(CellValue::number(1), CellValue::boolean(true));
    EXPECT_NE(CellValue::text(QStringLiteral("1")), CellValue::number(1));
    // Numbers follow the floating-point rules, so both zeros are equal and NaN differs even from
    // another NaN. The negative zero of the display test survives its round trip because of this:
    // it is written "0" and read back as 0.
    EXPECT_EQ(CellValue::number(0.0), CellValue::number(-0.0));
    EXPECT_NE(CellValue::number(std::nan("")), CellValue::number(std::nan("")));
}

// Rows of a sheet may differ in length. Here they hold 3, 0 and 5 cells, so the width is 5; cells
// count by being there, even though nothing fills them. A sheet without rows has width 0.
TEST(Sheet, ColumnCountIsTheLongestRow) {
    Sheet sheet{QStringLiteral("S"), {{}, {}, {}}};
    sheet.rows[0].resize(3);
    sheet.rows[2].resize(5);
    EXPECT_EQ(sheet.columnCount(), 5);
    EXPECT_EQ(Sheet{}.columnCount(), 0);
}
