#pragma once
// Edges of the rectangles that glyph, segment and line code reads in its inner loops. Their
// rectangles are nearly always standardised and not null; these read such a rectangle
// directly and leave every other one to the full rules of Geometry.h.

#include "ZelkPlatform/Base/Geometry.h"

#include <cmath>

namespace zelk::Boxes {

inline bool plain(const Rect& r) {
    return r.size.width >= 0 && r.size.height >= 0 && std::isfinite(r.origin.x) && std::isfinite(r.origin.y);
}
inline double minX(const Rect& r) { return plain(r) ? r.origin.x : r.minX(); }
inline double minY(const Rect& r) { return plain(r) ? r.origin.y : r.minY(); }
inline double maxX(const Rect& r) { return plain(r) ? r.origin.x + r.size.width : r.maxX(); }
inline double maxY(const Rect& r) { return plain(r) ? r.origin.y + r.size.height : r.maxY(); }
inline double width(const Rect& r) { return plain(r) ? r.size.width : r.width(); }
inline double height(const Rect& r) { return plain(r) ? r.size.height : r.height(); }
inline double midX(const Rect& r) { return plain(r) ? r.origin.x + r.size.width / 2 : r.midX(); }
inline double midY(const Rect& r) { return plain(r) ? r.origin.y + r.size.height / 2 : r.midY(); }

// Rect::united for two plain rectangles, without the calls.
inline Rect united(const Rect& a, const Rect& b) {
    if (!plain(a) || !plain(b)) return a.united(b);
    const double x1 = std::min(a.origin.x, b.origin.x), y1 = std::min(a.origin.y, b.origin.y);
    const double x2 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double y2 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return {x1, y1, x2 - x1, y2 - y1};
}

}  // namespace zelk::Boxes
