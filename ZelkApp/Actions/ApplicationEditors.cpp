/*
 * Connects the action runner and the editors in both directions. After install(), the runner's
 * editor actions go to a coordinator built on first use. What the editors need comes back through
 * the overrides, as engine runs, save notices, log lines and Desktop placement.
 */
#include "ZelkApp/Actions/ApplicationEditors.h"

#include "ZelkApp/Actions/ActionRunner.h"
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Desktop/DesktopPlacer.h"
#include "ZelkEditors/Framework/EditorWindows.h"

#include <QCoreApplication>

namespace zelk {

ApplicationEditors::ApplicationEditors(ActionRunner& runner, QObject* parent)
    : EditorActionRunner(parent), runner_(runner) {}

ApplicationEditors::~ApplicationEditors() = default;

void ApplicationEditors::install() {
    // The runner keeps this callback with a plain pointer to this object, which must therefore
    // outlive any editor action the runner may still receive.
    runner_.environment().openEditor = [this](const QString& action, const std::vector<QString>& files,
                                              const Rect& anchor) { return coordinator().open(action, files, anchor); };
}

EditorCoordinator& ApplicationEditors::coordinator() {
    if (!coordinator_) {
        coordinator_ = std::make_unique<EditorCoordinator>(this);
        // Registered right after construction, so open() never meets a coordinator without its
        // windows.
        EditorWindows::registerAll(*coordinator_);
    }
    return *coordinator_;
}

void ApplicationEditors::requestQuit() {
    // Without a coordinator no editor was ever opened.
    if (coordinator_)
        coordinator_->requestQuit();
    else
        QCoreApplication::quit();
}

void ApplicationEditors::perform(const QString& action, const std::vector<QString>& files, const Rect& anchor,
                                 EngineOptions options) {
    runner_.perform(action, files, anchor, std::move(options));
}

void ApplicationEditors::showSaveDone(const QString& message, const std::optional<QString>& detail,
                                      const Rect& anchor) {
    HUDController& notice = runner_.hud();
    // The shared notice is reused for every save, so the anchor has to be set before it is shown.
    notice.anchor = anchor;
    notice.showDone(message, detail, nullptr);
}

void ApplicationEditors::showSaveFailed(const QString& title, const QString& detail, const Rect& anchor) {
    HUDController& notice = runner_.hud();
    notice.anchor = anchor;
    notice.showFailed(title, detail);
}

void ApplicationEditors::logError(const QString& line) { Log::error(line); }

void ApplicationEditors::placeBeside(const std::vector<QString>& outputs, const QString& original) {
    DesktopPlacer::place(outputs, original);
}

}  // namespace zelk
