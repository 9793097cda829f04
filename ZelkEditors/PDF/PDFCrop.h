#pragma once
// The crop mode of the PDF editor: the frame drawn, moved and nudged on the canvas (in page
// space of the selected page, kept inside its media box), applied to that page or to every
// page as its crop box, the margins found from the page's ink, and the crop boxes dropped
// again. Pages turned by /Rotate take the frame in their own page space, so the same frame
// on the screen crops the same part of the page as shown. Main thread only.

#include "ZelkEditors/PDF/PDFEditorModel.h"
#include "ZelkEditors/PDF/PdfCanvas.h"

namespace zelk {

// The canvas with the crop gestures.
class PDFCropCanvas : public PdfCanvas {
    Q_OBJECT

public:
    explicit PDFCropCanvas(QWidget* parent = nullptr) : PdfCanvas(parent) {}

protected:
    void cropMouseDown(QPointF p) override;
    void cropMouseDragged(QPointF p, bool keepRatio) override;
    void cropMouseUp() override;
    void nudgeCrop(double dx, double dy) override;
    void fitCropPage() override;

private:
    std::optional<QPointF> start_;
    std::optional<Rect> moving_;
    bool drawing_ = false;
};

namespace PDFCrop {

// Installs prepareCrop and applyCrop on the model.
void install(PDFEditorModel& model, PdfCanvas& canvas);
// A frame over the printed part of the selected page (90 % of it when it has no ink).
void autoDetectCrop(PDFEditorModel& model);
// Sets the frame as the crop box of the selected page, or of every page when applyToAll;
// one undo step; back to the view mode.
void applyCrop(PDFEditorModel& model);
// Drops every crop box; one undo step; nothing when there is none.
void resetCrop(PDFEditorModel& model);
// Whether any page carries a crop box other than its media box.
bool hasCrops(const PDFEditorModel& model);

}  // namespace PDFCrop

}  // namespace zelk
