/*
 * Gives the coordinator one builder for each document editor. Each builder translates the shared
 * EditorMode into the editor's own mode, where it has one, and passes the file and the coordinator
 * to makePanel(). The builders capture nothing, so they depend on no state from the registration.
 */
#include "ZelkEditors/Framework/EditorWindows.h"

#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Image/ImageEditor.h"
#include "ZelkEditors/PDF/PDFEditor.h"
#include "ZelkEditors/Text/TextEditorWindow.h"

namespace zelk::EditorWindows {

void registerAll(EditorCoordinator& coordinator) {
    // An editor without a builder here opens nothing, and the coordinator says so.
    coordinator.registerEditor(EditorWindow::imageEditor, [](const QString& file, std::optional<EditorMode> mode,
                                                             EditorCoordinator& c) {
        // A missing mode compares unequal to crop, so it opens adjust, as does every mode other
        // than crop.
        return ImageEditor::makePanel(file, mode == EditorMode::crop ? ImageEditorModel::Mode::crop
                                                                     : ImageEditorModel::Mode::adjust, c);
    });
    coordinator.registerEditor(EditorWindow::pdfEditor, [](const QString& file, std::optional<EditorMode> mode,
                                                           EditorCoordinator& c) {
        // Crop and pages are matched by name; adjust or no mode falls through to view.
        const PDFEditorModel::Mode shown = mode == EditorMode::crop    ? PDFEditorModel::Mode::crop
                                           : mode == EditorMode::pages ? PDFEditorModel::Mode::pages
                                                                       : PDFEditorModel::Mode::view;
        return PDFEditor::makePanel(file, shown, c);
    });
    // The mode is ignored, since the text editor has none.
    coordinator.registerEditor(EditorWindow::textEditor,
                               [](const QString& file, std::optional<EditorMode>, EditorCoordinator& owner) {
                                   return TextEditorWindow::makePanel(file, owner);
                               });
}

}  // namespace zelk::EditorWindows
