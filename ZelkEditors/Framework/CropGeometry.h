#pragma once
// The crop arithmetic the image editor's crop view and the PDF editor's crop tool share, with
// no state: turning points between a page's box and the page as shown, hit-testing a press
// against a crop frame, moving and resizing the frame inside fixed bounds (with a kept ratio
// on request), the printed area of a rendered page, where the size label goes and what it
// says in millimetres.
//
// Every space here has y growing upwards: a rectangle's y is its minimum y, the "top"
// handles lie on its maximum-y edge (in a view whose y points down that is the lower edge on
// screen; hit-testing and resizing use the same names, so a handle moves the edge it lies
// on). Lengths are in the caller's unit. Callable from any thread.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <variant>

namespace zelk {

enum class CropHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

inline constexpr CropHandle kCropHandles[] = {CropHandle::topLeft,     CropHandle::top,    CropHandle::topRight,
                                             CropHandle::right,       CropHandle::bottomRight, CropHandle::bottom,
                                             CropHandle::bottomLeft,  CropHandle::left};

// What a press on a crop frame starts: resizing by a handle, moving the frame, drawing anew.
struct CropDrag {
    enum class Kind { resize, move, draw };
    Kind kind = Kind::draw;
    CropHandle handle = CropHandle::topLeft;

    static CropDrag resize(CropHandle h) { return {Kind::resize, h}; }
    static CropDrag move() { return {Kind::move, CropHandle::topLeft}; }
    static CropDrag draw() { return {Kind::draw, CropHandle::topLeft}; }
    bool operator==(const CropDrag& other) const {
        return kind == other.kind && (kind != Kind::resize || handle == other.handle);
    }
};

namespace CropGeometry {

// Rotations are taken modulo 360 (negatives too); only 90, 180 and 270 turn the point.
QPointF pageToDisplay(QPointF point, const QRectF& box, int rotation);
QPointF displayToPage(QPointF point, const QRectF& box, int rotation);

// The frame moved by (dx, dy) and kept inside (0, 0, bounds); its size stays.
QRectF move(const QRectF& frame, QPointF by, QSizeF bounds);
// The frame with the handle's edges following `to` (clamped into the bounds), each kept
// `minSize` from its opposite edge; with `keepAspect` the frame's own ratio is kept.
QRectF resize(const QRectF& frame, CropHandle handle, QPointF to, QSizeF bounds, double minSize, bool keepAspect);
// What a press at `point` starts: corners first, then edge midpoints, then the edges, then
// inside (move) or outside (draw).
CropDrag zone(QPointF point, const QRectF& frame, double tolerance);

// The printed area of a page rendered as `rendered` (the page as shown, top row first, the
// whole of `displaySize`): the pixels with a channel below 240, grown by `padding` of the
// shown width and height, clipped to the page, in display space (y up). Nothing for a page
// without ink, or when the area is 1 or less across.
std::optional<QRectF> inkBounds(const QImage& rendered, QSizeF displaySize, double padding);
// The printed area in page space: inkBounds turned back with displayToPage.
std::optional<QRectF> contentBounds(const QImage& rendered, const QRectF& cropBox, int rotation, double padding);
// The pixel size a page shown at `displaySize` is rendered at for contentBounds.
QSize renderSize(QSizeF displaySize, double maxSide);
// A frame of 90 % of the shown page, centred, in page space.
QRectF fallbackFrame(const QRectF& cropBox, int rotation);

// Where a label of `size` goes: centred on the frame, 4 inside the bounds, below the frame's
// minimum-y edge, else inside it, else beyond its maximum-y edge, else centred.
QRectF labelRect(QSizeF size, const QRectF& frame, const QRectF& bounds);
// "210 × 297 mm · A4" for a size in points; the paper name only when one matches within 1 mm.
QString sizeLabel(double widthPt, double heightPt);

}  // namespace CropGeometry

}  // namespace zelk
