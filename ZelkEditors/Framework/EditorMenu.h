#pragma once
// The standard menu of an editor window: the application's Quit, the Edit menu (Undo,
// Redo, Cut, Copy, Paste, Select All) and the Format menu (Bold, Italic, Underline), with
// Ctrl where other desktops use Command. The editing items act on the control that has the
// keyboard focus, as its own keys would; a control that cannot do one ignores it.

#include <functional>

class QMenuBar;

namespace zelk::EditorMenu {

// A new menu bar; Quit runs `quit`.
QMenuBar* make(std::function<void()> quit);

}  // namespace zelk::EditorMenu
