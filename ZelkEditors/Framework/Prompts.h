#pragma once
// The three prompts that ask for one value and then run an engine action through the
// coordinator's runner:
//   password   "pdf.encrypt" with a password typed twice, or "pdf.decrypt" with one typed
//              once when the PDF is protected (an owner password alone counts)
//   watermark  "pdf.watermark" on every file with a text that opens as "社外秘"
//   resize     "img.resize.custom" on every file with the larger of a linked width and
//              height as the long edge
// Each builder answers a panel that is built but not shown (the coordinator places and
// shows it). Confirming closes the prompt first and then hands the action to the runner at
// the prompt's centre, where the runner's notice then shows progress and the result;
// Cancel, Escape, Ctrl+W and the close button close it and run nothing. A password is never
// logged or shown, and the prompt keeps no copy of it once it has closed. The first field
// has the keyboard focus. Main thread only.

#include <QString>

#include <vector>

class QWidget;

namespace zelk {

class EditorCoordinator;
class EditorPanel;

namespace Prompts {

// Every prompt's content width.
inline constexpr int kWidth = 340;

// A fixed-width panel titled `title` around `view`, as tall as the view needs and
// following it when a row comes or goes; the user cannot resize it.
EditorPanel* host(QWidget* view, const QString& title, int width);

// For the first file only.
EditorPanel* password(const QString& file, EditorCoordinator& coordinator);
EditorPanel* watermark(const std::vector<QString>& files, EditorCoordinator& coordinator);
EditorPanel* resize(const std::vector<QString>& files, EditorCoordinator& coordinator);

}  // namespace Prompts

}  // namespace zelk
