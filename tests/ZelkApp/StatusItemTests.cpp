/*
 * Checks the tray icon and its menu against the settings and the probe's answers. update() reads
 * both and brings the icon and menu into line, so a test changes its inputs, calls update() and
 * then asks for the menu again. Actions are looked up by their Japanese source text passed through
 * StatusStrings::text, which keeps the tests independent of the language in use. Triggering an
 * action stands in for a click, and the fixture records which tab was asked for.
 */
#include "SettingsWindowTestsSupport.h"

#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/Shell/StatusItem.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <optional>
#include <vector>

namespace zelk {
namespace {

using Tab = SettingsWindowController::Tab;
using testing::FakeProbe;
using testing::TempSettings;

// `shown` is declared before `item` because the item's callback writes to it. The callback holds
// `this`, so the fixture has to stay where it was built.
struct ItemFixture {
    FakeProbe probe;
    TempSettings temp;
    std::vector<std::optional<Tab>> shown;
    StatusItem item{*temp.settings, probe, [this](std::optional<Tab> tab) { shown.push_back(tab); }};
    Settings& settings() { return *temp.settings; }
};

// One line of the menu: its title ("-" for a separator) and state.
struct Line {
    // The defaults describe a plain clickable line, so expected lines spell out just what differs.
    // The defaulted comparison covers each field, so a lost shortcut or check mark fails as well
    // as a wrong title.
    QString title;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    QKeySequence shortcut{};
    bool operator==(const Line&) const = default;
};

std::vector<Line> lines(const QMenu* menu) {
    std::vector<Line> out;
    for (const QAction* action : menu->actions()) {
        // A separator takes the default state whatever its action reports, so it equals the
        // expected `{"-"}`.
        if (action->isSeparator())
            out.push_back({QStringLiteral("-")});
        else
            out.push_back(
                {action->text(), action->isEnabled(), action->isCheckable(), action->isChecked(), action->shortcut()});
    }
    return out;
}

// Answers null for a line that is not there, which the snapshot test relies on.
QAction* find(const QMenu* menu, const char* japanese) {
    for (QAction* action : menu->actions())
        if (action->text() == StatusStrings::text(japanese)) return action;
    return nullptr;
}

TEST(StatusItem, MenuLines) {
    using StatusStrings::text;
    const Line name{QStringLiteral("Vantrel"), false};
    const Line separator{QStringLiteral("-")};
    const Line settingsLine{text("設定…"), true, false, false, QKeySequence(Qt::CTRL | Qt::Key_Comma)};
    const Line about{text("Vantrel について")};
    const Line quit{text("Vantrel を終了"), true, false, false, QKeySequence(Qt::CTRL | Qt::Key_Q)};
    // This warning is disabled and just informs, while the accessibility one below can be clicked
    // and leads to Welcome.
    const Line tapFailed{text("長押しを開始できませんでした。Vantrel を開き直してください"), false};
    const Line needed{text("アクセシビリティの許可が必要です…")};
    auto press = [&](bool on) { return Line{text("長押しメニュー"), true, true, on}; };

    struct Case {
        const char* name;
        bool trusted;
        bool tapFailed;
        bool pressEnabled;
        std::vector<Line> expected;
    };
    // At most one warning appears, directly under the press-and-hold line. The last case has both
    // problems at once: the missing permission wins and the tap failure is not mentioned.
    const Case cases[] = {
        {"all well", true, false, true, {name, press(true), separator, settingsLine, about, separator, quit}},
        {"press-and-hold off",
         true,
         false,
         false,
         {name, press(false), separator, settingsLine, about, separator, quit}},
        {"tap failed",
         true,
         true,
         true,
         {name, press(true), tapFailed, separator, settingsLine, about, separator, quit}},
        {"no accessibility",
         false,
         false,
         true,
         {name, press(true), needed, separator, settingsLine, about, separator, quit}},
        {"no accessibility, whatever the tap says",
         false,
         true,
         true,
         {name, press(true), needed, separator, settingsLine, about, separator, quit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemFixture f;
        f.probe.trusted = c.trusted;
        f.item.tapFailed = [&] { return c.tapFailed; };
        f.settings().setPressEnabled(c.pressEnabled);
        f.item.update();
        ASSERT_NE(f.item.menu(), nullptr);
        EXPECT_EQ(lines(f.item.menu()), c.expected);
        // The dimmed look follows the press-and-hold setting alone: in the cases without
        // accessibility the setting is on, so the icon does not appear disabled.
        EXPECT_EQ(f.item.appearsDisabled(), !c.pressEnabled);
        EXPECT_EQ(f.item.trayIcon()->contextMenu(), f.item.menu());
        EXPECT_EQ(f.item.trayIcon()->toolTip(), QStringLiteral("Vantrel"));
    }
}

// A screen reader reads each line of the tray menu by its title, the warning lines too.
TEST(StatusItem, EveryMenuLineIsNamedByItsTitle) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "no accessibility");
        ItemFixture f;
        f.probe.trusted = trusted;
        // With the tap failing in both rounds there is one warning either way: the tap line when
        // trusted, the accessibility line when not.
        f.item.tapFailed = [] { return true; };
        f.item.update();
        ASSERT_NE(f.item.menu(), nullptr);
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(f.item.menu());
        ASSERT_NE(menu, nullptr);
        QStringList names;
        QStringList titles;
        for (int i = 0; i < menu->childCount(); ++i) {
            QAccessibleInterface* line = menu->child(i);
            auto* action = line ? qobject_cast<QAction*>(line->object()) : nullptr;
            // Separators have no title to read out, so they are left out of both lists.
            if (!action || action->isSeparator()) continue;
            names << line->text(QAccessible::Name);
            titles << action->text();
        }
        EXPECT_EQ(names, titles);
        // Two empty lists would also be equal, so the size is checked too: name, press-and-hold,
        // one warning, settings, about and quit make 6.
        EXPECT_EQ(names.size(), 6) << names.join(QLatin1Char('|')).toStdString();
        for (const QString& name : names) EXPECT_FALSE(name.isEmpty());
    }
}

TEST(StatusItem, ExistsOnlyWhileTheSettingIsOn) {
    ItemFixture f;
    f.settings().setShowMenuBarIcon(false);
    // Nothing connects the settings to the item in this fixture, so each change takes effect at
    // the explicit update().
    f.item.update();
    EXPECT_EQ(f.item.trayIcon(), nullptr);
    EXPECT_EQ(f.item.menu(), nullptr);

    f.settings().setShowMenuBarIcon(true);
    f.item.update();
    ASSERT_NE(f.item.trayIcon(), nullptr);
    QSystemTrayIcon* first = f.item.trayIcon();
    f.item.update();
    EXPECT_EQ(f.item.trayIcon(), first) << "an existing icon is reused";

    f.settings().setShowMenuBarIcon(false);
    f.item.update();
    EXPECT_EQ(f.item.trayIcon(), nullptr);
}

TEST(StatusItem, ALeftClickOnTheIconOpensItsMenu) {
    ItemFixture f;
    f.settings().setShowMenuBarIcon(true);
    f.item.update();
    ASSERT_NE(f.item.trayIcon(), nullptr);
    ASSERT_NE(f.item.menu(), nullptr);
    EXPECT_FALSE(f.item.menu()->isVisible());
    // Emits the icon's own signal, so the test does not depend on a desktop that shows a tray.
    emit f.item.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.item.menu()->isVisible(); }, 5000));
    // An open popup holds the mouse and keyboard, so it is put away before the fixture goes.
    f.item.menu()->hide();
}

TEST(StatusItem, PressSwitchFromTheMenuRebuildsTheMenuItCameFrom) {
    ItemFixture f;
    f.probe.trusted = true;
    // Closes the loop: the menu action changes the setting, the setting posts its signal, and the
    // signal calls update() while the action is still running.
    QObject::connect(f.temp.settings.get(), &Settings::zelkSettingsChanged, &f.item, &StatusItem::update);
    f.item.update();
    QMenu* before = f.item.menu();
    QSignalSpy posted(f.temp.settings.get(), &Settings::zelkSettingsChanged);

    find(before, "長押しメニュー")->trigger();  // rebuilds while this menu's action runs
    EXPECT_FALSE(f.settings().pressEnabled());
    EXPECT_EQ(posted.count(), 1);
    EXPECT_TRUE(f.item.appearsDisabled());
    // The old menu must outlive its own action, so it may be replaced here but not destroyed on
    // the spot. `before` serves from now on as an address to compare and is not used otherwise.
    ASSERT_NE(f.item.menu(), before);
    EXPECT_FALSE(find(f.item.menu(), "長押しメニュー")->isChecked());
    // Deferred deletions wait for the event loop, so they are forced here. The second switch then
    // runs with the old menu gone and shows that the new one works by itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    find(f.item.menu(), "長押しメニュー")->trigger();
    EXPECT_TRUE(f.settings().pressEnabled());
    EXPECT_FALSE(f.item.appearsDisabled());
}

TEST(StatusItem, MenuActionsOpenTheirTabsAndQuit) {
    ItemFixture f;
    // Without the permission the menu has its accessibility line, which this test needs to click.
    f.probe.trusted = false;
    int quits = 0;
    // Replaces what quitting does, so the test can count it and keep running.
    f.item.quit = [&] { ++quits; };
    f.item.update();
    find(f.item.menu(), "設定…")->trigger();
    find(f.item.menu(), "Vantrel について")->trigger();
    find(f.item.menu(), "アクセシビリティの許可が必要です…")->trigger();
    find(f.item.menu(), "Vantrel を終了")->trigger();
    // Settings names no tab, which leaves the window on its last one; About and the accessibility
    // warning name theirs.
    EXPECT_EQ(f.shown, (std::vector<std::optional<Tab>>{std::nullopt, Tab::about, Tab::welcome}));
    EXPECT_EQ(quits, 1);
}

TEST(StatusItem, MenuIsASnapshotOfTheLastRebuild) {
    ItemFixture f;
    f.probe.trusted = false;
    f.item.update();
    // The probe tells nobody of the change, so the warning stays in the menu until the next
    // update() reads it.
    f.probe.trusted = true;  // granted meanwhile
    EXPECT_NE(find(f.item.menu(), "アクセシビリティの許可が必要です…"), nullptr);
    f.item.update();
    EXPECT_EQ(find(f.item.menu(), "アクセシビリティの許可が必要です…"), nullptr);
}

}  // namespace
}  // namespace zelk
