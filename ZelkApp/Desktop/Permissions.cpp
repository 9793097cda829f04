// GLib before Qt: Qt's "signals" keyword would rewrite a field of the D-Bus headers.
#include <gio/gio.h>

#include "ZelkApp/Desktop/Permissions.h"

#include "ZelkApp/Base/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>

#include <memory>
#include <utility>

#ifndef ZELK_NAUTILUS_EXTENSION_DIR
// Used when the build does not define the folder itself. Any replacement must keep the shape
// fileManagerOf expects, ending in nautilus/extensions-4 under a lib folder; otherwise the program
// path comes out empty and the extension counts as not enabled.
#define ZELK_NAUTILUS_EXTENSION_DIR "/usr/lib/x86_64-linux-gnu/nautilus/extensions-4"
#endif

namespace zelk {

namespace {

// A reply must come quickly: the accessibility state is read on the main thread.
constexpr int kCallTimeoutMs = 1000;
const char* const kDesktopIconsExtension = "ding@rastersoft.com";
const char* const kMetadataService = "org.gtk.vfs.Metadata";

// g_bus_get_sync hands out a reference to a connection shared by the whole process, so this gives
// back one reference and does not close the bus for other users. unique_ptr skips the deleter for
// null, so neither deleter tests for it.
struct BusDeleter {
    void operator()(GDBusConnection* bus) const { g_object_unref(bus); }
};
struct VariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Bus = std::unique_ptr<GDBusConnection, BusDeleter>;
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// Gives an empty Bus when the session bus cannot be reached; each caller tests for that before it
// uses the pointer.
Bus sessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    return Bus(bus);
}

// One method call; nullptr when it failed. `parameters` is consumed.
Variant call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
             GVariant* parameters, const char* replyType, bool autoStart) {
    GError* error = nullptr;
    // GLib checks the reply against replyType and turns a mismatch into an error, so callers can
    // unpack a non-null reply with the same format string without checking it again.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name, path, interface, method, parameters, G_VARIANT_TYPE(replyType),
        autoStart ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    // The error is dropped here, so a timeout, an absent service and a reply of the wrong type all
    // look the same to the caller: nullptr.
    if (error) g_error_free(error);
    return Variant(reply);
}

// Keeps "no answer" (nullopt) apart from "switched off" (false). Auto-start is off, so merely
// looking does not launch the service.
std::optional<bool> atspiEnabled(GDBusConnection* bus) {
    Variant reply = call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)", false);
    if (!reply) return std::nullopt;
    GVariant* inner = nullptr;
    // Unpacking "v" yields a new reference to the inner value, which is why it goes straight into
    // a Variant.
    g_variant_get(reply.get(), "(v)", &inner);
    Variant value(inner);
    // The reply type only promises some variant; g_variant_get_boolean may be called on a boolean
    // alone.
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

std::optional<bool> desktopIconsEnabled(GDBusConnection* bus) {
    Variant reply = call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo",
                         g_variant_new("(s)", kDesktopIconsExtension), "(a{sv})", false);
    if (!reply) return std::nullopt;
    Variant info(g_variant_get_child_value(reply.get(), 0));
    // The state arrives as a double. The lookup below fails for a missing key and for a value of
    // another type alike, and both answer false.
    double state = 0;
    // An unknown extension answers an empty dictionary; 1 is the state "enabled".
    if (!g_variant_lookup(info.get(), "state", "d", &state)) return false;
    return state == 1.0;
}

// Asks in two steps, since a service that is not running may still be started on demand: first
// whether the name has an owner, then whether the bus could activate it. Both questions go to the
// bus daemon itself, so neither starts the service.
std::optional<bool> metadataServiceAvailable(GDBusConnection* bus) {
    Variant owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", kMetadataService), "(b)", false);
    if (!owner) return std::nullopt;
    gboolean running = FALSE;
    g_variant_get(owner.get(), "(b)", &running);
    if (running) return true;
    Variant names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListActivatableNames", nullptr, "(as)", false);
    if (!names) return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(names.get(), "(as)", &iter);
    bool found = false;
    const gchar* name = nullptr;
    // "&s" borrows each string from the reply, so nothing is freed per name, but `names` must stay
    // alive until the loop is over.
    while (g_variant_iter_next(iter, "&s", &name))
        if (g_strcmp0(name, kMetadataService) == 0) found = true;
    g_variant_iter_free(iter);
    return found;
}

QThreadPool& requestPool() {
    // One thread means requests run one after another in the order they were made. The pool is
    // never destroyed, so no destructor waits at exit for a bus call that is still blocking.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;  // lives until the process ends
        made->setMaxThreadCount(1);
        made->setObjectName(QStringLiteral("vantrel.permissions"));
        return made;
    }();
    return *pool;
}

}  // namespace

QString Permissions::name(AutomationStatus status) {
    switch (status) {
        case AutomationStatus::granted:
            return QStringLiteral("granted");
        case AutomationStatus::notDetermined:
            return QStringLiteral("notDetermined");
        case AutomationStatus::denied:
            return QStringLiteral("denied");
        // Leaves the switch so that this case and any value outside the enum share the final
        // return.
        case AutomationStatus::unknown:
            break;
    }
    return QStringLiteral("unknown");
}

SystemPermissionProbe::SystemPermissionProbe(QString extensionFolder, QString fileManager)
    : extensionFolder_(std::move(extensionFolder)), fileManager_(std::move(fileManager)) {}

// Takes the path apart from its end. "/usr/lib/x86_64-linux-gnu/nautilus/extensions-4" loses
// extensions-4 and nautilus, then x86_64-linux-gnu, then lib; what is left, "" and "usr", joins to
// "/usr" and gives "/usr/bin/nautilus". A path of another shape gives an empty string.
QString SystemPermissionProbe::fileManagerOf(const QString& extensionFolder) {
    // Names only: the folders need not exist.
    QStringList parts = QDir::cleanPath(extensionFolder).split(QLatin1Char('/'));
    // takeLast needs a non-empty list, so a path that is too short yields empty names, which fail
    // the comparisons below.
    const auto take = [&parts] { return parts.isEmpty() ? QString() : parts.takeLast(); };
    const auto isLib = [](const QString& name) {
        return name == QLatin1String("lib") || name == QLatin1String("lib64") || name == QLatin1String("lib32");
    };
    if (take() != QLatin1String("extensions-4") || take() != QLatin1String("nautilus")) return {};
    // Each take() removes a part, so the short circuit matters: when lib lies directly above
    // nautilus the second take() does not run and the prefix stays whole. Otherwise one folder
    // between them is skipped.
    if (!isLib(take()) && !isLib(take())) return {};
    // A relative "lib/nautilus/extensions-4" ends here with nothing left, while
    // "/lib/nautilus/extensions-4" still has its empty root part and gives "/bin/nautilus".
    if (parts.isEmpty()) return {};
    return parts.join(QLatin1Char('/')) + QStringLiteral("/bin/nautilus");
}

QString SystemPermissionProbe::extensionFileName() { return QStringLiteral("libvantrel-nautilus.so"); }

QString SystemPermissionProbe::standardExtensionFolder() { return QStringLiteral(ZELK_NAUTILUS_EXTENSION_DIR); }

bool SystemPermissionProbe::isX11Session(const QString& sessionType, const QString& display,
                                         const QString& waylandDisplay) {
    if (sessionType == QLatin1String("x11")) return true;
    if (sessionType == QLatin1String("wayland")) return false;
    // Reached when the session type is unset or something else, such as "tty". DISPLAY alone
    // proves little, because Xwayland sets it inside a Wayland session too, so WAYLAND_DISPLAY
    // must also be empty.
    return !display.isEmpty() && waylandDisplay.isEmpty();
}

// Simply "not X11": a session with none of the three variables set counts as Wayland here.
bool SystemPermissionProbe::waylandSession() {
    return !isX11Session(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("DISPLAY"),
                         qEnvironmentVariable("WAYLAND_DISPLAY"));
}

// The session check comes first, so under Wayland the bus is not touched. An unanswered question
// counts as false.
bool SystemPermissionProbe::accessibilityTrusted() {
    if (waylandSession()) return false;
    const Bus bus = sessionBus();
    return bus && atspiEnabled(bus.get()).value_or(false);
}

void SystemPermissionProbe::promptAccessibility() {
    const Bus bus = sessionBus();
    if (!bus) return;
    // The bus launcher is started for this call when it is not running yet.
    (void)call(bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
               g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), "()", true);
}

bool SystemPermissionProbe::fileManagerExtensionEnabled() {
    // Allowed only when the file manager that loads the folder is there to load it.
    const QFileInfo program(fileManager_);
    // fileManager_ is empty when fileManagerOf could not derive a program from the folder.
    if (fileManager_.isEmpty() || !program.isFile() || !program.isExecutable()) return false;
    const QFileInfo file(extensionFolder_ + QLatin1Char('/') + extensionFileName());
    // isFile follows symbolic links, so a link to the library counts, while a broken link or a
    // folder of that name does not.
    return file.isFile();
}

Permissions::AutomationStatus SystemPermissionProbe::placementStatus(std::optional<bool> desktopIconsEnabled,
                                                                     std::optional<bool> metadataService) {
    using Permissions::AutomationStatus;
    if (desktopIconsEnabled.value_or(false) || metadataService.value_or(false)) return AutomationStatus::granted;
    // Only a false value gets this far, as true has already returned. So (nullopt, false) is
    // denied, but (false, nullopt) is unknown: without the metadata service's answer, absence is
    // not proved.
    if (metadataService.has_value()) return AutomationStatus::denied;
    return AutomationStatus::unknown;
}

// Makes up to three bus calls, each limited to 1000 ms, so the calling thread can be held for
// about three seconds.
Permissions::AutomationStatus SystemPermissionProbe::finderAutomation(bool) {
    // Nobody is asked on this desktop: both forms only look.
    const Bus bus = sessionBus();
    if (!bus) return Permissions::AutomationStatus::unknown;
    return placementStatus(desktopIconsEnabled(bus.get()), metadataServiceAvailable(bus.get()));
}

PermissionProbe& systemPermissionProbe() {
    // Built on first use, which the language makes safe between threads. The main thread and the
    // request thread share this object; finderAutomation reads none of its members.
    static SystemPermissionProbe probe(
        SystemPermissionProbe::standardExtensionFolder(),
        SystemPermissionProbe::fileManagerOf(SystemPermissionProbe::standardExtensionFolder()));
    return probe;
}

void Permissions::requestFinderAutomation(PermissionProbe& probe, std::function<void(AutomationStatus)> completion) {
    // The probe is captured by reference and must outlive the request. `completion` must hold a
    // function, as it is called untested; `mutable` allows moving it on into the inner lambda.
    requestPool().start([&probe, completion = std::move(completion)]() mutable {
        const AutomationStatus status = probe.finderAutomation(true);
        Log::info(QStringLiteral("automation: ") + name(status));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [completion = std::move(completion), status] { completion(status); },
            Qt::QueuedConnection);
    });
}

void Permissions::requestFinderAutomation(std::function<void(AutomationStatus)> completion) {
    requestFinderAutomation(systemPermissionProbe(), std::move(completion));
}

}  // namespace zelk
