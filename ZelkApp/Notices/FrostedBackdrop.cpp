/*
 * Paints the plate behind the floating notices and decides which colours it gets.
 * compositorRunning() reports the display's state, lookFor() turns that and the surface's request
 * into a Look, colorsFor() turns the Look into a fill and an outline, and paint() draws both over
 * a path made by one of the shapes. Nothing is cached between calls; the one shared state is the
 * atomic override, which a test sets and compositorRunning() reads before it asks the display.
 */
#include "ZelkApp/Notices/FrostedBackdrop.h"
#include "ZelkApp/Notices/FrostedBackdropTesting.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zelk {

QPainterPath CapsuleShape::path(const QRectF& bounds) const {
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

QPainterPath CircleShape::path(const QRectF& bounds) const {
    const double side = std::min(bounds.width(), bounds.height());
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Bounds of 100 by 40 at the origin give a side of 40 and a square at (30, 0), so the circle
    // touches the long edges and stays centred.
    path.addEllipse(QRectF(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side));
    return path;
}

namespace FrostedBackdrop {

namespace {

// -1: ask the display; 0 or 1: the answer set by a test.
std::atomic<int> gCompositorOverride{-1};

// How opaque the translucent plate is. There is no blur of what lies behind the window, so
// the plate stays dense enough for its text to read over any background.
constexpr double kTranslucentOpacity = 0.82;

QColor grey(double white, double alpha) {
    QColor color = QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
    return color;
}

// Whether some client owns the named selection. Errors count as "no owner".
bool x11SelectionHasOwner(xcb_connection_t* connection, const char* name) {
    xcb_generic_error_t* error = nullptr;
    // The two requests wait for their replies in turn, because the second needs the atom from the
    // first. The 0 lets the server create a missing atom, so a name nobody has used still gets one
    // and then shows up as having no owner. xcb allocates the replies and errors; the caller has
    // to free them.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), &error);
    std::free(error);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    error = nullptr;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), &error);
    std::free(error);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

}  // namespace

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

Look lookFor(bool flat, bool dark, bool compositor, bool darkPalette) {
    if (flat) return dark ? Look::flatDark : Look::flatLight;
    if (compositor) return Look::translucent;
    return darkPalette ? Look::flatDark : Look::flatLight;
}

Colors colorsFor(Look look, const QPalette& palette) {
    switch (look) {
        case Look::flatLight:
            return {grey(0.97, 0.94), grey(0, 0.08)};
        case Look::flatDark:
            return {grey(0.2, 0.92), grey(0, 0.4)};
        case Look::translucent: {
            QColor fill = palette.color(QPalette::Window);
            fill.setAlphaF(float(kTranslucentOpacity));
            QColor outline = palette.color(QPalette::WindowText);
            outline.setAlphaF(0.08f);
            return {fill, outline};
        }
    }
    // Reached only for a value outside the enumerators; both colours are then invalid.
    return {};
}

bool compositorRunning() {
    // The override comes first, so a test gets its answer without a display being asked.
    if (const int forced = gCompositorOverride.load(std::memory_order_relaxed); forced >= 0) return forced == 1;
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) return true;
    // Platforms other than Wayland and xcb count as having no compositor, which sends the system
    // look to the flat colours.
    if (platform != QLatin1String("xcb")) return false;
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    return x11SelectionHasOwner(x11->connection(), "_NET_WM_CM_S0");
}

void paint(QPainter& painter, const QPainterPath& plate, Look look, const QPalette& palette) {
    const Colors colors = colorsFor(look, palette);
    QPainterPath path = plate;
    path.setFillRule(Qt::WindingFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, colors.fill);
    // The line is centred on the path's edge, so 0.25 of its width falls outside the plate.
    QPen pen(colors.outline, 0.5);
    painter.strokePath(path, pen);
    painter.restore();
}

namespace Testing {
void setCompositorRunning(std::optional<bool> running) {
    gCompositorOverride.store(running ? int(*running) : -1, std::memory_order_relaxed);
}
}  // namespace Testing

}  // namespace FrostedBackdrop

}  // namespace zelk
