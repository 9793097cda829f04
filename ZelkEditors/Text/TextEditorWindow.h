#pragma once
// The text editor's window: one TextEditorModel in an EditorPanel titled with the file's name.
// From the top: the format bar (not for plain text and Markdown), the banner that says why
// saves go to a copy, then the document, or the failure view when it could not be read. Word
// files are shown as pages (PagedDocumentView); RTF and ODT files in the rich view, as they
// carry no page setup of their own. Markdown gets a preview switch; the paged formats a zoom
// menu (50 % to 200 %; Ctrl+wheel zooms the pages without changing it). The find bar opens with Ctrl+F. Save (with
// "コピーとして保存" in its menu) is disabled while the text is unchanged; closing an edited
// window asks first (保存 / キャンセル / 保存しない). Main thread only.

#include "ZelkEditors/Text/TextEditorModel.h"

#include <QPointer>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMessageBox;
class QStackedLayout;
class QGraphicsTextItem;
class QTextBrowser;
class QTextEdit;
class QToolButton;

namespace zelk {

class EditorCoordinator;
class EditorPanel;
class EditorToolRow;
class PagedDocumentView;

// What the format bar and the find bar edit: a text view's document, its cursor and the
// format of the text typed next. For a QTextEdit or for the text item of the pages.
class TextTarget {
public:
    virtual ~TextTarget() = default;
    virtual QTextDocument* document() const = 0;
    virtual QTextCursor textCursor() const = 0;
    virtual void setTextCursor(const QTextCursor& cursor) = 0;
    virtual QTextCharFormat currentCharFormat() const = 0;
    virtual void setCurrentCharFormat(const QTextCharFormat& format) = 0;

    static std::unique_ptr<TextTarget> of(QTextEdit& edit);
    static std::unique_ptr<TextTarget> of(QGraphicsTextItem& item);
};

// The format bar's actions on a text view's selection, each one undo step.
namespace TextFormat {

// Body text (level 0) or heading 1 to 3 over the paragraphs of the selection.
void setBlock(TextTarget& edit, int level);
enum class Trait { bold, italic, underline, strike };
// On when the start of the selection lacks it, else off; an empty selection sets what is typed.
void toggle(TextTarget& edit, Trait trait);
// Every run of the selection `step` points larger or smaller, never below 6 points.
void size(TextTarget& edit, double step);
void color(TextTarget& edit, const QColor& color);
// The paragraphs into a bulleted or numbered list, or out of it when they are one already.
void list(TextTarget& edit, bool ordered);
void align(TextTarget& edit, Qt::Alignment alignment);

// The same on a QTextEdit.
void setBlock(QTextEdit& edit, int level);
void toggle(QTextEdit& edit, Trait trait);
void size(QTextEdit& edit, double step);
void color(QTextEdit& edit, const QColor& color);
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
    // The text view of the layouts without pages; none for Word files and after a failed load.
    QTextEdit* editor() const { return editor_; }
    // The pages of a Word file; none otherwise.
    PagedDocumentView* paged() const { return paged_; }
    // What the format bar acts on: the text view or the pages' text; none after a failed load.
    TextTarget* target() const { return target_.get(); }
    // The widget that takes the focus for typing.
    QWidget* typingWidget() const;
    QToolButton* saveButton() const { return saveButton_; }
    // The zoom menu of the paged layout; none otherwise.
    QToolButton* zoomButton() const { return zoomButton_; }
    QWidget* findBar() const { return findBar_; }
    QLabel* banner() const { return banner_; }

    // Shows the find bar and puts the focus in it.
    void showFind();
    // Hides it again; false when it was not shown.
    bool hideFind();
    // Selects the next match of the find field's text after the cursor, from the top again
    // after the end; false when there is none.
    bool findNext();

protected:
    // Ctrl+wheel over the pages zooms them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void cleanTyping();

private:
    void buildFormatBar(EditorToolRow* row);
    void buildZoomMenu(EditorToolRow* row);
    void refresh();

    TextEditorModel* model_;
    std::function<bool(bool)> save_;
    QTextEdit* editor_ = nullptr;
    PagedDocumentView* paged_ = nullptr;
    std::unique_ptr<TextTarget> target_;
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

// The zoom a Word page of `pageWidth` points starts at in a window `windowWidth` wide: the
// page fits, between 50 % and 100 %.
double initialZoom(double pageWidth, double windowWidth);
// The zoom menu's label: the zoom in whole percent, halves away from zero.
QString zoomLabel(double zoom);

// The panel for the file, not shown. Never fails: a file that cannot be read gives a panel
// that says so.
EditorPanel* makePanel(const QString& file, EditorCoordinator& coordinator);

// The question before closing an edited window; its buttons in order 保存, キャンセル, 保存しない.
QMessageBox* closeQuestion(const QString& fileName, QWidget* parent);

}  // namespace TextEditorWindow

}  // namespace zelk
