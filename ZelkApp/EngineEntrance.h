#pragma once
// Runs each action on the conversion engine, on workers of its own (never Qt's global
// pool, which text recognition uses), and logs it:
//   run <action> on <n> file(s)
//   done <action>: ["out.pdf", ...]          or, at error level,
//   <action> failed: <the error's user text>
// Files that no longer exist are dropped; with none left nothing more happens. "app.settings"
// calls openSettings. Editor actions are left alone here: no editor is available to this
// entrance.

#include "ZelkApp/ActionEntrance.h"

#include <QObject>
#include <QThreadPool>

#include <functional>

namespace zelk {

class Settings;

class EngineEntrance : public QObject, public ActionEntrance {
    Q_OBJECT

public:
    explicit EngineEntrance(Settings& settings, QObject* parent = nullptr);
    // Waits for the runs still on the workers.
    ~EngineEntrance() override;

    void run(const QString& action, const std::vector<QString>& files, const ActionOrigin& origin) override;

    std::function<void()> openSettings;

signals:
    // After the done or failed line of a run was logged.
    void finished(const QString& action);

private:
    void perform(const QString& action, const std::vector<QString>& files);

    Settings& settings_;
    QThreadPool workers_;
};

// The names in the form of a list in the log: ["a.pdf", "b \"c\".pdf"].
QString logList(const std::vector<QString>& names);

}  // namespace zelk
