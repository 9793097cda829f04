#pragma once
// A tool button that does its own job when clicked and offers more on its arrow (保存 with
// コピーとして保存 below it). Qt tells a screen reader only of the menu of such a button;
// this one offers both: its press runs the button, its show-menu action opens the menu.
#include <QToolButton>

namespace zelk {

class SplitButton : public QToolButton {
    Q_OBJECT

public:
    // `label` is its text (shown alone) and the name it is announced by; the menu set on it
    // shows on its arrow. Reached by Tab, not by a click, as the tool rows' buttons are.
    SplitButton(const QString& label, QWidget* parent);
};

}  // namespace zelk
