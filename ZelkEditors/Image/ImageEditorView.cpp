/*
 * Shows the model's preview and turns clicks, drags and keys into calls on the model; what the
 * controls show is read back from it. User actions call the model, its `changed` signal runs
 * refresh() on the view, and that updates the controls and the canvas with its crop or markup
 * layer. The crop layer works in picture pixels with y upwards and converts at its borders to the
 * model's normalised y-down frame. The markup layer collects points as shares of the visible
 * picture and maps them through the crop. A crop gesture writes the frame silently and emits
 * `changed` once at its end.
 */
#include "ZelkEditors/Image/ImageEditorView.h"

#include "ZelkEditors/Framework/EditorText.h"
#include "ZelkEditors/Framework/SplitButton.h"
#include "ZelkEditors/Framework/ToolBar.h"
#include "ZelkShared/Localization/Localization.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

constexpr double kCanvasMargin = 32;
// Tiny pictures stop growing at this factor: a 10 by 10 preview is shown 40 by 40 and no larger,
// whatever the canvas size.
constexpr double kMaxEnlargement = 4;
constexpr int kSliderSteps = 1000;

QString wholeNumber(long long value) {
    QLocale locale = QLocale::system();
    // Clears options such as the one omitting group separators, so 4000 is grouped the way the
    // user's locale groups thousands.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    const QString shown = locale.toString(value);
    // Falls back to plain digits when the locale yields no text, so a size label always has its
    // numbers.
    return shown.isEmpty() ? QString::number(value) : shown;
}

double maxX(const QRectF& r) { return r.x() + r.width(); }
// The larger y is the lower edge in widget coordinates but the upper edge in the y-up space of the
// crop code. Check which space a rectangle is in before using this.
double maxY(const QRectF& r) { return r.y() + r.height(); }

// A tool button that opens a menu, with the small triangle that says so.
class MenuToolButton : public ToolButton {
public:
    using ToolButton::ToolButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base button paints first; in the other order its background and icon could cover the
        // triangle.
        ToolButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QPointF corner(width() - 4, height() - 5);
        // Five units wide and three high with the point downwards, measured from a corner set in
        // from the button's bottom right.
        const QPointF triangle[3] = {corner + QPointF(-5, -2), corner + QPointF(0, -2), corner + QPointF(-2.5, 1)};
        p.drawPolygon(triangle, 3);
    }
};

}  // namespace

// ---- the crop view

ImageCropView::ImageCropView(ImageEditorModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive with no button held too, or the cursor could not follow the zone under the
    // pointer.
    setMouseTracking(true);
    setAccessibleName(text("トリミング"));
    // The arrow keys act at once.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// The unit of the crop code: pixels of the oriented picture, not of the preview. Without a model
// the 1 by 1 size keeps the divisions elsewhere defined.
QSizeF ImageCropView::pixels() const { return model_ ? model_->rotatedSize() : QSizeF(1, 1); }

// The part of this widget the picture covers. The margin is the same on all four sides, so the
// rectangle reads the same with y up or down. It must match the margin placeLayers() adds around
// the picture.
QRectF ImageCropView::area() const {
    return QRectF(kMargin, kMargin, std::max(0.0, width() - 2 * kMargin), std::max(0.0, height() - 2 * kMargin));
}

// Widget units per picture pixel, taken from the width alone because the canvas gives this view
// the picture's proportions. A picture 4000 pixels wide over an area 1000 wide gives 0.25.
double ImageCropView::scale() const {
    const double W = pixels().width();
    const double s = W > 1 ? area().width() / W : area().width();
    // Callers divide by this value, so it must stay above zero even while the widget has no width
    // yet.
    return std::max(s, 0.0001);
}

// The model's frame in picture pixels with y upwards. On a 400 by 300 picture the frame (0.25,
// 0.1, 0.5, 0.6) becomes x 100, y (1 - 0.7) * 300 = 90, 200 wide and 180 high, its upper edge at
// 270.
QRectF ImageCropView::cropRect() const {
    if (!model_) return {};
    const QRectF f = model_->cropFrame();
    const QSizeF size = pixels();
    return QRectF(f.x() * size.width(), (1 - maxY(f)) * size.height(), f.width() * size.width(),
                  f.height() * size.height());
}

// The exact inverse of cropRect(): the upper edge in y-up pixels becomes the frame's smallest y.
// The two flips must be changed together, or each nudge would shift the frame vertically.
void ImageCropView::setCropRect(const QRectF& r) {
    if (model_) {
        const QSizeF size = pixels();
        model_->setCropFrame(QRectF(r.x() / size.width(), 1 - maxY(r) / size.height(), r.width() / size.width(),
                                    r.height() / size.height()));
    }
    // setCropFrame() emits nothing, so the view has to ask for its own repaint here.
    update();
}

// Widget position to y-up picture pixels. The result is not clamped: a pointer in the margin or
// beyond gives values below 0 or past the picture's size, and the drag code limits them.
QPointF ImageCropView::imagePoint(QPointF p) const {
    const double s = scale();
    // This widget's y points down; the picture's pixels here have y up.
    const double up = height() - p.y();
    return QPointF((p.x() - area().x()) / s, (up - area().y()) / s);
}

// The inverse of imagePoint() for rectangles. It scales in y-up space first and then flips by the
// far edge, since the upper edge becomes the rectangle's y on the widget.
QRectF ImageCropView::widgetRect(const QRectF& r) const {
    const double s = scale();
    const QRectF up(area().x() + r.x() * s, area().y() + r.y() * s, r.width() * s, r.height() * s);
    return QRectF(up.x(), height() - maxY(up), up.width(), up.height());
}

// The crop's size in full picture pixels, each side rounded to the nearest: half of a width of
// 4001 is 2000.5 and shows as 2001.
QString ImageCropView::labelText() const {
    if (!model_) return {};
    const QRectF f = model_->cropFrame();
    const QSizeF size = pixels();
    return ImageEditorView::sizeText(QSize(static_cast<int>(std::lround(f.width() * size.width())),
                                           static_cast<int>(std::lround(f.height() * size.height()))));
}

void ImageCropView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const QPointF q = imagePoint(event->position());
    // The frame and pointer at the press are kept, and each later move is computed from them
    // instead of from the previous step. Rounding cannot pile up, and a frame pushed against an
    // edge comes back with the pointer.
    dragStart_ = cropRect();
    dragStartPoint_ = q;
    // The grab distance is 7 widget units converted to picture pixels, so handles are equally easy
    // to catch at any zoom: at scale 0.25 it is 28 pixels.
    drag_ = CropGeometry::zone(q, dragStart_, 7 / scale());
    if (drag_->kind == CropDrag::Kind::move) setCursor(Qt::ClosedHandCursor);
}

void ImageCropView::mouseMoveEvent(QMouseEvent* event) {
    // With no drag running this is a plain hover, which only changes the cursor.
    if (!drag_) {
        updateCursor(event->position());
        return;
    }
    if (!model_) return;
    const QPointF q = imagePoint(event->position());
    const QSizeF bounds = pixels();
    const double W = bounds.width();
    const double H = bounds.height();
    const std::optional<double> ratio = model_->lockedRatio();
    // Read on each move, so pressing or releasing Shift in the middle of a drag takes effect at
    // the next movement.
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const double s = scale();
    switch (drag_->kind) {
    case CropDrag::Kind::move:
        setCropRect(CropGeometry::move(dragStart_, q - dragStartPoint_, bounds));
        break;
    case CropDrag::Kind::resize: {
        // The smallest side while resizing: 12 widget units, at least 8 pixels, but at most half
        // the picture's shorter side. At scale 0.5 on a large picture it is 24 pixels; on a 10 by
        // 10 picture at scale 4 it is 5, because 8 would leave hardly any room to move.
        const double m = std::min(std::max(12 / s, 8.0), std::min(W, H) / 2);
        setCropRect(CropGeometry::resize(dragStart_, drag_->handle, q, bounds, m, ratio.has_value() || shift));
        break;
    }
    case CropDrag::Kind::draw: {
        std::optional<double> r = ratio;
        // Shift without a lock takes the proportions of the frame as it was at the press. If that
        // frame is flat, with a height of at most one pixel, the picture's own proportions stand
        // in and avoid a division by a tiny number.
        if (!r && shift) r = dragStart_.height() > 1 ? dragStart_.width() / dragStart_.height() : W / H;
        // Both ends are limited to the picture before measuring, so a drag begun in the margin
        // starts at the nearest edge.
        const QPointF a(std::clamp(dragStartPoint_.x(), 0.0, W), std::clamp(dragStartPoint_.y(), 0.0, H));
        const QPointF c(std::clamp(q.x(), 0.0, W), std::clamp(q.y(), 0.0, H));
        const QPointF d = c - a;
        // Without a usable ratio the rectangle simply spans the two points, whichever way the
        // pointer went.
        if (!r || *r <= 0) {
            setCropRect(QRectF(std::min(a.x(), c.x()), std::min(a.y(), c.y()), std::abs(d.x()), std::abs(d.y())));
            break;
        }
        const double sx = d.x() < 0 ? -1 : 1;
        const double sy = d.y() < 0 ? -1 : 1;
        // The room left from the anchor in the direction of the drag; the ratio-locked frame may
        // not grow past it.
        const double availX = sx < 0 ? a.x() : W - a.x();
        const double availY = sy < 0 ? a.y() : H - a.y();
        // The longer reach sets the width, then both limits cut it. With a 400 by 300 picture,
        // ratio 4:3, anchor (300, 100) and pointer (350, 250): the reach is max(50, 150 * 4/3) =
        // 200, the room is 100 across and about 267 by height, so w is 100 and the height 75.
        const double w = std::min({std::max(std::abs(d.x()), std::abs(d.y()) * *r), availX, availY * *r});
        const QPointF b = a + QPointF(sx * w, sy * w / *r);
        setCropRect(QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                           std::abs(b.y() - a.y())));
        break;
    }
    }
}

void ImageCropView::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_) return;
    if (drag_->kind == CropDrag::Kind::draw) {
        // The frame was overwritten during the drag, so it has to be measured and, if needed, put
        // back before `changed` goes out. The limit of 8 is in widget units.
        const QRectF drawn = cropRect();
        // Too small to be meant: a click outside the frame changes nothing.
        if (drawn.width() * scale() < 8 || drawn.height() * scale() < 8) setCropRect(dragStart_);
    }
    // Ended before the announcement, so that anything reacting to it finds no drag in progress.
    drag_.reset();
    if (model_) emit model_->changed();
    update();
    updateCursor(event->position());
}

// Moves the frame by picture pixels; a positive dy goes up. Each key press counts as one whole
// gesture and is announced at once, which brings the rest of the view up to date.
void ImageCropView::nudge(double dx, double dy) {
    setCropRect(CropGeometry::move(cropRect(), QPointF(dx, dy), pixels()));
    if (model_) emit model_->changed();
}

void ImageCropView::keyPressEvent(QKeyEvent* event) {
    if (!model_) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // One widget unit per press, ten with Shift, but never less than one picture pixel. At scale
    // 0.25 the steps are 4 and 40 pixels; at scale 4 they are 1 and 2.5.
    const double step = std::max((shift ? 10 : 1) / scale(), 1.0);
    switch (event->key()) {
    case Qt::Key_Left:
        nudge(-step, 0);
        break;
    case Qt::Key_Right:
        nudge(step, 0);
        break;
    case Qt::Key_Down:
        nudge(0, -step);
        break;
    case Qt::Key_Up:
        nudge(0, step);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        model_->commitCrop();
        break;
    case Qt::Key_Escape:
        model_->leaveCrop();
        break;
    default:
        // Other keys go to the base class, which ignores them, so a parent widget or shortcut can
        // still use them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Works in widget coordinates, where a small y is the top, unlike the hit test of a press.
void ImageCropView::updateCursor(QPointF p) {
    const QRectF f = widgetRect(cropRect());
    // The frame grown by 6 with bands 12 wide puts each band 6 units inside and 6 outside the edge
    // it belongs to.
    const QRectF g = f.adjusted(-6, -6, 6, 6);
    Qt::CursorShape shape = Qt::CrossCursor;
    if (g.contains(p)) {
        const bool left = p.x() < g.x() + 12;
        const bool right = p.x() > maxX(g) - 12;
        const bool top = p.y() < g.y() + 12;
        const bool bottom = p.y() > maxY(g) - 12;
        // Corners are tested before sides, because a point in a corner lies in two bands at once.
        // Top left and bottom right share one diagonal cursor, the other two corners the other.
        if ((left && top) || (right && bottom))
            shape = Qt::SizeFDiagCursor;
        else if ((right && top) || (left && bottom))
            shape = Qt::SizeBDiagCursor;
        else if (left || right)
            shape = Qt::SizeHorCursor;
        else if (top || bottom)
            shape = Qt::SizeVerCursor;
        else
            shape = Qt::OpenHandCursor;
    }
    setCursor(shape);
}

void ImageCropView::paintEvent(QPaintEvent*) {
    if (!model_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF image(area().x(), height() - maxY(area()), area().width(), area().height());
    const QRectF f = widgetRect(cropRect());

    QPainterPath dim;
    // Under the odd-even rule the frame, covered by both rectangles, is left out of the fill, so
    // just the part to be cut away is darkened.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(image);
    dim.addRect(f);
    p.fillPath(dim, QColor(0, 0, 0, 115));

    QPainterPath thirds;
    for (int i = 1; i <= 2; ++i) {
        const double x = f.x() + f.width() * i / 3;
        const double y = f.y() + f.height() * i / 3;
        thirds.moveTo(x, f.y());
        thirds.lineTo(x, maxY(f));
        thirds.moveTo(f.x(), y);
        thirds.lineTo(maxX(f), y);
    }
    p.strokePath(thirds, QPen(QColor(255, 255, 255, 115), 0.5));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 140), 1));
    // A dark line one unit outside the white one keeps the frame visible over bright parts of the
    // picture.
    p.drawRect(f.adjusted(-1, -1, 1, 1));
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(f);

    for (CropHandle handle : kCropHandles) {
        // Starts at the frame's centre; the tests below replace x, y or both. A handle in the
        // middle of a side keeps one centre coordinate, a corner keeps neither.
        double x = f.center().x();
        double y = f.center().y();
        if (handle == CropHandle::topRight || handle == CropHandle::right || handle == CropHandle::bottomRight)
            x = maxX(f);
        if (handle == CropHandle::topLeft || handle == CropHandle::left || handle == CropHandle::bottomLeft) x = f.x();
        // Handles are named with y upwards: "top" is the picture's upper edge, f's minimum y
        // on this widget.
        if (handle == CropHandle::topLeft || handle == CropHandle::top || handle == CropHandle::topRight) y = f.y();
        if (handle == CropHandle::bottomLeft || handle == CropHandle::bottom || handle == CropHandle::bottomRight)
            y = maxY(f);
        p.setPen(QPen(QColor(0, 0, 0, 153), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(x - 5, y - 5, 10, 10));
    }

    QFont font = this->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    p.setFont(font);
    const QString label = labelText();
    // The font must be set on the painter before this, since the box is measured from its metrics:
    // 8 units of padding left and right, 4 above and below.
    const QSizeF box(std::ceil(p.fontMetrics().horizontalAdvance(label)) + 16, std::ceil(p.fontMetrics().height()) + 8);
    // Placed in y-up space as the geometry knows it, then shown on this widget.
    const QRectF fUp(f.x(), height() - maxY(f), f.width(), f.height());
    // labelRect() gets the frame and the widget's bounds in the same y-up space; its answer is
    // flipped back on the next line.
    const QRectF placedUp = CropGeometry::labelRect(box, fUp, QRectF(0, 0, width(), height()));
    const QRectF placed(placedUp.x(), height() - maxY(placedUp), placedUp.width(), placedUp.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 191));
    p.drawRoundedRect(placed, 6, 6);
    p.setPen(Qt::white);
    p.drawText(placed, Qt::AlignCenter, label);
}

// ---- the markup layer

MarkupLayer::MarkupLayer(ImageEditorModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(text("マークアップ"));
    // One field serves all text marks: it is hidden until a click with the text tool, and Return
    // turns its content into a mark.
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(text("文字を入力"));
    field_->setAccessibleName(field_->placeholderText());
    field_->setFixedWidth(200);
    field_->hide();
    connect(field_, &QLineEdit::returnPressed, this, &MarkupLayer::commitText);
}

// Maps a share of the visible picture to a share of the whole oriented picture, the space marks
// are stored in. With the crop (0.25, 0.5, 0.5, 0.25) the middle (0.5, 0.5) becomes (0.5, 0.625).
QPointF MarkupLayer::full(const QRectF& crop, QPointF u) {
    return QPointF(crop.x() + crop.width() * u.x(), crop.y() + crop.height() * u.y());
}

std::optional<ImageMark::Kind> MarkupLayer::markOf(ImageEditorModel::MarkTool tool, const QRectF& crop,
                                                   const std::vector<QPointF>& points) {
    // A click without movement leaves one point and makes no mark, so it costs no undo step
    // either.
    if (points.size() < 2) return std::nullopt;
    const QPointF first = full(crop, points.front());
    const QPointF last = full(crop, points.back());
    switch (tool) {
    case ImageEditorModel::MarkTool::pen: {
        ImageMark::Pen pen;
        for (QPointF point : points) pen.points.push_back(full(crop, point));
        return pen;
    }
    case ImageEditorModel::MarkTool::rect:
        // Sorted so that width and height are not negative, whichever corner the drag began at.
        return ImageMark::Rect{QRectF(std::min(first.x(), last.x()), std::min(first.y(), last.y()),
                                      std::abs(first.x() - last.x()), std::abs(first.y() - last.y()))};
    case ImageEditorModel::MarkTool::arrow:
        // Direction matters here: the arrow runs from the press to the last point, so the ends are
        // not sorted.
        return ImageMark::Arrow{first, last};
    case ImageEditorModel::MarkTool::text:
        // Text marks come from commitText(), as they need typed words rather than a path.
        return std::nullopt;
    }
    return std::nullopt;
}

// Shares of the layer's size, which equals the shown picture, so points do not depend on the zoom.
// A drag leaving the layer gives values outside 0...1. The minimum of 1 avoids dividing by zero
// before layout.
QPointF MarkupLayer::units(QPointF point) const {
    return QPointF(point.x() / std::max(1, width()), point.y() / std::max(1, height()));
}

void MarkupLayer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !model_) return;
    current_.clear();
    if (model_->markTool() != ImageEditorModel::MarkTool::text) current_.push_back(units(event->position()));
}

void MarkupLayer::mouseMoveEvent(QMouseEvent* event) {
    // A move event reports no single button, so the held buttons are checked instead.
    if (!model_ || !(event->buttons() & Qt::LeftButton)) return;
    if (model_->markTool() == ImageEditorModel::MarkTool::text) return;
    current_.push_back(units(event->position()));
    update();
}

void MarkupLayer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !model_) return;
    if (model_->markTool() == ImageEditorModel::MarkTool::text) {
        // A field already open moves here and loses its text.
        textAt_ = units(event->position());
        field_->clear();
        placeField();
        field_->show();
        field_->setFocus(Qt::MouseFocusReason);
        return;
    }
    // Emptied before the mark is added, so the layer stops drawing the temporary stroke once the
    // mark belongs to the picture.
    std::vector<QPointF> points = std::exchange(current_, {});
    update();
    if (const std::optional<ImageMark::Kind> kind = markOf(model_->markTool(), model_->crop(), points))
        model_->addMark({QUuid::createUuid(), *kind, model_->color()});
}

void MarkupLayer::commitText() {
    // Without a chosen place there is nothing to commit; this also stops a second Return after the
    // field has closed.
    if (!model_ || !textAt_) return;
    const QString typed = field_->text();
    // An empty field just closes, with no mark and no undo step.
    if (!typed.isEmpty()) {
        const QRectF crop = model_->crop();
        // The size is stored as a share of the whole picture's height, so scaling by the crop
        // keeps text at 4.5% of the visible height. A crop of height 0.5 stores 0.0225: on a
        // picture 2000 pixels high that is 45 pixels, 4.5% of the 1000 visible.
        model_->addMark(
            {QUuid::createUuid(), ImageMark::Text{typed, full(crop, *textAt_), crop.height() * 0.045}, model_->color()});
    }
    textAt_.reset();
    field_->hide();
}

// The place is kept in shares, so an open field can be put back over the same spot after a resize.
// The field's top sits 12 units above the click.
void MarkupLayer::placeField() {
    if (!textAt_) return;
    field_->move(static_cast<int>(textAt_->x() * width()), static_cast<int>(textAt_->y() * height() - 12));
}

void MarkupLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeField();
}

void MarkupLayer::paintEvent(QPaintEvent*) {
    // Draws just the stroke in progress; finished marks are already part of the preview under this
    // transparent layer.
    if (!model_ || current_.size() < 2) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto at = [&](QPointF u) { return QPointF(u.x() * width(), u.y() * height()); };
    QPainterPath path;
    switch (model_->markTool()) {
    case ImageEditorModel::MarkTool::pen:
        path.moveTo(at(current_.front()));
        for (std::size_t i = 1; i < current_.size(); ++i) path.lineTo(at(current_[i]));
        break;
    case ImageEditorModel::MarkTool::rect:
        path.addRect(QRectF(at(current_.front()), at(current_.back())).normalized());
        break;
    case ImageEditorModel::MarkTool::arrow:
        // While dragging, an arrow is shown as its shaft alone.
        path.moveTo(at(current_.front()));
        path.lineTo(at(current_.back()));
        break;
    case ImageEditorModel::MarkTool::text:
        return;
    }
    // The width is fixed in widget units, as a guide during the drag; the model sets the width of
    // the finished mark from the picture's size.
    p.strokePath(path, QPen(model_->color(), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// ---- the canvas

ImageCanvas::ImageCanvas(ImageEditorModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(64, 64);
    refresh();
}

// The largest scale that fits both ways inside the margins, up to the enlargement limit. A 1600 by
// 1200 preview in an 864 by 664 canvas gives min(800 / 1600, 600 / 1200, 4) = 0.5. The minimums of
// 1 keep a canvas smaller than its margins from giving a zero or negative scale.
double ImageCanvas::fitScale(QSizeF image, QSizeF canvas) {
    return std::min({std::max(canvas.width() - 2 * kCanvasMargin, 1.0) / std::max(image.width(), 1.0),
                     std::max(canvas.height() - 2 * kCanvasMargin, 1.0) / std::max(image.height(), 1.0),
                     kMaxEnlargement});
}

// Where the preview is drawn, centred. Painting and both layers use this one rectangle, which
// keeps pointer positions in step with the pixels under them.
QRectF ImageCanvas::imageRect() const {
    if (!model_ || model_->preview().isNull()) return {};
    const QSizeF image = model_->preview().size();
    const double s = fitScale(image, size());
    const QSizeF shown = image * s;
    return QRectF((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height());
}

void ImageCanvas::refresh() {
    // A layer exists just while its mode is active and there is a preview to lay it over.
    const bool crop = model_ && model_->mode() == ImageEditorModel::Mode::crop && !model_->preview().isNull();
    const bool markup = model_ && model_->mode() == ImageEditorModel::Mode::markup && !model_->preview().isNull();
    if (crop && !crop_) {
        crop_ = new ImageCropView(*model_, this);
        crop_->show();
    } else if (!crop && crop_) {
        // Not at once: the view may be inside one of its own key or mouse handlers.
        ImageCropView* gone = std::exchange(crop_, nullptr);
        gone->hide();
        gone->deleteLater();
    }
    if (markup && !markup_) {
        markup_ = new MarkupLayer(*model_, this);
        markup_->show();
    } else if (!markup && markup_) {
        MarkupLayer* gone = std::exchange(markup_, nullptr);
        gone->hide();
        gone->deleteLater();
    }
    // After the creation above, because a new layer has no geometry of its own yet.
    placeLayers();
    // The frame may have changed in the model without the layer changing size, as with a reset,
    // and then nothing else would repaint it.
    if (crop_) crop_->update();
    update();
}

void ImageCanvas::placeLayers() {
    const QRectF shown = imageRect();
    const double m = ImageCropView::kMargin;
    // Larger than the picture by the margin, so that handles on the picture's edge are not clipped
    // and a drag can start outside it. ImageCropView::area() takes the same margin off again.
    if (crop_) crop_->setGeometry(shown.adjusted(-m, -m, m, m).toRect());
    if (markup_) markup_->setGeometry(shown.toRect());
}

void ImageCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Moves the layers with the picture; the model has not changed, so no full refresh is needed.
    placeLayers();
}

void ImageCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    if (!model_ || model_->preview().isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shown = imageRect();
    // A faint edge around the picture, two units wide and shifted down by one, painted first so
    // the picture covers its middle.
    p.fillRect(shown.translated(0, 1).adjusted(-2, -2, 2, 2), QColor(0, 0, 0, 20));
    p.drawImage(shown, model_->preview());
}

// ---- the view

QString ImageEditorView::aspectLabel(AspectChoice choice) {
    switch (choice) {
    case AspectChoice::free:
        return text("自由");
    case AspectChoice::original:
        return text("元の比率");
    case AspectChoice::square:
        return QStringLiteral("1:1");
    case AspectChoice::r4x3:
        return QStringLiteral("4:3");
    case AspectChoice::r3x2:
        return QStringLiteral("3:2");
    case AspectChoice::r16x9:
        return QStringLiteral("16:9");
    }
    return {};
}

// Shared by the toolbar and the crop label, so both write sizes in the same way.
QString ImageEditorView::sizeText(QSize pixels) {
    return wholeNumber(pixels.width()) + QStringLiteral(" × ") + wholeNumber(pixels.height()) + QStringLiteral(" px");
}

// The save callback gets true for a copy and false for an ordinary save. All bars and the canvas
// must be built before the first refresh(), which uses their widgets without checking them.
ImageEditorView::ImageEditorView(ImageEditorModel& model, std::function<void(bool)> save, QWidget* parent)
    : QWidget(parent), model_(&model), saveAction_(std::move(save)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    makeToolRow();
    column->addWidget(toolRow_);
    canvas_ = new ImageCanvas(model, this);
    column->addWidget(canvas_, 1);
    makeCropBar();
    column->addWidget(cropBar_);
    connect(&model, &ImageEditorModel::changed, this, &ImageEditorView::refresh);
    refresh();
}

QToolButton* ImageEditorView::undoButton() const { return undo_; }

QWidget* ImageEditorView::makeToolbar() {
    auto* bar = new EditorToolRow(this);
    using Mode = ImageEditorModel::Mode;
    const ModePicker picker = makeModePicker(
        {{int(Mode::crop), "トリミング"}, {int(Mode::adjust), "調整"}, {int(Mode::markup), "マークアップ"}}, bar);
    modes_ = picker.group;
    // idClicked comes from user clicks and not from setChecked(), so refresh() can select a
    // segment without setting the mode again. The button ids are the enum's values, which the cast
    // relies on.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        if (model_) model_->setMode(static_cast<ImageEditorModel::Mode>(id));
    });

    size_ = new QLabel(bar);
    size_->setForegroundRole(QPalette::PlaceholderText);

    auto* rotateLeft = new ToolButton(QStringLiteral("rotate.left"), text("左に回転"), [this] {
        if (model_) model_->rotate(-1);
    }, bar);
    auto* rotateRight = new ToolButton(QStringLiteral("rotate.right"), text("右に回転"), [this] {
        if (model_) model_->rotate(1);
    }, bar);
    auto* flip = new MenuToolButton(QStringLiteral("flip.horizontal"), text("反転"), nullptr, bar);
    auto* flips = new QMenu(flip);
    flips->addAction(text("左右反転"), this, [this] {
        if (model_) model_->flip(true);
    });
    flips->addAction(text("上下反転"), this, [this] {
        if (model_) model_->flip(false);
    });
    flip->setMenu(flips);
    // The button has no action of its own, so a press opens the menu at once.
    flip->setPopupMode(QToolButton::InstantPopup);

    undo_ = new ToolButton(QStringLiteral("arrow.uturn.backward"), text("取り消す"), [this] {
        if (model_) model_->undo();
    }, bar);

    save_ = new SplitButton(text("保存"), bar);
    auto* saveMenu = new QMenu(save_);
    saveMenu->addAction(text("コピーとして保存"), this, [this] {
        if (saveAction_) saveAction_(true);
    });
    save_->setMenu(saveMenu);
    connect(save_, &QToolButton::clicked, this, [this] {
        if (saveAction_) saveAction_(false);
    });

    bar->add(size_);
    bar->addStretch();
    bar->add(picker.widget);
    bar->addStretch();
    bar->add(rotateLeft);
    bar->add(rotateRight);
    bar->add(flip);
    bar->add(new ToolSeparator(bar));
    bar->add(undo_);
    bar->add(save_);
    return bar;
}

// Builds one labelled slider and ties it to a getter and setter of the model. `adjustControls_`
// must already have its layout, as the slider is added there.
QSlider* ImageEditorView::slider(const QString& label, double low, double high,
                                 double (ImageEditorModel::*get)() const, void (ImageEditorModel::*set)(double)) {
    auto* box = new QWidget(adjustControls_);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* name = new QLabel(label, box);
    name->setForegroundRole(QPalette::PlaceholderText);
    auto* control = new QSlider(Qt::Horizontal, box);
    control->setAccessibleName(label);
    control->setFixedWidth(120);
    control->setRange(0, kSliderSteps);
    name->setBuddy(control);
    row->addWidget(name);
    row->addWidget(control);
    adjustControls_->layout()->addWidget(box);
    // Position to value: for -0.4 to 0.4, position 750 gives -0.4 + 0.8 * 0.75 = 0.2. The limits
    // are captured by value because the slider outlives this call.
    const auto value = [=](int position) { return low + (high - low) * position / kSliderSteps; };
    // One undo point per drag; a key or a click on the track is a step of its own.
    connect(control, &QSlider::sliderPressed, this, [this] {
        if (model_) model_->checkpoint();
    });
    connect(control, &QSlider::valueChanged, this, [this, control, value, set](int position) {
        // Setting a slider from refresh() also emits valueChanged. Without this check an undo
        // would add a new history state and write the rounded slider value back to the model.
        if (!model_ || refreshing_) return;
        // A drag already has its checkpoint from the press. It must come before the setter, or the
        // saved state would hold the new value.
        if (!control->isSliderDown()) model_->checkpoint();
        (model_.data()->*set)(value(position));
    });
    // Kept on the widget so that refresh() can turn the model's value back into a position with
    // the same limits.
    control->setProperty("low", low);
    control->setProperty("high", high);
    sliders_.emplace_back(control, get);
    return control;
}

void ImageEditorView::makeToolRow() {
    toolRow_ = new EditorToolRow(this);
    toolRow_->setMinimumHeight(32);
    adjustControls_ = new QWidget(toolRow_);
    auto* adjustRow = new QHBoxLayout(adjustControls_);
    adjustRow->setContentsMargins(0, 0, 0, 0);
    adjustRow->setSpacing(8);
    slider(text("明るさ"), -0.4, 0.4, &ImageEditorModel::brightness, &ImageEditorModel::setBrightness);
    slider(text("コントラスト"), 0.6, 1.6, &ImageEditorModel::contrast, &ImageEditorModel::setContrast);
    slider(text("彩度"), 0, 2, &ImageEditorModel::saturation, &ImageEditorModel::setSaturation);

    markupControls_ = new QWidget(toolRow_);
    auto* markupRow = new QHBoxLayout(markupControls_);
    markupRow->setContentsMargins(0, 0, 0, 0);
    markupRow->setSpacing(8);
    const std::tuple<ImageEditorModel::MarkTool, const char*, const char*> tools[] = {
        {ImageEditorModel::MarkTool::pen, "pencil", "手書き"},
        {ImageEditorModel::MarkTool::rect, "rectangle", "四角"},
        {ImageEditorModel::MarkTool::arrow, "arrow.up.right", "矢印"},
        {ImageEditorModel::MarkTool::text, "textformat", "文字を追加"}};
    for (const auto& [tool, symbol, help] : tools) {
        auto* button = new ToolButton(QString::fromLatin1(symbol), text(help), [this, tool] {
            if (model_) model_->setMarkTool(tool);
        }, markupControls_);
        tools_.emplace_back(tool, button);
        markupRow->addWidget(button);
    }
    markupRow->addWidget(new ToolSeparator(markupControls_));
    const char* names[] = {"赤", "黄", "緑", "青", "白", "黒"};
    const std::vector<QColor> palette = markPalette();
    std::vector<std::pair<QColor, QString>> named;
    // Names and colours are paired by index, so the names must follow the order of markPalette()
    // and there must be at least one for each colour.
    for (std::size_t i = 0; i < palette.size(); ++i) named.emplace_back(palette[i], text(names[i]));
    // Larger than the PDF editor's: 16 wide circles in 22 wide buttons.
    swatches_ = new ColorSwatches(named, ColorSwatches::Look{22, 3, 0.8f, 0.2f, false}, [this](const QColor& color) {
        if (model_) model_->setColor(color);
    }, markupControls_);
    markupRow->addWidget(swatches_);
    toolRow_->add(adjustControls_);
    toolRow_->add(markupControls_);
    toolRow_->addStretch();
}

void ImageEditorView::makeCropBar() {
    cropBar_ = new EditorBottomBar(this);
    ratio_ = new QToolButton(cropBar_);
    ratio_->setPopupMode(QToolButton::InstantPopup);
    ratio_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(ratio_);
    auto* group = new QActionGroup(menu);
    menu->addSection(text("比率"));
    for (AspectChoice choice : {AspectChoice::free, AspectChoice::original, AspectChoice::square, AspectChoice::r4x3,
                                AspectChoice::r3x2, AspectChoice::r16x9}) {
        QAction* action = menu->addAction(aspectLabel(choice));
        action->setCheckable(true);
        group->addAction(action);
        // triggered comes from the user's choice and not from setChecked(), so refresh() can tick
        // the current ratio without calling the model again.
        connect(action, &QAction::triggered, this, [this, choice] {
            if (model_) model_->setAspect(choice);
        });
        ratioChoices_.emplace_back(choice, action);
    }
    menu->addSeparator();
    swap_ = menu->addAction(text("縦横を入れ替え"));
    // A click toggles the tick by itself; the next refresh() sets it to the model's value.
    swap_->setCheckable(true);
    connect(swap_, &QAction::triggered, this, [this] {
        if (model_) model_->swapAspect();
    });
    ratio_->setMenu(menu);

    auto* reset = new QPushButton(text("リセット"), cropBar_);
    reset->setAccessibleName(reset->text());
    connect(reset, &QPushButton::clicked, this, [this] {
        if (model_) model_->resetFrame();
    });
    auto* hint = new QLabel(text("Shift で縦横比を固定・矢印キーで微調整"), cropBar_);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setContentsMargins(8, 0, 0, 0);
    hint->setMinimumWidth(0);
    // The hint's width is ignored by the layout, so a long translation cannot force the window
    // wider; it gets the space the buttons leave.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* cancel = new QPushButton(text("キャンセル"), cropBar_);
    cancel->setAccessibleName(cancel->text());
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (model_) model_->leaveCrop();
    });
    cropApply_ = new QPushButton(text("切り取る"), cropBar_);
    cropApply_->setAccessibleName(cropApply_->text());
    cropApply_->setDefault(true);
    connect(cropApply_, &QPushButton::clicked, this, [this] {
        if (model_) model_->commitCrop();
    });
    cropBar_->add(ratio_);
    cropBar_->add(reset);
    cropBar_->row()->addWidget(hint, 1);
    cropBar_->add(cancel);
    cropBar_->add(cropApply_);
}

// Copies the model's state into the controls after each `changed`. It must not change the model
// itself, as that would announce again from inside this call.
void ImageEditorView::refresh() {
    if (!model_) return;
    // Held until the end, so the slider handlers can tell these updates from the user's.
    refreshing_ = true;
    const ImageEditorModel::Mode mode = model_->mode();
    const bool crop = mode == ImageEditorModel::Mode::crop;
    if (QAbstractButton* segment = modes_->button(static_cast<int>(mode))) segment->setChecked(true);
    toolRow_->setVisible(!crop);
    adjustControls_->setVisible(mode == ImageEditorModel::Mode::adjust);
    markupControls_->setVisible(mode == ImageEditorModel::Mode::markup);
    cropBar_->setVisible(crop);
    for (const auto& [control, get] : sliders_) {
        const double low = control->property("low").toDouble();
        const double high = control->property("high").toDouble();
        const double value = (model_.data()->*get)();
        // A slider being dragged is left alone, since its own movement caused this refresh. For
        // the others the value is turned back into a position: contrast 1 in 0.6 to 1.6 gives 400.
        if (!control->isSliderDown())
            control->setValue(static_cast<int>(std::lround((value - low) / (high - low) * kSliderSteps)));
    }
    for (const auto& [tool, button] : tools_) button->setSelected(model_->markTool() == tool);
    swatches_->setCurrent(model_->color());
    undo_->setEnabled(model_->historySize() > 0);
    // Disables the whole split button, so the copy in its menu is also unavailable while there are
    // no edits.
    save_->setEnabled(model_->dirty());
    size_->setText(sizeText(model_->outputPixels()));
    const QString ratioText = QString::fromStdString(L("比率: %@"));
    // The placeholder is replaced after translation, so each language can put the ratio where its
    // sentence needs it.
    ratio_->setText(QString(ratioText).replace(QStringLiteral("%@"), aspectLabel(model_->aspect())));
    ratio_->setAccessibleName(ratio_->text());
    for (const auto& [choice, action] : ratioChoices_) action->setChecked(model_->aspect() == choice);
    swap_->setChecked(model_->portrait());
    // Swapping width and height means nothing for a free crop and changes nothing for a square.
    swap_->setEnabled(model_->aspect() != AspectChoice::free && model_->aspect() != AspectChoice::square);
    canvas_->refresh();
    refreshing_ = false;
}

}  // namespace zelk
