#pragma once
// The backdrop of the floating surfaces (the progress notice, the radial menu): a shaped
// plate painted behind a view's content.
//
// Three looks:
//   flat, light    white level 0.97 at opacity 0.94, black hairline at 0.08
//   flat, dark     white level 0.2 at opacity 0.92, black hairline at 0.4
//   translucent    the palette's window colour, partly transparent, with a hairline of the
//                  palette's text colour at 0.08; the platform decides the colours
// A surface asks for the flat look explicitly (`flat`, with `dark` choosing the colours) or
// for the system look. The system look is translucent only where a compositor runs (on
// X11: the selection _NET_WM_CM_S0 has an owner; Wayland always composites); without one,
// transparency cannot be shown and the system look falls back on the flat colours that
// match the palette's lightness. Hairlines are 0.5 wide; fills use the non-zero rule; all
// of it antialiased.

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>

class QPainter;
class QPalette;

namespace zelk {

// A capsule: a rounded rectangle whose corner radius is half its shorter side.
struct CapsuleShape {
    QPainterPath path(const QRectF& bounds) const;
    bool operator==(const CapsuleShape&) const = default;
};

// The largest circle centred in the bounds.
struct CircleShape {
    QPainterPath path(const QRectF& bounds) const;
    bool operator==(const CircleShape&) const = default;
};

namespace FrostedBackdrop {

enum class Look { flatLight, flatDark, translucent };

struct Colors {
    QColor fill;
    QColor outline;
    bool operator==(const Colors&) const = default;
};

// The look for a surface's request: `dark` only matters when `flat` is true; the system
// look depends on the compositor, and without one on whether the palette is dark.
Look lookFor(bool flat, bool dark, bool compositor, bool darkPalette);
Colors colorsFor(Look look, const QPalette& palette);
bool isDark(const QPalette& palette);

// Whether the display composites translucent windows. Asks the X server each time.
bool compositorRunning();

// Paints the plate for `look` in `plate`.
void paint(QPainter& painter, const QPainterPath& plate, Look look, const QPalette& palette);

}  // namespace FrostedBackdrop

// The backdrop as a value over its shape: paints the plate in `bounds`.
template <class Shape>
struct Glass {
    Shape shape;
    bool flat = false;
    bool dark = false;

    // With the compositor state given (from compositorRunning(), asked once per showing).
    void paint(QPainter& painter, const QRectF& bounds, const QPalette& palette, bool compositor) const {
        FrostedBackdrop::paint(painter, shape.path(bounds),
                               FrostedBackdrop::lookFor(flat, dark, compositor, FrostedBackdrop::isDark(palette)),
                               palette);
    }

    bool operator==(const Glass&) const = default;
};

}  // namespace zelk
