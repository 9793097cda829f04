#include "ZelkEditors/PDF/PDFCrop.h"

#include "ZelkEditors/Framework/CropGeometry.h"
#include "ZelkEditors/PDF/ToolOverlay.h"
#include "ZelkPDF/Editing/PdfPages.h"

#include <QCursor>

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

Rect intersect(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return Rect::null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect fromQt(const QRectF& r) { return Rect(r.x(), r.y(), r.width(), r.height()).standardized(); }
QRectF toQt(const Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }

QRectF spanned(QPointF a, QPointF b) {
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

QSizeF displaySizeOf(const PdfPage& page) {
    const Size s = page.displaySize();
    return {s.width, s.height};
}

// A rectangle between page space and display space of the page, corner by corner.
QRectF pageToDisplay(const Rect& r, const PdfPage& page) {
    const QRectF box = toQt(page.cropBox());
    return spanned(CropGeometry::pageToDisplay(QPointF(r.minX(), r.minY()), box, page.rotation()),
                   CropGeometry::pageToDisplay(QPointF(r.maxX(), r.maxY()), box, page.rotation()));
}

Rect displayToPage(const QRectF& r, const PdfPage& page) {
    const QRectF box = toQt(page.cropBox());
    return fromQt(spanned(CropGeometry::displayToPage(r.topLeft(), box, page.rotation()),
                          CropGeometry::displayToPage(r.bottomRight(), box, page.rotation())));
}

// A drawn frame smaller than this either way is not kept.
constexpr double kMinDrawn = 8;
// Neither a frame nor a crop box is applied at this size or less either way.
constexpr double kMinApplied = 10;

}  // namespace

std::optional<PdfPage> PDFCropCanvas::cropPage() const {
    if (pageCount() == 0) return std::nullopt;
    const PDFEditorModel* m = model();
    return m ? m->document().page(m->selectedPage()) : std::nullopt;
}

QPointF PDFCropCanvas::displayPoint(const PdfPage& page, QPointF viewPoint) const {
    const Point p = pageFromView(page.index(), viewPoint);
    return CropGeometry::pageToDisplay(QPointF(p.x, p.y), toQt(page.cropBox()), page.rotation());
}

std::optional<QRectF> PDFCropCanvas::displayFrame(const PdfPage& page) const {
    const PDFEditorModel* m = model();
    if (!m || !m->cropRect()) return std::nullopt;
    return pageToDisplay(*m->cropRect(), page);
}

void PDFCropCanvas::setDisplayFrame(const QRectF& frame, const PdfPage& page) {
    if (PDFEditorModel* m = model()) m->setCropRect(displayToPage(frame, page));
    redrawOverlay();
}

void PDFCropCanvas::cropCursorsChanged() {
    redrawOverlay();
    const QPointF at = viewport()->mapFromGlobal(QCursor::pos());
    const Qt::CursorShape shape = overlay()->cursorAt(at);
    if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
}

void PDFCropCanvas::cropPageChanged() {
    const PDFEditorModel* m = model();
    if (!m || m->mode() != PDFEditorModel::Mode::crop) return;
    const std::optional<PdfPage> page = cropPage();
    if (!page) return;
    if (currentPage() != page->index()) goToPage(page->index());
    fitCropPage();
    cropCursorsChanged();
}

void PDFCropCanvas::cropMouseDown(QPointF p) {
    const std::optional<PdfPage> page = cropPage();
    if (!page) return;
    const QPointF d = displayPoint(*page, p);
    const std::optional<QRectF> frame = displayFrame(*page);
    cropStart_ = frame.value_or(QRectF(d, QSizeF(0, 0)));
    cropStartPoint_ = d;
    if (!frame) {
        cropDrag_ = CropDrag::draw();
        return;
    }
    // Seven screen points, in page points.
    cropDrag_ = CropGeometry::zone(d, *frame, 7 / std::max(scaleFactor(), 0.01));
    if (cropDrag_->kind == CropDrag::Kind::move) viewport()->setCursor(Qt::ClosedHandCursor);
}

void PDFCropCanvas::cropMouseDragged(QPointF p, bool keepRatio) {
    const std::optional<PdfPage> page = cropPage();
    if (!page || !cropDrag_) return;
    const QPointF d = displayPoint(*page, p);
    const QSizeF bounds = displaySizeOf(*page);
    const double W = bounds.width(), H = bounds.height();
    QRectF frame;
    switch (cropDrag_->kind) {
    case CropDrag::Kind::draw: {
        const auto clamp = [&](QPointF q) { return QPointF(std::clamp(q.x(), 0.0, W), std::clamp(q.y(), 0.0, H)); };
        const QPointF a = clamp(cropStartPoint_);
        double dx = clamp(d).x() - a.x(), dy = clamp(d).y() - a.y();
        if (keepRatio) {
            // The proportions of the frame the gesture began outside of, else the page's.
            const double r = cropStart_.height() > 1 ? cropStart_.width() / cropStart_.height() : W / H;
            if (r > 0) {
                const double sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
                const double across = sx > 0 ? W - a.x() : a.x();
                const double upDown = sy > 0 ? H - a.y() : a.y();
                const double w = std::min({std::max(std::abs(dx), std::abs(dy) * r), across, upDown * r});
                dx = sx * w;
                dy = sy * w / r;
            }
        }
        frame = spanned(a, a + QPointF(dx, dy));
        break;
    }
    case CropDrag::Kind::move:
        frame = CropGeometry::move(cropStart_, d - cropStartPoint_, bounds);
        break;
    case CropDrag::Kind::resize: {
        // At least 12 screen points and never under 8 page points.
        const double s = scaleFactor();
        const double minSize = s <= 0.01 ? 1200 : std::max(12 / s, 8.0);
        frame = CropGeometry::resize(cropStart_, cropDrag_->handle, d, bounds, minSize, keepRatio);
        break;
    }
    }
    setDisplayFrame(frame, *page);
}

void PDFCropCanvas::cropMouseUp() {
    PDFEditorModel* m = model();
    const std::optional<PdfPage> page = cropPage();
    if (cropDrag_ && cropDrag_->kind == CropDrag::Kind::draw && page) {
        if (const std::optional<QRectF> f = displayFrame(*page);
            f && (f->width() < kMinDrawn || f->height() < kMinDrawn)) {
            // A slip of the pointer outside the frame leaves the frame as it was; with no
            // usable frame to go back to, the frame takes the whole page.
            if (cropStart_.width() >= kMinDrawn && cropStart_.height() >= kMinDrawn) setDisplayFrame(cropStart_, *page);
            else if (m && m->prepareCrop) m->prepareCrop();
        }
    }
    cropDrag_.reset();
    if (m) m->setCropRect(m->cropRect());
    cropCursorsChanged();
}

void PDFCropCanvas::nudgeCrop(double dx, double dy) {
    const std::optional<PdfPage> page = cropPage();
    if (!page) return;
    const std::optional<QRectF> frame = displayFrame(*page);
    if (!frame) return;
    setDisplayFrame(CropGeometry::move(*frame, QPointF(dx, dy), displaySizeOf(*page)), *page);
    cropCursorsChanged();
}

void PDFCropCanvas::fitCropPage() {
    const std::optional<PdfPage> page = cropPage();
    if (!page) return;
    const QSize bounds = viewport()->size();
    if (bounds.width() <= 120 || bounds.height() <= 120) return;
    const QSizeF shown = displaySizeOf(*page);
    if (shown.width() <= 1 || shown.height() <= 1) return;
    // At least 40 points of margin on every side.
    const double scale = std::max(0.05, std::min((bounds.width() - 80) / shown.width(), (bounds.height() - 80) / shown.height()));
    if (std::abs(scale - scaleFactor()) > 0.0005) setScaleFactor(scale);
}

namespace PDFCrop {

void install(PDFEditorModel& model, PDFCropCanvas& canvas) {
    const QPointer<PDFCropCanvas> view(&canvas);
    PDFEditorModel* m = &model;
    model.prepareCrop = [m, view] {
        const std::optional<PdfPage> page = m->document().page(m->selectedPage());
        if (m->mode() != PDFEditorModel::Mode::crop || !page) {
            m->setCropRect(std::nullopt);
            return;
        }
        // The frame starts as the whole page as it is shown now.
        m->setCropRect(page->cropBox());
        if (view) view->cropPageChanged();
    };
    model.applyCrop = [m] { applyCrop(*m); };
}

namespace {

// The printed part of the page, from a rendering whose longer side is 480 pixels, padded by
// 2 % of the shown page; nothing for a blank page or one that cannot be drawn.
std::optional<QRectF> printedArea(const PdfPage& page) {
    const QSizeF shown = displaySizeOf(page);
    if (shown.width() <= 1 || shown.height() <= 1) return std::nullopt;
    const QSize pixels = CropGeometry::renderSize(shown, 480);
    const std::optional<QImage> image = page.render(72.0 * pixels.width() / shown.width());
    if (!image) return std::nullopt;
    return CropGeometry::contentBounds(*image, toQt(page.cropBox()), page.rotation(), 0.02);
}

}  // namespace

void autoDetectCrop(PDFEditorModel& model) {
    if (model.mode() != PDFEditorModel::Mode::crop) return;
    const PdfDocument& document = model.document();
    const int selected = model.selectedPage();
    const std::optional<PdfPage> page = document.page(selected);
    if (!page) return;
    std::optional<QRectF> found = printedArea(*page);
    if (model.applyToAll() && model.pagesShareSize()) {
        // Pages of one size: the frame takes in what is printed on up to 30 more of them,
        // each placed against the selected page's crop box.
        const int count = document.pageCount();
        const int step = count >= 30 ? count / 30 : 1;
        const QPointF origin = toQt(page->cropBox()).topLeft();
        for (int p = 0; p < count; p += step) {
            if (p == selected) continue;
            const std::optional<PdfPage> other = document.page(p);
            if (!other) continue;
            const std::optional<QRectF> area = printedArea(*other);
            if (!area) continue;
            const QRectF moved = area->translated(origin - toQt(other->cropBox()).topLeft());
            found = found ? found->united(moved) : moved;
        }
    }
    model.setCropRect(fromQt(found.value_or(CropGeometry::fallbackFrame(toQt(page->cropBox()), page->rotation()))));
}

void applyCrop(PDFEditorModel& model) {
    const std::optional<Rect> frame = model.cropRect();
    if (model.mode() != PDFEditorModel::Mode::crop || !frame || frame->width() <= kMinApplied ||
        frame->height() <= kMinApplied)
        return;
    PdfDocument& document = model.document();
    const int selected = model.selectedPage();
    const std::optional<PdfPage> selectedPage = document.page(selected);
    if (!selectedPage) return;
    model.snapshot();
    // The frame as shown, from the lower-left corner of the shown page; each page takes it at
    // the same place of itself as shown, cut to its own size, and back into its own space.
    const QRectF shown = pageToDisplay(*frame, *selectedPage);
    for (int p = 0; p < document.pageCount(); ++p) {
        if (!model.applyToAll() && p != selected) continue;
        const std::optional<PdfPage> page = document.page(p);
        if (!page) continue;
        const QRectF onPage = shown.intersected(QRectF(QPointF(0, 0), displaySizeOf(*page)));
        if (onPage.isEmpty()) continue;
        const Rect box = intersect(displayToPage(onPage, *page), page->mediaBox());
        if (!box.isNull() && box.width() > kMinApplied && box.height() > kMinApplied)
            PdfPages::setCropBox(document, p, box);
    }
    model.setCropRect(std::nullopt);
    model.setMode(PDFEditorModel::Mode::view);
    model.pagesChanged();
}

void resetCrop(PDFEditorModel& model) {
    if (!hasCrops(model)) return;
    PdfDocument& document = model.document();
    model.snapshot();
    for (int p = 0; p < document.pageCount(); ++p) {
        const std::optional<PdfPage> page = document.page(p);
        if (!page) continue;
        PdfPages::setCropBox(document, p, Rect::null());
        // A crop box the page inherits stays after its own is dropped: override it.
        if (PdfPages::hasCropBox(document, p)) PdfPages::setCropBox(document, p, page->mediaBox());
    }
    model.pagesChanged();
}

bool hasCrops(const PDFEditorModel& model) {
    const auto differ = [](double a, double b) { return std::abs(a - b) > 0.5; };
    for (int p = 0; p < model.document().pageCount(); ++p) {
        const std::optional<PdfPage> page = model.document().page(p);
        if (!page) continue;
        const Rect c = page->cropBox(), m = page->mediaBox();
        if (differ(c.minX(), m.minX()) || differ(c.minY(), m.minY()) || differ(c.width(), m.width()) ||
            differ(c.height(), m.height()))
            return true;
    }
    return false;
}

}  // namespace PDFCrop

}  // namespace zelk
