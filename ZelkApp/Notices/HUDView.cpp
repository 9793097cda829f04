/*
 * Draws the notice capsule from the model and turns clicks on its one button into the model's
 * callbacks. Each change in the model reaches modelChanged(), which starts or stops the animations
 * and asks for a repaint. layout() computes all rectangles from the current model, and sizeHint(),
 * painting, clicks and tooltips each call it afresh, so what is drawn and what can be hit agree.
 * paintEvent() chooses the ink colour before it draws the mark, text and button, since the mark
 * and the button read it from a member.
 */
#include "ZelkApp/Notices/HUDView.h"

#include "ZelkApp/Base/ViewAnimation.h"
#include "ZelkApp/Base/ViewFont.h"
#include "ZelkApp/Notices/FrostedBackdrop.h"
#include "ZelkPlatform/Text/Graphemes.h"
#include "ZelkShared/Localization/Localization.h"

#include <QEasingCurve>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelk {

namespace {

constexpr double kTitleDetailGap = 1;
constexpr double kCancelSide = 16;
constexpr int kAppearMs = 220;
constexpr int kSpinnerStepMs = 50;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QColor secondary(QColor color) {
    color.setAlphaF(0.55f);
    return color;
}

const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);

// Returns the piece of text that falls on each line. A line has no length until its width is set,
// so that comes first. Spaces at a break stay at the end of their piece, so a piece can measure
// wider than the width; layout() caps it.
QStringList wrap(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

double lineWidth(const QString& text, const QFont& font) { return QFontMetricsF(font).horizontalAdvance(text); }

}  // namespace

QFont HUDView::titleFont() { return uiFont(12.5, QFont::DemiBold); }
QFont HUDView::detailFont() { return uiFont(11, QFont::Normal); }
QFont HUDView::undoFont() { return uiFont(12, QFont::Medium); }

QStringList HUDView::detailLines(const QString& detail, const QFont& font, double width, int maxLines) {
    QStringList lines = wrap(detail, font, width);
    if (lines.size() <= maxLines) return lines;
    // Keep as many characters from both ends as still fit, the head taking the odd one.
    std::vector<qsizetype> bounds;
    forEachGrapheme(detail, [&](QStringView, qsizetype, qsizetype end) { bounds.push_back(end); });
    // Bounds holds the end offset of each grapheme, so a cut never splits one. With ten one-unit
    // graphemes, "abcdefghij", and 5 kept, the head is 3 and the tail 2: headEnd is 3, tailStart
    // is bounds[7] = 8, and the result is "abc…ij".
    const auto candidate = [&](std::size_t kept) {
        const std::size_t head = (kept + 1) / 2, tail = kept / 2;
        const qsizetype headEnd = head == 0 ? 0 : bounds[head - 1];
        const qsizetype tailStart = tail == 0 ? detail.size() : bounds[bounds.size() - 1 - tail];
        return detail.left(headEnd) + QChar(0x2026) + detail.mid(tailStart);
    };
    // Binary search for the largest count that fits, assuming that keeping more never takes fewer
    // lines. The upper bound leaves out at least one grapheme, since the whole text is already
    // known not to fit. A count of 0 is the ellipsis alone.
    std::size_t low = 0, high = bounds.empty() ? 0 : bounds.size() - 1;
    while (low < high) {
        // Rounds up so that the range shrinks on each pass: with low 4 and high 5, rounding down
        // would test 4 again and again.
        const std::size_t mid = (low + high + 1) / 2;
        if (wrap(candidate(mid), font, width).size() <= maxLines)
            low = mid;
        else
            high = mid - 1;
    }
    return wrap(candidate(low), font, width);
}

HUDView::HUDView(HUDModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);

    appear_ = animatedShare(this, kAppearMs, QEasingCurve::OutCubic, &appearance_);
    markAppear_ = animatedShare(this, kAppearMs, QEasingCurve::OutCubic, &markAppearance_);
    spinner_ = new QTimer(this);
    spinner_->setInterval(kSpinnerStepMs);
    connect(spinner_, &QTimer::timeout, this, [this] {
        // One step is the angle between two of the twelve spokes, so a full turn takes 12 ticks of
        // 50 ms, or 600 ms.
        spinnerAngle_ = std::fmod(spinnerAngle_ + 30, 360);
        update();
    });

    connect(model_, &HUDModel::changed, this, &HUDView::modelChanged);
    // The shown values are copied from the model first, so the call to modelChanged() below finds
    // no difference and starts no fade. It still starts the spinner when the model is working
    // without a progress value.
    shownState_ = model.state();
    shownVisible_ = model.visible();
    appearance_ = shownVisible_ ? 1 : 0;
    modelChanged();
}

HUDView::~HUDView() = default;

void HUDView::setCompositor(bool compositor) {
    if (compositor_ == compositor) return;
    compositor_ = compositor;
    update();
}

// Jumps to the end of both animations. They are stopped before the values are written, so no later
// tick overwrites them.
void HUDView::settle() {
    appear_->stop();
    markAppear_->stop();
    appearance_ = (model_ && model_->visible()) ? 1 : 0;
    markAppearance_ = 1;
    update();
}

HUDView::Button HUDView::button() const {
    if (!model_) return Button::none;
    if (model_->canUndo()) return Button::undo;
    if (model_->canCancel()) return Button::cancel;
    return Button::none;
}

void HUDView::modelChanged() {
    if (!model_) return;
    if (model_->visible() != shownVisible_) {
        shownVisible_ = model_->visible();
        const double target = shownVisible_ ? 1 : 0;
        appear_->stop();
        if (compositor_) {
            // Starts from the current value, not from 0 or 1, so a notice shown again halfway
            // through its fade turns round without a jump.
            appear_->setStartValue(appearance_);
            appear_->setEndValue(target);
            appear_->start();
        } else {
            // Without a compositor a window cannot be partly transparent: show at once.
            appearance_ = target;
        }
    }
    if (model_->state() != shownState_) {
        shownState_ = model_->state();
        markAppear_->stop();
        // The mark grows in for done alone; the working and failed marks appear at full size at
        // once.
        if (shownState_ == HUDModel::State::done && compositor_) {
            markAppearance_ = 0;
            markAppear_->setStartValue(0.0);
            markAppear_->setEndValue(1.0);
            markAppear_->start();
        } else {
            markAppearance_ = 1;
        }
    }
    const bool spinning = model_->state() == HUDModel::State::working && !model_->progress();
    // Starting a running timer would restart its interval, so frequent model changes could hold
    // the spinner still; hence the check.
    if (spinning && !spinner_->isActive()) spinner_->start();
    if (!spinning) spinner_->stop();
    // The size hint depends on the text and the button. The floating window itself takes a new
    // size in HUDController::present().
    updateGeometry();
    update();
}

// Hides QWidget::layout(), so a call through a HUDView gives these rectangles. Coordinates are the
// widget's own, with the capsule inset by kOuterMargin. A part that is absent keeps an empty
// rectangle, which the callers test for.
HUDView::Layout HUDView::layout() const {
    Layout result;
    if (!model_) return result;
    const QFont title = titleFont(), detail = detailFont();
    const QFontMetricsF titleMetrics(title), detailMetrics(detail);

    result.title = QFontMetrics(title).elidedText(model_->title(), Qt::ElideRight, int(kColumnMax));
    double columnWidth = std::min(kColumnMax, lineWidth(result.title, title));
    double columnHeight = titleMetrics.height();
    if (model_->detail()) {
        result.detailLines = detailLines(*model_->detail(), detail, kColumnMax);
        // A detail that is set but yields no lines still takes one blank line, so the column keeps
        // its second row.
        if (result.detailLines.isEmpty()) result.detailLines << QString();
        for (const QString& line : result.detailLines)
            columnWidth = std::max(columnWidth, std::min(kColumnMax, lineWidth(line, detail)));
        columnHeight += kTitleDetailGap + detailMetrics.height() * double(result.detailLines.size());
    }
    columnWidth = std::ceil(columnWidth);

    // Stays at its default of -1 by -1 when there is no button. That counts as empty and cannot
    // win the maximum for the row height.
    QSizeF buttonSize;
    switch (button()) {
        case Button::undo: {
            const QFontMetricsF undo(undoFont());
            buttonSize = QSizeF(std::ceil(undo.horizontalAdvance(qs(L("取り消す")))), std::ceil(undo.height()));
            break;
        }
        case Button::cancel:
            buttonSize = QSizeF(kCancelSide, kCancelSide);
            break;
        case Button::none:
            break;
    }

    // The tallest of the three parts sets the row and the others are centred in it: a column 31
    // high in a row of 34 starts 1.5 below the row's top.
    const double rowHeight = std::ceil(std::max({kMarkSide, columnHeight, buttonSize.height()}));
    double rowWidth = kMarkSide + kSpacing + columnWidth;
    if (!buttonSize.isEmpty()) rowWidth += kSpacing + buttonSize.width();

    const double left = kOuterMargin + kPaddingH, top = kOuterMargin + kPaddingV;
    result.capsule = QRectF(kOuterMargin, kOuterMargin, rowWidth + 2 * kPaddingH, rowHeight + 2 * kPaddingV);
    result.mark = QRectF(left, top + (rowHeight - kMarkSide) / 2, kMarkSide, kMarkSide);
    result.column =
        QRectF(left + kMarkSide + kSpacing, top + (rowHeight - columnHeight) / 2, columnWidth, columnHeight);
    if (!buttonSize.isEmpty())
        result.button = QRectF(result.column.right() + kSpacing, top + (rowHeight - buttonSize.height()) / 2,
                               buttonSize.width(), buttonSize.height());
    result.size = QSize(int(std::ceil(result.capsule.width() + 2 * kOuterMargin)),
                        int(std::ceil(result.capsule.height() + 2 * kOuterMargin)));
    return result;
}

QSize HUDView::sizeHint() const { return layout().size; }

void HUDView::paintEvent(QPaintEvent*) {
    if (!model_) return;
    const Layout l = layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Source mode replaces the pixels with transparent ones. Under the usual SourceOver a
    // transparent fill would change nothing, and the previous frame would show through the fading
    // capsule.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (appearance_ <= 0) return;

    const QPointF centre = l.capsule.center();
    painter.setOpacity(appearance_);
    painter.translate(centre);
    // Grows from 0.94 to full size as the share goes from 0 to 1, so 0.5 gives 0.97. The
    // translations on either side keep the capsule's centre fixed.
    const double scale = 0.94 + 0.06 * appearance_;
    painter.scale(scale, scale);
    painter.translate(-centre);

    Glass<CapsuleShape>{CapsuleShape{}, false, false}.paint(painter, l.capsule, palette(), compositor_);
    // Text in the colour that reads on the plate the backdrop chose.
    QColor ink = palette().color(QPalette::WindowText);
    switch (FrostedBackdrop::lookFor(false, false, compositor_, FrostedBackdrop::isDark(palette()))) {
        case FrostedBackdrop::Look::flatLight:
            ink = Qt::black;
            break;
        case FrostedBackdrop::Look::flatDark:
            ink = Qt::white;
            break;
        case FrostedBackdrop::Look::translucent:
            break;
    }
    ink_ = ink;

    paintMark(painter, l.mark);

    const QFont title = titleFont(), detail = detailFont();
    const QFontMetricsF titleMetrics(title), detailMetrics(detail);
    painter.setPen(ink_);
    painter.setFont(title);
    // drawText() at a point takes the baseline, hence the ascent added to the top of the line.
    painter.drawText(QPointF(l.column.left(), l.column.top() + titleMetrics.ascent()), l.title);
    if (!l.detailLines.isEmpty()) {
        painter.setFont(detail);
        painter.setPen(secondary(ink_));
        // Uses the same gap and line height as layout(); a change in one place has to be made in
        // the other as well.
        double y = l.column.top() + titleMetrics.height() + kTitleDetailGap;
        for (const QString& line : l.detailLines) {
            painter.drawText(QPointF(l.column.left(), y + detailMetrics.ascent()), line);
            y += detailMetrics.height();
        }
    }
    if (!l.button.isEmpty()) paintButton(painter, l.button, button());
}

void HUDView::paintMark(QPainter& painter, const QRectF& frame) {
    const QPointF c = frame.center();
    painter.save();
    switch (model_->state()) {
        case HUDModel::State::working: {
            const double side = 16;
            const QRectF ring(c.x() - side / 2, c.y() - side / 2, side, side);
            QColor track = ink_;
            track.setAlphaF(0.2f);
            if (const auto p = model_->progress()) {
                painter.setPen(QPen(track, 2.2));
                painter.drawEllipse(ring.adjusted(1.1, 1.1, -1.1, -1.1));
                painter.setPen(QPen(palette().color(QPalette::Highlight), 2.2, Qt::SolidLine, Qt::RoundCap));
                // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. The
                // arc starts at 90 * 16, twelve o'clock, and a negative span runs clockwise: a
                // progress of 0.25 gives -1440, a quarter turn. Values outside 0 to 1 are clamped,
                // and at 0 the track stands alone.
                const int span = int(std::lround(-360.0 * 16 * std::clamp(*p, 0.0, 1.0)));
                if (span != 0) painter.drawArc(ring.adjusted(1.1, 1.1, -1.1, -1.1), 90 * 16, span);
            } else {
                // Twelve spokes fading behind the leading one.
                for (int i = 0; i < 12; ++i) {
                    QColor spoke = ink_;
                    // Opacity rises with the index, from 0.15 for spoke 0 to 0.85 for spoke 11.
                    // The rotation is clockwise, as is the order of the spokes, so the brightest
                    // one leads.
                    spoke.setAlphaF(float(0.15 + 0.7 * double((i + 12) % 12) / 11.0));
                    painter.save();
                    painter.translate(c);
                    painter.rotate(spinnerAngle_ + 30.0 * i);
                    painter.setPen(QPen(spoke, 1.8, Qt::SolidLine, Qt::RoundCap));
                    painter.drawLine(QPointF(0, -side / 2 + 1), QPointF(0, -side / 4));
                    painter.restore();
                }
            }
            break;
        }
        case HUDModel::State::done: {
            // The disc grows and fades in together: a share of 0.5 gives a diameter of 9.5 at half
            // the capsule's opacity. The lower bound keeps the size above zero.
            const double side = 19 * std::max(markAppearance_, 0.00001);
            painter.setOpacity(painter.opacity() * markAppearance_);
            painter.setPen(Qt::NoPen);
            painter.setBrush(kGreen);
            painter.drawEllipse(QRectF(c.x() - side / 2, c.y() - side / 2, side, side));
            QPainterPath tick;
            // The tick's points and pen width are fractions of the side, so it grows with the
            // disc. Y runs downwards here: the middle point, at 0.17, is the lowest.
            tick.moveTo(c + QPointF(-0.22, 0.0) * side);
            tick.lineTo(c + QPointF(-0.06, 0.17) * side);
            tick.lineTo(c + QPointF(0.24, -0.16) * side);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::white, 0.11 * side, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(tick);
            break;
        }
        case HUDModel::State::failed: {
            const double side = 17;
            const QPointF top(c.x(), c.y() - side * 0.46), left(c.x() - side * 0.52, c.y() + side * 0.42),
                right(c.x() + side * 0.52, c.y() + side * 0.42);
            QPainterPath triangle;
            triangle.moveTo(top);
            triangle.lineTo(right);
            triangle.lineTo(left);
            triangle.closeSubpath();
            // The pen has the fill's colour, so its round joins soften the triangle's corners and
            // widen it by 1 on each side.
            painter.setPen(QPen(kOrange, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(kOrange);
            painter.drawPath(triangle);
            painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(c.x(), c.y() - side * 0.16), QPointF(c.x(), c.y() + side * 0.14));
            painter.drawPoint(QPointF(c.x(), c.y() + side * 0.3));
            break;
        }
    }
    // Also undoes the opacity set for the done mark, which would otherwise carry over to the text
    // and the button.
    painter.restore();
}

void HUDView::paintButton(QPainter& painter, const QRectF& frame, Button which) {
    painter.save();
    if (which == Button::undo) {
        QColor tint = palette().color(QPalette::Highlight);
        if (pressed_) tint.setAlphaF(0.6f);
        painter.setPen(tint);
        painter.setFont(undoFont());
        // The same text and font are measured in layout(), so the frame fits the label.
        painter.drawText(frame, Qt::AlignCenter, QString::fromStdString(L("取り消す")));
    } else {
        QColor fill = secondary(ink_);
        if (pressed_) fill.setAlphaF(0.8f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(frame);
        const QPointF c = frame.center();
        // The cross reaches 0.17 of the width from the centre in each direction, 2.72 for a side
        // of 16.
        const double arm = frame.width() * 0.17;
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
        painter.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
    }
    painter.restore();
}

void HUDView::mousePressEvent(QMouseEvent* event) {
    const Layout l = layout();
    // A press only marks the button; the action waits for the release, so dragging off the button
    // before letting go cancels the click.
    pressed_ = !l.button.isEmpty() && l.button.contains(event->position());
    update();
    event->accept();
}

void HUDView::mouseReleaseEvent(QMouseEvent* event) {
    const Layout l = layout();
    // The press flag is read before it is cleared. The layout is computed again, so the release is
    // tested against the button as it is now.
    const bool hit = pressed_ && !l.button.isEmpty() && l.button.contains(event->position());
    pressed_ = false;
    update();
    event->accept();
    if (!hit || !model_) return;
    // A copy: the callback may replace the model's callbacks or hide the notice.
    std::function<void()> action = button() == Button::undo ? model_->onUndo : model_->onCancel;
    // Comes last, with the function held in a local, because the callback may destroy the
    // controller and this view with it.
    if (action) action();
}

bool HUDView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Layout l = layout();
        if (button() == Button::cancel && l.button.contains(help->pos()))
            QToolTip::showText(help->globalPos(), QString::fromStdString(L("キャンセル")), this);
        else
            QToolTip::hideText();
        // Handled here in either case, so QWidget's own tooltip handling does not run.
        return true;
    }
    return QWidget::event(event);
}

}  // namespace zelk
