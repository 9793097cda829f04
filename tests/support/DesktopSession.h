#pragma once
// A private desktop for window tests of the running application: an X server (Xvfb,
// display chosen by the server), the openbox window manager, a private session bus with
// the accessibility bus on it, private user folders, and the built vantrel started in it.
// The test reaches the application as a user and a screen reader do: requests as the
// file manager's extension sends them (a second start with the current token), keys
// through xdotool, and windows and controls found by role and accessible name over AT-SPI
// (libatspi), pressed through their action and read or filled through their text.
//
// With the accessibility client, one session per test program: the client of a process
// stays with the first bus it met, so the suites share the session and may restart vantrel
// in it (another language, say). Without it (tests that start programs of their own in the
// session, such as the press-and-hold ones) a test may make a session of its own.
// Everything waits for what it needs (a window, a control, a log line) up to a time limit,
// never for a fixed time.

#include "ZelkPlatform/Base/Geometry.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

namespace zelk::testing {

// Time limit of every wait, in milliseconds.
inline constexpr int kDesktopWaitMs = 20000;

// The roles the tests look for.
enum class Role { any, frame, dialog, pushButton, entry, passwordText, label, menuItem, toggleButton, checkBox, listItem };

// One accessible object of another process; empty when a lookup found nothing.
class Accessible {
public:
    Accessible() = default;
    // Takes over one reference.
    explicit Accessible(AtspiAccessible* object);
    Accessible(const Accessible& other);
    Accessible& operator=(const Accessible& other);
    ~Accessible();

    explicit operator bool() const { return object_ != nullptr; }

    QString name() const;
    QString description() const;
    Role role() const;
    QString roleName() const;
    std::vector<Accessible> children() const;

    bool isEnabled() const;
    bool isFocused() const;
    bool isShowing() const;

    // The whole text of a text control or label.
    QString text() const;
    // Replaces a field's text (the control sees a change, not typing).
    bool setText(const QString& text) const;
    // Runs the control's press (or first) action.
    bool press() const;
    // Where the control lies on the screen; empty when it has no place.
    QRect extents() const;

private:
    AtspiAccessible* object_ = nullptr;
};

class DesktopSession {
public:
    DesktopSession();
    // Stops vantrel and the session.
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // What this machine lacks to run a session ("needs Xvfb"); empty when nothing.
    static QString missing();

    // Starts the X server, the buses and the window manager and, with `accessibilityClient`,
    // this process's accessibility client on the session's bus (application(), window() and
    // the lookups need it; a process has it for one session only). False with the reason in
    // error() when one does not come up.
    bool start(bool accessibilityClient = true);
    QString error() const { return error_; }

    // The session's environment, for programs the test starts in it.
    const QProcessEnvironment& environment() const { return environment_; }
    // A path under the session's folder of documents.
    QString document(const QString& name) const;
    // A path under the session's private folders ("config/vantrel", "state/Vantrel").
    QString folder(const QString& path) const;

    // Starts `program` in the session (in `environment`, by default the session's); it is
    // ended with the session, the last started first.
    QProcess& launch(const QString& program, const QStringList& arguments);
    QProcess& launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

    // Starts vantrel with `language` as the user's language (a locale name such as
    // "ja_JP.UTF-8"), the welcome page skipped and press-and-hold off; waits until it is
    // ready for requests.
    bool startVantrel(const QString& language = QStringLiteral("ja_JP.UTF-8"));
    // Ends vantrel as the session would (a termination signal) and waits for it.
    void stopVantrel();
    // Sends a request as the file manager's extension does; true when vantrel took it.
    bool request(const QString& action, const std::vector<QString>& files, Point pointer = Point{200, 900});

    QString log() const;
    // Waits until the log holds `text`.
    bool waitForLog(const QString& text, int ms = kDesktopWaitMs) const;

    // xdotool's key names ("ctrl+w", "Escape", "Return") to the window that has the focus.
    bool key(const QString& keys);
    // Types `text` into the control that has the focus.
    bool type(const QString& text);
    // Presses the left button at `from` (screen coordinates), moves to `to` in `steps`
    // motions and lets go there, as a hand on the mouse does.
    bool drag(QPoint from, QPoint to, int steps = 8);

    // vantrel's accessible application, once it is on the accessibility bus.
    Accessible application(int ms = kDesktopWaitMs) const;
    // A shown window of vantrel named `title`.
    Accessible window(const QString& title, int ms = kDesktopWaitMs) const;
    // Whether no shown window of vantrel is named `title` (waits for it to go).
    bool windowGone(const QString& title, int ms = kDesktopWaitMs) const;
    // The first shown control below `root` of `role` named `name` (any name when empty).
    static Accessible find(const Accessible& root, Role role, const QString& name = QString());
    static std::vector<Accessible> findAll(const Accessible& root, Role role, const QString& name = QString());
    // find(), waiting for the control to show.
    static Accessible waitFor(const Accessible& root, Role role, const QString& name, int ms = kDesktopWaitMs);

    // Waits, handling this process's events, until `condition` holds.
    static bool waitUntil(const std::function<bool()>& condition, int ms = kDesktopWaitMs);

private:
    static QString firstLine(QProcess& process);
    // Asks vantrel something over accessibility and waits for the answer.
    bool roundTrip() const;
    bool runTool(const QString& program, const QStringList& arguments);
    void stopAll();

    QTemporaryDir root_;
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    QProcess* vantrel_ = nullptr;
    QString error_;
    QByteArray savedDisplay_;
    QByteArray savedBus_;
    bool accessibilityStarted_ = false;
};

}  // namespace zelk::testing
