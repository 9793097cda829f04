#pragma once
// Where the PDF, image and text editors join the coordinator: each registers the builder of
// its window here (EditorCoordinator::registerEditor). An editor that is not there yet opens
// no window, and the action runner reports its actions as unsupported; the prompts need no
// builder. The image editor opens pictures for "edit.open" (adjust) and "edit.crop"; the PDF
// editor opens PDFs for "edit.open" (view), "edit.crop" and "edit.pages"; the text editor
// opens Word, RTF, Markdown, plain-text and HTML files for "edit.open".

namespace zelk {

class EditorCoordinator;

namespace EditorWindows {

// Registers every editor window there is with `coordinator`.
void registerAll(EditorCoordinator& coordinator);

}  // namespace EditorWindows

}  // namespace zelk
