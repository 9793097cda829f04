// Number formats: values as a spreadsheet shows them. The expected texts are what LibreOffice
// Calc shows for the same value and code (a workbook written by openpyxl, saved as CSV with the
// cells as shown).
#include "ZelkOffice/Xlsx/NumberFormat.h"

#include <gtest/gtest.h>

using namespace zelk;

namespace {

struct Case {
    double value;
    const char* code;
    const char* shown;
};

const Case kCases[] = {
    // General: 15 significant digits
    {741.2000000000007, "General", "741.200000000001"},
    {0.1 + 0.2, "General", "0.3"},
    {123456789012, "General", "123456789012"},
    {1e-10, "General", "1E-10"},
    {-0.5, "General", "-0.5"},
    // integers and decimals, rounded half away from zero
    {3.7, "0", "4"},
    {-3.5, "0", "-4"},
    {2.5, "0", "3"},
    {-0.4, "0", "0"},
    {1.005, "0.00", "1.01"},
    {19.9, "0.00", "19.90"},
    {-0.001, "0.00", "0.00"},
    {7, "000", "007"},
    {0.5, "#.##", ".5"},
    {12, "#.##", "12"},
    {0.5, "?.??", " .5 "},
    // thousands and scaling
    {741.2000000000007, "#,##0", "741"},
    {1234567.891, "#,##0.00", "1,234,567.89"},
    {0, "#,##0", "0"},
    {999.5, "#,##0", "1,000"},
    {-1234, "#,##0", "-1,234"},
    {1500000, "#,##0,\"K\"", "1,500K"},
    {1500000, "0.0,,\"M\"", "1.5M"},
    // percentages
    {0.05, "0%", "5%"},
    {0.12345, "0.00%", "12.35%"},
    {-0.5, "0%", "-50%"},
    // scientific, engineering
    {12345.678, "0.00E+00", "1.23E+04"},
    {0.00012, "0.00E+00", "1.20E-04"},
    {12345, "##0.0E+0", "12.3E+3"},
    {0.5, "0.0E+00", "5.0E-01"},
    // fractions
    {1.25, "# ?/?", "1 1/4"},
    {0.3333, "# ?\?/??", "  1/3 "},
    {3.5, "?/?", "7/2"},
    {0.75, "# ?/4", " 3/4"},
    {5, "# ?/?", "5    "},
    {2.0625, "# ?\?/16", "2  1/16"},
    // dates and times (1900 serials)
    {45292, "yyyy/m/d", "2024/1/1"},
    {45292.25, "yyyy/m/d h:mm", "2024/1/1 6:00"},
    {45292, "d-mmm-yy", "1-Jan-24"},
    {45292, "mmm-yy", "Jan-24"},
    {0.75, "h:mm AM/PM", "6:00 PM"},
    {0.5208, "h:mm:ss", "12:29:57"},
    {1.25, "[h]:mm", "30:00"},
    {45292, "yyyy\"年\"m\"月\"d\"日\"", "2024年1月1日"},
    {45292, "dddd, mmmm d, yyyy", "Monday, January 1, 2024"},
    {45000.999999, "yyyy-mm-dd hh:mm:ss", "2023-03-16 00:00:00"},
    // currencies
    {1000, "\"$\"#,##0", "$1,000"},
    {1, "[$¥-411]#,##0.00", "¥1.00"},
    {-1234.5, "\"¥\"#,##0;[Red]\"¥\"\\-#,##0", "¥-1,235"},
    {1234.5, "[$$-409]#,##0.00", "$1,234.50"},
    {-1000, "$#,##0_);($#,##0)", "($1,000)"},
    {1234.5, "#,##0.00 [$€-407]", "1,234.50 €"},
    {1234.5, "_-* #,##0.00_-;\\-* #,##0.00_-;_-* \"-\"??_-;_-@_-", " 1,234.50 "},
    {0, "_-* #,##0.00_-;\\-* #,##0.00_-;_-* \"-\"??_-;_-@_-", " -   "},
    // sections for negative numbers and zero, conditions
    {5, "0;-0;\"zero\"", "5"},
    {-5, "0;(0);\"zero\"", "(5)"},
    {0, "0;-0;\"zero\"", "zero"},
    {0, "#,##0;-#,##0;-", "-"},
    {1234, "[>=1000]#,##0,\"K\";0", "1K"},
    {500, "[>=1000]#,##0,\"K\";0", "500"},
    // literal text and escapes, the text format
    {12, "0 \"pcs\"", "12 pcs"},
    {12, "\\#0", "#12"},
    {12, "\"Total: \"0.0", "Total: 12.0"},
    {42, "@", "42"},
};

}  // namespace

TEST(NumberFormat, ShowsValuesAsCalcShowsThem) {
    for (const Case& c : kCases) {
        const QString code = QString::fromUtf8(c.code);
        EXPECT_EQ(NumberFormat(code).number(c.value).text.toStdString(), c.shown)
            << "value " << c.value << " under " << c.code;
    }
}

TEST(NumberFormat, SectionColoursAndTextSections) {
    const NumberFormat redNegative(QStringLiteral("0;[Red]-0"));
    EXPECT_FALSE(redNegative.number(1).color);
    ASSERT_TRUE(redNegative.number(-1).color);
    EXPECT_EQ(*redNegative.number(-1).color, (DocColor{1, 0, 0, 1}));
    // A text cell takes the fourth section, "@" standing for its text; without a text
    // section it shows as it is.
    EXPECT_EQ(NumberFormat(QStringLiteral("0;-0;0;\"Name: \"@")).text(QStringLiteral("Ann")).text, "Name: Ann");
    EXPECT_EQ(NumberFormat(QStringLiteral("#,##0")).text(QStringLiteral("n/a")).text, "n/a");
}

TEST(NumberFormat, BuiltInIds) {
    EXPECT_EQ(NumberFormat::builtInCode(3), QStringLiteral("#,##0"));
    EXPECT_EQ(NumberFormat::builtInCode(14), QStringLiteral("yyyy/m/d"));
    EXPECT_FALSE(NumberFormat::builtInCode(164));
    EXPECT_EQ(NumberFormat(*NumberFormat::builtInCode(10)).number(0.1234).text, "12.34%");
    EXPECT_EQ(NumberFormat(*NumberFormat::builtInCode(38)).number(-1234).text, "(1,234)");
    EXPECT_TRUE(NumberFormat(QStringLiteral("General")).isGeneral());
    EXPECT_TRUE(NumberFormat(*NumberFormat::builtInCode(22)).showsDateTime());
    // A serial no date has falls back to the general form.
    EXPECT_EQ(NumberFormat(QStringLiteral("yyyy/m/d")).number(-1).text, "-1");
}

// General in a cell of so many characters: the longest form that fits, as spreadsheets show a
// General number in a narrow column.
TEST(NumberFormat, GeneralRoundsToTheCharactersACellHolds) {
    const struct {
        double value;
        int characters;
        const char* shown;
    } cases[] = {
        {0.123456789012345, 11, "0.123456789"},
        {123456789012345, 11, "1.23457E+14"},
        {123456789012345, 15, "123456789012345"},
        {1234.56789012345, 9, "1234.5679"},
        {1234.56789012345, 4, "1235"},
        {0.999999, 4, "1"},
        {-0.000123456789012, 9, "-0.000123"},
        {-0.000123456789012, 2, "0"},
        {0.000123456789012, 1, "0"},
        {9.99999e20, 5, "1E+21"},
        {123456, 4, "###"},
        {0.5, 1, "1"},
        {-0.5, 1, "###"},
        {1e-10, 5, "1E-10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.characters));
        const QString shown =
            NumberFormat::generalFitting(c.value, [&](const QString& text) { return text.size() <= c.characters; });
        EXPECT_EQ(shown.toStdString(), c.shown);
    }
}
