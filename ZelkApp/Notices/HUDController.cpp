/*
 * Runs one floating notice: writes the result into the model, places the window that shows it and
 * takes it away again. showDone() and showFailed() fill the model first, then call present(),
 * which sizes the window from that content, and last start the hide timer. The timer and the Undo
 * action both end in hide(), which clears the model's visible flag and removes the window after a
 * delay. The view follows the model's changed() signal for its fades.
 */
#include "ZelkApp/Notices/HUDController.h"

#include "ZelkApp/Notices/FrostedBackdrop.h"
#include "ZelkApp/Notices/HUDView.h"

#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <algorithm>

namespace zelk {

HUDController::HUDController(QObject* parent) : QObject(parent) {
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &HUDController::hide);
}

// Defined here, where HUDView is a complete type, because unique_ptr needs that to delete it.
// panel_ is declared after model_, so the view is destroyed before the model it points to.
HUDController::~HUDController() = default;

Rect HUDController::placement(Size size, const Rect& anchor, const std::vector<ScreenCoordinates::Screen>& screens,
                              const std::optional<ScreenCoordinates::Screen>& mainScreen) {
    Rect visible = Rect::zero();
    const auto meets = std::find_if(screens.begin(), screens.end(),
                                    [&](const ScreenCoordinates::Screen& s) { return s.frame.intersects(anchor); });
    if (meets != screens.end())
        visible = meets->visibleFrame;
    else if (mainScreen)
        visible = mainScreen->visibleFrame;

    const double w = size.width, h = size.height;
    double x = anchor.midX() - 0.5 * w;
    // Y grows upwards: an anchor from 500 to 520 and a height of 60 give 444, with the window's
    // top at 504. An anchor from 30 to 50 over a visible bottom of 0 gives -26, and the next line
    // moves the window to 46.
    double y = anchor.minY() - h + 4;
    if (y < visible.minY()) y = anchor.maxY() - 4;
    // The right and top limits are applied last, so they win when the window is too large for the
    // visible part.
    x = std::min(visible.maxX() - w - 4, std::max(x, visible.minX() + 4));
    y = std::min(visible.maxY() - h - 4, std::max(y, visible.minY() + 4));
    return Rect(x, y, w, h);
}

void HUDController::present() {
    if (!panel_) {
        panel_ = std::make_unique<HUDView>(model_);
        panel_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        panel_->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
        panel_->setWindowTitle(QStringLiteral("Vantrel"));
    }

    const bool compositor = FrostedBackdrop::compositorRunning();
    panel_->setCompositor(compositor);
    const QSize fitting = panel_->sizeHint();
    const Rect frame = placement(Size{double(fitting.width()), double(fitting.height())}, anchor,
                                 ScreenCoordinates::screens(), ScreenCoordinates::mainScreen());
    panel_->setFixedSize(fitting);
    panel_->setGeometry(ScreenCoordinates::qtFromGlobal(frame).toAlignedRect());
    // Without a compositor the transparent margin would show as black: cut the window to
    // the capsule instead.
    if (compositor)
        panel_->clearMask();
    else
        panel_->setMask(QRegion(CapsuleShape{}.path(panel_->layout().capsule).toFillPolygon().toPolygon()));
    panel_->show();
    panel_->raise();
    panel_->update();

    if (!model_.visible()) {
        // Laid out once while invisible, then animated in.
        QTimer::singleShot(0, this, [this] { model_.setVisible(true); });
    }
}

void HUDController::scheduleHide(std::chrono::milliseconds delay) {
    hideTimer_->stop();
    hideDelay_ = delay;
    hideTimer_->start(delay);
}

std::optional<std::chrono::milliseconds> HUDController::pendingHide() const {
    if (!hideTimer_->isActive()) return std::nullopt;
    return hideDelay_;
}

void HUDController::hide() {
    hideTimer_->stop();
    model_.setVisible(false);
    // The default 250 ms outlasts the view's 220 ms fade, so the capsule has faded out before the
    // window goes. The check below catches a notice made visible again meanwhile.
    QTimer::singleShot(timing_.orderOut, this, [this] {
        if (model_.visible()) return;
        if (panel_) panel_->hide();
        // A copy: the callback may release this controller.
        if (std::function<void()> hidden = onHidden) hidden();
    });
}

void HUDController::showDone(const QString& title, const std::optional<QString>& detail, std::function<void()> undo) {
    const bool offersUndo = bool(undo);
    model_.setState(HUDModel::State::done);
    model_.setTitle(title);
    model_.setDetail(detail);
    model_.setCanCancel(false);
    model_.setCanUndo(offersUndo);
    // The undo action may destroy the controller, so a weak pointer decides whether hide() can
    // still be called. offersUndo is read earlier because the function is moved from here.
    QPointer<HUDController> self(this);
    model_.onUndo = [self, undo = std::move(undo)] {
        if (undo) undo();
        if (self) self->hide();
    };
    present();
    scheduleHide(offersUndo ? timing_.doneWithUndo : timing_.done);
}

void HUDController::showFailed(const QString& title, const std::optional<QString>& detail) {
    model_.setState(HUDModel::State::failed);
    model_.setTitle(title);
    model_.setDetail(detail);
    model_.setCanCancel(false);
    model_.setCanUndo(false);
    present();
    scheduleHide(timing_.failed);
}

}  // namespace zelk
