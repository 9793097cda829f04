#pragma once
// The notice's capsule, drawn from a HUDModel: a row of the leading mark (22 × 22: the
// progress indicator while working, a green check mark when done, an orange warning sign
// when failed), the text column (the title on one line, the detail on at most two lines
// with its middle elided; never wider than 260) and, when one applies, the Undo button or
// else the Cancel button. 14 inside the capsule left and right, 10 above and below, 10
// between the items, and a transparent margin of 12 around the capsule; the widget's size
// follows its content.
//
// The capsule fades in and grows from 0.94 when the model becomes visible and goes the
// other way when it stops being visible (about 0.22 s).

#include "ZelkApp/Notices/HUDModel.h"

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;
class QTimer;

namespace zelk {

class HUDView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kOuterMargin = 12;
    static constexpr double kPaddingH = 14;
    static constexpr double kPaddingV = 10;
    static constexpr double kSpacing = 10;
    static constexpr double kMarkSide = 22;
    static constexpr double kColumnMax = 260;

    explicit HUDView(HUDModel& model, QWidget* parent = nullptr);
    ~HUDView() override;

    // Where everything goes, in the widget's coordinates, for the model as it is now.
    struct Layout {
        QRectF capsule;
        QRectF mark;
        QRectF column;
        QString title;
        QStringList detailLines;
        QRectF button;  // empty when no button applies
        QSize size;
    };
    Layout layout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Whether the backdrop may be translucent (asked by the controller at each showing).
    void setCompositor(bool compositor);
    bool compositor() const { return compositor_; }

    // Ends running animations at their final state (pictures, tests).
    void settle();

    // The detail as shown in at most `maxLines` lines of `width`: wrapped, and when it does
    // not fit, with its middle replaced by an ellipsis.
    static QStringList detailLines(const QString& detail, const QFont& font, double width, int maxLines = 2);

    static QFont titleFont();
    static QFont detailFont();
    static QFont undoFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Button { none, undo, cancel };
    Button button() const;
    void modelChanged();
    void paintMark(QPainter& painter, const QRectF& frame);
    void paintButton(QPainter& painter, const QRectF& frame, Button which);

    QPointer<HUDModel> model_;
    bool compositor_ = false;
    // 0 hidden, 1 shown; opacity and scale follow it.
    double appearance_ = 0;
    // 0 to 1 while the check mark enters.
    double markAppearance_ = 1;
    double spinnerAngle_ = 0;
    // The text colour on the current plate.
    QColor ink_;
    HUDModel::State shownState_ = HUDModel::State::working;
    bool shownVisible_ = false;
    bool pressed_ = false;
    QVariantAnimation* appear_ = nullptr;
    QVariantAnimation* markAppear_ = nullptr;
    QTimer* spinner_ = nullptr;
};

}  // namespace zelk
