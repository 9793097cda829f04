#pragma once
// Shared pieces of the status item and settings window tests: a permission probe whose
// answers the test sets, and settings over files in a folder of the test's own.

#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Desktop/Permissions.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace zelk::testing {

class FakeProbe : public PermissionProbe {
public:
    std::atomic<bool> trusted{false};
    std::atomic<bool> extension{false};
    std::atomic<bool> wayland{false};
    // What the prompt does to `trusted`.
    std::atomic<bool> promptGrants{true};
    std::atomic<Permissions::AutomationStatus> placement{Permissions::AutomationStatus::unknown};
    // While set, placement queries wait.
    std::atomic<bool> holdQueries{false};

    std::atomic<int> trustReads{0};
    std::atomic<int> prompts{0};
    std::atomic<int> silentQueries{0};
    std::atomic<int> askingQueries{0};

    bool accessibilityTrusted() override {
        ++trustReads;
        return trusted;
    }
    void promptAccessibility() override {
        ++prompts;
        if (promptGrants && !wayland) trusted = true;
    }
    bool waylandSession() override { return wayland; }
    bool fileManagerExtensionEnabled() override { return extension; }
    QString fileManagerExtensionFolder() override { return QStringLiteral("/usr/lib/nautilus/extensions-4"); }
    Permissions::AutomationStatus finderAutomation(bool askUser) override {
        ++(askUser ? askingQueries : silentQueries);
        while (holdQueries) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return placement;
    }
};

// Settings over files below a temporary folder; the autostart entry goes to its
// "autostart" folder.
struct TempSettings {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;

    TempSettings() {
        settings = std::make_unique<Settings>(Settings::Locations{
            dir.filePath(QStringLiteral("vantrel/vantrel.conf")),
            dir.filePath(QStringLiteral("com.qv.zelk.conf")),
            dir.filePath(QStringLiteral("autostart")),
            QStringLiteral("/usr/bin/vantrel"),
        });
    }
    QString autostartFolder() const { return dir.filePath(QStringLiteral("autostart")); }
};

}  // namespace zelk::testing
