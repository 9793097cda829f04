/*
 * Puts a PDF into a window and carries what the user does there to the file: saving, closing,
 * unlocking and inserting pages. makePanel() shares one model among the actions, the view and the
 * panel's hooks. Alerts and the file dialog open without blocking, so a method returns before the
 * user has answered, and its flow goes on in the handler of finished, which looks again whether
 * the actions still exist. A save in place writes the file first and only then changes the open
 * document, its history and its saved state.
 */
#include "ZelkEditors/PDF/PDFEditor.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/Framework/SecretText.h"
#include "ZelkEditors/PDF/PDFEditorView.h"
#include "ZelkEditors/PDF/PDFPageOperations.h"
#include "ZelkPDF/Editing/PdfRedaction.h"
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkShared/Localization/Localization.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zelk {

// The panel is the QObject parent, so the actions are deleted with the window. The coordinator is
// not owned and may go first, so it is tested before each use.
PDFEditorActions::PDFEditorActions(std::shared_ptr<PDFEditorModel> model, EditorCoordinator* coordinator,
                                   EditorPanel* panel)
    : QObject(panel), model_(std::move(model)), coordinator_(coordinator), panel_(panel) {}

// A copy passes straight on, while an in-place save of a document with marks needs
// confirmedRedaction. Without it, false means that the alert was opened, not that the user
// refused; the alert calls save() again with the flags that fit the answer.
bool PDFEditorActions::save(bool asCopy, bool confirmedRedaction) {
    EditorPanel* panel = panel_.data();
    if (!panel) return false;
    PDFEditorModel& m = *model_;
    const bool marks = m.hasRedactions();
    if (marks && !asCopy && !confirmedRedaction) {
        showRedactionAlert();
        return false;
    }
    QString target;
    try {
        // The marks are burnt into a copy; the open document changes only once that worked.
        std::unique_ptr<PdfDocument> burnt;
        // Without marks burnt stays null and the open document itself is written. The key is the
        // one hasRedactions() looked for, so the marks that led here are the marks burnt in.
        if (marks) burnt = PdfRedaction::burnIn(m.document(), redactKey());
        const PdfDocument& written = burnt ? *burnt : m.document();
        const QByteArray bytes = written.data();
        // The disk is untouched up to here, so empty bytes end the save before they could replace
        // the file.
        if (bytes.isEmpty()) throw EngineError::failed(text("墨消しを反映できませんでした"));
        if (asCopy) {
            target = OutputNamer::create(m.path(), QStringLiteral("pdf"), text("編集済み"), bytes);
        } else {
            SafeWrite::ReadHandle file = SafeWrite::ReadHandle::open(m.path());
            const SafeWrite::Backup backup = SafeWrite::replace(file, bytes);
            target = m.path();
            // An editor save keeps no copy of the old file; for a burn-in that copy still
            // holds the text the marks covered.
            try {
                SafeWrite::discard(backup);
            } catch (const std::exception& error) {
                // The new bytes are already in place, so a backup that stays behind is only
                // logged. Passed on, the error would report a failed save for a file that was
                // written, and would skip the steps below.
                qWarning("pdf editor: the backup of %s was not removed: %s", qUtf8Printable(QFileInfo(target).fileName()),
                         error.what());
            }
            // The history goes right after the swap, because its entries hold annotations of the
            // document just replaced.
            if (burnt) {
                m.replaceDocument(std::move(burnt));
                m.clearHistoryForSave();
            }
        }
    } catch (const std::exception& error) {
        if (coordinator_) coordinator_->showFailure(error, *panel);
        return false;
    }
    // markSaved() comes first, because pagesChanged() works out the dirty state from the depth
    // recorded here.
    m.markSaved();
    m.pagesChanged();
    lastSaved_ = target;
    if (coordinator_) {
        coordinator_->showDone(asCopy ? text("コピーとして保存しました") : text("保存しました"), QFileInfo(target).fileName(),
                               *panel);
        if (asCopy && coordinator_->runner()) coordinator_->runner()->placeBeside({target}, m.path());
    }
    return true;
}

// save() has long returned when a button is pressed. The copy button runs save(true, false) and
// the replace button save(false, true); neither combination leads back to this alert. キャンセル and
// Escape match neither button, so nothing is written.
void PDFEditorActions::showRedactionAlert() {
    auto* box = new QMessageBox(panel_.data());
    box->setIcon(QMessageBox::Warning);
    box->setText(text("墨消しを反映して保存します"));
    box->setInformativeText(text("墨消しのあるページは画像になり、隠した文字は元に戻せません。"
                                 "元のファイルは残して、コピーとして保存することをおすすめします。"));
    box->setAccessibleName(box->text());
    QPushButton* copy = box->addButton(text("コピーとして保存"), QMessageBox::AcceptRole);
    QPushButton* replace = box->addButton(text("上書き保存"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(text("キャンセル"), QMessageBox::RejectRole);
    box->setDefaultButton(copy);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    redactionAlert_ = box;
    const QPointer<PDFEditorActions> self(this);
    // The box is the context of its own connection and self is weak, so actions deleted with the
    // window are not touched. deleteLater() waits for the event loop, which keeps the button
    // pointers valid for the comparisons.
    connect(box, &QMessageBox::finished, box, [box, self, copy, replace] {
        QAbstractButton* clicked = box->clickedButton();
        box->deleteLater();
        if (!self) return;
        if (clicked == copy) self->save(true, false);
        else if (clicked == replace) self->save(false, true);
        // The window the alert belonged to takes the keys again, not whichever window the
        // desktop would hand them to.
        if (EditorPanel* panel = self->panel_.data()) panel->window()->activateWindow();
    });
    box->open();
}

// done is called once on each path: right away with true when nothing is unsaved or the window is
// gone, otherwise from the alert. True lets the window close, false keeps it open.
void PDFEditorActions::confirmClose(std::function<void(bool)> done) {
    EditorPanel* panel = panel_.data();
    if (!model_->dirty() || !panel) {
        done(true);
        return;
    }
    auto* box = new QMessageBox(panel);
    box->setIcon(QMessageBox::Warning);
    box->setText(text("「%@」への変更を保存しますか?").replace(QStringLiteral("%@"), QFileInfo(model_->path()).fileName()));
    box->setAccessibleName(box->text());
    QPushButton* saveButton = box->addButton(text("保存"), QMessageBox::AcceptRole);
    QPushButton* keep = box->addButton(text("キャンセル"), QMessageBox::RejectRole);
    QPushButton* discard = box->addButton(text("保存しない"), QMessageBox::DestructiveRole);
    box->setDefaultButton(saveButton);
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::WindowModal);
    const QPointer<PDFEditorActions> self(this);
    connect(box, &QMessageBox::finished, box, [box, self, saveButton, discard, done] {
        QAbstractButton* clicked = box->clickedButton();
        box->deleteLater();
        // With redaction marks save(false, false) opens the second alert and returns false, so
        // this close is called off and the window stays open for that answer. A failed write keeps
        // it open in the same way.
        if (clicked == saveButton) done(self ? self->save(false, false) : false);
        else done(clicked == discard);
    });
    box->open();
}

void PDFEditorActions::unlock() {
    EditorPanel* panel = panel_.data();
    if (!panel) return;
    QMessageBox* box = PDFEditor::unlockAlert(panel);
    const QPointer<PDFEditorActions> self(this);
    auto* field = box->findChild<QLineEdit*>();
    QAbstractButton* open = box->buttons().value(0);
    connect(box, &QMessageBox::finished, box, [box, self, field, open] {
        // value(0) gives null for an empty list, and clickedButton() is null when no button was
        // used. Two nulls would compare equal, so the second test keeps that case from counting as
        // opened.
        const bool opened = box->clickedButton() == open && box->clickedButton();
        // The text is taken out before the field is wiped, since unlock() still needs it below.
        QString password = field ? SecretText::detachedCopy(field->text()) : QString();
        if (field) SecretText::wipe(*field);
        box->deleteLater();
        if (!self) return;
        PDFEditorModel& m = *self->model_;
        const bool unlocked = opened && m.document().unlock(password);
        SecretText::wipe(password);
        EditorPanel* shown = self->panel_.data();
        if (!unlocked) {
            if (shown) shown->closePanel();
            return;
        }
        // makePanel() built the view over the locked document, so the canvas gets the model again
        // now that the pages can be read. In crop mode the shared-size test was also made while
        // locked; it is repeated before prepareCrop() sets up the frame.
        if (auto* view = shown ? qobject_cast<PDFEditorView*>(shown->content()) : nullptr) view->canvas()->setModel(&m);
        if (m.mode() == PDFEditorModel::Mode::crop) {
            m.setApplyToAll(m.pagesShareSize());
            if (m.prepareCrop) m.prepareCrop();
        }
        m.pagesChanged();
        // The keyboard goes back to the window the alert stood on.
        if (shown) shown->present();
    });
    box->open();
}

void PDFEditorActions::insertFromFile() {
    EditorPanel* panel = panel_.data();
    if (!panel) return;
    const QPointer<PDFEditorActions> self(this);
    // The position is read when the files arrive, not when the dialog opens: with page index 2
    // selected they go in from index 3. A cancelled dialog passes an empty list, which ends here.
    const auto insert = [self](const QStringList& files) {
        if (!self || files.isEmpty()) return;
        PDFPageOperations::insertFiles(*self->model_, files, self->model_->selectedPage() + 1);
    };
    if (chooseFiles) {
        chooseFiles(insert);
        return;
    }
    auto* dialog = new QFileDialog(panel);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters({text("PDF と画像") + QStringLiteral(" (*.pdf *.png *.jpg *.jpeg *.tif *.tiff *.heic *.gif *.bmp *.webp)")});
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::finished, dialog, [dialog, insert](int result) {
        const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        dialog->deleteLater();
        insert(files);
    });
    dialog->open();
}

namespace PDFEditor {

// Only builds the alert. The caller connects finished, opens the box and deletes it after reading
// the field.
QMessageBox* unlockAlert(QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Information);
    box->setText(text("パスワードで保護された PDF です"));
    box->setInformativeText(text("編集するにはパスワードを入力してください。"));
    box->setAccessibleName(box->text());
    auto* field = new QLineEdit(box);
    field->setEchoMode(QLineEdit::Password);
    field->setFixedSize(220, 24);
    field->setAccessibleName(text("パスワード"));
    // The message box has no accessory slot: the field goes below the texts.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addWidget(field, grid->rowCount(), 1, 1, grid->columnCount() - 1);
    QPushButton* open = box->addButton(text("開く"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(text("キャンセル"), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    field->setFocus();
    return box;
}

EditorPanel* makePanel(const QString& path, PDFEditorModel::Mode mode, EditorCoordinator& coordinator) {
    const QString fileName = QFileInfo(path).fileName();
    auto* panel = new EditorPanel(EditorPanel::fittedSize(QSize(960, 760)), fileName);
    std::shared_ptr<PDFEditorModel> model = PDFEditorModel::open(path, mode);
    // Without a model the panel shows just the message; returning here leaves the save, undo and
    // close hooks unset.
    if (!model) {
        auto* message = new QWidget;
        auto* column = new QVBoxLayout(message);
        column->setContentsMargins(40, 40, 40, 40);
        auto* label = new QLabel(PDFEditorModel::openFailedText(), message);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        panel->setContent(message);
        return panel;
    }
    panel->setMinimumSize(800, 480);
    auto* actions = new PDFEditorActions(model, &coordinator, panel);
    auto* view = new PDFEditorView(*model, *actions, panel);
    panel->setContent(view);
    panel->setDefaultButton(view->cropButton());
    panel->trackEdited(model.get(), &PDFEditorModel::changed, [model] { return model->dirty(); });
    // The hooks hold the model by shared_ptr, so it lives as long as the panel keeps them. The
    // actions belong to the panel as a child object and are held weakly, so a hook that runs after
    // their deletion finds null.
    const QPointer<PDFEditorActions> weakActions(actions);
    panel->onSave = [model, weakActions] {
        if (model->dirty() && weakActions) weakActions->save(false, false);
    };
    panel->onUndo = [model] { model->undo(); };
    // True says that Escape was used up by leaving crop mode; false leaves the key to the panel.
    panel->onCancel = [model] {
        if (model->mode() != PDFEditorModel::Mode::crop) return false;
        model->setMode(PDFEditorModel::Mode::view);
        return true;
    };
    panel->isDirty = [model] { return model->dirty(); };
    panel->confirmClose = [model, weakActions](std::function<void(bool)> reply) {
        if (!weakActions) {
            reply(true);
            return;
        }
        weakActions->confirmClose(std::move(reply));
    };
    // The zero timer fires once control is back in the event loop, so the caller has the panel
    // before the alert opens on it. With actions as the context, the call is dropped if they are
    // deleted first.
    if (model->document().isLocked())
        QTimer::singleShot(0, actions, [weakActions] {
            if (weakActions) weakActions->unlock();
        });
    return panel;
}

}  // namespace PDFEditor

}  // namespace zelk
