#pragma once
// The editors as the application runs them: the editor coordinator over the action runner.
// Every "edit." action the runner receives comes here; the prompts' actions go back to the
// runner's perform(), editor saves report through its shared notice, and the editors' log
// lines go to the application's log. The coordinator is made, with its menu, on the first
// "edit." action. Main thread only.

#include "ZelkEditors/Framework/EditorActionRunner.h"
#include "ZelkEditors/Framework/EditorCoordinator.h"

#include <memory>

namespace zelk {

class ActionRunner;

class ApplicationEditors : public EditorActionRunner {
    Q_OBJECT

public:
    explicit ApplicationEditors(ActionRunner& runner, QObject* parent = nullptr);
    ~ApplicationEditors() override;

    // Sends the runner's "edit." actions to the coordinator.
    void install();

    EditorCoordinator& coordinator();
    // Quits, asking first while editor windows hold unsaved changes.
    void requestQuit();

    void perform(const QString& action, const std::vector<QString>& files, const Rect& anchor,
                 EngineOptions options) override;
    void showSaveDone(const QString& message, const std::optional<QString>& detail, const Rect& anchor) override;
    void showSaveFailed(const QString& title, const QString& detail, const Rect& anchor) override;
    void logError(const QString& line) override;
    void placeBeside(const std::vector<QString>& outputs, const QString& original) override;

private:
    ActionRunner& runner_;
    std::unique_ptr<EditorCoordinator> coordinator_;
};

}  // namespace zelk
