#pragma once
// The animations of our drawn views: a share that moves between 0 and 1, each step written
// into the view's field and the view repainted.

#include <QEasingCurve>

class QVariantAnimation;
class QWidget;

namespace zelk {

// Owned by `view`; `value` is a field of it. Start and end values are set by the caller.
QVariantAnimation* animatedShare(QWidget* view, int durationMs, const QEasingCurve& curve, double* value);

}  // namespace zelk
