/*
 * Opens editor and prompt windows for actions on files and looks after them until they are gone.
 * open maps an action to a route, brings forward an editor already showing the file or builds a
 * new panel, and wires its menu and close callback. Open panels sit in open_; closing moves them
 * to closing_ until Qt deletes them. Both lists hold guarded pointers, because a panel can vanish
 * on its own. Quitting counts the unsaved panels and asks first, and save results go to the runner
 * as notices.
 */
#include "ZelkEditors/Framework/EditorCoordinator.h"

#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkEditors/Framework/EditorMenu.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/Framework/Prompts.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace zelk {

namespace {

bool is(const QString& action, std::string_view identifier) {
    // The length is passed along because a string_view need not end in a null character.
    return action == QLatin1String(identifier.data(), qsizetype(identifier.size()));
}

bool isPrompt(EditorWindow window) {
    return window == EditorWindow::resizePrompt || window == EditorWindow::passwordPrompt ||
           window == EditorWindow::watermarkPrompt;
}

// The same file named through another but equivalent path ("." and ".." resolved).
QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

EditorCoordinator::EditorCoordinator(EditorActionRunner* runner, QObject* parent)
    : QObject(parent), quit([] { QCoreApplication::quit(); }), runner_(runner) {}

// Each list is emptied before its panels are touched, so nothing called during the teardown sees
// half-deleted entries. Clearing onClose keeps closePanel from calling closed, which would queue a
// panel that is deleted directly on the next line.
EditorCoordinator::~EditorCoordinator() {
    const std::vector<QPointer<EditorPanel>> panels = std::exchange(open_, {});
    for (const QPointer<EditorPanel>& panel : panels) {
        if (!panel) continue;
        panel->onClose = nullptr;
        panel->closePanel();
        delete panel.data();
    }
    // These panels already have a deleteLater pending, which may not run before the coordinator is
    // gone. Deleting a QObject directly also drops its pending deletion.
    for (const QPointer<EditorPanel>& panel : std::exchange(closing_, {}))
        if (panel) delete panel.data();
}

// The editors depend on both kind and action, so the same open action leads to three different
// windows. Text routes carry no mode; an unmatched pair gives nullopt, which open logs.
std::optional<EditorRoute> EditorCoordinator::route(FileKind kind, const QString& action) {
    const bool pdf = kind == FileKind::pdf;
    const bool image = kind == FileKind::image;
    const bool text = kind == FileKind::word || kind == FileKind::rtf || kind == FileKind::markdown ||
                      kind == FileKind::text || kind == FileKind::html;
    if (pdf && is(action, Act::editOpen)) return EditorRoute{EditorWindow::pdfEditor, EditorMode::view};
    if (pdf && is(action, Act::editCrop)) return EditorRoute{EditorWindow::pdfEditor, EditorMode::crop};
    if (pdf && is(action, Act::editPages)) return EditorRoute{EditorWindow::pdfEditor, EditorMode::pages};
    if (image && is(action, Act::editOpen)) return EditorRoute{EditorWindow::imageEditor, EditorMode::adjust};
    if (image && is(action, Act::editCrop)) return EditorRoute{EditorWindow::imageEditor, EditorMode::crop};
    if (text && is(action, Act::editOpen)) return EditorRoute{EditorWindow::textEditor, std::nullopt};
    // The prompts do not look at the kind: the action menu decides which files offer them.
    if (is(action, Act::editResize)) return EditorRoute{EditorWindow::resizePrompt, std::nullopt};
    if (is(action, Act::editPassword)) return EditorRoute{EditorWindow::passwordPrompt, std::nullopt};
    if (is(action, Act::editWatermark)) return EditorRoute{EditorWindow::watermarkPrompt, std::nullopt};
    return std::nullopt;
}

void EditorCoordinator::registerEditor(EditorWindow window, EditorBuilder builder) {
    // A second registration for the same window replaces the first.
    builders_[window] = std::move(builder);
}

std::vector<EditorPanel*> EditorCoordinator::openPanels() const {
    std::vector<EditorPanel*> panels;
    for (const QPointer<EditorPanel>& panel : open_)
        if (panel) panels.push_back(panel);
    return panels;
}

// Needs at least one file, which open has checked. Resize and watermark take the whole list; the
// password prompt and the editors get just the first file.
EditorPanel* EditorCoordinator::build(const EditorRoute& route, const std::vector<QString>& files) {
    switch (route.window) {
    case EditorWindow::resizePrompt:
        return Prompts::resize(files, *this);
    case EditorWindow::passwordPrompt:
        return Prompts::password(files.front(), *this);
    case EditorWindow::watermarkPrompt:
        return Prompts::watermark(files, *this);
    case EditorWindow::pdfEditor:
    case EditorWindow::imageEditor:
    case EditorWindow::textEditor:
        break;
    }
    const auto builder = builders_.find(route.window);
    // A window without a usable builder gives null, which open reports as false.
    if (builder == builders_.end() || !builder->second) return nullptr;
    return builder->second(files.front(), route.mode, *this);
}

// False means that no panel could be built. An empty list, an unknown action and a window brought
// forward all count as handled and return true.
bool EditorCoordinator::open(const QString& action, const std::vector<QString>& files, const Rect& anchor) {
    if (files.empty()) return true;
    const FileKind kind = FileKind::of(files.front().toStdString());

    // Prompts skip the search for an open window: they carry no fileURL to match, and each request
    // gets a new one.
    const bool prompt = is(action, Act::editResize) || is(action, Act::editPassword) || is(action, Act::editWatermark);
    if (Act::isEditor(action.toStdString()) && !prompt) {
        // Paths are compared after cleaning, so /a/b/../c.pdf finds the window of /a/c.pdf.
        // Symbolic links are not followed, so a link and its target count as two files.
        const QString wanted = standardized(files.front());
        for (EditorPanel* panel : openPanels()) {
            if (panel->fileURL && standardized(*panel->fileURL) == wanted) {
                // The window stays as it is: a crop request does not change its mode.
                panel->present();
                return true;
            }
        }
    }

    const std::optional<EditorRoute> chosen = route(kind, action);
    if (!chosen) {
        if (runner_)
            runner_->logError(QStringLiteral("no editor for ") + action + QLatin1Char(' ') +
                              QString::fromLatin1(kind.rawValue().data(), qsizetype(kind.rawValue().size())));
        return true;
    }
    EditorPanel* panel = build(*chosen, files);
    if (!panel) return false;

    // This is what the search above matches on, so without it a second request would open the same
    // file twice.
    if (!isPrompt(chosen->window)) panel->fileURL = files.front();
    panel->setMenuBar(EditorMenu::make([self = QPointer<EditorCoordinator>(this)] {
                          if (self) self->requestQuit();
                      }),
                      !isPrompt(chosen->window));
    // Both captures are guarded: the closure is stored in the panel itself and may run after the
    // coordinator has gone.
    panel->onClose = [self = QPointer<EditorCoordinator>(this), weak = QPointer<EditorPanel>(panel)] {
        if (self && weak) self->closed(weak);
    };
    // Listed and wired before it is shown, so a close that comes right after present is already
    // tracked. Placing it first keeps it from appearing elsewhere and then jumping.
    open_.emplace_back(panel);
    panel->place(anchor);
    panel->present();
    return true;
}

// Leaves open_ at once, so the panel no longer counts as unsaved or gets reused. closing_
// remembers it so that the destructor can delete it if the event loop does not get to it.
void EditorCoordinator::closed(EditorPanel* panel) {
    std::erase_if(open_, [&](const QPointer<EditorPanel>& p) { return !p || p == panel; });
    // Released once its close has finished; its own closures may still be running.
    std::erase_if(closing_, [](const QPointer<EditorPanel>& p) { return !p; });
    closing_.emplace_back(panel);
    panel->deleteLater();
}

// A 2 by 2 spot centred across the window, 30 above its bottom edge, as y grows upwards here. A
// frame at (100, 200) sized 400 by 300 gives (299, 230).
Rect EditorCoordinator::saveNoticeAnchor(const Rect& frame) {
    const Rect f = frame.standardized();
    return Rect(f.midX() - 1, f.minY() + 30, 2, 2);
}

void EditorCoordinator::showDone(const QString& message, const std::optional<QString>& detail,
                                 const QWidget& window) {
    if (!runner_) return;
    // frameGeometry includes the title bar and has y pointing down, so it is converted to global
    // coordinates before the anchor is taken.
    runner_->showSaveDone(message, detail,
                          saveNoticeAnchor(ScreenCoordinates::globalFromQt(QRectF(window.frameGeometry()))));
}

void EditorCoordinator::showFailure(const std::exception& error, const QWidget& window) {
    if (!runner_) return;
    runner_->showSaveFailed(text("保存できませんでした"), ErrorText::describe(error),
                            saveNoticeAnchor(ScreenCoordinates::globalFromQt(QRectF(window.frameGeometry()))));
}

int EditorCoordinator::dirtyCount() const {
    int count = 0;
    for (EditorPanel* panel : openPanels())
        if (panel->isDirty && panel->isDirty()) ++count;
    return count;
}

// The caller owns the box. Return and Escape both land on cancel, so leaving without saving takes
// a deliberate choice; confirmQuit recognises that choice by its destructive role, not by its
// text.
QMessageBox* EditorCoordinator::quitQuestion(int count) {
    auto* box = new QMessageBox;
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setText(QString::fromStdString(formatString(L("保存していない変更が %d 件あります"), {count})));
    box->setInformativeText(text("終了すると、編集中の変更は失われます。"));
    QPushButton* keep = box->addButton(text("キャンセル"), QMessageBox::RejectRole);
    box->addButton(text("保存せずに終了"), QMessageBox::DestructiveRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

bool EditorCoordinator::confirmQuit() {
    const int count = dirtyCount();
    // Nothing unsaved means no question at all.
    if (count == 0) return true;
    std::unique_ptr<QMessageBox> box(quitQuestion(count));
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
    box->raise();
    box->activateWindow();
    box->exec();
    const QAbstractButton* chosen = box->clickedButton();
    // No clicked button counts as a refusal, so the application stays open. The cast is needed
    // because buttonRole takes a non-const pointer; the button is not changed.
    return chosen && box->buttonRole(const_cast<QAbstractButton*>(chosen)) == QMessageBox::DestructiveRole;
}

void EditorCoordinator::requestQuit() {
    if (confirmQuit() && quit) quit();
}

}  // namespace zelk
