#pragma once
// The transparent layer over the PDF canvas: the crop picture in crop mode (the page outside
// the frame dimmed, the frame, its handles and a size label), the live previews of the
// shape, arrow and pen gestures, and the dashed outline of the selected annotation. It takes
// no mouse events; the canvas asks it for the crop cursors by position. It keeps no state
// of its own: every paint reads the canvas and its model afresh. Main thread.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

namespace zelk {

class PdfCanvas;

class ToolOverlay : public QWidget {
    Q_OBJECT

public:
    explicit ToolOverlay(QWidget* parent = nullptr);

    QPointer<PdfCanvas> canvas;

    // The crop frame in overlay coordinates with its page; nothing outside crop mode, without
    // a crop rectangle or without the selected page.
    std::optional<std::pair<int, QRectF>> cropFrame() const;
    // The cursor of the crop zone under the point: crosshair outside the frame's band (and
    // everywhere while there is no frame), an open hand inside, resize cursors on its corners
    // and edges. The arrow outside crop mode.
    Qt::CursorShape cursorAt(QPointF point) const;

    // "210 × 297 mm · A4": a size in points as millimetres, with a paper name when it fits.
    static QString sizeLabel(double widthPt, double heightPt);
    // Where a label box of `size` goes: below the frame, inside it, above it, or in the
    // middle of the bounds (overlay coordinates, y downwards).
    static QRectF labelRect(QSizeF size, const QRectF& frame, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawCrop(QPainter& painter, int page, const QRectF& frame) const;
};

}  // namespace zelk
