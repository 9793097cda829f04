#include "ZelkEditors/Framework/EditorWindows.h"

#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Text/TextEditorWindow.h"

namespace zelk::EditorWindows {

void registerAll(EditorCoordinator& coordinator) {
    // The PDF editor (view, crop, pages) and the image editor (adjust, crop) are not
    // available yet: without a builder the coordinator answers that it opened nothing.
    coordinator.registerEditor(EditorWindow::textEditor,
                               [](const QString& file, std::optional<EditorMode>, EditorCoordinator& owner) {
                                   return TextEditorWindow::makePanel(file, owner);
                               });
}

}  // namespace zelk::EditorWindows
