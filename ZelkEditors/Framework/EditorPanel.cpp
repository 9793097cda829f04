/*
 * Runs a panel's life from its placement to its close and leaves the document to the hooks. An
 * application-wide event filter offers each key press to panelKey() first; what it does not claim
 * goes on, and Escape and Return act in keyPressEvent() when they reach the panel. Closes by the
 * user and by the program meet in closeEvent(), which accepts at once or asks confirmClose, and
 * the answer may come during the call or later. Three flags carry that decision between the calls,
 * and finishClose() ends every accepted close.
 */
#include "ZelkEditors/Framework/EditorPanel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zelk {

namespace {

constexpr double kGap = 14;
constexpr double kAboveAnchor = 10;
constexpr double kMargin = 8;
const Rect kFallbackArea(0, 0, 1440, 900);

// X11's Lock bit in the modifier state of a key event.
constexpr quint32 kX11LockMask = 0x2;

bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// "[*]" in a title would be taken for the edited mark's place; doubled it shows as written.
QString withEditedMark(const QString& title) {
    QString escaped = title;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return escaped + QStringLiteral("[*]");
}

}  // namespace

// With 1920 by 1040 available and `largest` 1200 by 1000, the result is 1200 by 900. Without a
// screen the room is 1360 by 760, the fallback area less the same 80 and 140.
QSize EditorPanel::fittedSize(QSize largest) {
    QSize available(1360, 760);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry().size() - QSize(80, 140);
    return QSize(std::min(available.width(), largest.width()), std::min(available.height(), largest.height()));
}

EditorPanel::EditorPanel(QSize size, const QString& title)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
    // A close only hides the panel; deleting it is left to its owner. Closing the last panel does
    // not end the application either.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setMinimumSize(360, 220);
    resize(size);
    setTitle(title);
    // Keys go through the panel before the focused control and the menu's shortcuts.
    qApp->installEventFilter(this);
}

EditorPanel::~EditorPanel() = default;

void EditorPanel::setTitle(const QString& title) {
    title_ = title;
    setWindowTitle(withEditedMark(title));
}

void EditorPanel::setContent(QWidget* content) {
    // Changing the layout's content can resize the window, so the size is taken before and set
    // again at the end.
    const QSize kept = size();
    if (content_) {
        layout_->removeWidget(content_);
        // Deferred, so that a signal handler of the old content may replace it.
        content_->deleteLater();
    }
    content_ = content;
    if (content_) layout_->addWidget(content_, 1);
    resize(kept);
}

void EditorPanel::scheduleEditedMark(const std::function<bool()>& dirty) {
    // One turn later, so the model's new values are stored when `dirty` reads them.
    QMetaObject::invokeMethod(
        qApp,
        [panel = QPointer<EditorPanel>(this), dirty] {
            // The queued call belongs to the application, not to the panel, so this check is what
            // covers a panel deleted in between.
            if (panel) panel->setWindowModified(dirty());
        },
        Qt::QueuedConnection);
}

void EditorPanel::setMenuBar(QMenuBar* bar, bool shown) {
    if (menuBar_) {
        // Removes every action of the panel, not just the old bar's. The old bar lives until the
        // event loop returns, and its keys would clash with the new ones until then.
        for (QAction* action : actions()) removeAction(action);
        menuBar_->deleteLater();
    }
    menuBar_ = bar;
    if (!bar) return;
    if (shown) {
        layout_->setMenuBar(bar);
    } else {
        bar->setParent(this);
        bar->hide();
    }
    // The items' keys work whether the bar shows or not.
    const std::function<void(const QList<QAction*>&)> addKeys = [&](const QList<QAction*>& list) {
        // Submenus are entered and only their entries added; menu headings and separators carry no
        // command.
        for (QAction* action : list) {
            if (action->menu())
                addKeys(action->menu()->actions());
            else if (!action->isSeparator())
                addAction(action);
        }
    };
    addKeys(bar->actions());
}

// For a 400 by 300 panel in the area 1440 by 900, an anchor from x 100 to 300 with its top at 700
// gives x 314 and y 410, so the panel's top is at 710. An anchor from x 1200 to 1400 leaves no
// room on the right (1814), so x becomes 786 on the left.
Rect EditorPanel::placement(Size size, const Rect& anchor, const std::vector<ScreenCoordinates::Screen>& screens,
                            const std::optional<ScreenCoordinates::Screen>& mainScreen) {
    const double w = size.width;
    const double h = size.height;
    Rect visible = mainScreen ? mainScreen->visibleFrame : kFallbackArea;
    for (const ScreenCoordinates::Screen& screen : screens) {
        // The first screen that touches the anchor wins, even if a later one holds more of it.
        if (screen.frame.intersects(anchor)) {
            visible = screen.visibleFrame;
            break;
        }
    }
    double x = visible.midX() - w / 2;
    if (anchor.maxX() + kGap + w <= visible.maxX())
        x = anchor.maxX() + kGap;
    else if (visible.minX() <= anchor.minX() - kGap - w)
        x = anchor.minX() - kGap - w;
    double y = anchor.maxY() - h + kAboveAnchor;
    x = std::max(x, visible.minX() + kMargin);
    y = std::max(y, visible.minY() + kMargin);
    // The right and top limits win when the panel is larger than the area.
    x = std::min(x, visible.maxX() - w - kMargin);
    // A panel 1000 high in an area from 0 to 900 gets y -108: its top stays at 892 and the excess
    // hangs below.
    y = std::min(y, visible.maxY() - h - kMargin);
    return Rect(x, y, w, h);
}

Rect EditorPanel::globalFrame() const { return ScreenCoordinates::globalFromQt(QRectF(frameGeometry())); }

void EditorPanel::place(const Rect& anchor) {
    const QSize frame = frameGeometry().size();
    const Rect where = placement(Size{double(frame.width()), double(frame.height())}, anchor.standardized(),
                                 ScreenCoordinates::screens(), ScreenCoordinates::mainScreen());
    const QRectF qt = ScreenCoordinates::qtFromGlobal(where);
    move(qt.topLeft().toPoint());
}

void EditorPanel::present() {
    show();
    raise();
    activateWindow();
}

void EditorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (initialFocus_) initialFocus_->setFocus(Qt::ActiveWindowFocusReason);
}

void EditorPanel::performClose() { close(); }

// close() runs closeEvent() before it returns, so the flag covers exactly this call. The panel
// must outlive onClose, because the flag is written afterwards: the hook may queue the deletion
// but not delete at once.
void EditorPanel::closePanel() {
    closeWithoutAsking_ = true;
    close();
    closeWithoutAsking_ = false;
}

void EditorPanel::cancelOperation() {
    if (onCancel && onCancel()) return;
    performClose();
}

void EditorPanel::closeEvent(QCloseEvent* event) {
    if (closeWithoutAsking_ || closingConfirmed_ || !confirmClose) {
        event->accept();
        finishClose();
        return;
    }
    // An answer given inside confirmClose is only stored, since closing from there would start a
    // second close within this one.
    asking_ = true;
    answerWhileAsking_.reset();
    confirmClose([panel = QPointer<EditorPanel>(this)](bool close) {
        if (!panel) return;
        if (panel->asking_) {
            panel->answerWhileAsking_ = close;
            return;
        }
        // A late "no" needs nothing, because the close event was already ignored. A late "yes"
        // starts a new close, which the first branch of closeEvent() accepts.
        if (!close) return;
        panel->closingConfirmed_ = true;
        panel->closePanel();
    });
    asking_ = false;
    // No answer yet counts as "no" for this event, and the panel stays open until the callback is
    // called.
    if (answerWhileAsking_.value_or(false)) {
        closingConfirmed_ = true;
        event->accept();
        finishClose();
        return;
    }
    event->ignore();
}

void EditorPanel::finishClose() {
    // The window goes now rather than after the event, so that onClose sees it gone.
    hide();
    // The hook is emptied before it runs, so a further close event cannot run it again.
    if (std::function<void()> hook = std::exchange(onClose, nullptr)) hook();
}

EditorPanel::PanelKey EditorPanel::panelKey(const QKeyEvent& event) const {
    if (event.modifiers() != Qt::ControlModifier) return PanelKey::none;
    // Qt's modifiers do not include Caps Lock, so under X11 it is read from the native state.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && (event.nativeModifiers() & kX11LockMask))
        return PanelKey::none;
    switch (event.key()) {
    case Qt::Key_S:
        return PanelKey::save;
    case Qt::Key_W:
        return PanelKey::close;
    case Qt::Key_Z:
        // Left unclaimed in a text field, so that the key reaches the field or the menu's undo.
        if (onUndo && !isTextField(QApplication::focusWidget())) return PanelKey::undo;
        return PanelKey::none;
    default:
        return PanelKey::none;
    }
}

bool EditorPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application. Objects that are not widgets, such as
    // the native window that receives a key first, are passed over, so a press acts once.
    if (!widget || widget->window() != this) return false;
    const PanelKey key = panelKey(*static_cast<QKeyEvent*>(event));
    if (key == PanelKey::none) return false;
    event->accept();
    // The override only claims the key, so that no menu shortcut takes it; the press acts.
    if (type == QEvent::ShortcutOverride) return true;
    switch (key) {
    case PanelKey::save:
        if (onSave) onSave();
        break;
    case PanelKey::undo:
        // Needs no check: panelKey() answers undo only when the hook is set.
        onUndo();
        break;
    case PanelKey::close:
        performClose();
        break;
    case PanelKey::none:
        break;
    }
    return true;
}

void EditorPanel::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries the keypad modifier, which would otherwise fail the
    // comparisons below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        cancelOperation();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (defaultButton_ && defaultButton_->isEnabled() && defaultButton_->isVisible()) defaultButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zelk
