#pragma once
// The one entrance through which every action runs: requests from the file-manager
// extension, the radial menu and the prompts.
//
// run() logs "run <action> on <n> file(s)", opens the settings window for "app.settings",
// drops the files that no longer exist (with none left it shows and logs the failure
// "対象のファイルがありません"), hands "edit." actions to the editors, and runs every other
// action with perform().
//
// perform() runs the engine on a worker pool of its own (never Qt's global pool, which
// text recognition uses) with a notice of its own: the working look with the action's
// title, the file name or "%d 項目", and Cancel, which sets the run's cancel flag. Progress
// reports hop to the main thread. When the engine is done: the clipboard text replaces the
// clipboard, the notice turns into the done look (with Undo when files were replaced in
// place; Undo restores every backup, and when one cannot be restored, for instance because
// its name no longer refers to the file the action wrote, a notice says "元に戻せませんでした"
// with the reason), new files beside a Desktop original are placed next
// to its icon, the outputs are shown in the file manager when the setting asks for it and
// the original is not on the Desktop, and "done <action>: [names]" is logged, followed by
// "<action> failed on <name>: <text>" for each file that failed. A cancelled run hides its
// notice and logs "cancelled <action>"; any other failure shows "できませんでした" with the
// error's text and logs "<action> failed: <text>".
//
// Several runs may go on at once. Each notice is placed 52 below the anchor for every
// notice still showing when its run started. Main thread only.

#include "ZelkApp/Actions/ActionEntrance.h"
#include "ZelkApp/Notices/HUDController.h"
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/EngineOptions.h"
#include "ZelkCore/Engine/EngineResult.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelk {

class Settings;

class ActionRunner : public QObject, public ActionEntrance {
    Q_OBJECT

public:
    // Set on the main thread by the notice's Cancel, read by the engine on its worker.
    class CancelFlag {
    public:
        std::atomic<bool> value{false};
    };

    using EngineCall = std::function<EngineResult(const QString& action, const std::vector<QString>& files,
                                                  const EngineOptions& options, const Engine::Progress& progress,
                                                  const Engine::Cancelled& cancelled, const Engine::Pages& pages)>;

    // What the runner works with besides the settings; every member may be left empty.
    struct Environment {
        // Runs on a worker; default: the conversion engine.
        EngineCall engine;
        std::function<void()> openSettings;
        // Opens an editor or prompt for an "edit." action next to `anchor`; false when there is
        // no such window yet. Empty or false: the action fails with the engine's "unsupported"
        // text.
        std::function<bool(const QString& action, const std::vector<QString>& files, const Rect& anchor)> openEditor;
        std::function<bool(const QString& path)> isOnDesktop;
        std::function<void(const std::vector<QString>& outputs, const QString& original)> placeOnDesktop;
        // A Desktop icon's frame, origin at the primary screen's top left, y downwards.
        std::function<std::optional<Rect>(const QString& path)> desktopIconFrame;
        // Shows the files selected in the file manager.
        std::function<void(const std::vector<QString>& paths)> reveal;
        // The pointer in global coordinates.
        std::function<Point()> mouseLocation;
    };

    // The conversion engine, Desktop placement and the file manager of the session.
    static Environment standardEnvironment();

    ActionRunner(Settings& settings, Environment environment, QObject* parent = nullptr);
    explicit ActionRunner(Settings& settings, QObject* parent = nullptr);
    // Cancels the runs still going and waits for them.
    ~ActionRunner() override;

    void run(const QString& action, const std::vector<QString>& files, const ActionOrigin& origin) override;
    // Runs an engine action with a notice at `anchor` (global coordinates, y upwards). The
    // options' image resolution is always the setting's.
    void perform(const QString& action, const std::vector<QString>& files, const Rect& anchor, EngineOptions options);

    // The notice the editors report their saves with; runs make notices of their own.
    HUDController& hud() { return *hud_; }
    // The notices of runs that have not been hidden yet, in start order. Each new notice
    // sits 52 pt below the top one per slot, in the first slot no listed notice holds.
    const std::vector<QPointer<HUDController>>& activeHUDs() const { return activeHUDs_; }
    // The flag of the most recent run.
    std::shared_ptr<CancelFlag> cancelFlag() const { return cancelFlag_; }
    Environment& environment() { return environment_; }

    // The progress a notice shows for a reported fraction: within 0 to 1, and full for a
    // value that is not a number.
    static double clampProgress(double fraction);

    // Shows the files selected in the file manager of the session (over D-Bus,
    // org.freedesktop.FileManager1.ShowItems). Returns at once; failures are silent.
    static void revealInFileManager(const std::vector<QString>& paths);

signals:
    // After a run's result was shown (or its notice hidden) and logged.
    void finished(const QString& action);

private:
    struct Run;
    struct Outcome;

    Rect anchorFor(const std::vector<QString>& files, const ActionOrigin& origin) const;
    HUDController* makeNotice(const Rect& anchor);
    void finish(const std::shared_ptr<Run>& run, const std::shared_ptr<Outcome>& outcome);
    void failUnsupported(const QString& action, const Rect& anchor);
    void failNoFiles(const QString& action, const Rect& anchor);
    void failUndo(const QString& message, const Rect& anchor);

    Settings& settings_;
    Environment environment_;
    HUDController* hud_ = nullptr;
    std::vector<QPointer<HUDController>> activeHUDs_;
    // The stacking slot of each listed notice, parallel to activeHUDs_.
    std::vector<std::size_t> slots_;
    std::shared_ptr<CancelFlag> cancelFlag_;
    std::vector<std::shared_ptr<Run>> inFlight_;
    QThreadPool workers_;
};

}  // namespace zelk
