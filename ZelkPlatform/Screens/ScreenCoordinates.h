#pragma once
// The one adapter between the coordinates the application reasons in and Qt's.
//
// The application's global coordinates have their origin at the bottom left of the primary
// screen (the first of the screen list) with y growing upwards; frames reported by the
// accessibility layer and the Desktop metadata have their origin at the top left of the
// primary screen with y growing downwards. Qt's screen coordinates have their origin at the
// virtual desktop's origin with y downwards. Everything outside this file speaks the first
// two; only windows being placed and the pointer being read go through here.

#include "ZelkPlatform/Base/Geometry.h"

#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

namespace zelk::ScreenCoordinates {

// One display in global coordinates (y upwards): its whole frame and the part that panels
// and docks leave free.
struct Screen {
    Rect frame;
    Rect visibleFrame;
    bool operator==(const Screen&) const = default;
};

// The primary screen's geometry in Qt's coordinates; the zero rectangle with no screen.
QRect primaryGeometry();

// Every display in the platform's order, the primary one first.
std::vector<Screen> screens();
// The display notices fall back on when the anchor meets no display: the primary one.
std::optional<Screen> mainScreen();

// The pointer in global coordinates.
Point mouseLocation();

// Conversions against a primary screen geometry given in Qt's coordinates (the functions
// without it use the current primary screen).
Rect globalFromQt(const QRectF& rect, const QRect& primary);
QRectF qtFromGlobal(const Rect& rect, const QRect& primary);
Point globalFromQt(QPointF point, const QRect& primary);

Rect globalFromQt(const QRectF& rect);
QRectF qtFromGlobal(const Rect& rect);

}  // namespace zelk::ScreenCoordinates
