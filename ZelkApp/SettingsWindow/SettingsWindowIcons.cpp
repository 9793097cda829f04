/*
 * Turns a symbol name into a picture, from the desktop's icon theme or from vector shapes painted
 * here. symbol() tries the theme first and falls back to drawn() at several sizes in the window
 * text colour, while tinted() goes straight to drawn() because the caller fixes the colour. Shapes
 * are given as fractions of the side length, so one description serves all sizes.
 */
#include "ZelkApp/SettingsWindow/SettingsWindowIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStyle>

#include <utility>

namespace zelk::SettingsWindowIcons {

namespace {

struct ThemeName {
    const char* symbol;
    const char* theme;
};

// Names are matched exactly. A symbol without an entry, such as "circle.dashed", is always drawn.
constexpr ThemeName kThemeNames[] = {
    {"hand.wave", "face-smile"},
    {"gearshape", "preferences-system"},
    {"info.circle", "help-about"},
    {"contextualmenu.and.cursorarrow", "system-file-manager"},
    {"accessibility", "preferences-desktop-accessibility"},
    {"gearshape.2", "preferences-desktop"},
    {"exclamationmark.triangle", "dialog-warning"},
};

QPixmap drawn(const QString& name, const QColor& color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The line grows with the picture but is at least one pixel wide: about 1.5 at size 16 and 5.8
    // at size 64.
    QPen pen(color, qMax<qreal>(1.0, s / 11));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // The 14 % margin leaves room for the half of the pen's width that falls outside the outline,
    // so round shapes are not clipped.
    const QRectF box(s * 0.14, s * 0.14, s * 0.72, s * 0.72);
    if (name == QLatin1String("circle.dashed")) {
        // Dash lengths count in pen widths, so the pattern scales with the line. The painter holds
        // a copy of the pen, so the changed pen must be set again.
        pen.setDashPattern({2.2, 1.6});
        p.setPen(pen);
        p.drawEllipse(box);
    } else if (name == QLatin1String("checkmark.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(box);
        // The tick is white whatever `color` is, and two pixels wide at size 16.
        QPen tick(Qt::white, qMax<qreal>(1.5, s / 8));
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(
            QPolygonF({QPointF(s * 0.32, s * 0.52), QPointF(s * 0.45, s * 0.65), QPointF(s * 0.69, s * 0.38)}));
    } else if (name == QLatin1String("info.circle")) {
        p.drawEllipse(box);
        p.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.68));
        // With a round cap a single point is painted as a dot as wide as the pen.
        p.drawPoint(QPointF(s * 0.5, s * 0.33));
    } else if (name == QLatin1String("exclamationmark.triangle")) {
        p.drawPolygon(
            QPolygonF({QPointF(s * 0.5, s * 0.14), QPointF(s * 0.88, s * 0.84), QPointF(s * 0.12, s * 0.84)}));
        p.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.6));
        p.drawPoint(QPointF(s * 0.5, s * 0.72));
    } else if (name == QLatin1String("accessibility")) {
        p.drawEllipse(box);
        p.drawPoint(QPointF(s * 0.5, s * 0.32));
        p.drawLine(QPointF(s * 0.32, s * 0.44), QPointF(s * 0.68, s * 0.44));
        p.drawLine(QPointF(s * 0.5, s * 0.44), QPointF(s * 0.5, s * 0.58));
        p.drawLine(QPointF(s * 0.5, s * 0.58), QPointF(s * 0.4, s * 0.72));
        p.drawLine(QPointF(s * 0.5, s * 0.58), QPointF(s * 0.6, s * 0.72));
    } else if (name == QLatin1String("contextualmenu.and.cursorarrow")) {
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.18, s * 0.5, s * 0.5), s * 0.06, s * 0.06);
        p.drawLine(QPointF(s * 0.24, s * 0.34), QPointF(s * 0.54, s * 0.34));
        p.drawLine(QPointF(s * 0.24, s * 0.5), QPointF(s * 0.54, s * 0.5));
        QPainterPath arrow;
        arrow.moveTo(s * 0.6, s * 0.56);
        arrow.lineTo(s * 0.88, s * 0.7);
        arrow.lineTo(s * 0.74, s * 0.74);
        arrow.lineTo(s * 0.68, s * 0.88);
        arrow.closeSubpath();
        p.setBrush(color);
        p.drawPath(arrow);
    } else if (name.startsWith(QLatin1String("gearshape"))) {
        // The prefix test gives "gearshape" and "gearshape.2" the same drawing. The teeth start on
        // this circle's edge, at radius 0.2, and reach out to 0.36.
        p.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
        for (int i = 0; i < 8; ++i) {
            // Without save and restore the shift and the turns would add up from tooth to tooth,
            // instead of each tooth being placed at 45 degrees times i from the centre.
            p.save();
            p.translate(s / 2, s / 2);
            p.rotate(45.0 * i);
            p.drawLine(QPointF(0, -s * 0.2), QPointF(0, -s * 0.36));
            p.restore();
        }
    } else if (name == QLatin1String("hand.wave")) {
        p.drawRoundedRect(QRectF(s * 0.3, s * 0.32, s * 0.4, s * 0.5), s * 0.16, s * 0.16);
        // Four upright strokes at 0.34, 0.44, 0.54 and 0.64 of the width.
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(s * (0.34 + 0.1 * i), s * 0.34), QPointF(s * (0.34 + 0.1 * i), s * 0.16));
    } else {
        // An unknown name gives a plain circle rather than an empty picture.
        p.drawEllipse(box);
    }
    return pixmap;
}

}  // namespace

QIcon symbol(const QString& name) {
    for (const ThemeName& entry : kThemeNames)
        if (name == QLatin1String(entry.symbol) && QIcon::hasThemeIcon(QLatin1String(entry.theme)))
            return QIcon::fromTheme(QLatin1String(entry.theme));
    // The colour is read at the time of the call, so an icon already made keeps it when the
    // palette changes later.
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    // Several sizes let QIcon choose a near match instead of scaling one picture for all uses.
    for (int size : {16, 24, 32, 64}) icon.addPixmap(drawn(name, ink, size));
    return icon;
}

QPixmap tinted(const QString& name, const QColor& color, int size) { return drawn(name, color, size); }

}  // namespace zelk::SettingsWindowIcons
