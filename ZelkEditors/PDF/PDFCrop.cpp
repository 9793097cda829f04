#include "ZelkEditors/PDF/PDFCrop.h"

#include "ZelkEditors/Framework/CropGeometry.h"
#include "ZelkPDF/Editing/PdfPages.h"

#include <algorithm>

namespace zelk {

namespace {

Rect intersect(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return Rect::null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect fromQt(const QRectF& r) { return Rect(r.x(), r.y(), r.width(), r.height()).standardized(); }

}  // namespace

void PDFCropCanvas::cropMouseDown(QPointF p) {
    PDFEditorModel* m = model();
    if (!m) return;
    const int page = m->selectedPage();
    start_ = p;
    const Point at = pageFromView(page, p);
    moving_.reset();
    drawing_ = true;
    if (const std::optional<Rect>& frame = m->cropRect()) {
        if (at.x >= frame->minX() && at.x <= frame->maxX() && at.y >= frame->minY() && at.y <= frame->maxY()) {
            moving_ = *frame;
            drawing_ = false;
        }
    }
}

void PDFCropCanvas::cropMouseDragged(QPointF p, bool keepRatio) {
    PDFEditorModel* m = model();
    if (!m || !start_) return;
    const int page = m->selectedPage();
    const std::optional<PdfPage> pdfPage = m->document().page(page);
    if (!pdfPage) return;
    const Rect media = pdfPage->mediaBox();
    if (moving_) {
        const Point a = pageFromView(page, *start_), b = pageFromView(page, p);
        Rect r(moving_->minX() + b.x - a.x, moving_->minY() + b.y - a.y, moving_->width(), moving_->height());
        r = Rect(std::clamp(r.minX(), media.minX(), media.maxX() - r.width()),
                 std::clamp(r.minY(), media.minY(), media.maxY() - r.height()), r.width(), r.height());
        m->setCropRect(r);
    } else if (drawing_) {
        QPointF end = p;
        if (keepRatio) {
            const double side = std::max(std::abs(p.x() - start_->x()), std::abs(p.y() - start_->y()));
            end = QPointF(start_->x() + (p.x() < start_->x() ? -side : side), start_->y() + (p.y() < start_->y() ? -side : side));
        }
        const Rect r = intersect(pageFromView(page, QRectF(*start_, end).normalized()), media);
        if (!r.isNull() && r.width() >= 1 && r.height() >= 1) m->setCropRect(r);
    }
    redrawOverlay();
}

void PDFCropCanvas::cropMouseUp() {
    start_.reset();
    moving_.reset();
    drawing_ = false;
}

void PDFCropCanvas::nudgeCrop(double dx, double dy) {
    PDFEditorModel* m = model();
    if (!m || !m->cropRect()) return;
    const std::optional<PdfPage> pdfPage = m->document().page(m->selectedPage());
    if (!pdfPage) return;
    // The arrow keys move the frame as the page is shown: turn the step into page space.
    const AffineTransform toDisplay = pdfPage->cropBoxTransform();
    const Point o = toDisplay.apply(Point{0, 0});
    const Point x = toDisplay.apply(Point{1, 0}), y = toDisplay.apply(Point{0, 1});
    // Solve [x-o, y-o] * (u, v) = (dx, dy).
    const double a = x.x - o.x, b = y.x - o.x, c = x.y - o.y, d = y.y - o.y;
    const double det = a * d - b * c;
    if (std::abs(det) < 1e-9) return;
    const double u = (d * dx - b * dy) / det, v = (a * dy - c * dx) / det;
    const Rect media = pdfPage->mediaBox();
    const Rect f = *m->cropRect();
    m->setCropRect(Rect(std::clamp(f.minX() + u, media.minX(), media.maxX() - f.width()),
                        std::clamp(f.minY() + v, media.minY(), media.maxY() - f.height()), f.width(), f.height()));
    redrawOverlay();
}

void PDFCropCanvas::fitCropPage() {
    if (pageCount() == 0) return;
    setScaleFactor(std::max(minScaleFactor(), scaleFactorForPage() * 0.9));
}

namespace PDFCrop {

void install(PDFEditorModel& model, PdfCanvas& canvas) {
    const QPointer<PdfCanvas> view(&canvas);
    PDFEditorModel* m = &model;
    model.prepareCrop = [m, view] {
        const std::optional<PdfPage> page = m->document().page(m->selectedPage());
        if (!page) {
            m->setCropRect(std::nullopt);
            return;
        }
        const Rect crop = page->cropBox();
        m->setCropRect(fromQt(CropGeometry::fallbackFrame(QRectF(crop.minX(), crop.minY(), crop.width(), crop.height()),
                                                          page->rotation())));
        if (view) view->redrawOverlay();
    };
    model.applyCrop = [m] { applyCrop(*m); };
}

void autoDetectCrop(PDFEditorModel& model) {
    const std::optional<PdfPage> page = model.document().page(model.selectedPage());
    if (!page) return;
    const Size shown = page->displaySize();
    const QSize pixels = CropGeometry::renderSize(QSizeF(shown.width, shown.height), 1200);
    const double dpi = 72.0 * pixels.width() / std::max(1.0, shown.width);
    const std::optional<QImage> image = page->render(dpi);
    const Rect crop = page->cropBox();
    const QRectF cropBox(crop.minX(), crop.minY(), crop.width(), crop.height());
    std::optional<QRectF> found;
    if (image) found = CropGeometry::contentBounds(*image, cropBox, page->rotation(), 0.02);
    model.setCropRect(fromQt(found.value_or(CropGeometry::fallbackFrame(cropBox, page->rotation()))));
}

void applyCrop(PDFEditorModel& model) {
    const std::optional<Rect> frame = model.cropRect();
    if (!frame) return;
    PdfDocument& document = model.document();
    model.snapshot();
    const int selected = model.selectedPage();
    for (int p = 0; p < document.pageCount(); ++p) {
        if (!model.applyToAll() && p != selected) continue;
        const std::optional<PdfPage> page = document.page(p);
        if (!page) continue;
        const Rect box = intersect(*frame, page->mediaBox());
        if (!box.isNull()) PdfPages::setCropBox(document, p, box);
    }
    model.pagesChanged();
    model.setMode(PDFEditorModel::Mode::view);
}

void resetCrop(PDFEditorModel& model) {
    if (!hasCrops(model)) return;
    PdfDocument& document = model.document();
    model.snapshot();
    for (int p = 0; p < document.pageCount(); ++p)
        if (PdfPages::hasCropBox(document, p)) PdfPages::setCropBox(document, p, Rect::null());
    model.pagesChanged();
}

bool hasCrops(const PDFEditorModel& model) {
    for (int p = 0; p < model.document().pageCount(); ++p)
        if (PdfPages::hasCropBox(model.document(), p)) return true;
    return false;
}

}  // namespace PDFCrop

}  // namespace zelk
