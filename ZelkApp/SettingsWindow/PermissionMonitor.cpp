/*
 * Keeps the last known state of three permissions and emits a signal when one differs. refresh
 * compares two of them directly and leaves the automation check to a worker thread, whose result
 * is queued back to the monitor's own thread.
 */
#include "ZelkApp/SettingsWindow/PermissionMonitor.h"

#include "ZelkApp/Base/Settings.h"

#include <QMetaObject>
#include <QPointer>

namespace zelk {

// Two states are read at once, so the first refresh reports only real differences; automation is
// not probed here.
PermissionMonitor::PermissionMonitor(PermissionProbe& probe, Settings& settings, QObject* parent)
    : QObject(parent),
      probe_(probe),
      settings_(settings),
      accessibility_(probe.accessibilityTrusted()),
      finderExtension_(probe.fileManagerExtensionEnabled()) {
    utility_.setMaxThreadCount(1);
    utility_.setObjectName(QStringLiteral("vantrel.permission-monitor"));
}

// The worker uses this and probe_, so it must finish before the members go.
PermissionMonitor::~PermissionMonitor() { utility_.waitForDone(); }

PermissionMonitor& PermissionMonitor::shared() {
    static PermissionMonitor* monitor = new PermissionMonitor(systemPermissionProbe(), Settings::shared());
    return *monitor;  // lives until the process ends
}

void PermissionMonitor::refresh() {
    if (const bool trusted = probe_.accessibilityTrusted(); trusted != accessibility_) {
        // Stored before the signal, so a slot that reads the monitor sees the new value.
        accessibility_ = trusted;
        emit accessibilityChanged(trusted);
        settings_.postSettingsChanged();
    }
    if (const bool enabled = probe_.fileManagerExtensionEnabled(); enabled != finderExtension_) {
        finderExtension_ = enabled;
        emit finderExtensionChanged(enabled);
    }
    refreshAutomation();
}

void PermissionMonitor::refreshAutomation() {
    // The flag stays set until the queued result arrives, so repeated refreshes do not pile up
    // checks.
    if (checkingAutomation_) return;
    checkingAutomation_ = true;
    utility_.start([this] {
        const Permissions::AutomationStatus status = probe_.finderAutomation(false);
        // Dropped when the monitor is gone; the destructor waits for this worker first.
        QMetaObject::invokeMethod(
            this,
            [this, status] {
                checkingAutomation_ = false;
                if (status != automation_) setAutomation(status);
            },
            Qt::QueuedConnection);
    });
}

void PermissionMonitor::requestAutomation() {
    QPointer<PermissionMonitor> self(this);
    Permissions::requestFinderAutomation(probe_, [self](Permissions::AutomationStatus status) {
        // The answer may come after the monitor is destroyed; the QPointer is then null.
        if (!self) return;
        self->setAutomation(status);
        self->refresh();
    });
}

void PermissionMonitor::setAutomation(Permissions::AutomationStatus status) {
    const bool changed = status != automation_;
    automation_ = status;
    if (changed) emit automationChanged(status);
}

}  // namespace zelk
