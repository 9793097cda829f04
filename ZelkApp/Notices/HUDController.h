#pragma once
// One progress and result notice: a model, and the floating window that shows it beside an
// anchor rectangle.
//
// The window is a frameless tool window that stays on top, never takes the keyboard focus
// and is shown without activating anything, so the file manager keeps its selection and
// focus. It is made by the first present() and reused after that. It hangs below the
// anchor, centred on it and overlapping its bottom edge by 4; when that would leave the
// visible part of the anchor's display (the first display that meets the anchor, else the
// main one) it sits above the anchor, overlapping its top edge by 4; then it is kept 4
// inside that visible part.
//
// The working look is set by the caller on the model and never hides by itself. A done
// notice hides after 2.4 s, or 6.0 s when it offers Undo; a failed one after 5.0 s. Hiding
// fades the capsule out and, 0.25 s later, takes the window away and calls onHidden,
// unless the notice was presented again in between. Anchors are global coordinates
// (origin at the primary screen's bottom left, y upwards). Main thread only; timers
// belong to the controller, so a destroyed controller neither hides nor calls onHidden.

#include "ZelkApp/Desktop/ScreenCoordinates.h"
#include "ZelkApp/Notices/HUDModel.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zelk {

class HUDView;

class HUDController : public QObject {
    Q_OBJECT

public:
    struct Timing {
        std::chrono::milliseconds done{2400};
        std::chrono::milliseconds doneWithUndo{6000};
        std::chrono::milliseconds failed{5000};
        std::chrono::milliseconds orderOut{250};
    };

    explicit HUDController(QObject* parent = nullptr);
    ~HUDController() override;

    HUDModel& model() { return model_; }
    const HUDModel& model() const { return model_; }

    // Set by the caller before present().
    Rect anchor;
    // Called once the window has been taken away by hide().
    std::function<void()> onHidden;

    void present();
    void showDone(const QString& title, const std::optional<QString>& detail, std::function<void()> undo);
    void showFailed(const QString& title, const std::optional<QString>& detail);
    void hide();

    // The window; null before the first present().
    HUDView* panel() const { return panel_.get(); }
    // The delay of the pending automatic hide, if one is pending.
    std::optional<std::chrono::milliseconds> pendingHide() const;

    void setTiming(Timing timing) { timing_ = timing; }

    // Where a window of `size` goes for `anchor`, given the displays in platform order and
    // the main display.
    static Rect placement(Size size, const Rect& anchor, const std::vector<ScreenCoordinates::Screen>& screens,
                          const std::optional<ScreenCoordinates::Screen>& mainScreen);

private:
    void scheduleHide(std::chrono::milliseconds delay);

    HUDModel model_;
    std::unique_ptr<HUDView> panel_;
    QTimer* hideTimer_ = nullptr;
    std::chrono::milliseconds hideDelay_{0};
    Timing timing_;
};

}  // namespace zelk
