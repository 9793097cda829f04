#pragma once
// Press-and-hold in the running application: the press monitor's callbacks go to the
// radial controller (open, update, close) and the chosen action to the action entrance
// with the pressed files, their icon frame and the Desktop flag. The monitor follows the
// settings "pressEnabled", "pressDelay" and "pressInWindows" and the accessibility state:
// it runs while the switch is on and accessibility is available (under Wayland it is
// started so that it can report that it cannot run), stops when the switch goes off, and
// while the switch is on and accessibility is missing a 2.0 s poll waits for it. A monitor
// that could not start is remembered for the status menu until the application ends.
// Main thread only.

#include "ZelkApp/Actions/ActionEntrance.h"
#include "ZelkApp/Radial/PressMonitor.h"
#include "ZelkApp/Radial/RadialController.h"

#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace zelk {

class PermissionProbe;
class Settings;

class PressWiring : public QObject {
    Q_OBJECT

public:
    static constexpr int kTrustPollMs = 2000;

    PressWiring(ActionEntrance& runner, Settings& settings, PermissionProbe& probe, QObject* parent = nullptr);
    ~PressWiring() override;

    RadialController& radial() { return radial_; }
    PressMonitor& monitor() { return monitor_; }
    bool tapFailed() const { return tapFailed_; }
    bool waitingForPermission() const { return trustTimer_ != nullptr; }

    // Rebuilds the status menu after the monitor failed.
    std::function<void()> updateStatusItem;

    // Installs the monitor's callbacks; once, at launch.
    void wirePressMonitor();
    // Brings the monitor in line with the settings and the accessibility state.
    void applyPressSettings();

private:
    void applyDisplays();

    ActionEntrance& runner_;
    Settings& settings_;
    PermissionProbe& probe_;
    RadialController radial_;
    PressMonitor monitor_;
    QTimer* trustTimer_ = nullptr;
    bool tapFailed_ = false;
};

}  // namespace zelk
