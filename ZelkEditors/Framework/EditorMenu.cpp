/*
 * Builds a menu bar whose entries find their target when they are triggered, so the same bar
 * serves whatever control has the focus. make() adds each entry through item(), which ties title,
 * key and action together. The Edit entries go to toFocus(), which calls a slot by name, and the
 * Format entries to toRichText(), which changes only an edit that accepts rich text.
 */
#include "ZelkEditors/Framework/EditorMenu.h"

#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkShared/Localization/Localization.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>

#include <utility>

namespace zelk::EditorMenu {

namespace {

// Calls the slot `name` of the focused control or, when it has none, of the nearest
// control above it that has one.
void toFocus(const char* name) {
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        // The lookup needs the full signature, such as "undo()", while the call below takes the
        // bare name. Looking first lets the walk go on to the parent when a control has no such
        // slot.
        const QByteArray signature = QByteArray(name) + "()";
        if (widget->metaObject()->indexOfMethod(signature.constData()) >= 0) {
            QMetaObject::invokeMethod(widget, name);
            return;
        }
    }
}

// The character format of the focused rich-text control, when one has the focus.
void toRichText(const std::function<void(QTextEdit&)>& change) {
    if (auto* edit = qobject_cast<QTextEdit*>(QApplication::focusWidget()); edit && edit->acceptRichText())
        change(*edit);
}

// The menu owns the action, and the action is the connection's context, so `run` is released with
// it.
QAction* item(QMenu* menu, const char* title, const QKeySequence& keys, std::function<void()> run) {
    QAction* action = menu->addAction(text(title));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, action, [run = std::move(run)] { run(); });
    return action;
}

}  // namespace

// The bar has no parent yet: the caller must take ownership.
QMenuBar* make(std::function<void()> quit) {
    auto* bar = new QMenuBar;
    QMenu* application = bar->addMenu(QGuiApplication::applicationDisplayName());
    item(application, "Vantrel を終了", QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(quit));

    QMenu* edit = bar->addMenu(text("編集"));
    item(edit, "取り消す", QKeySequence(Qt::CTRL | Qt::Key_Z), [] { toFocus("undo"); });
    item(edit, "やり直す", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [] { toFocus("redo"); });
    edit->addSeparator();
    item(edit, "カット", QKeySequence(Qt::CTRL | Qt::Key_X), [] { toFocus("cut"); });
    item(edit, "コピー", QKeySequence(Qt::CTRL | Qt::Key_C), [] { toFocus("copy"); });
    item(edit, "ペースト", QKeySequence(Qt::CTRL | Qt::Key_V), [] { toFocus("paste"); });
    item(edit, "すべてを選択", QKeySequence(Qt::CTRL | Qt::Key_A), [] { toFocus("selectAll"); });

    QMenu* format = bar->addMenu(text("フォーマット"));
    item(format, "太字", QKeySequence(Qt::CTRL | Qt::Key_B),
         [] { toRichText([](QTextEdit& e) { e.setFontWeight(QFont::Bold); }); });
    item(format, "斜体", QKeySequence(Qt::CTRL | Qt::Key_I),
         [] { toRichText([](QTextEdit& e) { e.setFontItalic(true); }); });
    // Reads the format at the cursor, so a second press removes the underline.
    item(format, "下線", QKeySequence(Qt::CTRL | Qt::Key_U),
         [] { toRichText([](QTextEdit& e) { e.setFontUnderline(!e.fontUnderline()); }); });
    return bar;
}

}  // namespace zelk::EditorMenu
