#pragma once
// The pieces every editor's toolbars are made of, so that all editors look alike:
//   EditorToolRow    a row of controls at the top, a line below it
//   EditorBottomBar  the same at the bottom, the line above it
//   ToolButton       a 32 x 32 icon button with a selected look and its help as tooltip
//                    and accessible name
//   ToolSeparator    a 16 tall vertical line between groups of buttons
//   ColorSwatches    a row of round colour buttons named by their colours, the current one
//                    ringed
// Icons are named by the symbol names the editors use ("rotate.right", "crop", "pencil" ...)
// or by freedesktop names: the desktop's icon theme draws them where it has them (its
// one-colour "-symbolic" form, tinted), our own drawings where it has none.

#include <QFrame>
#include <QIcon>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;

namespace zelk {

class EditorToolRow : public QWidget {
    Q_OBJECT

public:
    explicit EditorToolRow(QWidget* parent = nullptr);
    // Items go left to right.
    QHBoxLayout* row() const { return row_; }
    void add(QWidget* item);
    void addStretch();

protected:
    explicit EditorToolRow(bool lineAbove, QWidget* parent);

private:
    QHBoxLayout* row_ = nullptr;
};

class EditorBottomBar : public EditorToolRow {
    Q_OBJECT

public:
    explicit EditorBottomBar(QWidget* parent = nullptr);
};

class ToolButton : public QToolButton {
    Q_OBJECT

public:
    ToolButton(const QString& symbol, const QString& help, std::function<void()> action, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool selected_ = false;
};

// An editor's mode picker: side-by-side checkable segments, one per (id, label) in order,
// exactly one on at a time, named "モード" for a screen reader. `group` tells which is on.
struct ModePicker {
    QWidget* widget = nullptr;
    QButtonGroup* group = nullptr;
};
ModePicker makeModePicker(const std::vector<std::pair<int, const char*>>& modes, QWidget* parent);

class ToolSeparator : public QFrame {
    Q_OBJECT

public:
    explicit ToolSeparator(QWidget* parent = nullptr);
};

class ColorSwatches : public QWidget {
    Q_OBJECT

public:
    // How a swatch is drawn: its side, the circle's margin inside it, the ring's opacity on
    // the current colour and on the others, and whether the ring lies inside the circle's
    // edge or on it. The ring is 2 wide on the current colour, 0.5 on the others.
    struct Look {
        int side = 16;
        int margin = 0;
        float ringCurrent = 0.85f;
        float ringOther = 0.15f;
        bool ringInside = true;
    };

    // One swatch per colour with its name (tooltip and accessible name), left to right, 8
    // apart; a click hands its colour to `chosen`.
    ColorSwatches(const std::vector<std::pair<QColor, QString>>& colors, const Look& look,
                  std::function<void(const QColor&)> chosen, QWidget* parent = nullptr);

    // Rings the swatch of `color` (none when no swatch has it).
    void setCurrent(const QColor& color);

private:
    std::vector<std::pair<QAbstractButton*, QColor>> swatches_;
};

namespace ToolIcons {

// The freedesktop name a symbol is looked up under; the name itself when it is one already.
QString themeName(const QString& symbol);
// Whether we draw the symbol ourselves when the theme has none.
bool hasDrawing(const QString& symbol);
// The symbol `size` pixels square in `color`: the theme's one-colour icon tinted, else the
// theme's icon as it is, else our drawing (a plain circle for a symbol we do not know).
QPixmap pixmap(const QString& symbol, const QColor& color, int size);

}  // namespace ToolIcons

}  // namespace zelk
