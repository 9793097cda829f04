#pragma once
// The crop mode of the PDF editor: the frame drawn, moved, resized by its handles and nudged
// on the canvas, applied to that page or to every page as its crop box, the margins found
// from the page's ink, and the crop boxes dropped again.
//
// The frame is kept in the model in page space of the selected page; every gesture works in
// the page's display space (the crop box as shown after /Rotate, origin at its lower-left
// corner, y up), so a handle moves the edge it lies on as the user sees it. Applied to every
// page, the frame keeps its place as shown relative to each page's lower-left corner and is
// cut to that page, whatever its size, turn or media-box origin. Main thread only.

#include "ZelkEditors/Framework/CropGeometry.h"
#include "ZelkEditors/PDF/PDFEditorModel.h"
#include "ZelkEditors/PDF/PdfCanvas.h"

namespace zelk {

// The canvas with the crop gestures.
class PDFCropCanvas : public PdfCanvas {
    Q_OBJECT

public:
    explicit PDFCropCanvas(QWidget* parent = nullptr) : PdfCanvas(parent) {}

    // The model's frame in display space of the page; nothing without a model or a frame.
    std::optional<QRectF> displayFrame(const PdfPage& page) const;
    // Stores a frame given in display space of the page as the model's frame.
    void setDisplayFrame(const QRectF& frame, const PdfPage& page);
    // Shows the selected page, fitted, after its frame was set anew (crop mode only).
    void cropPageChanged();

protected:
    void cropMouseDown(QPointF p) override;
    void cropMouseDragged(QPointF p, bool keepRatio) override;
    void cropMouseUp() override;
    void nudgeCrop(double dx, double dy) override;
    void fitCropPage() override;

private:
    std::optional<PdfPage> cropPage() const;
    QPointF displayPoint(const PdfPage& page, QPointF viewPoint) const;
    void cropCursorsChanged();

    // The running gesture; empty between gestures.
    std::optional<CropDrag> cropDrag_;
    // The frame when the gesture began (a zero-size one at the start point without a frame),
    // and where it began, in display space.
    QRectF cropStart_;
    QPointF cropStartPoint_;
};

namespace PDFCrop {

// Installs prepareCrop and applyCrop on the model.
void install(PDFEditorModel& model, PDFCropCanvas& canvas);
// A frame over the printed part of the selected page (90 % of it when it has no ink).
void autoDetectCrop(PDFEditorModel& model);
// Sets the frame as the crop box of the selected page, or of every page when applyToAll;
// one undo step; back to the view mode. Nothing for a frame of 10 points or less across.
void applyCrop(PDFEditorModel& model);
// Drops every crop box; one undo step; nothing when there is none.
void resetCrop(PDFEditorModel& model);
// Whether any page carries a crop box more than half a point off its media box.
bool hasCrops(const PDFEditorModel& model);

}  // namespace PDFCrop

}  // namespace zelk
