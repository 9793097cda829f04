#pragma once
// What the desktop must offer before Vantrel can do all it does, each behind a probe that
// the tests replace:
//   accessibility       the desktop's assistive-technology support (AT-SPI, the
//                       org.a11y.Status IsEnabled property) is on and the session is X11;
//                       press-and-hold needs both and cannot work under Wayland.
//   file-manager extension  our extension lies in the folder Nautilus loads extensions from.
//   desktop placement   something on this desktop keeps icon positions of new files: the
//                       GNOME desktop-icons extension is enabled, or the metadata service
//                       that stores icon positions (gvfsd-metadata) is on the session bus.
//                       Present is `granted`, absent `denied`; `unknown` when the session
//                       bus cannot be asked. Nothing here shows a consent prompt, so
//                       `notDetermined` never comes from this desktop.

#include <QString>

#include <functional>
#include <optional>

namespace zelk {

namespace Permissions {

enum class AutomationStatus { granted, notDetermined, denied, unknown };

// The case name: "granted", "notDetermined", "denied", "unknown".
QString name(AutomationStatus status);

}  // namespace Permissions

class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // Main thread.
    virtual bool accessibilityTrusted() = 0;
    // Asks the desktop to turn assistive technologies on; the answer is read again later.
    virtual void promptAccessibility() = 0;
    virtual bool waylandSession() = 0;
    virtual bool fileManagerExtensionEnabled() = 0;
    // The folder the extension must be installed in (shown to the user).
    virtual QString fileManagerExtensionFolder() = 0;

    // Any thread; may block for a short while on the session bus.
    virtual Permissions::AutomationStatus finderAutomation(bool askUser) = 0;
};

// The probes of the running desktop session.
class SystemPermissionProbe : public PermissionProbe {
public:
    // `extensionFolder`: where Nautilus loads extensions from; `fileManager`: the Nautilus
    // program that loads them.
    SystemPermissionProbe(QString extensionFolder, QString fileManager);

    bool accessibilityTrusted() override;
    void promptAccessibility() override;
    bool waylandSession() override;
    bool fileManagerExtensionEnabled() override;
    QString fileManagerExtensionFolder() override { return extensionFolder_; }
    Permissions::AutomationStatus finderAutomation(bool askUser) override;

    // The file name of our extension.
    static QString extensionFileName();
    // The folder this build's Nautilus loads extensions from.
    static QString standardExtensionFolder();
    // The Nautilus program of that folder's installation: <prefix>/bin/nautilus for an
    // extension folder <prefix>/lib[/<multiarch>]/nautilus/extensions-4.
    static QString fileManagerOf(const QString& extensionFolder);

    // Whether the session is X11, from XDG_SESSION_TYPE, DISPLAY and WAYLAND_DISPLAY.
    static bool isX11Session(const QString& sessionType, const QString& display, const QString& waylandDisplay);
    // Present when either mechanism is; absent when the metadata service was asked and
    // is missing (a desktop without GNOME Shell has no desktop-icons extension);
    // unknown otherwise.
    static Permissions::AutomationStatus placementStatus(std::optional<bool> desktopIconsEnabled,
                                                         std::optional<bool> metadataService);

private:
    QString extensionFolder_;
    QString fileManager_;
};

PermissionProbe& systemPermissionProbe();

namespace Permissions {

// Asks on a background thread, logs "automation: " and the case name, then calls
// `completion` once, on the main thread.
void requestFinderAutomation(PermissionProbe& probe, std::function<void(AutomationStatus)> completion);
void requestFinderAutomation(std::function<void(AutomationStatus)> completion);

}  // namespace Permissions

}  // namespace zelk
