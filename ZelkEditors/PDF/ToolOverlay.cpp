/*
 * Paints the live feedback of the page tools on a see-through widget above the canvas and picks
 * the cursor for cropping. Each paint reads the model's mode, tool and crop rectangle and the
 * canvas's drag points, ink points and selection, converting page coordinates to view coordinates
 * where needed. One method decides whether a crop frame exists and where it lies; painting and
 * cursor choice both go through it, so the handles and the cursor zones stay aligned.
 */
#include "ZelkEditors/PDF/ToolOverlay.h"

#include "ZelkEditors/Framework/CropGeometry.h"
#include "ZelkEditors/PDF/PdfCanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelk {

namespace {

// Reach of the grab zone on either side of the frame's edge, in view pixels.
constexpr double kBand = 6;
// Corner size measured from the outer edge of the grab zone. Being twice kBand, it ends exactly
// where the inside zone begins; changing one without the other opens a gap or an overlap.
constexpr double kCorner = 12;

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

}  // namespace

// Mouse events pass through to the widget beneath and focus is refused, so the overlay can cover
// the viewport without taking input from it.
ToolOverlay::ToolOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

std::optional<std::pair<int, QRectF>> ToolOverlay::cropFrame() const {
    if (!canvas || !canvas->model()) return std::nullopt;
    PDFEditorModel* model = canvas->model();
    if (model->mode() != PDFEditorModel::Mode::crop || !model->cropRect()) return std::nullopt;
    const int page = model->selectedPage();
    // The selected page can lie outside the canvas's pages, so it is checked before it is used for
    // the conversion.
    if (page < 0 || page >= canvas->pageCount()) return std::nullopt;
    // The overlay covers the canvas's viewport exactly.
    return std::make_pair(page, canvas->viewFromPage(page, *model->cropRect()));
}

// For a frame from 100 to 200 both ways, the outer zone runs from 94 to 206 and the inside from
// 106 to 194. Then (150, 150) gives the open hand, (103, 103) the top-left diagonal, (103, 150)
// the horizontal arrows and (90, 150) the cross.
Qt::CursorShape ToolOverlay::cursorAt(QPointF p) const {
    if (!canvas || !canvas->model() || canvas->model()->mode() != PDFEditorModel::Mode::crop) return Qt::ArrowCursor;
    const std::optional<std::pair<int, QRectF>> frame = cropFrame();
    if (!frame) return Qt::CrossCursor;
    const QRectF f = frame->second;
    const QRectF o = f.adjusted(-kBand, -kBand, kBand, kBand);
    if (!o.contains(p)) return Qt::CrossCursor;
    const QRectF inside = f.adjusted(kBand, kBand, -kBand, -kBand);
    // A frame under 12 pixels wide gives the inside a negative width, and QRectF::contains still
    // accepts points in such a rectangle; the size test keeps them out.
    if (inside.width() > 0.5 && inside.height() > 0.5 && inside.contains(p)) return Qt::OpenHandCursor;
    // On a frame narrower than 12 pixels, left and right can both hold for one point. The order of
    // the tests below then decides, corners before edges.
    const bool left = p.x() < o.left() + kCorner, right = p.x() >= o.right() - kCorner;
    const bool top = p.y() < o.top() + kCorner, bottom = p.y() >= o.bottom() - kCorner;
    if ((top && left) || (bottom && right)) return Qt::SizeFDiagCursor;
    if ((top && right) || (bottom && left)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    if (top || bottom) return Qt::SizeVerCursor;
    // Only a frame too small for an inside zone gets here.
    return Qt::OpenHandCursor;
}

QString ToolOverlay::sizeLabel(double widthPt, double heightPt) { return CropGeometry::sizeLabel(widthPt, heightPt); }

QRectF ToolOverlay::labelRect(QSizeF size, const QRectF& frame, const QRectF& bounds) {
    // The crop geometry counts y upwards; the overlay counts it downwards: mirror about the
    // middle of the bounds on the way in and out.
    const auto mirror = [&](const QRectF& r) {
        // With bounds from 0 to 600, a rectangle from y 100 to 150 moves to 450 to 500, and a
        // second pass brings it back. The bounds map onto themselves, so they are passed on
        // unmirrored.
        return QRectF(r.x(), bounds.top() + bounds.bottom() - r.bottom(), r.width(), r.height());
    };
    return mirror(CropGeometry::labelRect(size, mirror(frame), bounds));
}

void ToolOverlay::drawCrop(QPainter& painter, int page, const QRectF& f) const {
    PDFEditorModel* model = canvas->model();
    const QRectF r = canvas->pageRectInView(page);
    QPainterPath dim;
    // With odd-even filling the frame's area lies inside both rectangles and stays clear, while
    // the rest of the page is dimmed. A part of the frame beyond the page would be dimmed too.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(r);
    dim.addRect(f);
    painter.fillPath(dim, QColor(0, 0, 0, 115));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 140), 1));
    // A dark line one pixel outside the white one keeps the frame visible on light and dark pages
    // alike.
    painter.drawRect(f.adjusted(-1, -1, 1, 1));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(f);
    // Handles: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
    const QPointF handles[] = {f.topLeft(),     QPointF(f.center().x(), f.top()),    f.topRight(),
                               QPointF(f.right(), f.center().y()), f.bottomRight(), QPointF(f.center().x(), f.bottom()),
                               f.bottomLeft(),  QPointF(f.left(), f.center().y())};
    painter.setPen(QPen(QColor(0, 0, 0, 153), 1));
    painter.setBrush(Qt::white);
    for (const QPointF& h : handles) painter.drawRect(QRectF(h.x() - 5, h.y() - 5, 10, 10));

    // The label measures the frame as the page is shown.
    const std::optional<PdfPage> pdfPage = model->document().page(page);
    const Rect crop = model->cropRect().value_or(Rect::zero());
    // Without a page object the crop's own width and height are shown.
    const Rect shown = pdfPage ? pdfPage->cropBoxTransform().apply(crop) : crop;
    const QString text = sizeLabel(shown.width(), shown.height());
    QFont font = this->font();
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // The extra 16 and 8 are twice the text inset of 8 and 4 used when drawing below and must
    // change with it. Rounding up keeps fractional text widths from being cut.
    const QSizeF box(std::ceil(metrics.horizontalAdvance(text)) + 16, std::ceil(metrics.height()) + 8);
    const QRectF place = labelRect(box, f, QRectF(rect()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 191));
    painter.drawRoundedRect(place, 6, 6);
    painter.setPen(Qt::white);
    painter.drawText(place.adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Later parts are painted over earlier ones: crop, dragged shape, arrow, ink, then the selection
// outline.
void ToolOverlay::paintEvent(QPaintEvent*) {
    if (!canvas || !canvas->model()) return;
    PDFEditorModel* model = canvas->model();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);

    if (const auto frame = cropFrame()) drawCrop(painter, frame->first, frame->second);

    const PDFTool tool = model->tool();
    const bool annotate = model->mode() == PDFEditorModel::Mode::annotate;
    if (annotate && canvas->dragStart && canvas->dragCurrent &&
        (tool == PDFTool::rect || tool == PDFTool::oval || tool == PDFTool::whiteout || tool == PDFTool::redact)) {
        // The drag points are already in view coordinates. Normalizing allows drags in any
        // direction: (200, 150) to (120, 90) becomes an 80 by 60 rectangle at (120, 90).
        const QRectF r = QRectF(*canvas->dragStart, *canvas->dragCurrent).normalized();
        QPen pen(accent, 1);
        pen.setDashPattern({4, 3});
        painter.setPen(pen);
        painter.setBrush(tool == PDFTool::redact ? QColor(0, 0, 0, 153) : withAlpha(accent, 0.12));
        if (tool == PDFTool::oval) painter.drawEllipse(r);
        else painter.drawRect(r);
    }
    if (annotate && tool == PDFTool::arrow && canvas->dragStart && canvas->dragCurrent) {
        // The width is 2 page units times the zoom, so at a scale of 1.5 the line is 3 pixels
        // wide.
        painter.setPen(QPen(model->color(), 2 * canvas->scaleFactor()));
        painter.drawLine(*canvas->dragStart, *canvas->dragCurrent);
    }
    // Ink points are kept in page coordinates, unlike the drag points, so they need the drag's
    // page for conversion. A single point draws nothing yet.
    if (canvas->inkPoints.size() > 1 && canvas->dragPage) {
        QPainterPath path;
        for (std::size_t i = 0; i < canvas->inkPoints.size(); ++i) {
            const QPointF v = canvas->viewFromPage(*canvas->dragPage, canvas->inkPoints[i]);
            if (i == 0) path.moveTo(v);
            else path.lineTo(v);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(model->color(), 2 * canvas->scaleFactor(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    if (canvas->selectedAnnotation) {
        // When no page is found for the selected annotation, no outline is drawn.
        if (const std::optional<int> page = PdfAnnotations::pageOf(model->document(), *canvas->selectedAnnotation)) {
            const QRectF r = canvas->viewFromPage(*page, canvas->selectedAnnotation->bounds()).adjusted(-3, -3, 3, 3);
            QPen pen(accent, 1.5);
            // Dash lengths count in pen widths; dividing by the 1.5 width gives dashes of 5 pixels
            // and gaps of 3.
            pen.setDashPattern({5 / 1.5, 3 / 1.5});
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r, 3, 3);
        }
    }
}

}  // namespace zelk
