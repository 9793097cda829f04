#pragma once
// The PDF editor's window: "edit.open" opens a PDF in the view mode, "edit.crop" in the crop
// mode, "edit.pages" in the pages mode. makePanel() builds the model, the actions and the
// view and wires the panel's hooks: Ctrl+S saves when there are changes, Ctrl+Z undoes,
// Escape leaves crop mode (and otherwise closes), closing with changes asks first.
//
// PDFEditorActions carries the flows that need the window or the file system:
// - save(): in place through SafeWrite (its backup dropped at once), or as
//   "<name> (編集済み).pdf" beside the document (" 2", " 3" ... when taken). A document with
//   redaction marks asks first (コピーとして保存 / 上書き保存 / キャンセル) before an in-place
//   save; a copy never asks. The marks are burnt in (PdfRedaction) on a copy of the document,
//   which replaces the open one only when the burn-in succeeded; a failed write leaves the
//   document dirty.
// - confirmClose(): 保存 / キャンセル / 保存しない while there are changes.
// - unlock(): the password of a locked PDF; a wrong one, or キャンセル, closes the window.
// - insertFromFile(): PDFs and pictures inserted after the selected page.
// Main thread only.

#include "ZelkEditors/PDF/PDFEditorModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include <QMessageBox>

namespace zelk {

class EditorCoordinator;
class EditorPanel;

class PDFEditorActions : public QObject {
    Q_OBJECT

public:
    PDFEditorActions(std::shared_ptr<PDFEditorModel> model, EditorCoordinator* coordinator, EditorPanel* panel);

    PDFEditorModel& model() const { return *model_; }

    // True when a file was written; false when the window is gone, when it asked about the
    // redaction marks first, or when the save failed (reported next to the window).
    bool save(bool asCopy, bool confirmedRedaction);
    void confirmClose(std::function<void(bool)> done);
    void unlock();
    void insertFromFile();

    // The alerts, open while they are shown (for tests).
    QMessageBox* redactionAlert() const { return redactionAlert_; }

    // What the file picker of insertFromFile() gives; a dialog by default.
    std::function<void(std::function<void(const QStringList&)>)> chooseFiles;

    // The file of the last successful save.
    const QString& lastSaved() const { return lastSaved_; }

private:
    void showRedactionAlert();

    std::shared_ptr<PDFEditorModel> model_;
    QPointer<EditorCoordinator> coordinator_;
    QPointer<EditorPanel> panel_;
    QPointer<QMessageBox> redactionAlert_;
    QString lastSaved_;
};

namespace PDFEditor {

// The window for `path`, not shown; a file that is no readable PDF gives a window that says
// "PDF を開けませんでした".
EditorPanel* makePanel(const QString& path, PDFEditorModel::Mode mode, EditorCoordinator& coordinator);

// The unlock alert: the message, the password field, 開く and キャンセル.
QMessageBox* unlockAlert(QWidget* parent);

}  // namespace PDFEditor

}  // namespace zelk
