/*
 * Keeps a tray icon and its menu in step with the settings and the accessibility state. update()
 * creates or drops the icon and has buildMenu() make a whole new menu instead of editing the old
 * one. Menu actions change a setting, ask for the settings window or call quit; none of them
 * redraws anything, so the owner must call update() afterwards. Replaced menus go through
 * retire(), which delays their deletion.
 */
#include "ZelkApp/Shell/StatusItem.h"

#include "ZelkApp/Base/AppIcon.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Base/StatusStrings.h"
#include "ZelkApp/Desktop/Permissions.h"
#include "ZelkApp/SettingsWindow/SettingsWindowIcons.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

#include <utility>

namespace zelk {

using StatusStrings::text;

StatusItem::StatusItem(Settings& settings, PermissionProbe& probe, ShowSettings showSettings, QObject* parent)
    : QObject(parent), settings_(settings), probe_(probe), showSettings_(std::move(showSettings)) {
    if (!showSettings_)
        showSettings_ = [](std::optional<SettingsWindowController::Tab> tab) {
            SettingsWindowController::shared().show(tab);
        };
    tapFailed = [] { return false; };
    quit = [] { QCoreApplication::quit(); };
}

StatusItem::~StatusItem() {
    if (tray_) tray_->hide();
    tray_.reset();
    retire();
    // The menus have no parent, and a deleteLater() may not run once the event loop has ended, so
    // they are deleted directly. Menus already gone read as null here, which delete ignores.
    for (const QPointer<QMenu>& menu : retired_) delete menu.data();
}

void StatusItem::retire() {
    if (!menu_) return;
    menu_->deleteLater();
    retired_.push_back(menu_);
    menu_ = nullptr;
}

void StatusItem::update() {
    if (!settings_.showMenuBarIcon()) {
        if (tray_) {
            tray_->hide();
            tray_.reset();
        }
        retire();
        return;
    }
    // The icon object is kept across updates, so the click handler is connected once per icon and
    // not once per rebuild.
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setToolTip(QStringLiteral("Vantrel"));
        // Tray icons on this desktop open their menu on a left click too; the tray shows it
        // on a right click by itself.
        connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // menu_ is read at the moment of the click, so the handler follows every rebuild.
            if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
        });
    }
    appearsDisabled_ = !settings_.pressEnabled();
    tray_->setIcon(AppIcon::trayIcon(appearsDisabled_));
    buildMenu();
    tray_->show();
}

void StatusItem::buildMenu() {
    // The old menu may be the one whose action is running now.
    retire();
    // Drops the entries whose deferred deletion has run, so the list does not grow with each
    // rebuild.
    std::erase_if(retired_, [](const QPointer<QMenu>& menu) { return menu.isNull(); });
    auto* menu = new QMenu;
    menu_ = menu;
    const bool trusted = probe_.accessibilityTrusted();

    QAction* name = menu->addAction(QStringLiteral("Vantrel"));
    name->setEnabled(false);

    QAction* press = menu->addAction(text("長押しメニュー"));
    press->setCheckable(true);
    // setChecked() does not emit triggered, so filling in the state cannot call togglePress().
    press->setChecked(settings_.pressEnabled());
    connect(press, &QAction::triggered, this, &StatusItem::togglePress);

    // Needs accessibility to be granted, so this warning and the one below never appear together.
    if (tapFailed && tapFailed() && trusted) {
        QAction* failed = menu->addAction(SettingsWindowIcons::symbol(QStringLiteral("exclamationmark.triangle")),
                                          text("長押しを開始できませんでした。Vantrel を開き直してください"));
        failed->setEnabled(false);
    }
    if (!trusted) {
        QAction* needed = menu->addAction(SettingsWindowIcons::symbol(QStringLiteral("exclamationmark.triangle")),
                                          text("アクセシビリティの許可が必要です…"));
        connect(needed, &QAction::triggered, this, &StatusItem::openAccessibility);
    }
    menu->addSeparator();

    QAction* settingsItem = menu->addAction(text("設定…"));
    settingsItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsItem, &QAction::triggered, this, &StatusItem::openSettings);

    QAction* about = menu->addAction(text("Vantrel について"));
    connect(about, &QAction::triggered, this, &StatusItem::openAbout);
    menu->addSeparator();

    QAction* quitItem = menu->addAction(text("Vantrel を終了"));
    quitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitItem, &QAction::triggered, this, [this] {
        // Looked up on the click, so a quit function assigned after the menu was built still
        // counts.
        if (quit) quit();
    });

    tray_->setContextMenu(menu);
}

// Flips the stored setting and ignores the action's own check mark, which the next rebuild sets
// again.
void StatusItem::togglePress() { settings_.setPressEnabled(!settings_.pressEnabled()); }

void StatusItem::openSettings() { showSettings_(std::nullopt); }

void StatusItem::openAbout() { showSettings_(SettingsWindowController::Tab::about); }

void StatusItem::openAccessibility() {
    // What the user must do on this desktop is explained by the Welcome tab's step.
    showSettings_(SettingsWindowController::Tab::welcome);
}

}  // namespace zelk
