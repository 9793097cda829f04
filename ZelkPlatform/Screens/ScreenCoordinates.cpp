/*
 * Converts between Qt's screen coordinates and the global ones by flipping y around the primary
 * screen's bottom edge. The overloads without a primary geometry look up the current one on each
 * call.
 */
#include "ZelkPlatform/Screens/ScreenCoordinates.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace zelk::ScreenCoordinates {

QRect primaryGeometry() {
    const QList<QScreen*> all = QGuiApplication::screens();
    return all.isEmpty() ? QRect() : all.first()->geometry();
}

// In the global space y = 0 is the primary screen's bottom edge; Qt's y = top + height.
Rect globalFromQt(const QRectF& rect, const QRect& primary) {
    // Added up by hand because QRect::bottom() is one less than y plus height.
    const double bottom = double(primary.y()) + double(primary.height());
    // With a primary screen of 1920 x 1080 at the origin, a rectangle at y = 50 with height 30
    // gets y = 1080 - 80 = 1000.
    return Rect(rect.x() - primary.x(), bottom - (rect.y() + rect.height()), rect.width(), rect.height());
}

QRectF qtFromGlobal(const Rect& rect, const QRect& primary) {
    const Rect r = rect.standardized();
    const double bottom = double(primary.y()) + double(primary.height());
    // The upper edge becomes Qt's y: a maxY of 1030 on that screen gives 50.
    return QRectF(r.minX() + primary.x(), bottom - r.maxY(), r.width(), r.height());
}

Point globalFromQt(QPointF point, const QRect& primary) {
    const double bottom = double(primary.y()) + double(primary.height());
    return Point{point.x() - primary.x(), bottom - point.y()};
}

Rect globalFromQt(const QRectF& rect) { return globalFromQt(rect, primaryGeometry()); }
QRectF qtFromGlobal(const Rect& rect) { return qtFromGlobal(rect, primaryGeometry()); }

std::vector<Screen> screens() {
    // Read once, so all frames share one reference.
    const QRect primary = primaryGeometry();
    std::vector<Screen> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.push_back({globalFromQt(QRectF(screen->geometry()), primary),
                          globalFromQt(QRectF(screen->availableGeometry()), primary)});
    return result;
}

std::optional<Screen> mainScreen() {
    std::vector<Screen> all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

Point mouseLocation() { return globalFromQt(QPointF(QCursor::pos()), primaryGeometry()); }

}  // namespace zelk::ScreenCoordinates
