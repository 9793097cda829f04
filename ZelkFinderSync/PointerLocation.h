#pragma once
// Where the pointer is, in the coordinates a request carries: global screen coordinates
// with the origin at the bottom left of the primary screen and y growing upwards.

#include "ZelkPlatform/Base/Geometry.h"

#include <optional>

namespace zelk::FinderSync {

// The pointer on an X11 display, read from the X server the session names. nullopt under
// Wayland (no global pointer position is available there), without a display, or when
// the X libraries or the server cannot be reached. The X libraries are loaded on first
// use, so the module needs none of them to load.
std::optional<Point> pointerLocation();

// An X11 root-window position (origin top left, y down) converted for a primary screen
// whose area in root coordinates is `primary`.
Point bridgePoint(int rootX, int rootY, const Rect& primary);

}  // namespace zelk::FinderSync
