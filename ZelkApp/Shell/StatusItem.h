#pragma once
// The tray icon, the application's only permanent face: a dashed circle (drawn dimmed
// while press-and-hold is off) and a menu with the name, the press-and-hold switch, the
// permission warnings, Settings, About and Quit. Rebuilt on every settings change; while
// "showMenuBarIcon" is off there is no icon at all, and a second start of vantrel
// (reopen) still brings up the settings window. Where the desktop has no tray host the
// icon shows nothing either. The menu is a snapshot of the accessibility state taken at
// the last rebuild. Main thread only.

#include "ZelkApp/SettingsWindow/SettingsWindow.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zelk {

class PermissionProbe;
class Settings;

class StatusItem : public QObject {
    Q_OBJECT

public:
    using ShowSettings = std::function<void(std::optional<SettingsWindowController::Tab>)>;

    // `showSettings` brings the settings window up (default: the shared window).
    StatusItem(Settings& settings, PermissionProbe& probe, ShowSettings showSettings = {}, QObject* parent = nullptr);
    ~StatusItem() override;

    // Whether the press monitor failed to start (default: never).
    std::function<bool()> tapFailed;
    // The application's normal termination (default: QCoreApplication::quit).
    std::function<void()> quit;

    // Builds, rebuilds or removes the icon and its menu from the current settings.
    void update();

    // The menu actions.
    void togglePress();
    void openSettings();
    void openAbout();
    void openAccessibility();

    // Nothing while the setting is off.
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* menu() const { return menu_; }
    // Whether the icon is drawn dimmed (press-and-hold off).
    bool appearsDisabled() const { return appearsDisabled_; }

private:
    void buildMenu();
    void retire();

    Settings& settings_;
    PermissionProbe& probe_;
    ShowSettings showSettings_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<QMenu> menu_;
    // Menus replaced while one of their actions may still be running.
    std::vector<QPointer<QMenu>> retired_;
    bool appearsDisabled_ = false;
};

}  // namespace zelk
