/*
 * Builds an animation that writes each step into a caller's double and schedules a repaint; the
 * caller sets the range and starts it.
 */
#include "ZelkApp/Base/ViewAnimation.h"

#include <QVariantAnimation>
#include <QWidget>

namespace zelk {

QVariantAnimation* animatedShare(QWidget* view, int durationMs, const QEasingCurve& curve, double* value) {
    auto* animation = new QVariantAnimation(view);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    // With the view as context, the connection ends when the view does.
    QObject::connect(animation, &QVariantAnimation::valueChanged, view, [view, value](const QVariant& step) {
        *value = step.toDouble();
        view->update();
    });
    return animation;
}

}  // namespace zelk
