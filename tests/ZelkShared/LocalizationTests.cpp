/*
 * Covers the path from a Japanese source text to what the user reads: lookup in the translation
 * tables, then filling of placeholders by formatString. The built-in table is compared with its
 * golden copy, and the order of lookup is tested with tables registered at run time. The
 * formatting tests fix the result of each placeholder form and show that the C locale does not
 * leak into numbers.
 */
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include "Goldens.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>

namespace zelk {
namespace {

TEST(Localization, BuiltInTableHoldsEveryRow) {
    const LocalizationTable& table = Localization::en();
    // Equal sizes, together with distinct golden keys that are each found below, mean the table
    // has no row beyond the golden ones.
    EXPECT_EQ(table.size(), goldens::builtInEnglish.size());
    std::set<std::string_view> keys;
    for (const auto& [japanese, english] : goldens::builtInEnglish) {
        SCOPED_TRACE(std::string(japanese));
        // insert reports false in second when the key was already there.
        EXPECT_TRUE(keys.insert(japanese).second) << "duplicate key";
        EXPECT_EQ(Localization::english(japanese), std::optional<std::string>(std::string(english)));
    }
}

TEST(Localization, LookupOrderInTheProcessLanguage) {
    // Keys of their own, so that registering does not disturb other tests.
    Localization::registerTable(std::map<std::string, std::string>{
        {"テスト用の訳", "First"}, {"右に回転", "Registered Rotate"}, {"テスト用の置換", "Old"}});
    // Registering again replaces the one key it names and leaves the other rows of the first table
    // in place. The empty table that follows must not clear anything.
    Localization::registerTable(std::map<std::string, std::string>{{"テスト用の置換", "New"}});
    Localization::registerTable(std::map<std::string, std::string>{});

    const bool ja = Localization::isJapanese();
    struct Case {
        const char* name;
        const char* japanese;
        const char* english;
    };
    // "右に回転" was registered above with another text, yet the built-in row is expected. A trailing
    // blank makes "編集 " a different key, so it comes back untranslated.
    const Case cases[] = {
        {"built-in row", "右に回転", "Rotate Right"},
        {"registered row", "テスト用の訳", "First"},
        {"later registration replaces", "テスト用の置換", "New"},
        {"unknown text", "どこにもない文", "どこにもない文"},
        {"whole-text keys", "編集 ", "編集 "},
        {"ellipsis is its own key", "編集…", "Edit…"},
        {"format keeps its placeholder", "%d 項目", "%d items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In Japanese L returns its argument unchanged, even for keys that have a row.
        EXPECT_EQ(L(c.japanese), ja ? c.japanese : c.english);
    }
    // english() answers in either language; the built-in row wins over a registered one.
    EXPECT_EQ(Localization::english("右に回転"), std::optional<std::string>("Rotate Right"));
    EXPECT_FALSE(Localization::english("どこにもない文").has_value());
}

TEST(StringFormat, Placeholders) {
    struct Case {
        const char* name;
        std::string actual;
        const char* expected;
    };
    // Numbered placeholders pick arguments by position, so "%2$d of %1$d" with 5 and 3 gives "3 of
    // 5". A missing argument becomes empty text. An unknown conversion is kept and uses up no
    // argument, which leaves the 2 for the %d after "%q". The sign counts towards the width, so
    // -42 in "%05d" gets two zeros.
    const Case cases[] = {
        {"integer", formatString("%d items", {3}), "3 items"},
        {"negative integer", formatString("%d", {-42}), "-42"},
        {"text", formatString("Run “%@”?", {std::string("変換")}), "Run “変換”?"},
        {"two decimals", formatString("%.2f", {2.0 / 3.0}), "0.67"},
        {"default precision", formatString("%f", {1.5}), "1.500000"},
        {"positional reorder", formatString("Finished %2$d of %1$d", {5, 3}), "Finished 3 of 5"},
        {"positional twice", formatString("%1$@-%1$@", {"a"}), "a-a"},
        {"zero padded", formatString("image-%03d.%@", {7, "png"}), "image-007.png"},
        {"wider than the pad", formatString("image-%03d.%@", {1000, "jpeg"}), "image-1000.jpeg"},
        {"zero pad after the sign", formatString("%05d", {-42}), "-0042"},
        {"hexadecimal", formatString("%02X%02x", {10, 255}), "0Aff"},
        {"long modifier", formatString("%ld/%lu/%zu", {7L, 8UL, std::size_t{9}}), "7/8/9"},
        {"percent sign", formatString("100%% %d", {1}), "100% 1"},
        {"missing argument", formatString("%d and %@", {1}), "1 and "},
        {"unknown conversion kept", formatString("%q %d", {2}), "%q 2"},
        {"truncated placeholder", formatString("abc %", {}), "abc %"},
        {"number as text", formatString("%@", {12}), "12"},
        {"width", formatString("[%4d][%-4d]", {5, 6}), "[   5][6   ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(StringFormat, NumbersIgnoreTheCLocale) {
    // A null name only asks for the current setting. The returned text may be overwritten by the
    // next setlocale call, so it is copied before the loop.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    bool found = false;
    // setlocale returns null and changes nothing for a locale that is not installed, so the first
    // one available is used, and a skip below needs no restoring.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            found = true;
            break;
        }
    if (!found) GTEST_SKIP() << "skipped: no locale with a decimal comma is installed";
    // Under such a locale printf would write "1,50". The 0.25 covers the same risk for a number
    // passed to %@.
    const std::string text = formatString("%.2f %@", {1.5, 0.25});
    // The locale belongs to the whole process, so it is put back before the result is checked.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "1.50 0.25");
}

}  // namespace
}  // namespace zelk
