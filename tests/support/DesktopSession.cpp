// GLib before Qt: Qt's "signals" keyword would rewrite a field of the GLib headers.
#include <atspi/atspi.h>

#include "support/DesktopSession.h"

#include "support/PrivateFolders.h"
#include "ZelkShared/Bridge/Bridge.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace zelk::testing {

namespace {

// An absolute path, because this program is not looked up in PATH; missing() tests the file itself
// and start() runs it from here.
constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// Takes over a string the accessibility library allocated for the caller and frees it once copied.
// A failed call hands over null, which becomes a null QString.
QString own(gchar* text) {
    if (!text) return QString();
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

// Takes the pointer by reference and resets it, because GLib expects an error variable to be null
// when it is passed to the next call; the loops below reuse one variable many times.
void forget(GError*& error) {
    if (error) g_error_free(error);
    error = nullptr;
}

// Folds the library's finer roles into the ones the tests ask for, as the same kind of control may
// be announced under either of two roles. The groups do not overlap, which lets role() try them in
// any order. An enumerator added to Role needs a case here and a place in the list in role().
bool matches(AtspiRole actual, Role wanted) {
    switch (wanted) {
    case Role::any:
        return true;
    case Role::frame:
        return actual == ATSPI_ROLE_FRAME || actual == ATSPI_ROLE_WINDOW;
    case Role::dialog:
        return actual == ATSPI_ROLE_DIALOG || actual == ATSPI_ROLE_ALERT;
    case Role::pushButton:
        return actual == ATSPI_ROLE_PUSH_BUTTON;
    case Role::entry:
        return actual == ATSPI_ROLE_ENTRY || actual == ATSPI_ROLE_TEXT;
    case Role::passwordText:
        return actual == ATSPI_ROLE_PASSWORD_TEXT;
    case Role::label:
        return actual == ATSPI_ROLE_LABEL || actual == ATSPI_ROLE_STATIC;
    case Role::menuItem:
        return actual == ATSPI_ROLE_MENU_ITEM;
    case Role::toggleButton:
        return actual == ATSPI_ROLE_TOGGLE_BUTTON;
    case Role::checkBox:
        return actual == ATSPI_ROLE_CHECK_BOX;
    case Role::listItem:
        return actual == ATSPI_ROLE_LIST_ITEM;
    }
    return false;
}

// The state set is fetched again on each call and released afterwards. Null objects and failed
// fetches count as not having the state, so an empty handle is neither enabled, focused nor
// showing.
bool hasState(AtspiAccessible* object, AtspiStateType state) {
    if (!object) return false;
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set) return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

}  // namespace

// Takes over the caller's reference without adding one, so pass an object whose reference is yours
// to give away. Null makes an empty handle.
Accessible::Accessible(AtspiAccessible* object) : object_(object) {}

// Each copy holds a reference of its own, which its destructor gives back.
Accessible::Accessible(const Accessible& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
}

Accessible& Accessible::operator=(const Accessible& other) {
    if (this == &other) return *this;
    // The new object is referenced before the old one is released, so its count rises first when
    // both handles hold the same object.
    if (other.object_) g_object_ref(other.object_);
    if (object_) g_object_unref(object_);
    object_ = other.object_;
    return *this;
}

Accessible::~Accessible() {
    if (object_) g_object_unref(object_);
}

QString Accessible::name() const {
    if (!object_) return QString();
    GError* error = nullptr;
    // A failed call, for instance because the window has just closed, reads like an empty name.
    // Callers that need to be sure poll until the expected name appears.
    QString result = own(atspi_accessible_get_name(object_, &error));
    forget(error);
    return result;
}

QString Accessible::description() const {
    if (!object_) return QString();
    GError* error = nullptr;
    QString result = own(atspi_accessible_get_description(object_, &error));
    forget(error);
    return result;
}

// The library's own name for the role, unlike role(), which reduces it to the few kinds known
// here.
QString Accessible::roleName() const {
    if (!object_) return QString();
    GError* error = nullptr;
    QString result = own(atspi_accessible_get_role_name(object_, &error));
    forget(error);
    return result;
}

// Runs the mapping of matches() backwards. Role::any stands for an empty handle, a failed query
// and a role outside the list, so it means unknown here, while in a search it means no
// restriction.
Role Accessible::role() const {
    if (!object_) return Role::any;
    GError* error = nullptr;
    const AtspiRole actual = atspi_accessible_get_role(object_, &error);
    forget(error);
    for (Role candidate : {Role::frame, Role::dialog, Role::pushButton, Role::entry, Role::passwordText, Role::label,
                           Role::menuItem, Role::toggleButton, Role::checkBox, Role::listItem})
        if (matches(actual, candidate)) return candidate;
    return Role::any;
}

std::vector<Accessible> Accessible::children() const {
    std::vector<Accessible> result;
    if (!object_) return result;
    GError* error = nullptr;
    // A failed call reports a negative count, so the loop below does not run and the result is
    // empty.
    const gint count = atspi_accessible_get_child_count(object_, &error);
    forget(error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object_, i, &error);
        forget(error);
        // The returned reference goes straight to the new handle. Children that vanished between
        // the count and this call are skipped, so a position in the result may be lower than the
        // index in the tree.
        if (child) result.emplace_back(child);
    }
    return result;
}

QRect Accessible::extents() const {
    if (!object_) return QRect();
    AtspiComponent* component = atspi_accessible_get_component_iface(object_);
    if (!component) return QRect();
    GError* error = nullptr;
    // Relative to the screen, the same coordinates that drag() gives to xdotool. Elements without
    // a component interface or a reported rectangle give a null QRect.
    AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    forget(error);
    g_object_unref(component);
    if (!r) return QRect();
    const QRect result(r->x, r->y, r->width, r->height);
    g_free(r);
    return result;
}

bool Accessible::isEnabled() const { return hasState(object_, ATSPI_STATE_ENABLED); }
bool Accessible::isFocused() const { return hasState(object_, ATSPI_STATE_FOCUSED); }
bool Accessible::isShowing() const { return hasState(object_, ATSPI_STATE_SHOWING); }

QString Accessible::text() const {
    if (!object_) return QString();
    AtspiText* text = atspi_accessible_get_text_iface(object_);
    if (!text) return QString();
    GError* error = nullptr;
    // The character count serves as the end offset, so the whole content is fetched. An empty
    // field and an element without text both give an empty string.
    const gint count = atspi_text_get_character_count(text, &error);
    forget(error);
    QString result = own(atspi_text_get_text(text, 0, count, &error));
    forget(error);
    g_object_unref(text);
    return result;
}

// Replaces the whole content through the accessibility interface, without key events or the need
// for focus; type() is the way to go through the keyboard. The result is false for an element that
// is not editable.
bool Accessible::setText(const QString& value) const {
    if (!object_) return false;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(object_);
    if (!editable) return false;
    GError* error = nullptr;
    const bool done = atspi_editable_text_set_text_contents(editable, value.toUtf8().constData(), &error);
    forget(error);
    g_object_unref(editable);
    return done;
}

bool Accessible::press() const {
    if (!object_) return false;
    AtspiAction* action = atspi_accessible_get_action_iface(object_);
    if (!action) return false;
    GError* error = nullptr;
    const gint count = atspi_action_get_n_actions(action, &error);
    forget(error);
    // Prefers the first action called press or click and falls back to the first action of all:
    // with "SetFocus" and "Press" it takes index 1, with "Toggle" alone index 0.
    gint chosen = 0;
    for (gint i = 0; i < count; ++i) {
        const QString name = own(atspi_action_get_action_name(action, i, &error)).toLower();
        forget(error);
        if (name == QLatin1String("press") || name == QLatin1String("click")) {
            chosen = i;
            break;
        }
    }
    // The count is tested first because index 0 is not valid for an element without actions.
    const bool done = count > 0 && atspi_action_do_action(action, chosen, &error);
    forget(error);
    g_object_unref(action);
    return done;
}

DesktopSession::DesktopSession() = default;

// The body runs before the members are destroyed, so the programs have been stopped by the time
// the folder object and the environment go away.
DesktopSession::~DesktopSession() { stopAll(); }

// Names the first requirement this machine lacks, as a reason for skipping, or returns an empty
// string when all are there. It looks at the installed programs and starts none.
QString DesktopSession::missing() {
    for (const char* tool : {"Xvfb", "openbox", "dbus-daemon", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("needs ") + QString::fromLatin1(tool);
    if (!QFileInfo(QString::fromLatin1(kBusLauncher)).isExecutable()) return QStringLiteral("needs at-spi2-core");
    return QString();
}

QProcess& DesktopSession::launch(const QString& program, const QStringList& arguments) {
    // Uses the session's environment as it stands at this moment; variables added later do not
    // reach a program that is already running.
    return launch(program, arguments, environment_);
}

QProcess& DesktopSession::launch(const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment) {
    // Held by pointer so that the QProcess stays at its address when the vector grows. The
    // returned references, and vantrel_, depend on this and last until stopAll() clears the list.
    processes_.push_back(std::make_unique<QProcess>());
    QProcess& process = *processes_.back();
    process.setProcessEnvironment(environment);
    // Keeps warnings on the error channel out of the output that firstLine() reads.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // A failed start is recorded and the process is still returned, so the caller has to look at
    // error_; start() does so after its last launch.
    if (!process.waitForStarted(kDesktopWaitMs)) error_ = QStringLiteral("cannot start ") + program;
    return process;
}

QString DesktopSession::firstLine(QProcess& process) {
    QByteArray line;
    QDeadlineTimer deadline(kDesktopWaitMs);
    // Output may arrive in pieces, so reading goes on until a newline. One deadline covers all the
    // waits, and the loop also ends when the program exits without writing more. Nothing received
    // gives an empty string, which start() treats as a failure.
    while (!line.contains('\n') && !deadline.hasExpired() && process.waitForReadyRead(int(deadline.remainingTime())))
        line += process.readAllStandardOutput();
    return QString::fromUtf8(line).trimmed();
}

// Brings the session up in the order its parts depend on each other: folders, X server, session
// bus, accessibility bus and window manager, then optionally this process's own client. Each step
// adds to environment_ what later programs need to find the earlier ones. On failure it returns
// false with the reason in error_, and whatever already runs is left for stopAll().
bool DesktopSession::start(bool accessibilityClient) {
    if (!makePrivateFolders(root_, environment_)) {
        error_ = QStringLiteral("cannot make the private folders");
        return false;
    }
    if (!QDir().mkpath(root_.filePath(QStringLiteral("data")))) {
        error_ = QStringLiteral("cannot make the private folders");
        return false;
    }
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath(QStringLiteral("data")));
    // Nothing of the session the tests are started from may leak in: in a desktop session
    // the accessibility bus's address alone would send every program to the outer session's
    // bus, where none of the windows here is.
    for (const char* variable :
         {"WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "SESSION_MANAGER", "XAUTHORITY", "XDG_CURRENT_DESKTOP",
          "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "GTK_MODULES", "GTK_A11Y", "NO_AT_BRIDGE", "QT_ACCESSIBILITY",
          "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "GSETTINGS_BACKEND", "GIO_USE_VFS"})
        environment_.remove(QString::fromLatin1(variable));
    // Together with the removal of WAYLAND_DISPLAY this ties Qt programs to the X server started
    // below.
    environment_.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    // With -displayfd the server picks a free display number itself and writes it to standard
    // output once it is ready. Reading that line therefore also waits for the server, and sessions
    // running side by side do not fight over a number.
    QProcess& x = launch(QStringLiteral("Xvfb"),
                         {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")},
                         environment_);
    const QString display = firstLine(x);
    if (display.isEmpty()) {
        error_ = QStringLiteral("the X server gave no display");
        return false;
    }
    // The server prints the bare number, so 99 becomes ":99". This is set before the bus starts
    // because services the bus activates inherit its environment.
    environment_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
    // Without forking the daemon stays a direct child, which stopAll() can end. Its address comes
    // back on standard output in the same way as the display number.
    QProcess& bus = launch(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                           environment_);
    const QString address = firstLine(bus);
    if (address.isEmpty()) {
        error_ = QStringLiteral("the session bus gave no address");
        return false;
    }
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    launch(QString::fromLatin1(kBusLauncher), {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")},
           environment_);
    launch(QStringLiteral("openbox"), {}, environment_);
    // The return values of the last two launches are not looked at, so this is where a launcher or
    // window manager that did not start is noticed.
    if (!error_.isEmpty()) return false;
    if (!accessibilityClient) return true;

    // This process's accessibility client finds the session's accessibility bus through the
    // session bus.
    savedDisplay_ = qgetenv("DISPLAY");
    // Both values are kept for stopAll(), as the variables changed below belong to the whole test
    // process and not just to this session.
    savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DISPLAY", environment_.value(QStringLiteral("DISPLAY")).toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    // The call returns 0 on success and 1 when the library was already initialized, so only larger
    // values are errors.
    if (atspi_init() > 1) {
        error_ = QStringLiteral("the accessibility client cannot start");
        return false;
    }
    // Set after a successful initialization, as stopAll() relies on it to decide whether to shut
    // the client down and restore the variables. drag() also reads it to see whether it can wait
    // for the application.
    accessibilityStarted_ = true;
    return true;
}

void DesktopSession::stopAll() {
    stopVantrel();
    // Backwards through the launch order, so that clients end before what they depend on: the
    // window manager and the accessibility launcher before the bus, and the X server last.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        QProcess& process = **it;
        if (process.state() == QProcess::NotRunning) continue;
        process.terminate();
        // A program that ignores the polite request for five seconds is killed. The wait after
        // that collects the killed process, so none is still running when its QProcess is
        // destroyed.
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(5000);
    }
    // References obtained from launch() are invalid from here on.
    processes_.clear();
    if (accessibilityStarted_) {
        // The client is shut down while the variables still describe this session, and the outer
        // values come back afterwards.
        atspi_exit();
        accessibilityStarted_ = false;
        qputenv("DISPLAY", savedDisplay_);
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
    }
    // Outside the condition, so the override is also dropped for a session that had no
    // accessibility client or failed halfway through its start.
    Bridge::setTestGroupOverride(std::nullopt);
}

// Builds a path below the private root; it neither creates the file nor checks that it exists.
QString DesktopSession::document(const QString& name) const { return root_.filePath(QStringLiteral("docs/") + name); }
QString DesktopSession::folder(const QString& path) const { return root_.filePath(path); }

// Starts the application in the given language with fresh settings, ending a running one first. It
// returns true once the program has logged its launch, stored its token and appeared in the
// accessible tree, so requests and searches can follow directly.
bool DesktopSession::startVantrel(const QString& language) {
    stopVantrel();
    QDir().mkpath(root_.filePath(QStringLiteral("config/vantrel")));
    QFile settings(root_.filePath(QStringLiteral("config/vantrel/vantrel.conf")));
    if (!settings.open(QIODevice::WriteOnly)) return false;
    settings.write("[General]\nonboarded=true\npressEnabled=false\nverboseLog=true\n");
    settings.close();
    // The launch line of an earlier run would otherwise satisfy the wait below before the new
    // process is ready.
    QFile::remove(root_.filePath(QStringLiteral("state/Vantrel/vantrel.log")));

    // A copy, so the language and the accessibility switch apply to this process and do not stay
    // behind for the next start or for the tools.
    QProcessEnvironment environment = environment_;
    environment.insert(QStringLiteral("LANGUAGE"), language);
    environment.insert(QStringLiteral("LANG"), language);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so a value inherited from the outer
    // session would defeat the chosen language.
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    // Makes Qt offer its accessible tree without first detecting an assistive program on the bus.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // Points into processes_, which keeps owning the process.
    vantrel_ = &launch(QStringLiteral(VANTREL_BINARY), {}, environment);
    vantrel_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const bool ready = waitUntil(
        [&] {
            return vantrel_->state() == QProcess::Running && Bridge::storedToken().has_value() &&
                   log().contains(QStringLiteral(" INFO  launched "));
        },
        kDesktopWaitMs * 2);
    // The second wait is skipped when the first one failed; otherwise the application must also
    // show up on the accessibility bus.
    return ready && bool(application());
}

void DesktopSession::stopVantrel() {
    if (!vantrel_) return;
    // Gets ten seconds to finish by itself, twice what the other programs get, before it is
    // killed.
    if (vantrel_->state() != QProcess::NotRunning) {
        vantrel_->terminate();
        if (!vantrel_->waitForFinished(10000)) vantrel_->kill();
        vantrel_->waitForFinished(5000);
    }
    // The finished QProcess stays in processes_ until stopAll(); clearing the pointer lets a
    // second call return at once.
    vantrel_ = nullptr;
}

// Hands an action to the running application the way a second start does, with the request packed
// into a URL argument. True means that the second process ended normally with code 0, not that the
// action is finished; use waitForLog() or a window search for its effect.
bool DesktopSession::request(const QString& action, const std::vector<QString>& files, Point pointer) {
    Bridge::Request request;
    request.action = action.toStdString();
    for (const QString& file : files) request.files.push_back(file.toStdString());
    request.mouse = pointer;
    // Read anew for each request, so it matches what is stored after a restart of the application.
    request.token = Bridge::storedToken();
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(QStringLiteral(VANTREL_BINARY), {QString::fromStdString(Bridge::url(request))});
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return second.waitForFinished(kDesktopWaitMs) && second.exitStatus() == QProcess::NormalExit &&
           second.exitCode() == 0;
}

QString DesktopSession::log() const {
    QFile file(root_.filePath(QStringLiteral("state/Vantrel/vantrel.log")));
    // A file that is not there yet reads as empty, which lets callers poll before the application
    // has written its first line.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool DesktopSession::waitForLog(const QString& text, int ms) const {
    // Searches the whole log since the last start, so a line written before this call counts too.
    // To wait for a repeated event, look for text that is unique to it.
    return waitUntil([&] { return log().contains(text); }, ms);
}

bool DesktopSession::runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    // Carries the session's DISPLAY, so the tool acts on the private X server and not on the
    // desktop the tests run in.
    tool.setProcessEnvironment(environment_);
    tool.start(program, arguments);
    return tool.waitForFinished(kDesktopWaitMs) && tool.exitCode() == 0;
}

bool DesktopSession::key(const QString& keys) {
    // Takes xdotool's notation, such as ctrl+a, and sends the keys to whatever has the focus.
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
}

bool DesktopSession::drag(QPoint from, QPoint to, int steps) {
    const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    const auto tool = [&](const QStringList& arguments) { return runTool(QStringLiteral("xdotool"), arguments); };
    // Each motion reaches vantrel before the next is made: motions waiting together are
    // merged into one, and a list starts dragging a row only on its second motion.
    const auto handled = [&] { return !accessibilityStarted_ || roundTrip(); };
    // The press must also be handled before the first motion, so that the motions arrive as part
    // of a drag.
    if (!tool(QStringList{QStringLiteral("mousemove")} << at(from)) ||
        !tool({QStringLiteral("mousedown"), QStringLiteral("1")}) || !handled())
        return false;
    for (int i = 1; i <= steps; ++i)
        if (!tool(QStringList{QStringLiteral("mousemove")} << at(from + (to - from) * i / steps)) || !handled())
            return false;
    return tool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

bool DesktopSession::roundTrip() const {
    // The application's children are asked of vantrel itself (the cache was just cleared),
    // which answers on its main thread once it has handled what reached it before.
    const Accessible app = application();
    if (!app) return false;
    // The result is dropped; the call is made for the answer it has to wait for.
    app.children();
    return true;
}

bool DesktopSession::type(const QString& text) {
    // Sends real key events with 30 ms between them to the focused window, so the field must have
    // the focus beforehand.
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("type"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                    QStringLiteral("30"), text});
}

// Polls the accessible desktop until the application is listed and returns an empty handle when
// the time runs out.
Accessible DesktopSession::application(int ms) const {
    Accessible found;
    waitUntil(
        [&] {
            AtspiAccessible* desktop = atspi_get_desktop(0);
            if (!desktop) return false;
            // The library caches children, so without this the loop could keep seeing the list
            // from before the application registered.
            atspi_accessible_clear_cache(desktop);
            // Takes over the reference from atspi_get_desktop, which is released at the end of
            // each round.
            const Accessible root(desktop);
            for (const Accessible& app : root.children()) {
                if (app.name() == QLatin1String("vantrel")) {
                    found = app;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

Accessible DesktopSession::window(const QString& title, int ms) const {
    Accessible found;
    waitUntil(
        [&] {
            // Fetched again each round, so windows opened in the meantime are seen. If the
            // application is missing, this inner wait can use up the whole time by itself; if it
            // is there, the call returns on its first check.
            const Accessible app = application(ms);
            for (const Accessible& window : app.children()) {
                // The title must match exactly, and a window that exists but is hidden is passed
                // over.
                if (window.name() == title && window.isShowing()) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

bool DesktopSession::windowGone(const QString& title, int ms) const {
    return waitUntil(
        [&] {
            // An application that has ended gives an empty handle without children, so its windows
            // count as gone, though only after this call has waited its full time.
            const Accessible app = application(ms);
            for (const Accessible& window : app.children())
                if (window.name() == title && window.isShowing()) return false;
            return true;
        },
        ms);
}

// Walks the tree depth first, parents before their children, and returns the matches in that
// order. Role::any and an empty name each lift their restriction. The root itself is not tested,
// and a hidden element hides everything below it.
std::vector<Accessible> DesktopSession::findAll(const Accessible& root, Role role, const QString& name) {
    std::vector<Accessible> found;
    const std::function<void(const Accessible&, int)> walk = [&](const Accessible& node, int depth) {
        // Qt's trees are shallow; the limit only guards against a cycle.
        if (depth > 40) return;
        for (const Accessible& child : node.children()) {
            if (!child.isShowing()) continue;
            // The cheap test comes first: with Role::any the child's role is not asked for, which
            // saves a round trip per element.
            if ((role == Role::any || child.role() == role) && (name.isEmpty() || child.name() == name))
                found.push_back(child);
            // Descends into matches too, so a match nested inside another one is also found.
            walk(child, depth + 1);
        }
    };
    walk(root, 0);
    return found;
}

Accessible DesktopSession::find(const Accessible& root, Role role, const QString& name) {
    // Searches the whole tree even though the first match is enough, so a small root makes this
    // faster.
    std::vector<Accessible> all = findAll(root, role, name);
    return all.empty() ? Accessible() : all.front();
}

Accessible DesktopSession::waitFor(const Accessible& root, Role role, const QString& name, int ms) {
    Accessible found;
    waitUntil(
        [&] {
            // Searches again from the same root each time; for a control in a window that is not
            // open yet, get the window first.
            found = find(root, role, name);
            return bool(found);
        },
        ms);
    return found;
}

bool DesktopSession::waitUntil(const std::function<bool()>& condition, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        // Tested before the deadline, so a wait of 0 ms still checks once and the last pause is
        // followed by a final check. A slow condition can run past the limit, as it is not
        // interrupted.
        if (condition()) return true;
        if (deadline.hasExpired()) return false;
        // Keeps this process's event loop running during the pause, which a plain sleep would not.
        QTest::qWait(50);
    }
}

}  // namespace zelk::testing
