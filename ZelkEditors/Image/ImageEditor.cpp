/*
 * Builds the picture editor's window and writes its result to disk. makePanel opens the model,
 * puts the view into a panel and hangs closures on the panel's hooks; the closures share ownership
 * of the model and reach the panel and the coordinator through weak pointers. The save hook, the
 * view's save callback and the close question run through one shared function, which calls save,
 * reports the outcome and closes the panel. An exception from save ends in that function as a
 * failure report, with the window still open.
 */
#include "ZelkEditors/Image/ImageEditor.h"

#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/Image/ImageEditorView.h"
#include "ZelkShared/Localization/Localization.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace zelk::ImageEditor {

Saved save(ImageEditorModel& model, bool asCopy) {
    // Encoded before the file system is touched, so a picture that cannot be rendered or encoded
    // throws with nothing written.
    const QByteArray bytes = model.encoded();
    if (!asCopy && model.keepsFormat() && model.file()) {
        const SafeWrite::Backup backup = SafeWrite::replace(*model.file(), bytes);
        SafeWrite::discard(backup);
        return Saved{model.path(), false};
    }
    const QString own = QFileInfo(model.path()).suffix();
    // The file's own spelling of the suffix is kept: photo.JPEG gives JPEG, while a GIF, which
    // keepsFormat refuses, gives png.
    const QString ext = model.keepsFormat() && !own.isEmpty() ? own : QStringLiteral("png");
    return Saved{OutputNamer::create(model.path(), ext, text("編集済み"), bytes), true};
}

QMessageBox* closeQuestion(const QString& fileName, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setText(text("「%@」への変更を保存しますか?").replace(QStringLiteral("%@"), fileName));
    box->setAccessibleName(box->text());
    QPushButton* saveButton = box->addButton(text("保存"), QMessageBox::AcceptRole);
    QPushButton* keep = box->addButton(text("キャンセル"), QMessageBox::RejectRole);
    box->addButton(text("保存しない"), QMessageBox::DestructiveRole);
    box->setDefaultButton(saveButton);
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

EditorPanel* makePanel(const QString& path, ImageEditorModel::Mode mode, EditorCoordinator& coordinator) {
    const QString fileName = QFileInfo(path).fileName();
    auto* panel = new EditorPanel(EditorPanel::fittedSize(QSize(900, 720)), fileName);
    std::shared_ptr<ImageEditorModel> model = ImageEditorModel::open(path, mode);
    if (!model) {
        auto* message = new QWidget;
        auto* column = new QVBoxLayout(message);
        column->setContentsMargins(40, 40, 40, 40);
        auto* label = new QLabel(text("画像を開けませんでした"), message);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        panel->setContent(message);
        return panel;
    }
    panel->setMinimumSize(640, 420);

    const QPointer<EditorPanel> weakPanel(panel);
    const QPointer<EditorCoordinator> weakCoordinator(&coordinator);
    const auto saveFlow = std::make_shared<std::function<void(bool)>>();
    *saveFlow = [model, weakPanel, weakCoordinator](bool asCopy) {
        EditorPanel* shown = weakPanel.data();
        if (!shown) return;
        Saved saved;
        try {
            saved = save(*model, asCopy);
        } catch (const std::exception& error) {
            if (weakCoordinator) weakCoordinator->showFailure(error, *shown);
            return;
        }
        if (weakCoordinator) {
            weakCoordinator->showDone(saved.copy ? text("コピーとして保存しました") : text("保存しました"),
                                      QFileInfo(saved.file).fileName(), *shown);
            if (saved.copy && weakCoordinator->runner())
                weakCoordinator->runner()->placeBeside({saved.file}, model->path());
        }
        // Saving leaves the edits in the model, so dirty() is still true here. The hook has to go
        // before closePanel, or closing would ask about changes just written.
        shown->confirmClose = nullptr;
        shown->closePanel();
    };

    auto* view = new ImageEditorView(*model, [saveFlow](bool asCopy) { (*saveFlow)(asCopy); });
    panel->setContent(view);
    panel->setDefaultButton(view->cropButton());
    panel->trackEdited(model.get(), &ImageEditorModel::changed, [model] { return model->dirty(); });
    panel->onSave = [model, saveFlow] {
        if (model->dirty()) (*saveFlow)(false);
    };
    panel->onUndo = [model] { model->undo(); };
    panel->onCancel = [model] {
        if (model->mode() != ImageEditorModel::Mode::crop) return false;
        model->leaveCrop();
        return true;
    };
    panel->isDirty = [model] { return model->dirty(); };
    // reply(true) lets the window close, reply(false) keeps it. With changes the answer comes
    // later, from the box's finished signal, because open() returns without waiting.
    panel->confirmClose = [model, weakPanel, saveFlow, fileName](std::function<void(bool)> reply) {
        if (!model->dirty() || !weakPanel) {
            reply(true);
            return;
        }
        QMessageBox* box = closeQuestion(fileName, weakPanel.data());
        QObject::connect(box, &QMessageBox::finished, box, [box, saveFlow, reply] {
            const QMessageBox::ButtonRole role = box->buttonRole(box->clickedButton());
            // The box is still emitting its own signal, so its deletion is left to the event loop.
            // The role is read before that.
            box->deleteLater();
            if (role == QMessageBox::AcceptRole) {
                // A save that succeeds closes the window itself.
                (*saveFlow)(false);
                // Also reached when the save failed: refusing the close then keeps the window and
                // its edits.
                reply(false);
            } else {
                reply(role == QMessageBox::DestructiveRole);
            }
        });
        box->open();
    };
    return panel;
}

}  // namespace zelk::ImageEditor
