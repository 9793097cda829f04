#pragma once
// The text editor's window: one TextEditorModel in an EditorPanel titled with the file's name.
// From the top: the format bar (not for plain text and Markdown), the banner that says why
// saves go to a copy, then the document, or the failure view when it could not be read. Word,
// RTF and ODT files are shown in the rich view until the paged view exists. Markdown gets a
// preview switch; the paged formats a zoom menu. The find bar opens with Ctrl+F. Save (with
// "コピーとして保存" in its menu) is disabled while the text is unchanged; closing an edited
// window asks first (保存 / キャンセル / 保存しない). Main thread only.

#include "ZelkEditors/Text/TextEditorModel.h"

#include <QPointer>
#include <QTextCursor>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QMessageBox;
class QStackedLayout;
class QTextBrowser;
class QTextEdit;
class QToolButton;

namespace zelk {

class EditorCoordinator;
class EditorPanel;
class EditorToolRow;

// The format bar's actions on a text view's selection, each one undo step.
namespace TextFormat {

// Body text (level 0) or heading 1 to 3 over the paragraphs of the selection.
void setBlock(QTextEdit& edit, int level);
enum class Trait { bold, italic, underline, strike };
// On when the start of the selection lacks it, else off; an empty selection sets what is typed.
void toggle(QTextEdit& edit, Trait trait);
// Every run of the selection `step` points larger or smaller, never below 6 points.
void size(QTextEdit& edit, double step);
void color(QTextEdit& edit, const QColor& color);
// The paragraphs into a bulleted or numbered list, or out of it when they are one already.
void list(QTextEdit& edit, bool ordered);
void align(QTextEdit& edit, Qt::Alignment alignment);

inline constexpr double bodySize = 13;
double headingSize(int level);

}  // namespace TextFormat

class TextEditorView : public QWidget {
    Q_OBJECT

public:
    // `save` is the window's save command; it answers whether the text was saved.
    TextEditorView(TextEditorModel* model, std::function<bool(bool asCopy)> save, QWidget* parent = nullptr);

    TextEditorModel* model() const { return model_; }
    // The text view; none after a failed load.
    QTextEdit* editor() const { return editor_; }
    QToolButton* saveButton() const { return saveButton_; }
    QWidget* findBar() const { return findBar_; }
    QLabel* banner() const { return banner_; }

    // Shows the find bar and puts the focus in it.
    void showFind();
    // Hides it again; false when it was not shown.
    bool hideFind();
    // Selects the next match of the find field's text after the cursor, from the top again
    // after the end; false when there is none.
    bool findNext();

private:
    void buildFormatBar(EditorToolRow* row);
    void refresh();

    TextEditorModel* model_;
    std::function<bool(bool)> save_;
    QTextEdit* editor_ = nullptr;
    QTextBrowser* preview_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QToolButton* saveButton_ = nullptr;
    QToolButton* zoomButton_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* banner_ = nullptr;
    double appliedZoom_ = 1.0;
};

namespace TextEditorWindow {

// The panel for the file, not shown. Never fails: a file that cannot be read gives a panel
// that says so.
EditorPanel* makePanel(const QString& file, EditorCoordinator& coordinator);

// The question before closing an edited window; its buttons in order 保存, キャンセル, 保存しない.
QMessageBox* closeQuestion(const QString& fileName, QWidget* parent);

}  // namespace TextEditorWindow

}  // namespace zelk
