/*
 * Lays out and paints the editors' tool rows: a row with a dividing line, icon buttons, colour
 * swatches and mode segments. A ToolButton paints itself in full and asks ToolIcons for its
 * picture at each repaint, so palette, state and pixel ratio are current every time. ToolIcons
 * tries the icon theme first and falls back to strokes drawn here as fractions of the icon's side.
 * The owner says what is selected through setSelected() and setCurrent(), while clicks go out
 * through callbacks.
 */
#include "ZelkEditors/Framework/ToolBar.h"

#include "ZelkEditors/Framework/EditorText.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace zelk {

namespace {

constexpr int kButtonSide = 32;
constexpr int kIconSide = 18;
constexpr double kCornerRadius = 8;
constexpr float kSelectedOpacity = 0.16f;

QFrame* line(QFrame::Shape shape, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// A round colour button.
class Swatch : public QAbstractButton {
public:
    Swatch(const QColor& color, const QString& name, const ColorSwatches::Look& look, QWidget* parent)
        : QAbstractButton(parent), color_(color), look_(look) {
        setFixedSize(look.side, look.side);
        setToolTip(name);
        setAccessibleName(name);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The margin shrinks the painted circle, not the widget: side 22 with margin 2 gives a
        // circle 18 across. A pen is centred on its path, so a ring on the circle's edge puts half
        // its width outside; ringInside moves it in by that half, which is 1 for a checked swatch.
        const QRectF circle = QRectF(rect()).adjusted(look_.margin, look_.margin, -look_.margin, -look_.margin);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(circle);
        QColor ring = palette().color(QPalette::WindowText);
        ring.setAlphaF(isChecked() ? look_.ringCurrent : look_.ringOther);
        const double width = isChecked() ? 2 : 0.5;
        const double inset = look_.ringInside ? width / 2 : 0;
        p.setPen(QPen(ring, width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }

private:
    QColor color_;
    ColorSwatches::Look look_;
};

struct Symbol {
    const char* name;
    const char* theme;
};

// The editors' symbol names and the freedesktop names of the same pictures.
constexpr Symbol kSymbols[] = {
    {"rotate.left", "object-rotate-left"},
    {"rotate.right", "object-rotate-right"},
    {"arrow.uturn.backward", "edit-undo"},
    {"arrow.uturn.forward", "edit-redo"},
    {"crop", "transform-crop"},
    {"pencil", "document-edit"},
    {"rectangle", "draw-rectangle"},
    {"arrow.up.right", "draw-arrow"},
    {"textformat", "insert-text"},
    {"flip.horizontal", "object-flip-horizontal"},
    {"flip.vertical", "object-flip-vertical"},
    {"plus.magnifyingglass", "zoom-in"},
    {"minus.magnifyingglass", "zoom-out"},
};

// An arc around the centre with an arrow head at its end; `clockwise` turns to the right.
void turnArrow(QPainter& p, double s, bool clockwise) {
    const QRectF ring(s * 0.2, s * 0.22, s * 0.6, s * 0.6);
    QPainterPath arc;
    // Angles count anticlockwise from three o'clock. Clockwise runs from 150 over the top to -100,
    // just left of the bottom; the other way runs from 30 to 280, just right of it.
    const double start = clockwise ? 150 : 30;
    const double sweep = clockwise ? -250 : 250;
    // Without this move arcTo() would first draw a line from the origin to the arc.
    arc.arcMoveTo(ring, start);
    arc.arcTo(ring, start, sweep);
    p.drawPath(arc);
    const QPointF tip = arc.pointAtPercent(1);
    // The path's angle counts with y upwards while the painter's y grows downwards, hence the
    // minus before the sine. The vector points the way the arc runs, so subtracting it goes back
    // from the tip: at s = 18 each stroke ends 2.88 behind the tip and about 2 to the side.
    const double angle = arc.angleAtPercent(1) * M_PI / 180;
    const double head = s * 0.16;
    const QPointF back(std::cos(angle), -std::sin(angle));
    const QPointF side(-back.y(), back.x());
    p.drawLine(tip, tip - back * head + side * head * 0.7);
    p.drawLine(tip, tip - back * head - side * head * 0.7);
}

// The path starts at the arrow's tip. Backward, it runs from 0.3 to 0.75, makes a half turn in a
// box from 0.55 to 0.95, whose top centre is that same 0.75, and returns to 0.45 lower down.
// Forward, the box lies on the left and the sweep is reversed.
void uturn(QPainter& p, double s, bool backward) {
    QPainterPath path;
    const double from = backward ? 0.3 : 0.7;
    const double to = backward ? 0.75 : 0.25;
    path.moveTo(s * from, s * 0.38);
    path.lineTo(s * to, s * 0.38);
    path.arcTo(QRectF(s * (backward ? 0.55 : 0.05), s * 0.38, s * 0.4, s * 0.36), 90, backward ? -180 : 180);
    path.lineTo(s * 0.45, s * 0.74);
    p.drawPath(path);
    const double d = backward ? 1 : -1;
    p.drawLine(QPointF(s * from, s * 0.38), QPointF(s * from + d * s * 0.13, s * 0.26));
    p.drawLine(QPointF(s * from, s * 0.38), QPointF(s * from + d * s * 0.13, s * 0.5));
}

// Our drawings, in `color`; false for a symbol we do not draw.
bool draw(QPainter& p, const QString& symbol, double s) {
    // Coordinates are fractions of the side `s`; the pen and brush are whatever the caller has
    // set.
    if (symbol == QLatin1String("rotate.left")) {
        turnArrow(p, s, false);
    } else if (symbol == QLatin1String("rotate.right")) {
        turnArrow(p, s, true);
    } else if (symbol == QLatin1String("arrow.uturn.backward")) {
        uturn(p, s, true);
    } else if (symbol == QLatin1String("arrow.uturn.forward")) {
        uturn(p, s, false);
    } else if (symbol == QLatin1String("crop")) {
        p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.12), QPointF(s * 0.3, s * 0.7), QPointF(s * 0.88, s * 0.7)}));
        p.drawPolyline(QPolygonF({QPointF(s * 0.12, s * 0.3), QPointF(s * 0.7, s * 0.3), QPointF(s * 0.7, s * 0.88)}));
    } else if (symbol == QLatin1String("pencil")) {
        QPainterPath body;
        body.moveTo(s * 0.2, s * 0.8);
        body.lineTo(s * 0.25, s * 0.62);
        body.lineTo(s * 0.68, s * 0.19);
        body.lineTo(s * 0.81, s * 0.32);
        body.lineTo(s * 0.38, s * 0.75);
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(s * 0.25, s * 0.62), QPointF(s * 0.38, s * 0.75));
    } else if (symbol == QLatin1String("rectangle")) {
        p.drawRoundedRect(QRectF(s * 0.16, s * 0.26, s * 0.68, s * 0.48), s * 0.05, s * 0.05);
    } else if (symbol == QLatin1String("arrow.up.right")) {
        p.drawLine(QPointF(s * 0.22, s * 0.78), QPointF(s * 0.76, s * 0.24));
        p.drawPolyline(QPolygonF({QPointF(s * 0.4, s * 0.24), QPointF(s * 0.76, s * 0.24), QPointF(s * 0.76, s * 0.6)}));
    } else if (symbol == QLatin1String("textformat")) {
        p.drawLine(QPointF(s * 0.22, s * 0.22), QPointF(s * 0.78, s * 0.22));
        p.drawLine(QPointF(s * 0.5, s * 0.22), QPointF(s * 0.5, s * 0.8));
    } else if (symbol == QLatin1String("flip.horizontal") || symbol == QLatin1String("flip.vertical")) {
        if (symbol == QLatin1String("flip.vertical")) {
            // Turns the horizontal picture a quarter around its centre; the last translate applies
            // to a point first. The painter keeps this transform after the return, so use a
            // painter for one symbol only.
            p.translate(s / 2, s / 2);
            p.rotate(90);
            p.translate(-s / 2, -s / 2);
        }
        p.drawLine(QPointF(s * 0.5, s * 0.12), QPointF(s * 0.5, s * 0.88));
        p.drawPolygon(QPolygonF({QPointF(s * 0.4, s * 0.25), QPointF(s * 0.4, s * 0.75), QPointF(s * 0.12, s * 0.75)}));
        p.drawPolygon(QPolygonF({QPointF(s * 0.6, s * 0.25), QPointF(s * 0.6, s * 0.75), QPointF(s * 0.88, s * 0.75)}));
    } else if (symbol == QLatin1String("plus.magnifyingglass") || symbol == QLatin1String("minus.magnifyingglass")) {
        // The lens is centred on 0.41 with a radius of 0.25, so its edge on the diagonal lies near
        // 0.59 and the handle starts just past it.
        p.drawEllipse(QRectF(s * 0.16, s * 0.16, s * 0.5, s * 0.5));
        p.drawLine(QPointF(s * 0.6, s * 0.6), QPointF(s * 0.84, s * 0.84));
        p.drawLine(QPointF(s * 0.29, s * 0.41), QPointF(s * 0.53, s * 0.41));
        if (symbol.startsWith(QLatin1String("plus")))
            p.drawLine(QPointF(s * 0.41, s * 0.29), QPointF(s * 0.41, s * 0.53));
    } else {
        return false;
    }
    return true;
}

QPixmap tinted(const QPixmap& picture, const QColor& color) {
    QPixmap out = picture;
    QPainter p(&out);
    // SourceIn puts the colour where the picture is opaque, in proportion to its alpha: shape and
    // soft edges stay, its own colours go.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

}  // namespace

EditorToolRow::EditorToolRow(QWidget* parent) : EditorToolRow(false, parent) {}

EditorToolRow::EditorToolRow(bool lineAbove, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The margins belong to this inner widget, so the dividing line runs from edge to edge.
    auto* items = new QWidget(this);
    row_ = new QHBoxLayout(items);
    row_->setContentsMargins(12, 8, 12, 8);
    row_->setSpacing(8);
    row_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (lineAbove) column->addWidget(line(QFrame::HLine, this));
    column->addWidget(items);
    if (!lineAbove) column->addWidget(line(QFrame::HLine, this));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The layout moves the item under the row's inner widget, which then owns it whatever parent it
// had.
void EditorToolRow::add(QWidget* item) { row_->addWidget(item, 0, Qt::AlignVCenter); }

void EditorToolRow::addStretch() { row_->addStretch(1); }

EditorBottomBar::EditorBottomBar(QWidget* parent) : EditorToolRow(true, parent) {}

ToolButton::ToolButton(const QString& symbol, const QString& help, std::function<void()> action, QWidget* parent)
    : QToolButton(parent), symbol_(symbol) {
    setFixedSize(kButtonSide, kButtonSide);
    // Auto-raise makes QToolButton repaint when the pointer enters or leaves, which the hover fill
    // in paintEvent() needs.
    setAutoRaise(true);
    setToolTip(help);
    // Shown as an icon only: the help is what a screen reader reads.
    setAccessibleName(help);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void ToolButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void ToolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QRectF box = rect();
    // Selection comes before hover and press, so a selected button keeps one fill under the
    // pointer. The base class's painting is not called: what is not drawn here does not appear.
    if (selected_) {
        QColor fill = accent;
        fill.setAlphaF(kSelectedOpacity);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    } else if (underMouse() || isDown()) {
        QColor hover = palette().color(QPalette::WindowText);
        hover.setAlphaF(isDown() ? 0.14f : 0.07f);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(box, kCornerRadius, kCornerRadius);
    }
    if (hasFocus()) {
        p.setPen(QPen(accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
    }
    // Disabled wins over selected. The colour reaches one-colour theme icons and our own drawings;
    // a full-colour theme icon keeps its colours.
    const QColor ink = !isEnabled() ? palette().color(QPalette::Disabled, QPalette::WindowText)
                       : selected_  ? accent
                                    : palette().color(QPalette::WindowText);
    const qreal ratio = devicePixelRatioF();
    // Asked for in device pixels: at a ratio of 1.5 that is 27, and marking the picture with the
    // ratio makes 27 pixels cover 18 units of the widget.
    QPixmap picture = ToolIcons::pixmap(symbol_, ink, int(std::lround(kIconSide * ratio)));
    picture.setDevicePixelRatio(ratio);
    const QPointF at((width() - kIconSide) / 2.0, (height() - kIconSide) / 2.0);
    p.drawPixmap(at, picture);
}

ToolSeparator::ToolSeparator(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::VLine);
    setFrameShadow(QFrame::Sunken);
    setFixedHeight(16);
}

ColorSwatches::ColorSwatches(const std::vector<std::pair<QColor, QString>>& colors, const Look& look,
                             std::function<void(const QColor&)> chosen, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const auto& [color, name] : colors) {
        auto* swatch = new Swatch(color, name, look, this);
        // Each handler keeps its own copies: the callback serves every swatch, so it cannot be
        // moved into one, and the list of colours may be gone by the time of a click.
        connect(swatch, &QAbstractButton::clicked, this, [chosen, color = color] {
            if (chosen) chosen(color);
        });
        swatches_.emplace_back(swatch, color);
        row->addWidget(swatch);
    }
}

void ColorSwatches::setCurrent(const QColor& color) {
    // Repeated colours are checked together, and a colour that equals none leaves the row without
    // a current one. setChecked() does not fire clicked, so `chosen` is not called from here.
    for (const auto& [swatch, own] : swatches_) swatch->setChecked(own == color);
}

ModePicker makeModePicker(const std::vector<std::pair<int, const char*>>& modes, QWidget* parent) {
    auto* picker = new QWidget(parent);
    picker->setAccessibleName(text("モード"));
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The group keeps one segment checked at a time but does not own them; it and the segments go
    // with `picker`. No segment is checked here, so the caller sets the first mode.
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    for (const auto& [id, label] : modes) {
        auto* segment = new QPushButton(text(label), picker);
        segment->setCheckable(true);
        segment->setAccessibleName(segment->text());
        segment->setFocusPolicy(Qt::TabFocus);
        group->addButton(segment, id);
        row->addWidget(segment);
    }
    return {picker, group};
}

namespace ToolIcons {

QString themeName(const QString& symbol) {
    for (const Symbol& entry : kSymbols)
        if (symbol == QLatin1String(entry.name)) return QLatin1String(entry.theme);
    // An unknown symbol is passed on as it is, so a theme's own icon name works too.
    return symbol;
}

// Finds out by drawing on a scratch picture, so draw() remains the one list of the symbols we
// draw.
bool hasDrawing(const QString& symbol) {
    QPixmap probe(4, 4);
    probe.fill(Qt::transparent);
    QPainter p(&probe);
    return draw(p, symbol, 4);
}

QPixmap pixmap(const QString& symbol, const QColor& color, int size) {
    const QString name = themeName(symbol);
    // The one-colour variant comes first because it can take `color`; the full-colour one is
    // returned as the theme paints it.
    const QIcon oneColour = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    if (!oneColour.isNull()) return tinted(oneColour.pixmap(size, size), color);
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull()) return themed.pixmap(size, size);

    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // A twelfth of the side, 1.5 at 18, but not below 1, so that small icons keep visible strokes.
    QPen pen(color, std::max(1.0, size / 12.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A symbol found neither in the theme nor among our drawings shows as a centred circle of half
    // the size.
    if (!draw(p, symbol, size)) p.drawEllipse(QRectF(size * 0.25, size * 0.25, size * 0.5, size * 0.5));
    return picture;
}

}  // namespace ToolIcons

}  // namespace zelk
