#pragma once
// Where the PDF, image and text editors join the coordinator: each registers the builder of
// its window here (EditorCoordinator::registerEditor). The text editor is there; until the
// others are, "edit.open", "edit.crop" and "edit.pages" on PDFs and images open no window and
// the action runner reports them as unsupported; the prompts need no builder.

namespace zelk {

class EditorCoordinator;

namespace EditorWindows {

// Registers every editor window there is with `coordinator`.
void registerAll(EditorCoordinator& coordinator);

}  // namespace EditorWindows

}  // namespace zelk
