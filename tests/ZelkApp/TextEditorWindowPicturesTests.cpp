// Pictures of the text editor window on a Word letter in Japanese and English, written to
// pictures/ in the test's build folder for a look by eye (or to ZELK_TEST_PICTURES when it
// names a folder), and a check that the English window's controls hold no Japanese text.
// Each language runs in a fresh process, since the language is decided once per process.

#include "ZelkApp/Base/AppStrings.h"
#include "ZelkEditors/EditorTestSupport.h"
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Text/TextEditorWindow.h"
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"
#include "ZelkShared/Localization/Localization.h"
#include "support/WordPackage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <cstdio>

namespace zelk {
namespace {

bool hasJapanese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// Runs in the child: draws the window in `language`; answers the exit status.
int drawIn(const char* language, bool englishOnly) {
    setPreferredLanguageForTesting(std::string(language));
    Localization::registerTable(AppStrings::en());
    Localization::registerTable(AppStrings::enMore());

    QTemporaryDir dir;
    test::WordPackage package;
    package.body = QStringLiteral(
        "<w:p><w:r><w:rPr><w:b/><w:sz w:val=\"36\"/></w:rPr><w:t>Quarterly report</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Sales rose in every region. </w:t></w:r>"
        "<w:r><w:rPr><w:i/></w:rPr><w:t>売上はすべての地域で伸びました。</w:t></w:r></w:p>"
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>");
    const QString path = dir.filePath(QStringLiteral("report.docx"));
    if (!testing::writeFile(path, package.build())) return 2;

    testing::FakeRunner runner;
    EditorCoordinator coordinator(&runner);
    EditorPanel* panel = TextEditorWindow::makePanel(path, coordinator);
    panel->show();
    if (!QTest::qWaitForWindowExposed(panel)) return 3;
    QCoreApplication::processEvents();

    QString folder = qEnvironmentVariable("ZELK_TEST_PICTURES");
    if (folder.isEmpty()) folder = QDir::current().filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    if (!panel->grab().save(folder + QStringLiteral("/text-editor-%1.png").arg(QLatin1String(language)))) return 4;

    int failures = 0;
    if (englishOnly) {
        QStringList texts;
        for (const QAbstractButton* button : panel->findChildren<QAbstractButton*>())
            texts << button->text() << button->toolTip() << button->accessibleName();
        for (const QLabel* label : panel->findChildren<QLabel*>()) texts << label->text();
        for (const QString& text : texts) {
            if (!hasJapanese(text)) continue;
            std::fprintf(stderr, "not English: %s\n", text.toUtf8().constData());
            ++failures;
        }
    }
    delete panel;
    return failures ? 5 : 0;
}

TEST(TextEditorWindowPicturesDeathTest, Japanese) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(drawIn("ja-JP", false)), ::testing::ExitedWithCode(0), "");
}

TEST(TextEditorWindowPicturesDeathTest, EnglishHasNoJapaneseLeft) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(drawIn("en", true)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelk
