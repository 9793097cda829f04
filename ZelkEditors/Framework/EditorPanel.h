#pragma once
// The one window of every editor and prompt: a floating tool window that stays above the
// other windows, titled with its file's name, that the editors fill in through hooks. The
// panel knows nothing about documents.
//
// Keys: Ctrl+S runs onSave (always taken, also without the hook), Ctrl+Z runs onUndo when it
// is set and no text field has the focus (otherwise the field or the edit menu undoes),
// Ctrl+W closes as the close button does. A key counts only when Ctrl alone is held: with
// Shift, Alt, Meta or Caps Lock it goes on to the other handling. Escape asks onCancel and
// closes when it answers false or is not set; Return presses the default button while it
// is enabled.
//
// Closing: the close button, Ctrl+W and Escape ask confirmClose first (when it is set and
// has not said yes before); closePanel() closes without asking. Whichever path closes the
// panel, onClose runs once, after the window is gone.
//
// Places are global coordinates: origin at the primary screen's bottom left, y upwards.
// Main thread only.

#include "ZelkPlatform/Base/Geometry.h"
#include "ZelkPlatform/Screens/ScreenCoordinates.h"

#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace zelk {

class EditorPanel : public QWidget {
    Q_OBJECT

public:
    // A panel whose content area is `size`, titled `title`; not shown.
    EditorPanel(QSize size, const QString& title);
    // A content size of at most `largest` that leaves room around the panel on the main
    // screen's visible area (80 across, 140 down).
    static QSize fittedSize(QSize largest);
    ~EditorPanel() override;

    // Run once when the panel has closed; the coordinator sets it.
    std::function<void()> onClose;
    std::function<void()> onSave;
    std::function<void()> onUndo;
    // Asked before a close by the user; the editor answers through the callback, at once or
    // later: true lets the panel close, false keeps it open.
    std::function<void(std::function<void(bool)>)> confirmClose;
    // Whether the editor holds unsaved changes (the quit confirmation asks it).
    std::function<bool()> isDirty;
    // Escape; true when the editor took the key.
    std::function<bool()> onCancel;
    // The file an editor shows; prompts have none.
    std::optional<QString> fileURL;

    // The title shown (the edited mark goes beside it).
    void setTitle(const QString& title);
    QString title() const { return title_; }

    // Puts `content` in the panel (which owns it from then on) and keeps the content size.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // The edited mark follows `dirty`, one turn of the event loop after each `changed` of
    // `model`, while the panel exists. The mark is not set before the first change.
    template <typename Model, typename Signal>
    void trackEdited(Model* model, Signal changed, std::function<bool()> dirty) {
        keepAlive_.push_back(
            QObject::connect(model, changed, this, [this, dirty = std::move(dirty)] { scheduleEditedMark(dirty); }));
    }

    // The edit menu: shown above the content, or only its keys.
    void setMenuBar(QMenuBar* bar, bool shown);
    QMenuBar* menuBar() const { return menuBar_; }
    // The button Return presses.
    void setDefaultButton(QPushButton* button) { defaultButton_ = button; }
    QPushButton* defaultButton() const { return defaultButton_; }
    // The control that has the keyboard focus when the panel is shown.
    void setInitialFocus(QWidget* widget) { initialFocus_ = widget; }

    // Moves the panel beside `anchor`: to its right, else its left, else centred on the
    // anchor's screen; its top 10 above the anchor's top; 8 inside the visible area.
    void place(const Rect& anchor);
    // Where a panel of `size` goes beside `anchor`, given the screens in platform order and
    // the main screen.
    static Rect placement(Size size, const Rect& anchor, const std::vector<ScreenCoordinates::Screen>& screens,
                          const std::optional<ScreenCoordinates::Screen>& mainScreen);
    // The window's frame in global coordinates.
    Rect globalFrame() const;

    // Shows the panel in front and gives it the keyboard.
    void present();
    // A close by the user: asks confirmClose first.
    void performClose();
    // Closes without asking.
    void closePanel();
    // Escape.
    void cancelOperation();

    // How many subscriptions trackEdited keeps.
    std::size_t keepAliveCount() const { return keepAlive_.size(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class PanelKey { none, save, undo, close };
    PanelKey panelKey(const QKeyEvent& event) const;
    void scheduleEditedMark(const std::function<bool()>& dirty);
    void finishClose();

    QString title_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<QMenuBar> menuBar_;
    QPointer<QPushButton> defaultButton_;
    QPointer<QWidget> initialFocus_;
    std::vector<QMetaObject::Connection> keepAlive_;
    bool closingConfirmed_ = false;
    bool closeWithoutAsking_ = false;
    // While confirmClose runs inside a close: its answer, when it gave one at once.
    bool asking_ = false;
    std::optional<bool> answerWhileAsking_;
};

}  // namespace zelk
