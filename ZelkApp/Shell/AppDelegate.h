#pragma once
// The running application: the launch sequence, the requests that reach it through its
// URL scheme (as an argument of its own start or from a second vantrel), and the reopen of
// a second start without a request.
//
// A request is decoded, authenticated with the bridge token (which rotates on use) and run
// through the action entrance at once; one without a valid token runs only when the user
// confirms it. Actions that no menu offers are refused without asking, and while one
// question is showing, further unauthenticated requests are dropped.
//
// Before the question, every file of an unauthenticated request is resolved (links, "..",
// "/proc/self/cwd" and the like): files that do not exist and anything under /proc, /sys and
// /dev are dropped, and the question lists every remaining resolved path. What runs is what
// was shown. When no file remains of a request that named some, nothing is asked and the
// entrance gets the empty list, which it reports as nothing to work on.

#include "ZelkApp/Actions/ActionEntrance.h"
#include "ZelkApp/Shell/ConfirmationDialog.h"
#include "ZelkShared/Bridge/Bridge.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zelk {

class Settings;

class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Shows the question; true when the user chose to run.
    using Confirmer = std::function<bool(const Confirmation&)>;

    AppDelegate(ActionEntrance& runner, Settings& settings, QObject* parent = nullptr);
    // Waits for the warm-up when it is still running.
    ~AppDelegate() override;

    // Before the first request: the bridge token, the English tables.
    void willFinishLaunching();
    static void registerEnglishTables();
    // The launch line, old backups, the warm-up, the settings observer.
    void didFinishLaunching();

    // A message from a second vantrel: "reopen" or a request URL.
    void handleMessage(const QString& message);
    void handleURL(const QString& url);
    void handleReopen();

    // The files of an unauthenticated request that may be asked about: each resolved, in
    // request order, without the missing ones and without those under /proc, /sys or /dev.
    static std::vector<std::string> resolvedFiles(const std::vector<std::string>& files);
    // The question for an unauthenticated request whose files are already resolved.
    static Confirmation confirmation(const Bridge::Request& request);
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

}  // namespace zelk
