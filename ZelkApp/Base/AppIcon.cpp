/*
 * Renders one SVG resource into images and packs them into icons. The full and the dimmed icon are
 * built on first use and then kept, while single pixmaps are drawn afresh on each call.
 */
#include "ZelkApp/Base/AppIcon.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace zelk::AppIcon {

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QSvgRenderer& renderer() {
    static QSvgRenderer svg(QStringLiteral(":/org.vantrel.Vantrel.svg"));
    return svg;
}

QImage drawn(int pixels, qreal opacity) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    renderer().render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

QIcon made(qreal opacity) {
    QIcon icon;
    for (int side : kSizes) icon.addPixmap(QPixmap::fromImage(drawn(side, opacity)));
    return icon;
}

}  // namespace

QIcon icon() {
    static const QIcon full = made(1.0);
    return full;
}

QIcon trayIcon(bool dimmed) {
    if (!dimmed) return icon();
    static const QIcon faint = made(0.4);
    return faint;
}

QPixmap pixmap(int side, qreal scale) {
    // A side of 16 at scale 1.5 is drawn with 24 pixels and still measures 16 in layout. A scale
    // of 0 or less counts as 1.
    QPixmap picture = QPixmap::fromImage(drawn(static_cast<int>(std::lround(side * (scale > 0 ? scale : 1))), 1.0));
    picture.setDevicePixelRatio(scale > 0 ? scale : 1);
    return picture;
}

}  // namespace zelk::AppIcon
