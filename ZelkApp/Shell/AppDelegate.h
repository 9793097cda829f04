#pragma once
// The running application: the launch sequence, the requests that reach it through its
// URL scheme (as an argument of its own start or from a second vantrel), and the reopen of
// a second start without a request.
//
// A request is decoded, authenticated with the bridge token (which rotates on use) and run
// through the action entrance at once; one without a valid token runs only when the user
// confirms it. Actions that no menu offers are refused without asking, and while one
// question is showing, further unauthenticated requests are dropped.

#include "ZelkApp/Actions/ActionEntrance.h"
#include "ZelkShared/Bridge/Bridge.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <utility>

namespace zelk {

class Settings;

class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Shows the question (message, informative text); true when the user chose to run.
    using Confirmer = std::function<bool(const QString& message, const QString& informative)>;

    AppDelegate(ActionEntrance& runner, Settings& settings, QObject* parent = nullptr);
    // Waits for the warm-up when it is still running.
    ~AppDelegate() override;

    // Before the first request: the bridge token, the English tables.
    void willFinishLaunching();
    // The launch line, old backups, the warm-up, the settings observer.
    void didFinishLaunching();

    // A message from a second vantrel: "reopen" or a request URL.
    void handleMessage(const QString& message);
    void handleURL(const QString& url);
    void handleReopen();

    // The question for an unauthenticated request: message text and informative text.
    static std::pair<QString, QString> confirmationTexts(const Bridge::Request& request);
    // A path as the question shows it: the home folder as "~", and invisible and
    // direction-changing characters as U+FFFD.
    static QString displayPath(const QString& path);
    static QString displayPath(const QString& path, const QString& home);

    // Replaces the dialog (tests); nullptr restores it.
    void setConfirmer(Confirmer confirmer) { confirmer_ = std::move(confirmer); }

    // Hooks of parts of the application that plug in here: the settings window (reopen),
    // the status item and the press monitor (settings changes).
    std::function<void()> showSettings;
    std::function<void()> updateStatusItem;
    std::function<void()> applyPressSettings;

private:
    bool confirmUnauthenticated(const Bridge::Request& request);
    void runRequest(const Bridge::Request& request);
    void settingsChanged();

    ActionEntrance& runner_;
    Settings& settings_;
    Confirmer confirmer_;
    bool confirming_ = false;
    QThreadPool utility_;
};

// The dialog that asks the question; true when Run was chosen.
bool askToRun(const QString& message, const QString& informative);

}  // namespace zelk
