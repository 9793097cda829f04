// GLib before Qt: Qt's "signals" keyword would rewrite a field of the GIO headers.
#include <gio/gio.h>

#include "ZelkApp/Radial/RadialMenuView.h"

#include "ZelkApp/Base/ViewAnimation.h"
#include "ZelkApp/Base/ViewFont.h"
#include "ZelkApp/Notices/FrostedBackdrop.h"
#include "ZelkApp/Radial/RadialSymbols.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace zelk {

namespace {

namespace G = RadialGeometry;

// Radii are measured from the menu's centre. The half arc is in degrees, so a group's mark spans
// 18 degrees.
constexpr double kLabelInner = 85;
constexpr double kLabelOuter = 158.5;
constexpr double kIndicatorRadius = 115;
constexpr double kIndicatorHalfArc = 9;
constexpr double kLabelWidth = 62;
constexpr int kAppearMs = 200;
constexpr int kFanMs = 120;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Our angles (0 up, clockwise on a y-down screen) as Qt's (0 along +x, counter-clockwise).
double qtAngle(double angle) { return 90.0 - angle; }

QColor grey(double white) { return QColor::fromRgbF(float(white), float(white), float(white), 1.0f); }

// One line of `text` in `font`, shrunk down to `minimumScale` before it is cut at the end
// (or in the middle) to fit `width`.
std::pair<QFont, QString> fitted(const QString& text, QFont font, double width, double minimumScale,
                                 Qt::TextElideMode elide) {
    // Example for width 62 and minimum 0.7: text 80 wide is scaled by 0.775 and fits whole, while
    // text 100 wide would need 0.62, stops at 0.7, is still about 70 wide and gets cut. The cut is
    // measured with the already shrunk font.
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural > width && natural > 0) {
        const double scale = std::max(minimumScale, width / natural);
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    const QString shown = QFontMetricsF(font).elidedText(text, elide, width);
    return {font, shown};
}

}  // namespace

QPainterPath AnnularSector::path(const QRectF& rect) const {
    const QPointF c = rect.center();
    // The gap is a length, so half of it becomes a different angle on each arc. With gap 4 and
    // radii 50 and 100, the inner arc loses about 2.29 degrees at each end and the outer 1.15,
    // which keeps the space between neighbours even along the side. The floor of 1 avoids dividing
    // by a zero inner radius, and a sector narrower than its insets collapses to span 0 instead of
    // running backwards.
    const double h = gap / 2;
    const double outerInset = h / outerRadius * 180.0 / std::numbers::pi;
    const double innerInset = h / std::max(1.0, innerRadius) * 180.0 / std::numbers::pi;
    const double outerSpan = std::max(0.0, (endAngle - outerInset) - (startAngle + outerInset));
    const double innerSpan = std::max(0.0, (endAngle - innerInset) - (startAngle + innerInset));
    const QRectF outer(c.x() - outerRadius, c.y() - outerRadius, 2 * outerRadius, 2 * outerRadius);
    const QRectF inner(c.x() - innerRadius, c.y() - innerRadius, 2 * innerRadius, 2 * innerRadius);

    QPainterPath p;
    p.arcMoveTo(outer, qtAngle(startAngle + outerInset));
    // A negative sweep is clockwise in Qt. The outer arc runs from start to end, arcTo then adds
    // the straight side to the inner arc, which runs back from end to start, and closing the path
    // draws the other side.
    p.arcTo(outer, qtAngle(startAngle + outerInset), -outerSpan);
    p.arcTo(inner, qtAngle(endAngle - innerInset), innerSpan);
    p.closeSubpath();
    return p;
}

RadialMenuView::RadialMenuView(RadialModel& model, double size, QWidget* parent)
    : QWidget(parent), model_(&model), size_(size), reduceMotion_(systemReducesMotion()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());

    // OutBack passes its end value before settling, so appearance_ briefly exceeds 1. The scale
    // follows it for the spring effect; paintEvent() clamps it before using it as an opacity.
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.6);
    appear_ = animatedShare(this, kAppearMs, spring, &appearance_);
    fan_ = animatedShare(this, kFanMs, QEasingCurve::OutCubic, &fanAppearance_);
    connect(fan_, &QVariantAnimation::finished, this, [this] {
        // A fan that has faded out is forgotten here and not when the model closes it, since
        // paintEvent() needs its index until the last frame. After an opening the share is 1 and
        // the index stays.
        if (fanAppearance_ <= 0) shownFan_.reset();
        update();
    });

    connect(&model, &RadialModel::changed, this, &RadialMenuView::modelChanged);
    // The view adopts the model's present state without animating, so later changes are compared
    // with what is really shown.
    shownAppeared_ = model.appeared();
    appearance_ = shownAppeared_ ? 1 : 0;
    shownFan_ = fanParent(model);
    fanAppearance_ = shownFan_ ? 1 : 0;
}

RadialMenuView::~RadialMenuView() = default;

QSize RadialMenuView::sizeHint() const {
    const int side = int(std::lround(size_));
    return {side, side};
}

bool RadialMenuView::systemReducesMotion() {
    // GLib aborts the program when a GSettings object is made for a schema that is not installed,
    // or a missing key is read. Both are therefore looked up first, and a desktop without them
    // counts as not reducing motion. The default source is borrowed; the schema and the settings
    // object are owned here and released.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return false;
    bool reduce = false;
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        reduce = !g_settings_get_boolean(settings, "enable-animations");
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return reduce;
}

void RadialMenuView::setCompositor(bool on) {
    compositor_ = on;
    update();
}

void RadialMenuView::settle() {
    // Stopping an animation early does not emit finished, so the final shares and the fan index
    // are set by hand from the model.
    appear_->stop();
    fan_->stop();
    appearance_ = shownAppeared_ ? 1 : 0;
    shownFan_ = fanParent(*model_);
    fanAppearance_ = shownFan_ ? 1 : 0;
    update();
}

void RadialMenuView::modelChanged() {
    if (!model_) return;
    // The model's signal does not say what changed, so each part is compared with the last state
    // shown. A mere move of the hit falls through to the repaint.
    if (model_->appeared() != shownAppeared_) {
        shownAppeared_ = model_->appeared();
        appear_->stop();
        if (shownAppeared_) {
            appear_->setStartValue(appearance_);
            appear_->setEndValue(1.0);
            appear_->start();
        } else {
            // Hiding is the window's own fade; the next showing starts from nothing.
            appearance_ = 0;
        }
    }
    const std::optional<int> fan = fanParent(*model_);
    // A stopped animation keeps its end value, so the running state has to be tested as well.
    const bool closing = fan_->state() == QAbstractAnimation::Running && fan_->endValue().toDouble() == 0.0;
    const auto animateFan = [this](double from, double to) {
        fan_->stop();
        fan_->setStartValue(from);
        fan_->setEndValue(to);
        fan_->start();
    };
    // A new parent replaces the shown fan at once and opens from 0, so going from group 2 to group
    // 3 does not fade group 2 out. The same parent returning during its closing turns round from
    // the present share, for example from 0.4 up to 1. A parent that goes away starts the closing
    // once: without the closing test, every further model change would restart the 120 ms and
    // prolong the fade.
    if (fan && fan != shownFan_) {
        shownFan_ = fan;
        fanAppearance_ = 0;
        animateFan(0.0, 1.0);
    } else if (fan && closing) {
        animateFan(fanAppearance_, 1.0);
    } else if (!fan && shownFan_ && !closing) {
        animateFan(fanAppearance_, 0.0);
    }
    update();
}

bool RadialMenuView::dark() const {
    // A snapshot takes its darkness from the model, so the picture does not depend on the
    // desktop's palette.
    if (model_ && model_->flatForSnapshot) return model_->snapshotDark;
    return FrostedBackdrop::isDark(palette());
}

RadialMenuView::SegmentState RadialMenuView::innerState(const RadialModel& model, int index) {
    const G::Hit hit = model.hit();
    // The order matters: the pointer on an open group's own segment gives hovered, although that
    // group is also the open parent. With the pointer on a child, hit.index() is the parent's
    // index, so the parent shows as open.
    if (hit.isInner(index)) return SegmentState::hovered;
    if (hit.isOuter() && hit.index() == index) return SegmentState::open;
    if (model.openParent() == index) return SegmentState::open;
    return SegmentState::normal;
}

std::optional<int> RadialMenuView::fanParent(const RadialModel& model) {
    const std::optional<int> p = model.openParent();
    // The index can be stale: RadialController::open() replaces the nodes before it clears the
    // open parent, so a shorter list may arrive with an old index. Callers index the nodes with
    // the result without checking again.
    if (!p || *p < 0 || std::size_t(*p) >= model.nodes().size()) return std::nullopt;
    if (model.nodes()[std::size_t(*p)].children.empty()) return std::nullopt;
    return p;
}

QPointF RadialMenuView::labelOffset(double angle, double radius) {
    // Turning by 90 degrees moves zero from the x axis to straight up: angle 0 gives (0, -radius)
    // and angle 90 gives (radius, 0).
    const double t = radians(angle - 90);
    return {radius * std::cos(t), radius * std::sin(t)};
}

std::vector<AnnularSector> RadialMenuView::innerSectors(int count) {
    std::vector<AnnularSector> sectors;
    const double s = G::segmentAngle(count);
    for (int i = 0; i < count; ++i) {
        const double c = G::innerCenter(i, count);
        // Half a segment on each side of the centre: centre 60 and width 60 give 30 to 90. The gap
        // is passed along and taken off later by AnnularSector::path().
        sectors.push_back({c - s / 2, c + s / 2, G::innerStart, G::innerEnd, G::gap});
    }
    return sectors;
}

std::vector<AnnularSector> RadialMenuView::fanSectors(int parent, int count, int childCount) {
    std::vector<AnnularSector> sectors;
    const double w = G::childArcWidth(childCount);
    // The children's centres are derived from the parent's centre, which is why the ring's count
    // is needed as well as the number of children.
    for (const double c : G::childCenters(G::innerCenter(parent, count), childCount))
        sectors.push_back({c - w / 2, c + w / 2, G::outerStart, G::outerEnd, G::gap});
    return sectors;
}

QPainterPath RadialMenuView::menuShape() const {
    const QRectF box(0, 0, size_, size_);
    QPainterPath shape;
    // Under Qt's default odd-even rule, areas where two parts overlap would become holes in the
    // mask.
    shape.setFillRule(Qt::WindingFill);
    const QPointF c = box.center();
    // One unit wider than the painted disc, so that a mask cut from this shape keeps the hub's
    // smoothed edge. Sectors are taken at full size from the model, whatever the animations are
    // doing.
    shape.addEllipse(c, G::hubRadius + 1, G::hubRadius + 1);
    if (!model_) return shape;
    const int n = int(model_->nodes().size());
    for (const AnnularSector& sector : innerSectors(n)) shape.addPath(sector.path(box));
    if (const std::optional<int> p = fanParent(*model_)) {
        const int m = int(model_->nodes()[std::size_t(*p)].children.size());
        for (const AnnularSector& sector : fanSectors(*p, n, m)) shape.addPath(sector.path(box));
    }
    return shape;
}

void RadialMenuView::paintSegment(QPainter& painter, const QPainterPath& shape, SegmentState state) const {
    const bool isDark = dark();
    const bool flat = model_->flatForSnapshot;
    const auto backdrop = [&] {
        FrostedBackdrop::paint(painter, shape,
                               FrostedBackdrop::lookFor(flat, isDark, compositor_, FrostedBackdrop::isDark(palette())),
                               palette());
    };
    const QColor accent = palette().color(QPalette::Highlight);
    switch (state) {
        case SegmentState::normal:
            backdrop();
            break;
        case SegmentState::hovered: {
            // A soft shadow one point down: a few widening strokes of fading accent.
            painter.save();
            painter.translate(0, 1);
            painter.setBrush(Qt::NoBrush);
            // Pens 6, 4 and 2 wide reach 3, 2 and 1 points beyond the edge. Each has an alpha of
            // about 0.117, so they add up to about 0.31 next to the edge and thin out to a single
            // layer. The half of each stroke that falls inside is covered by the accent fill that
            // follows.
            for (int k = 3; k >= 1; --k) {
                QColor shade = accent;
                shade.setAlphaF(float(0.35 / 3));
                painter.setPen(QPen(shade, 2.0 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter.drawPath(shape);
            }
            painter.restore();
            painter.fillPath(shape, accent);
            break;
        }
        case SegmentState::open: {
            // The tint is translucent and needs the backdrop under it.
            backdrop();
            QColor tint = accent;
            tint.setAlphaF(0.28f);
            painter.fillPath(shape, tint);
            break;
        }
    }
}

void RadialMenuView::paintLabel(QPainter& painter, const MenuNode& node, double angle, double radius,
                                SegmentState state, double symbolSize) const {
    const QColor ink = state == SegmentState::hovered ? QColor(Qt::white) : (dark() ? QColor(Qt::white) : grey(0.1));
    const auto [font, title] =
        fitted(QString::fromStdString(node.shortTitle), uiFont(10, QFont::Medium), kLabelWidth, 0.7, Qt::ElideRight);
    const QFontMetricsF metrics(font);
    const double symbolBox = symbolSize + 2;
    // Glyph and title are centred on the label point as one block. A 17 point symbol has a box of
    // 19, so with a text line of 12 the block is 34 high and starts 17 above the point.
    const double height = symbolBox + 3 + metrics.height();
    const QPointF c = QPointF(size_ / 2, size_ / 2) + labelOffset(angle, radius);
    const double top = c.y() - height / 2;

    RadialSymbols::draw(painter, QString::fromStdString(node.symbol),
                        QRectF(c.x() - symbolBox / 2, top, symbolBox, symbolBox).adjusted(1, 1, -1, -1), ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(c.x() - kLabelWidth / 2, top + symbolBox + 3, kLabelWidth, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void RadialMenuView::paintHub(QPainter& painter) const {
    const double r = G::hubRadius;
    const QPointF c(size_ / 2, size_ / 2);
    const bool isDark = dark();
    QPainterPath disc;
    disc.addEllipse(c, r, r);
    FrostedBackdrop::paint(
        painter, disc,
        FrostedBackdrop::lookFor(model_->flatForSnapshot, isDark, compositor_, FrostedBackdrop::isDark(palette())),
        palette());
    // The veil evens out the backdrop behind the text and stops one point short of the rim. Flat
    // snapshots go without it.
    if (!model_->flatForSnapshot) {
        QColor veil = palette().color(QPalette::Window);
        veil.setAlphaF(0.45f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(veil);
        painter.drawEllipse(c, r - 1, r - 1);
    }

    const QColor primary = isDark ? QColor(Qt::white) : grey(0.1);
    if (const std::optional<std::string> title = model_->hoveredTitle()) {
        // Up to three centred lines, shrunk to 0.8 before the last line is cut.
        const double width = 1.7 * r;
        QFont font = uiFont(10.5, QFont::DemiBold);
        const QString text = QString::fromStdString(*title);
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        // The text is wrapped in a box 1000 high, so the measured height is that of the whole
        // title and not of the space available. The extra 0.5 keeps rounding from rejecting
        // exactly three lines.
        const auto fits = [&](const QFont& f) {
            const QFontMetricsF m(f);
            return m.boundingRect(QRectF(0, 0, width, 1000), flags, text).height() <= 3 * m.lineSpacing() + 0.5;
        };
        if (!fits(font)) {
            QFont smaller = font;
            smaller.setPointSizeF(font.pointSizeF() * 0.8);
            font = smaller;
        }
        const QFontMetricsF m(font);
        const double height =
            std::min(m.boundingRect(QRectF(0, 0, width, 1000), flags, text).height(), 3 * m.lineSpacing());
        painter.setFont(font);
        painter.setPen(primary);
        painter.save();
        const QRectF area(c.x() - width / 2, c.y() - height / 2, width, height);
        painter.setClipRect(area.adjusted(-1, 0, 1, 0));
        painter.drawText(area, flags, text);
        painter.restore();
        // A title takes the place of both the picture and the caption.
        return;
    }

    // A minimum scale of 1.0 rules out shrinking, so a long caption is just cut. Cutting in the
    // middle keeps the start of a file name and its extension.
    const auto [font, caption] = fitted(model_->caption(), uiFont(9.5, QFont::Medium), 1.6 * r, 1.0, Qt::ElideMiddle);
    const QFontMetricsF m(font);
    const bool hasIcon = !model_->icon().isNull();
    // The 34 point picture and a gap of 2 come before the caption, hence the step of 36 below.
    // Without a picture the caption alone is centred.
    const double height = (hasIcon ? 34 + 2 : 0) + m.height();
    double top = c.y() - height / 2;
    if (hasIcon) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(c.x() - 17, top, 34, 34), model_->icon());
        painter.restore();
        top += 36;
    }
    painter.setFont(font);
    painter.setPen(isDark ? grey(0.78) : grey(0.32));
    painter.drawText(QRectF(c.x() - 0.8 * r, top, 1.6 * r, m.height()), Qt::AlignCenter | Qt::TextSingleLine, caption);
}

void RadialMenuView::paintEvent(QPaintEvent*) {
    if (!model_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // At an appearance of 0.5 the menu is drawn at 0.94 of its size. Reduced motion fixes the
    // scale at 1 but leaves the fade. Moving the origin to the centre and back keeps the hub in
    // place while scaling.
    const double scale = reduceMotion_ ? 1.0 : 0.88 + 0.12 * appearance_;
    const QPointF c(size_ / 2, size_ / 2);
    painter.setOpacity(std::clamp(appearance_, 0.0, 1.0));
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);

    const QRectF box(0, 0, size_, size_);
    const std::vector<MenuNode>& nodes = model_->nodes();
    const int n = int(nodes.size());

    // Drawn before the ring, so a fan that is still small comes out from beneath it. shownFan_ is
    // used instead of the model's parent so that a closing fan stays visible, and it is checked
    // against the nodes again because they may have been replaced during the fade.
    if (shownFan_ && std::size_t(*shownFan_) < nodes.size() && fanAppearance_ > 0) {
        const int p = *shownFan_;
        const std::vector<MenuNode>& children = nodes[std::size_t(p)].children;
        const std::vector<AnnularSector> sectors = fanSectors(p, n, int(children.size()));
        const std::vector<double> centers = G::childCenters(G::innerCenter(p, n), int(children.size()));
        painter.save();
        const double fanScale = 0.78 + 0.22 * fanAppearance_;
        // setOpacity() replaces the old value, so the menu's own opacity is multiplied in. The
        // scale combines with the outer one in the same way, through the transform.
        painter.setOpacity(painter.opacity() * fanAppearance_);
        painter.translate(c);
        painter.scale(fanScale, fanScale);
        painter.translate(-c);
        for (std::size_t j = 0; j < children.size() && j < sectors.size(); ++j) {
            const G::Hit hit = model_->hit();
            // Child indices repeat from group to group, so the parent must match too: otherwise a
            // fan still closing could light the child with the same number.
            const SegmentState state = hit.isOuter() && hit.index() == p && hit.child() == int(j)
                                           ? SegmentState::hovered
                                           : SegmentState::normal;
            paintSegment(painter, sectors[j].path(box), state);
            paintLabel(painter, children[j], centers[j], kLabelOuter, state, 15);
        }
        painter.restore();
    }

    const std::vector<AnnularSector> ring = innerSectors(n);
    for (int i = 0; i < n; ++i) {
        const SegmentState state = innerState(*model_, i);
        paintSegment(painter, ring[std::size_t(i)].path(box), state);
        const MenuNode& node = nodes[std::size_t(i)];
        const double angle = G::innerCenter(i, n);
        if (!node.children.empty()) {
            QColor ink = state == SegmentState::hovered ? QColor(Qt::white) : (dark() ? QColor(Qt::white) : grey(0.1));
            ink.setAlphaF(state == SegmentState::hovered ? 0.85f : 0.35f);
            QPainterPath arc;
            const QRectF circle(c.x() - kIndicatorRadius, c.y() - kIndicatorRadius, 2 * kIndicatorRadius,
                                2 * kIndicatorRadius);
            // For a group centred at 90 the mark runs clockwise from 81 to 99, hence the negative
            // sweep.
            arc.arcMoveTo(circle, qtAngle(angle - kIndicatorHalfArc));
            arc.arcTo(circle, qtAngle(angle - kIndicatorHalfArc), -2 * kIndicatorHalfArc);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawPath(arc);
        }
        paintLabel(painter, node, angle, kLabelInner, state, 17);
    }

    // The fan's transform and opacity ended with restore(), so the hub follows the menu's own
    // appearance alone.
    paintHub(painter);
}

}  // namespace zelk
