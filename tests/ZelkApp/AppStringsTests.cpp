#include "ZelkApp/Shell/AppStrings.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

class AppStringsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Localization::registerTable(AppStrings::en());
        Localization::registerTable(AppStrings::enMore());
    }
};

TEST_F(AppStringsTest, NoKeyIsInBothTables) {
    for (const auto& [key, english] : AppStrings::en()) EXPECT_FALSE(AppStrings::enMore().contains(key)) << key;
}

TEST_F(AppStringsTest, RegisteredTextsAnswerAndTheBuiltInTableWins) {
    struct Case {
        const char* name;
        const char* japanese;
        const char* english;
    };
    const Case cases[] = {
        {"status menu", "長押しメニュー", "Press-and-Hold Menu"},
        {"settings item", "設定…", "Settings…"},
        {"question", "「%@」を実行しますか?", "Run “%@”?"},
        {"built-in Combine over Combined", "結合", "Combine"},
        {"built-in OCR over Text Recognition", "文字認識", "OCR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Localization::english(c.japanese), std::optional<std::string>(c.english));
    }
}

TEST_F(AppStringsTest, PositionalPlaceholdersTakeTheNumbersInTheEnglishOrder) {
    const auto english = Localization::english("%d 件中 %d 件できました");
    ASSERT_TRUE(english.has_value());
    EXPECT_EQ(formatString(*english, {5, 3}), "Finished 3 of 5");
}

}  // namespace
}  // namespace zelk
