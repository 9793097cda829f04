#pragma once
// Turns an "edit." action into a window. The first file's kind and the action choose the
// PDF, image or text editor or one of the three prompts (route()); an editor already open
// for the same file is brought forward instead of a second one (prompts never are); new
// windows appear beside the request's anchor, with the standard editor menu, and stay in
// the list of open windows until they close.
//
// The editors are registered here by the modules that build them (registerEditor): a kind
// of window without a builder yet is not opened, and open() answers false so that the
// caller reports the action as unsupported. An action and kind with no window at all only
// logs "no editor for <action> <kind>".
//
// Editor saves report through the runner's shared notice, anchored 30 above the bottom
// centre of the window. Quitting asks first while windows hold unsaved changes. Main thread
// only.

#include "ZelkEditors/Framework/EditorActionRunner.h"
#include "ZelkPlatform/Base/Geometry.h"
#include "ZelkShared/Catalog/FileKind.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QMessageBox;
class QWidget;

namespace zelk {

class EditorPanel;

// The windows an "edit." action can open.
enum class EditorWindow { pdfEditor, imageEditor, textEditor, resizePrompt, passwordPrompt, watermarkPrompt };

// The mode an editor opens in: the PDF editor's view, crop or pages, the image editor's
// adjust or crop; the text editor has none.
enum class EditorMode { view, crop, pages, adjust };

struct EditorRoute {
    EditorWindow window;
    std::optional<EditorMode> mode;
    bool operator==(const EditorRoute&) const = default;
};

class EditorCoordinator : public QObject {
    Q_OBJECT

public:
    // Builds an editor's panel for `file`, not shown, with its own hooks set and onClose left
    // to the coordinator. Never fails: an editor that cannot read its file says so inside.
    using EditorBuilder =
        std::function<EditorPanel*(const QString& file, std::optional<EditorMode> mode, EditorCoordinator&)>;

    // `runner` is held weakly: without it, prompts run nothing and saves report nothing.
    explicit EditorCoordinator(EditorActionRunner* runner, QObject* parent = nullptr);
    // Closes the windows still open, without asking.
    ~EditorCoordinator() override;

    EditorActionRunner* runner() const { return runner_; }

    // The window for the first file's kind and the action; nothing when there is none.
    static std::optional<EditorRoute> route(FileKind kind, const QString& action);

    // The builder of the PDF, image or text editor.
    void registerEditor(EditorWindow window, EditorBuilder builder);

    // Opens (or brings forward) the window for `files` (those that exist, in request order)
    // beside `anchor`. False when the window chosen has no builder yet.
    bool open(const QString& action, const std::vector<QString>& files, const Rect& anchor);

    // Every window opened and not yet closed, in opening order.
    std::vector<EditorPanel*> openPanels() const;

    // A save of the editor in `window` succeeded, or failed with `error`.
    void showDone(const QString& message, const std::optional<QString>& detail, const QWidget& window);
    void showFailure(const std::exception& error, const QWidget& window);
    // The anchor of a save notice for a window with `frame` (global coordinates).
    static Rect saveNoticeAnchor(const Rect& frame);

    // The windows whose editor holds unsaved changes.
    int dirtyCount() const;
    // Asks whether to quit when windows hold unsaved changes; true when the application may
    // quit (none, or the user chose to quit without saving).
    bool confirmQuit();
    // The question for `count` windows with unsaved changes: Cancel, then Quit Without Saving.
    static QMessageBox* quitQuestion(int count);
    // Quits the application when confirmQuit() allows it; the editor menu's Quit runs this.
    void requestQuit();
    // What quitting does (default: the application's quit).
    std::function<void()> quit;

private:
    EditorPanel* build(const EditorRoute& route, const std::vector<QString>& files);
    void closed(EditorPanel* panel);

    QPointer<EditorActionRunner> runner_;
    std::vector<QPointer<EditorPanel>> open_;
    // Closed panels whose release is still queued: deleted with the coordinator if the
    // event loop never comes back to them (at quit), so that their drawing threads stop
    // before the libraries they use are torn down.
    std::vector<QPointer<EditorPanel>> closing_;
    std::map<EditorWindow, EditorBuilder> builders_;
};

}  // namespace zelk
