/*
 * Checks the English texts kept under Japanese keys: that Localization::english finds them, that
 * numbers land in the right placeholders, and that no wording belongs to another platform. The
 * fixture registers both AppStrings tables once, before its first test, and the lookups rely on
 * that. The last test gathers table entries, menu titles and action titles into one list, then
 * matches each text against one pattern.
 */
#include "ZelkApp/Base/AppStrings.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <string>
#include <vector>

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
    // One direction is enough, since a shared key would turn up from either side. Such a key would
    // carry two English texts for one Japanese text.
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
        // Comparing optionals makes a missing translation fail as an ordinary mismatch. The %@ of
        // the question comes back unfilled, because the lookup does no formatting.
        EXPECT_EQ(Localization::english(c.japanese), std::optional<std::string>(c.english));
    }
}

TEST_F(AppStringsTest, PositionalPlaceholdersTakeTheNumbersInTheEnglishOrder) {
    const auto english = Localization::english("%d 件中 %d 件できました");
    ASSERT_TRUE(english.has_value());
    // The Japanese text names the total first, the English one last. The arguments keep the
    // Japanese order, {5, 3}, so the English text has to take the second argument first.
    EXPECT_EQ(formatString(*english, {5, 3}), "Finished 3 of 5");
}

// Vantrel runs on the Linux desktop: no text names another platform's computer, file manager,
// store, settings or menu bar, in either language, in any table or in the file manager's menu.
TEST_F(AppStringsTest, NoTextNamesAnotherPlatform) {
    // Japanese letters are not word characters to \b here, so "Macの" would match while "Machine"
    // does not.
    static const QRegularExpression foreign(
        QStringLiteral("\\b(Mac|macOS|Finder|App Store|System Settings|System "
                       "Preferences|menu bar|Menu Bar|Dock)\\b|システム設定|"
                       "システム環境設定|メニューバー"));
    std::vector<std::string> texts;
    for (const LocalizationTable* table :
         {&Localization::en(), &AppStrings::en(), &AppStrings::enMore(), &StatusStrings::en()}) {
        for (const auto& [japanese, english] : *table) {
            texts.push_back(japanese);
            texts.push_back(english);
        }
    }
    // The titles of the file manager's menu as written, and their English forms.
    const std::function<void(const MenuNode&)> collect = [&](const MenuNode& node) {
        for (const std::string& title : {node.title, node.shortTitle}) {
            texts.push_back(title);
            if (const auto english = Localization::english(title)) texts.push_back(*english);
        }
        // Submenus are reached by recursion, which is why collect is a std::function: a lambda
        // held by auto could not name itself.
        for (const MenuNode& child : node.children) collect(child);
    };
    const std::vector<std::vector<std::string>> selections = {
        {"/h/a.pdf"},
        {"/h/a.png"},
        {"/h/a.docx"},
        {"/h/a.md"},
        {"/h/a.txt"},
        {"/h/a.html"},
        {"/h/a.xlsx"},
        {"/h/a.csv"},
        {"/h/a.pptx"},
        {"/h/a.rtf"},
        {"/h/a.pdf", "/h/b.pdf"},
        {"/h/a.png", "/h/b.jpg"},
        {"/h/a.pdf", "/h/b.png"},
        {"/h/a.docx", "/h/b.md"},
    };
    for (const auto& selection : selections)
        for (const MenuNode& node : ActionCatalog::menu(selection)) collect(node);
    for (const std::string& action : ActionCatalog::allActionIDs()) texts.push_back(ActionCatalog::title(action));
    texts.push_back("Vantrel の設定…");

    for (const std::string& text : texts) EXPECT_FALSE(foreign.match(QString::fromStdString(text)).hasMatch()) << text;
}

}  // namespace
}  // namespace zelk
