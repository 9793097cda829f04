#pragma once
// What the editors need of the application: running an engine action with its own notice
// (the prompts hand their action over here), the one notice that reports editor saves, and
// the log. The application implements it over its action runner; tests use a fake, so that
// an editor's model and windows are tested without the application. Anchors are global
// coordinates (origin at the primary screen's bottom left, y upwards). Main thread only.

#include "ZelkCore/Engine/EngineOptions.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace zelk {

class EditorActionRunner : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~EditorActionRunner() override;

    // Runs an engine action on `files` with a progress notice at `anchor`; returns at once.
    virtual void perform(const QString& action, const std::vector<QString>& files, const Rect& anchor,
                         EngineOptions options) = 0;
    // The shared save notice: a success without Undo, or a failure, at `anchor`.
    virtual void showSaveDone(const QString& message, const std::optional<QString>& detail, const Rect& anchor) = 0;
    virtual void showSaveFailed(const QString& title, const QString& detail, const Rect& anchor) = 0;
    virtual void logError(const QString& line) = 0;
    // Moves the Desktop icons of `outputs` beside the icon of `original` when it lies on the
    // Desktop and the settings ask for it; nothing by default.
    virtual void placeBeside(const std::vector<QString>& outputs, const QString& original);
};

}  // namespace zelk
