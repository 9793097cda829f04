#include "ZelkEditors/Framework/EditorWindows.h"

#include "ZelkEditors/Framework/EditorCoordinator.h"

namespace zelk::EditorWindows {

void registerAll(EditorCoordinator& coordinator) {
    // The PDF editor (view, crop, pages), the image editor (adjust, crop) and the text editor
    // are not available yet: without a builder the coordinator answers that it opened
    // nothing.
    (void)coordinator;
}

}  // namespace zelk::EditorWindows
