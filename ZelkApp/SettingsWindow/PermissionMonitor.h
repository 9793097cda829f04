#pragma once
// The three permission states the Welcome page shows, kept fresh by the settings window
// while it is on screen. Each state is announced only when it changes; a change of the
// accessibility state also posts the settings-changed notification, so that the status
// item and the press monitor follow a permission granted while the application runs.
//
// The placement query runs on a worker of the monitor's own, at most one at a time; its
// answer is applied on the main thread. Main thread otherwise.

#include "ZelkApp/Desktop/Permissions.h"

#include <QObject>
#include <QThreadPool>

namespace zelk {

class Settings;

class PermissionMonitor : public QObject {
    Q_OBJECT

public:
    PermissionMonitor(PermissionProbe& probe, Settings& settings, QObject* parent = nullptr);
    // Waits for a query still running.
    ~PermissionMonitor() override;

    // The monitor over the system probes and the shared settings, made on first use.
    static PermissionMonitor& shared();

    bool accessibility() const { return accessibility_; }
    bool finderExtension() const { return finderExtension_; }
    Permissions::AutomationStatus automation() const { return automation_; }
    bool checkingAutomation() const { return checkingAutomation_; }
    PermissionProbe& probe() const { return probe_; }

    // Reads all three states again.
    void refresh();
    // Asks for the placement permission and records the answer, whatever it is.
    void requestAutomation();

signals:
    void accessibilityChanged(bool trusted);
    void finderExtensionChanged(bool enabled);
    void automationChanged(zelk::Permissions::AutomationStatus status);

private:
    void refreshAutomation();
    void setAutomation(Permissions::AutomationStatus status);

    PermissionProbe& probe_;
    Settings& settings_;
    bool accessibility_;
    bool finderExtension_;
    Permissions::AutomationStatus automation_ = Permissions::AutomationStatus::unknown;
    bool checkingAutomation_ = false;
    QThreadPool utility_;
};

}  // namespace zelk
