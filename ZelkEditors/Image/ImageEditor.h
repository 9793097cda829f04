#pragma once
// The image editor's window: "edit.open" opens a picture in the adjust mode, "edit.crop" in
// the crop mode. The builder makes the model, the view and the panel and wires the panel's
// hooks: Ctrl+S saves when there are changes, Ctrl+Z undoes, Escape leaves crop mode (and
// otherwise closes), closing with changes asks "「%@」への変更を保存しますか?".
//
// Saving: a JPEG, PNG, TIFF or HEIC of one picture is written back in place (through
// SafeWrite, its backup dropped at once: an editor save has no undo); anything else (a GIF,
// WebP, BMP, a file of several pictures) and every "コピーとして保存" writes
// "<name> (編集済み).<ext>" beside it, PNG for the formats we do not write back. A save that
// succeeds reports and closes the window; one that fails reports "保存できませんでした" and
// leaves the window, the model and the file as they were. Main thread only.

#include "ZelkEditors/Image/ImageEditorModel.h"

#include <QString>

class QMessageBox;

namespace zelk {

class EditorCoordinator;
class EditorPanel;

namespace ImageEditor {

struct Saved {
    QString file;
    bool copy = false;
};

// Writes the edited picture: in place unless `asCopy` or the file may not be rewritten.
// Throws what the encoding or the file system throws; the file is then untouched.
Saved save(ImageEditorModel& model, bool asCopy);

// The window for `path`, not shown; a file that is not a usable picture gives a window that
// says "画像を開けませんでした".
EditorPanel* makePanel(const QString& path, ImageEditorModel::Mode mode, EditorCoordinator& coordinator);

// The question before closing an edited picture named `fileName`: 保存, キャンセル, 保存しない.
QMessageBox* closeQuestion(const QString& fileName, QWidget* parent);

}  // namespace ImageEditor

}  // namespace zelk
