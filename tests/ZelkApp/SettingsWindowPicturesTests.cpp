// Pictures of the three tabs and the status menu in Japanese and English, written to
// pictures/ in the test's build folder for a look by eye, and a check that the English
// window and menu hold no Japanese text (an English entry missing from the tables).
// Each language runs in a fresh process, since the language is decided once per process.

#include "SettingsWindowTestsSupport.h"
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"

#include "ZelkApp/Base/AppStrings.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/SettingsWindow/AboutPage.h"
#include "ZelkApp/SettingsWindow/GeneralPage.h"
#include "ZelkApp/SettingsWindow/PermissionMonitor.h"
#include "ZelkApp/SettingsWindow/SettingsWindow.h"
#include "ZelkApp/SettingsWindow/SettingsWindowIcons.h"
#include "ZelkApp/SettingsWindow/WelcomePage.h"
#include "ZelkApp/Shell/StatusItem.h"
#include "ZelkPlatform/Base/PreferredLanguage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>

#include <unistd.h>
#include <cstdio>

namespace zelk {
namespace {

using Tab = SettingsWindowController::Tab;

// A character counts as Japanese when it lies among hiragana and katakana, the common CJK
// ideographs or the full-width and half-width forms. For example 設 (U+8A2D) falls in the second
// range, while the ellipsis of 設定… (U+2026) is in none, so an English text may end in one.
bool hasJapanese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// Every visible text of the window and the menu.
QStringList texts(QWidget* window, const QMenu* menu) {
    // findChildren goes down the whole object tree and ignores visibility, so the pages of the
    // tabs that are not in front are covered in one call. The menu is passed separately because
    // its texts are held by its actions.
    QStringList all;
    for (const QLabel* label : window->findChildren<QLabel*>()) all << label->text();
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) all << button->text();
    for (const QGroupBox* box : window->findChildren<QGroupBox*>()) all << box->title();
    // A closed combo box paints just its current item, so each entry is read from the model
    // instead.
    for (const QComboBox* combo : window->findChildren<QComboBox*>())
        for (int i = 0; i < combo->count(); ++i) all << combo->itemText(i);
    for (const QTabWidget* tabs : window->findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i) all << tabs->tabText(i);
    for (const QAction* action : menu->actions()) all << action->text();
    return all;
}

// Runs in the child: draws everything in `language`; answers the exit status.
int drawIn(const char* language, bool englishOnly) {
    // Language and tables come before the window and the status item are built, so that texts
    // taken during construction already find them.
    setPreferredLanguageForTesting(std::string(language));
    Localization::registerTable(AppStrings::en());
    Localization::registerTable(AppStrings::enMore());
    Localization::registerTable(StatusStrings::en());

    // Mixed answers on purpose: one permission is granted, one missing and one denied, so a single
    // set of pictures shows rows in different states and the menu carries its accessibility
    // warning.
    testing::FakeProbe probe;
    probe.extension = true;
    probe.trusted = false;
    probe.placement = Permissions::AutomationStatus::denied;
    testing::TempSettings temp;
    // Destruction runs in reverse, so the item and the controller go before the monitor, and the
    // monitor before the probe and settings it was built from.
    PermissionMonitor monitor(probe, *temp.settings);
    SettingsWindowController controller(*temp.settings, monitor, true);
    StatusItem item(*temp.settings, probe, [](std::optional<Tab>) {});
    item.update();

    const QString folder = QDir::current().filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    // The name ends up in the file name: language "ja-JP" with "welcome" gives
    // settings-ja-JP-welcome.png.
    const struct {
        Tab tab;
        const char* name;
    } tabs[] = {{Tab::welcome, "welcome"}, {Tab::general, "general"}, {Tab::about, "about"}};
    for (const auto& t : tabs) {
        controller.show(t.tab);
        // The parent judges the run by its exit status: 2 for a window that never appeared, 3 for
        // a picture that was not saved, 4 for Japanese left in English, 5 for a missing icon or a
        // foreign platform name.
        if (!QTest::qWaitForWindowExposed(controller.window())) return 2;
        (void)QTest::qWaitFor([&] { return !monitor.checkingAutomation(); });
        // Gives updates queued by the finished query a turn before the picture is taken.
        QCoreApplication::processEvents();
        const QString file =
            folder + QStringLiteral("/settings-%1-%2.png").arg(QLatin1String(language), QLatin1String(t.name));
        if (!controller.window()->grab().save(file)) return 3;
    }
    // The menu is never popped up here, so it has to be given its size by hand before the grab.
    QMenu* menu = item.menu();
    menu->adjustSize();
    menu->grab().save(folder + QStringLiteral("/status-menu-%1.png").arg(QLatin1String(language)));
    QFile list(folder + QStringLiteral("/status-menu-%1.txt").arg(QLatin1String(language)));
    if (list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        for (const QAction* action : menu->actions())
            list.write((action->isSeparator() ? QStringLiteral("----") : action->text()).toUtf8() + '\n');

    // The application's own icon, in the window's frame, on Welcome and About, in the tray.
    int failures = 0;
    // Counts instead of returning, so one run reports each missing icon.
    const auto iconless = [&](const char* where) {
        std::fprintf(stderr, "no icon: %s\n", where);
        ++failures;
    };
    if (controller.window()->windowIcon().isNull()) iconless("window");
    if (!item.trayIcon() || item.trayIcon()->icon().isNull()) iconless("tray");
    // Sides are in device-independent pixels: on a display with a ratio of 2, a picture 128 pixels
    // wide counts as 64.
    for (const auto& [tab, side] : {std::pair{Tab::welcome, 64}, std::pair{Tab::about, 80}}) {
        controller.show(tab);
        QCoreApplication::processEvents();
        bool shown = false;
        for (const QLabel* label : controller.window()->findChildren<QLabel*>()) {
            const QPixmap picture = label->pixmap();
            // Hidden labels are passed over because the search also finds those of the other tabs,
            // which could otherwise satisfy the check for this one.
            if (!label->isVisible() || picture.isNull() || qRound(picture.deviceIndependentSize().width()) != side)
                continue;
            const QImage image = picture.toImage();
            // A fully transparent pixmap is not null, so the centre pixel, (32, 32) in a 64-pixel
            // picture, must be opaque as well.
            shown = shown || qAlpha(image.pixel(image.width() / 2, image.height() / 2)) == 255;
        }
        if (!shown) iconless(tab == Tab::welcome ? "welcome" : "about");
    }
    // Nothing names another platform.
    static const QRegularExpression foreign(
        QStringLiteral("\\b(Mac|macOS|Finder|App Store|System Settings|menu bar)\\b|システム設定|メニューバー"));
    // Checked in both languages. The word boundaries in the pattern let "Machine" pass while "Mac"
    // alone fails.
    for (const QString& text : texts(controller.window(), menu)) {
        if (!foreign.match(text).hasMatch()) continue;
        std::fprintf(stderr, "another platform: %s\n", text.toUtf8().constData());
        ++failures;
    }
    if (failures) return 5;

    if (englishOnly) {
        for (const QString& text : texts(controller.window(), menu)) {
            if (!hasJapanese(text)) continue;
            std::fprintf(stderr, "not English: %s\n", text.toUtf8().constData());
            ++failures;
        }
        if (failures) return 4;
    }
    controller.window()->close();
    return 0;
}

// The threadsafe style starts the test program anew for the child instead of going on in a forked
// copy, which gives the undecided language drawIn needs. _exit then ends the child without running
// static destructors.
TEST(SettingsWindowPicturesDeathTest, Japanese) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(drawIn("ja-JP", false)), ::testing::ExitedWithCode(0), "");
}

TEST(SettingsWindowPicturesDeathTest, EnglishHasNoJapaneseLeft) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(drawIn("en", true)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelk
