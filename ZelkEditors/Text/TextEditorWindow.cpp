/*
 * Surrounds a TextEditorModel with a toolbar, a warning banner, a find bar and an editing surface,
 * and builds the panel that holds them. makePanel ties the pieces together: it creates the model,
 * a save callback shared by the button, the panel and the close question, and then the view.
 * Formatting goes through TextTarget, so the same actions work on a QTextEdit and on the text item
 * of the paged view. Control runs in a loop: widgets change the model or its document, the model
 * emits changed, and refresh brings button, zoom and preview into line. After a failed load the
 * view has no editing surface, which the methods using it check for.
 */
#include "ZelkEditors/Text/TextEditorWindow.h"

#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/Framework/SplitButton.h"
#include "ZelkEditors/Framework/ToolBar.h"
#include "ZelkEditors/Text/PagedDocumentView.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zelk {

namespace {

// The paragraphs the selection touches, as one cursor from the first one's start to the last
// one's end.
QTextCursor paragraphs(const TextTarget& edit) {
    QTextCursor cursor = edit.textCursor();
    // A selection dragged backwards has its position before its anchor, so the two are put in
    // order first. Without a selection both are equal and the result is the paragraph around the
    // cursor. With "abc" and "def" as paragraphs, a selection from 0 to 4 ends at the start of the
    // second and so takes in both, giving 0 to 7.
    const int start = std::min(cursor.position(), cursor.anchor());
    const int end = std::max(cursor.position(), cursor.anchor());
    QTextCursor out(edit.document());
    out.setPosition(start);
    out.movePosition(QTextCursor::StartOfBlock);
    out.setPosition(end, QTextCursor::KeepAnchor);
    out.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    return out;
}

// Applies `change` to the format of every fragment the cursor's selection covers.
void eachRun(QTextCursor selection, const std::function<void(QTextCharFormat&)>& change) {
    // Each run gets a changed copy of its own format, so what differs between runs and is not
    // touched by the change survives. Callers open an edit block around this, which makes the many
    // small changes one undo step. An empty selection changes nothing.
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QTextDocument* document = selection.document();
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the run to the selection: a run from 10 to 20 under a selection from 15 to 30
            // is changed from 15 to 20, and the rest keeps its format.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) continue;
            QTextCharFormat format = fragment.charFormat();
            change(format);
            QTextCursor piece(document);
            piece.setPosition(from);
            piece.setPosition(to, QTextCursor::KeepAnchor);
            piece.setCharFormat(format);
        }
    }
}

// A run without a size of its own reports 0 and is shown in the document's default font. That
// font's point size is in turn -1 when it is set in pixels, hence the last fallback.
double pointSize(const QTextCharFormat& format, const QTextDocument& document) {
    const double size = format.fontPointSize();
    if (size > 0) return size;
    const double fallback = document.defaultFont().pointSizeF();
    return fallback > 0 ? fallback : TextFormat::bodySize;
}

bool hasTrait(const QTextCharFormat& format, TextFormat::Trait trait) {
    switch (trait) {
        // Semi-bold text already counts as bold, so toggling it takes the weight off; setTrait
        // itself writes only bold or normal.
        case TextFormat::Trait::bold: return format.fontWeight() >= QFont::DemiBold;
        case TextFormat::Trait::italic: return format.fontItalic();
        case TextFormat::Trait::underline: return format.fontUnderline();
        case TextFormat::Trait::strike: return format.fontStrikeOut();
    }
    return false;
}

void setTrait(QTextCharFormat& format, TextFormat::Trait trait, bool on) {
    switch (trait) {
        case TextFormat::Trait::bold: format.setFontWeight(on ? QFont::Bold : QFont::Normal); break;
        case TextFormat::Trait::italic: format.setFontItalic(on); break;
        case TextFormat::Trait::underline: format.setFontUnderline(on); break;
        case TextFormat::Trait::strike: format.setFontStrikeOut(on); break;
    }
}

// A button named for a screen reader by its label.
QToolButton* labelled(QToolButton* button, const QString& label) {
    button->setText(label);
    button->setAccessibleName(label);
    return button;
}

// In plain text Shift+Return starts a new line like Return: a line separator character would
// be written into the file as it is.
class PlainLineBreaks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false passes the event on to the editor. Only Shift with Return or Enter, in
        // an editor that can be written to, is handled here, and returning true then keeps the
        // editor from adding its line separator.
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            !(key->modifiers() & Qt::ShiftModifier))
            return false;
        auto* edit = qobject_cast<QTextEdit*>(watched);
        if (!edit || edit->isReadOnly()) return false;
        // textCursor gives a copy, but text inserted at a position moves the other cursors there
        // along, so the editor's own cursor ends up on the new line. The new block takes over the
        // line spacing of the one it splits.
        edit->textCursor().insertBlock();
        edit->ensureCursorVisible();
        return true;
    }
};

}  // namespace

// ---- what the actions edit

namespace {

// A thin adapter that holds a reference and owns nothing, so the editor has to outlive it.
class EditTarget : public TextTarget {
public:
    explicit EditTarget(QTextEdit& edit) : edit_(edit) {}
    QTextDocument* document() const override { return edit_.document(); }
    QTextCursor textCursor() const override { return edit_.textCursor(); }
    void setTextCursor(const QTextCursor& cursor) override { edit_.setTextCursor(cursor); }
    QTextCharFormat currentCharFormat() const override { return edit_.currentCharFormat(); }
    void setCurrentCharFormat(const QTextCharFormat& format) override { edit_.setCurrentCharFormat(format); }

private:
    QTextEdit& edit_;
};

// The text item keeps the format of what is typed next in its cursor.
class ItemTarget : public TextTarget {
public:
    explicit ItemTarget(QGraphicsTextItem& item) : item_(item) {}
    QTextDocument* document() const override { return item_.document(); }
    QTextCursor textCursor() const override { return item_.textCursor(); }
    void setTextCursor(const QTextCursor& cursor) override {
        item_.setTextCursor(cursor);
        // The item does not scroll a view by itself. The paragraph's rectangle is mapped from item
        // to scene coordinates and brought into the first view; an item without a scene or view is
        // left as it is.
        if (QGraphicsView* view = item_.scene() ? item_.scene()->views().value(0) : nullptr)
            view->ensureVisible(item_.mapRectToScene(item_.document()->documentLayout()->blockBoundingRect(
                                    cursor.block())),
                                16, 16);
    }
    QTextCharFormat currentCharFormat() const override { return item_.textCursor().charFormat(); }
    void setCurrentCharFormat(const QTextCharFormat& format) override {
        // Without a selection this sets the format of the next typed text; with one it would
        // reformat the selected text, so callers check for a selection first. The cursor is a copy
        // and must be handed back to take effect.
        QTextCursor cursor = item_.textCursor();
        cursor.setCharFormat(format);
        item_.setTextCursor(cursor);
    }

private:
    QGraphicsTextItem& item_;
};

}  // namespace

// The caller owns the adapter, not the widget or item behind it.
std::unique_ptr<TextTarget> TextTarget::of(QTextEdit& edit) { return std::make_unique<EditTarget>(edit); }
std::unique_ptr<TextTarget> TextTarget::of(QGraphicsTextItem& item) { return std::make_unique<ItemTarget>(item); }

// ---- the format bar's actions

namespace TextFormat {

// Level 0, the body text, takes the default branch, as does a level above 3.
double headingSize(int level) {
    switch (level) {
        case 1: return 24;
        case 2: return 19;
        case 3: return 16;
        default: return bodySize;
    }
}

// Changes whole paragraphs even when only part of one is selected. Level 0 turns a heading back
// into body text.
void setBlock(TextTarget& edit, int level) {
    const double size = headingSize(level);
    QTextCursor cursor = paragraphs(edit);
    cursor.beginEditBlock();
    // Only the heading level and top margin are merged, so alignment and list membership stay. The
    // zero margin is written explicitly, since leaving it out would keep the margin of a former
    // heading. Level 1 gives 0.6 × 24 = 14.4.
    QTextBlockFormat block;
    block.setHeadingLevel(level);
    block.setTopMargin(level > 0 ? 0.6 * size : 0);
    cursor.mergeBlockFormat(block);
    // An empty paragraph has no runs to change; there the typing format set below carries the new
    // look.
    if (cursor.hasSelection()) {
        eachRun(cursor, [&](QTextCharFormat& format) {
            format.setFontPointSize(size);
            format.setFontWeight(level > 0 ? QFont::Bold : QFont::Normal);
        });
    }
    cursor.endEditBlock();
    // Makes text typed next match the heading. With a selection it is skipped, as setting the
    // format would also hit the selected text.
    QTextCharFormat typing = edit.currentCharFormat();
    typing.setFontPointSize(size);
    typing.setFontWeight(level > 0 ? QFont::Bold : QFont::Normal);
    if (!edit.textCursor().hasSelection()) edit.setCurrentCharFormat(typing);
}

// Without a selection only the format of the next typed text flips; the text around the cursor
// stays as it is.
void toggle(TextTarget& edit, Trait trait) {
    QTextCursor cursor = edit.textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = edit.currentCharFormat();
        setTrait(typing, trait, !hasTrait(typing, trait));
        edit.setCurrentCharFormat(typing);
        return;
    }
    QTextCursor start(edit.document());
    // A cursor reports the format of the character before it, so the position after the first
    // selected character is asked: for a selection from 5 to 9 that is 6, which describes
    // character 5. This one character decides for the whole selection, so a mixed one becomes
    // uniform.
    start.setPosition(cursor.selectionStart() + 1);
    const bool adding = !hasTrait(start.charFormat(), trait);
    cursor.beginEditBlock();
    eachRun(cursor, [&](QTextCharFormat& format) { setTrait(format, trait, adding); });
    cursor.endEditBlock();
}

// Steps each run from its own size, so 24 and 13 points in one selection become 25 and 14. The
// size stops at 6: stepping down from 6.5 gives 6, and from 6 gives 6 again.
void size(TextTarget& edit, double step) {
    QTextCursor cursor = edit.textCursor();
    const QTextDocument& document = *edit.document();
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = edit.currentCharFormat();
        typing.setFontPointSize(std::max(pointSize(typing, document) + step, 6.0));
        edit.setCurrentCharFormat(typing);
        return;
    }
    cursor.beginEditBlock();
    eachRun(cursor, [&](QTextCharFormat& format) {
        format.setFontPointSize(std::max(pointSize(format, document) + step, 6.0));
    });
    cursor.endEditBlock();
}

void color(TextTarget& edit, const QColor& color) {
    QTextCursor cursor = edit.textCursor();
    // No selection means the colour applies to what is typed next.
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = edit.currentCharFormat();
        typing.setForeground(color);
        edit.setCurrentCharFormat(typing);
        return;
    }
    cursor.beginEditBlock();
    eachRun(cursor, [&](QTextCharFormat& format) { format.setForeground(color); });
    cursor.endEditBlock();
}

void list(TextTarget& edit, bool ordered) {
    QTextCursor cursor = paragraphs(edit);
    const QTextListFormat::Style style = ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
    // The cursor made by paragraphs stands at its end, so the last selected paragraph decides
    // whether the list is removed or made.
    QTextList* current = cursor.block().textList();
    cursor.beginEditBlock();
    if (current && current->format().style() == style) {
        // Already this list: the paragraphs leave it.
        const int end = cursor.selectionEnd();
        // The comparison includes the end, because an empty last paragraph starts exactly there.
        for (QTextBlock block = edit.document()->findBlock(cursor.selectionStart());
             block.isValid() && block.position() <= end; block = block.next()) {
            if (QTextList* in = block.textList()) in->remove(block);
            QTextCursor at(block);
            // Read after the removal, since a format taken before it would still carry the tie to
            // the list and put the paragraph back. The indent is then reset so that the text
            // returns to the margin.
            QTextBlockFormat format = block.blockFormat();
            format.setIndent(0);
            at.setBlockFormat(format);
        }
    } else {
        QTextListFormat format;
        format.setStyle(style);
        format.setIndent(1);
        // Puts all selected paragraphs into one new list. Those in a list of the other style move
        // over, which is how bullets turn into numbers.
        cursor.createList(format);
    }
    cursor.endEditBlock();
}

void align(TextTarget& edit, Qt::Alignment alignment) {
    QTextCursor cursor = paragraphs(edit);
    cursor.beginEditBlock();
    // Merging a format that holds nothing but the alignment leaves headings, margins and lists
    // alone.
    QTextBlockFormat format;
    format.setAlignment(alignment);
    cursor.mergeBlockFormat(format);
    cursor.endEditBlock();
}

// These overloads wrap the editor in a temporary adapter, which lives until the call it is passed
// to has returned.
void setBlock(QTextEdit& edit, int level) { setBlock(*TextTarget::of(edit), level); }
void toggle(QTextEdit& edit, Trait trait) { toggle(*TextTarget::of(edit), trait); }
void size(QTextEdit& edit, double step) { size(*TextTarget::of(edit), step); }
void color(QTextEdit& edit, const QColor& colour) { color(*TextTarget::of(edit), colour); }
void list(QTextEdit& edit, bool ordered) { list(*TextTarget::of(edit), ordered); }
void align(QTextEdit& edit, Qt::Alignment alignment) { align(*TextTarget::of(edit), alignment); }

}  // namespace TextFormat

// ---- the view

TextEditorView::TextEditorView(TextEditorModel* model, std::function<bool(bool)> save, QWidget* parent)
    : QWidget(parent), model_(model), save_(std::move(save)) {
    // Builds from top to bottom: the tool row, the banner when there is a lossy reason, and then
    // either the error text or the find bar with the editing stack. What comes last is missing
    // after a failed load.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The window's own row: preview, save.
    auto* top = new EditorToolRow(this);
    // Plain text has nowhere to store formatting, so it gets no format bar.
    if (!model->loadFailed() && model->layout() != TextEditorModel::Layout::plain) buildFormatBar(top);
    top->addStretch();
    if (model->layout() == TextEditorModel::Layout::paged) buildZoomMenu(top);
    if (model->kind() == FileKind::markdown && !model->loadFailed()) {
        auto* preview = new ToolButton(QStringLiteral("eye"), text("プレビュー"), {}, top);
        preview->setCheckable(true);
        connect(preview, &QToolButton::toggled, this, [this, preview](bool on) {
            // Does not switch the page itself: the model emits changed, and refresh brings the
            // preview to the front.
            model_->setPreview(on);
            preview->setSelected(on);
        });
        top->add(preview);
    }
    saveButton_ = new SplitButton(text("保存"), top);
    auto* menu = new QMenu(saveButton_);
    QAction* copy = menu->addAction(text("コピーとして保存"));
    saveButton_->setMenu(menu);
    // The argument asks for a copy. With false the model still decides, and may write one for
    // reasons of its own.
    connect(saveButton_, &QToolButton::clicked, this, [this] { save_(false); });
    connect(copy, &QAction::triggered, this, [this] { save_(true); });
    top->add(saveButton_);
    layout->addWidget(top);

    // Checked once, while building, because the reason is set during loading and does not change
    // later.
    if (const auto& reason = model->lossyReason()) {
        banner_ = new QLabel(
            QString::fromStdString(formatString(
                L("この書類には%@が含まれます。元のファイルを守るため、保存は「(編集済み)」の別ファイルになります。"),
                {reason->toStdString()})),
            this);
        banner_->setWordWrap(true);
        banner_->setContentsMargins(12, 8, 12, 8);
        // Without this the label would not paint the tinted window colour set below.
        banner_->setAutoFillBackground(true);
        QPalette palette = banner_->palette();
        QColor tint = palette.color(QPalette::Highlight);
        tint.setAlphaF(0.08f);
        palette.setColor(QPalette::Window, tint);
        banner_->setPalette(palette);
        banner_->setAccessibleName(banner_->text());
        layout->addWidget(banner_);
    }

    if (const auto& error = model->loadError()) {
        auto* failure = new QWidget(this);
        auto* column = new QVBoxLayout(failure);
        column->addStretch();
        auto* title = new QLabel(text("開けませんでした"), failure);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* detail = new QLabel(*error, failure);
        detail->setWordWrap(true);
        for (QLabel* label : {title, detail}) {
            label->setAlignment(Qt::AlignCenter);
            column->addWidget(label);
        }
        column->addStretch();
        layout->addWidget(failure, 1);
    } else {
        // The find bar, hidden until Ctrl+F.
        findBar_ = new QWidget(this);
        auto* findRow = new QHBoxLayout(findBar_);
        findRow->setContentsMargins(8, 4, 8, 4);
        findField_ = new QLineEdit(findBar_);
        findField_->setPlaceholderText(text("検索"));
        findField_->setAccessibleName(text("検索"));
        auto* next = new QPushButton(text("次を検索"), findBar_);
        next->setAccessibleName(text("次を検索"));
        findRow->addWidget(findField_, 1);
        findRow->addWidget(next);
        connect(findField_, &QLineEdit::returnPressed, this, [this] { findNext(); });
        connect(next, &QPushButton::clicked, this, [this] { findNext(); });
        findBar_->hide();
        layout->addWidget(findBar_);

        auto* content = new QWidget(this);
        stack_ = new QStackedLayout(content);
        const DocxDocument* docx = model->docx();
        if (model->layout() == TextEditorModel::Layout::paged && docx) {
            // The pages paginate the model's document; that is no edit of it.
            const bool wasDirty = model->dirty();
            const DocxPageSetup& page = docx->page();
            paged_ = new PagedDocumentView(model->document(), QSizeF(page.width, page.height),
                                           QMarginsF(page.marginLeft, page.marginTop, page.marginRight, page.marginBottom),
                                           docx->headerFooter(), content);
            // Drops the layout's own undo steps, so the first undo does not tear the pages apart.
            // A document that was already dirty is left alone, as clearing its stacks would throw
            // away the user's steps too.
            if (!wasDirty) {
                model->document()->clearUndoRedoStacks();
                model->setDirty(false);
            }
            paged_->setAccessibleName(Files::nameOf(model->path()));
            paged_->setFocusPolicy(Qt::StrongFocus);
            // Wheel events of a scroll area arrive at its viewport, so the filter has to sit there
            // and not on the view.
            paged_->viewport()->installEventFilter(this);
            QGraphicsTextItem* item = paged_->textItem();
            paged_->scene()->setFocusItem(item);
            QTextCursor start(model->document());
            item->setTextCursor(start);
            target_ = TextTarget::of(*item);
            stack_->addWidget(paged_);
            // Recorded together with the first zoom, so that the refresh at the end of the
            // constructor finds nothing to apply.
            appliedZoom_ = model->zoom();
            paged_->setZoom(appliedZoom_);
            // Text typed next to a piece the Word reader kept or made does not take its keys over.
            for (QObject* child : item->children()) {
                // QGraphicsTextItem has no public signal for cursor moves, but one of its child
                // objects does, and it is looked up by name; children without it are skipped. The
                // slot is found by name as well, so renaming cleanTyping would still compile and
                // leave the connection unmade.
                const int signal = child->metaObject()->indexOfSignal("cursorPositionChanged()");
                if (signal < 0) continue;
                const int slot = metaObject()->indexOfSlot("cleanTyping()");
                connect(child, child->metaObject()->method(signal), this, metaObject()->method(slot));
            }
            cleanTyping();
        } else {
            editor_ = new QTextEdit(content);
            editor_->setDocument(model->document());
            // Pasted text loses its formatting in a plain file, which could not store it.
            editor_->setAcceptRichText(model->layout() != TextEditorModel::Layout::plain);
            editor_->setAccessibleName(Files::nameOf(model->path()));
            if (model->layout() == TextEditorModel::Layout::plain)
                editor_->installEventFilter(new PlainLineBreaks(editor_));
            target_ = TextTarget::of(*editor_);
            stack_->addWidget(editor_);
        }
        preview_ = new QTextBrowser(content);
        // A click on a link would otherwise load its target into the preview in place of the text.
        preview_->setOpenLinks(false);
        preview_->setReadOnly(true);
        preview_->setAccessibleName(text("プレビュー"));
        stack_->addWidget(preview_);
        layout->addWidget(content, 1);

        auto* find = new QShortcut(QKeySequence::Find, this);
        // Makes the shortcut work wherever the focus is in the window, including the tool row and
        // the preview.
        find->setContext(Qt::WindowShortcut);
        connect(find, &QShortcut::activated, this, &TextEditorView::showFind);
    }

    connect(model, &TextEditorModel::changed, this, &TextEditorView::refresh);
    // No signal has reached the view yet, so the first state of button, zoom and page is set by
    // hand.
    refresh();
}

void TextEditorView::buildFormatBar(EditorToolRow* row) {
    // Wraps an action for a button or menu item. target_ is read at the click, not now, because
    // the constructor builds this bar before it creates the target.
    const auto on = [this](auto action) {
        return [this, action] {
            if (target_) action(*target_);
        };
    };
    auto* paragraph = labelled(new QToolButton(row), text("段落"));
    paragraph->setPopupMode(QToolButton::InstantPopup);
    auto* levels = new QMenu(paragraph);
    const char* names[] = {"本文", "見出し 1", "見出し 2", "見出し 3"};
    // The index in the name table is the heading level itself, with 0 for body text, so the order
    // of the names matters.
    for (int level = 0; level < 4; ++level) {
        connect(levels->addAction(text(names[level])), &QAction::triggered, this,
                on([level](TextTarget& edit) { TextFormat::setBlock(edit, level); }));
    }
    paragraph->setMenu(levels);
    row->add(paragraph);

    // Builds one tool button from symbol, help text and action; the order of the calls below is
    // the order on screen.
    const auto button = [&](const char* symbol, const char* help, auto action) {
        row->add(new ToolButton(QString::fromLatin1(symbol), text(help), on(action), row));
    };
    using TextFormat::Trait;
    button("bold", "太字", [](TextTarget& edit) { TextFormat::toggle(edit, Trait::bold); });
    button("italic", "斜体", [](TextTarget& edit) { TextFormat::toggle(edit, Trait::italic); });
    button("underline", "下線", [](TextTarget& edit) { TextFormat::toggle(edit, Trait::underline); });
    button("strikethrough", "取り消し線", [](TextTarget& edit) { TextFormat::toggle(edit, Trait::strike); });
    row->add(new ToolSeparator(row));
    button("textformat.size.smaller", "小さく", [](TextTarget& edit) { TextFormat::size(edit, -1); });
    button("textformat.size.larger", "大きく", [](TextTarget& edit) { TextFormat::size(edit, 1); });

    auto* colours = new ToolButton(QStringLiteral("paintpalette"), text("文字の色"), {}, row);
    colours->setPopupMode(QToolButton::InstantPopup);
    auto* palette = new QMenu(colours);
    const std::pair<const char*, QColor> rows[] = {
        {"黒", Qt::black},           {"赤", QColor(255, 59, 48)},     {"青", QColor(0, 122, 255)},
        {"緑", QColor(40, 205, 65)}, {"オレンジ", QColor(255, 149, 0)}, {"グレー", QColor(128, 128, 128)},
    };
    for (const auto& [name, colour] : rows) {
        // The colour is copied into the action, as the table ends with this function while the
        // menu lives on.
        connect(palette->addAction(text(name)), &QAction::triggered, this,
                on([c = colour](TextTarget& edit) { TextFormat::color(edit, c); }));
    }
    colours->setMenu(palette);
    row->add(colours);
    row->add(new ToolSeparator(row));
    button("list.bullet", "箇条書き", [](TextTarget& edit) { TextFormat::list(edit, false); });
    button("list.number", "番号付きリスト", [](TextTarget& edit) { TextFormat::list(edit, true); });
    row->add(new ToolSeparator(row));
    button("text.alignleft", "左揃え", [](TextTarget& edit) { TextFormat::align(edit, Qt::AlignLeft); });
    button("text.aligncenter", "中央揃え", [](TextTarget& edit) { TextFormat::align(edit, Qt::AlignHCenter); });
    button("text.alignright", "右揃え", [](TextTarget& edit) { TextFormat::align(edit, Qt::AlignRight); });
}

void TextEditorView::buildZoomMenu(EditorToolRow* row) {
    zoomButton_ = new QToolButton(row);
    zoomButton_->setToolTip(text("表示の大きさ"));
    zoomButton_->setAccessibleName(text("表示の大きさ"));
    zoomButton_->setPopupMode(QToolButton::InstantPopup);
    // As wide as the widest label, so the button keeps its size from one zoom to the next.
    zoomButton_->setMinimumWidth(zoomButton_->fontMetrics().horizontalAdvance(QStringLiteral("000%")) + 28);
    auto* menu = new QMenu(zoomButton_);
    for (const double zoom : {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) {
        // Plain truncation is exact here because all six factors, such as 0.75 and 1.25, have an
        // exact binary form. zoomLabel rounds instead, since the first zoom can be any fraction.
        const QString label = QString::number(int(zoom * 100)) + QLatin1Char('%');
        connect(menu->addAction(label), &QAction::triggered, this, [this, zoom] { model_->setZoom(zoom); });
    }
    zoomButton_->setMenu(menu);
    row->add(zoomButton_);
}

// Gives null when neither surface was built, so callers test the result before using it.
QWidget* TextEditorView::typingWidget() const {
    if (paged_) return paged_;
    return editor_;
}

// Runs at each move of the cursor in the paged view. The cursor picks up the format of the text
// beside it, and the keys in it would otherwise pass to the next typed characters.
void TextEditorView::cleanTyping() {
    if (!target_ || model_->layout() != TextEditorModel::Layout::paged) return;
    // With a selection, setting the format would rewrite the selected text instead of the typing
    // format.
    if (target_->textCursor().hasSelection()) return;
    const QTextCharFormat current = target_->currentCharFormat();
    const QTextCharFormat typing = TextEditorModel::typingFormat(current);
    // The comparison avoids setting the cursor again when there was nothing to strip, which is the
    // usual case.
    if (typing != current) target_->setCurrentCharFormat(typing);
}

bool TextEditorView::eventFilter(QObject* watched, QEvent* event) {
    if (paged_ && watched == paged_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // A full wheel notch is 120, so it scales by 1.1, two notches by 1.21, and a notch
            // back divides by 1.1. Smaller deltas from fine wheels give matching fractions of a
            // step.
            const int steps = wheel->angleDelta().y();
            // The pages only: the menu keeps the zoom it was given.
            if (steps != 0) paged_->setZoom(paged_->zoom() * std::pow(1.1, steps / 120.0));
            // Swallowed even when the vertical delta is 0, so the pages do not scroll while Ctrl
            // is held.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The single place that carries the model's state into the widgets. It runs for any change, so it
// must be cheap to repeat and must not undo what the user did in the view.
void TextEditorView::refresh() {
    saveButton_->setEnabled(model_->dirty() && !model_->loadFailed());
    if (zoomButton_) {
        zoomButton_->setText(TextEditorWindow::zoomLabel(model_->zoom()));
        // Compares with the last zoom taken from the model, not with the zoom on screen. After a
        // wheel zoom from 1.0 to 1.21, typing makes the document dirty and leads here, but the
        // model still says 1.0, so the pages stay at 1.21.
        if (paged_ && std::abs(model_->zoom() - appliedZoom_) > 0.001) {
            appliedZoom_ = model_->zoom();
            paged_->setZoom(appliedZoom_);
        }
    }
    // After a failed load there is nothing to switch between.
    if (!stack_) return;
    if (model_->preview()) {
        AttributedConverter::Style style;
        style.bodySize = 13;
        style.contentWidth = 600;
        style.contentHeight = 720;
        // Rebuilt at each change while the preview is on, from the text copied when it was
        // switched on.
        std::unique_ptr<QTextDocument> shown = AttributedConverter::attributedString(
            MarkdownReader::model(model_->previewText(), std::nullopt), style);
        // The parent marks the document as one made here, which the test below relies on, and
        // keeps it owned once the unique_ptr lets go.
        shown->setParent(preview_);
        // The browser deletes a document of its own when it gets another; the earlier
        // previews are ours.
        QTextDocument* old = preview_->document();
        // Asked before the swap, as the old document may be gone after it.
        const bool ours = old && old->parent() == preview_;
        preview_->setDocument(shown.release());
        // Deleted only after the browser has its new document, so it never points at a deleted
        // one.
        if (ours) delete old;
        stack_->setCurrentWidget(preview_);
    } else {
        stack_->setCurrentWidget(typingWidget());
    }
}

void TextEditorView::showFind() {
    if (!findBar_) return;
    findBar_->show();
    findField_->setFocus();
    // Selecting the old search text lets the user type a new one straight over it.
    findField_->selectAll();
}

// Tells the caller whether there was a bar to close; the panel's cancel handler passes that answer
// on. The focus returns to the text, so typing can go on at once.
bool TextEditorView::hideFind() {
    if (!findBar_ || findBar_->isHidden()) return false;
    findBar_->hide();
    if (QWidget* typing = typingWidget()) typing->setFocus();
    return true;
}

// Searches onward from the cursor and wraps to the start once. A hit is selected, and the next
// search begins after that selection: for "ab" in "ab ab" the hits are 0 to 2, then 3 to 5, then 0
// to 2 again. A lone hit is found again by the wrap, so the result stays true.
bool TextEditorView::findNext() {
    if (!target_ || findField_->text().isEmpty()) return false;
    QTextCursor found = model_->document()->find(findField_->text(), target_->textCursor());
    if (found.isNull()) found = model_->document()->find(findField_->text(), 0);
    if (found.isNull()) return false;
    target_->setTextCursor(found);
    return true;
}

// ---- the panel

namespace TextEditorWindow {

double initialZoom(double pageWidth, double windowWidth) {
    // Fits the page with room around it, held between 0.5 and 1. A page width of 595 in a window
    // of 500 gives 476 / 667, about 0.71; in a window of 760 it gives 736 / 667, which is cut to
    // 1.
    return std::min(std::max((windowWidth - 24) / (pageWidth + 72), 0.5), 1.0);
}

QString zoomLabel(double zoom) { return QString::number(std::lround(zoom * 100)) + QLatin1Char('%'); }

// Only builds the box; the caller opens it, reads the answer and deletes it. Escape counts as
// cancel, so closing the question never discards changes.
QMessageBox* closeQuestion(const QString& fileName, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setText(QString::fromStdString(formatString(L("「%@」への変更を保存しますか?"), {fileName.toStdString()})));
    QPushButton* save = box->addButton(text("保存"), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(text("キャンセル"), QMessageBox::RejectRole);
    box->addButton(text("保存しない"), QMessageBox::DestructiveRole);
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

EditorPanel* makePanel(const QString& file, EditorCoordinator& coordinator) {
    auto* model = new TextEditorModel(file);
    const QString name = Files::nameOf(file);

    // Stands when no screen is reported.
    QSize limit(1360, 760);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        limit = screen->availableSize() - QSize(80, 140);
    // Pages get the width of the page with the margin around it.
    int width = 760;
    const DocxDocument* docx = model->layout() == TextEditorModel::Layout::paged ? model->docx() : nullptr;
    // A page width of 595 gives 707 and is raised to 760, while 842 gives 954. The screen limit is
    // applied afterwards and wins over both.
    if (docx) width = std::max(int(std::ceil(docx->page().width + 112)), 760);
    const QSize size(std::min(width, limit.width()), std::min(900, limit.height()));
    // Set before the view exists, so the pages and the zoom label start with it. It uses the
    // final, limited width and not the wished one.
    if (docx) model->setZoom(initialZoom(docx->page().width, size.width()));
    auto* panel = new EditorPanel(size, name);
    // The minimum is capped by the actual size, as a small screen may leave less than 720 by 420.
    panel->setMinimumSize(std::min(720, size.width()), std::min(420, size.height()));
    panel->fileURL = file;

    // The callbacks can be called after the panel or the coordinator is gone; these pointers turn
    // null then.
    QPointer<EditorPanel> weakPanel(panel);
    QPointer<EditorCoordinator> weakCoordinator(&coordinator);
    auto save = [weakPanel, weakCoordinator, model](bool asCopy) -> bool {
        // The panel must be tested first. The model is its child, so the plain pointer is valid
        // only while the panel lives.
        if (!weakPanel || model->loadFailed()) return false;
        try {
            const TextEditorModel::SaveResult result = model->save(asCopy);
            if (weakCoordinator) {
                QString detail = Files::nameOf(result.path);
                // The reason for an unasked copy comes first, with the new file's name on the line
                // below.
                if (result.note) detail = *result.note + QLatin1Char('\n') + detail;
                weakCoordinator->showDone(result.asCopy ? text("コピーとして保存しました") : text("保存しました"),
                                          detail, *weakPanel);
            }
            return true;
        } catch (const std::exception& error) {
            if (weakCoordinator) weakCoordinator->showFailure(error, *weakPanel);
            // A failed save reports false, which keeps the panel open when the save came from the
            // close question.
            return false;
        }
    };

    auto* view = new TextEditorView(model, save);
    // Qt deletes children in the order they were added, which is why this call comes before the
    // model gets its parent.
    panel->setContent(view);
    // After the view, so that the pages let go of the document before it goes.
    model->setParent(panel);
    panel->trackEdited(model, &TextEditorModel::changed, [model] { return model->dirty(); });
    if (QWidget* typing = view->typingWidget()) panel->setInitialFocus(typing);

    panel->onSave = [model, save] {
        // Nothing is written without changes. Since a save clears the flag, pressing save twice on
        // a lossy file does not produce a second copy.
        if (model->dirty()) save(false);
    };
    panel->isDirty = [model] { return model->dirty(); };
    panel->onCancel = [view] { return view->hideFind(); };
    panel->confirmClose = [weakPanel, model, save, name](std::function<void(bool)> done) {
        // With nothing to save, or nothing that could be saved, closing goes ahead without a
        // question.
        if (!model->dirty() || model->loadFailed() || !weakPanel) {
            done(true);
            return;
        }
        QMessageBox* box = closeQuestion(name, weakPanel);
        // The box is also the context object, so the connection ends with it. The result number is
        // ignored, because with buttons of its own the box is better asked which one was clicked.
        QObject::connect(box, &QMessageBox::finished, box, [box, save, done = std::move(done)](int) {
            const QAbstractButton* chosen = box->clickedButton();
            const QMessageBox::ButtonRole role =
                chosen ? box->buttonRole(const_cast<QAbstractButton*>(chosen)) : QMessageBox::RejectRole;
            // Deferred, because this code runs inside a signal of the box itself.
            box->deleteLater();
            if (role == QMessageBox::AcceptRole) {
                // Closing depends on the save: if it fails, done gets false and the unsaved text
                // stays open.
                done(save(false));
            } else {
                // True only for discarding; cancel, Escape and a box closed without a button all
                // give false.
                done(role == QMessageBox::DestructiveRole);
            }
        });
        // Returns at once, so confirmClose ends before the user has answered, and done is called
        // later from the handler above.
        box->open();
    };
    return panel;
}

}  // namespace TextEditorWindow

}  // namespace zelk
