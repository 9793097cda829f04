#pragma once
// The PDF editor's canvas: a scroll area that shows the open document's pages as poppler
// draws them from the document's current bytes, and turns mouse and key events into edits
// of the model by its mode and tool.
//
// Display: one page at a time, or every page in a column (continuous); page breaks put a gap
// and a margin around pages. Pages are drawn off the GUI thread, only those in view and their
// neighbours, at the view's scale, kept per page and drawn again after an edit of that page.
//
// Coordinates: view coordinates are the viewport's own (pixels, y downwards); page
// coordinates are PDF user space of one page (points, y upwards). The conversions apply the
// page's crop box and /Rotate. Every size threshold of the tools is in page coordinates.
//
// Without a model (it is held weakly) every event takes the plain viewer path: text
// selection by dragging and links. Links lead to a page of the document or, for http, https
// and mailto addresses only, to the desktop's handler; anything else a link asks for (a
// program, another file, a script, a file: or vantrel: address) is never done. Main thread.

#include "ZelkEditors/PDF/PDFEditorModel.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zelk {

class ToolOverlay;
struct Glyph;

// A text selection: the selected text and its pieces, one per line and page, in text order.
struct PdfSelection {
    struct Line {
        int page = 0;
        // In page coordinates.
        Rect bounds;
        QString text;
        bool operator==(const Line&) const = default;
    };
    QString text;
    std::vector<Line> lines;
    bool operator==(const PdfSelection&) const = default;
};

class PdfCanvas : public QAbstractScrollArea, public PDFCanvasLink {
    Q_OBJECT

public:
    enum class DisplayMode { singlePage, singlePageContinuous };

    explicit PdfCanvas(QWidget* parent = nullptr);
    ~PdfCanvas() override;

    // The model whose document is shown; held weakly. Call again after the document object
    // was replaced outside the model's undo.
    void setModel(PDFEditorModel* model);
    PDFEditorModel* model() const { return model_; }
    ToolOverlay* overlay() const { return overlay_; }

    // --- Display ---
    DisplayMode displayMode() const { return displayMode_; }
    void setDisplayMode(DisplayMode mode);
    bool displaysPageBreaks() const { return pageBreaks_; }
    void setDisplaysPageBreaks(bool on);
    bool autoScales() const { return autoScales_; }
    void setAutoScales(bool on);
    // View pixels per point.
    double scaleFactor() const { return scale_; }
    // Kept within the limits; turns automatic scaling off.
    void setScaleFactor(double scale);
    double minScaleFactor() const { return minScale_; }
    double maxScaleFactor() const { return maxScale_; }
    void setMinScaleFactor(double scale);
    void setMaxScaleFactor(double scale);
    // The scale at which the current page fills the width, or fits wholly.
    double scaleFactorForWidth() const;
    double scaleFactorForPage() const;
    void fitWidth();
    void fitPage();

    int pageCount() const { return static_cast<int>(pages_.size()); }
    // The page at the middle of the view; -1 without pages.
    int currentPage() const { return currentPage_; }
    // Shows the page from its top; an index out of range is ignored.
    void goToPage(int page);
    // Pages with some part in view, in order.
    std::vector<int> visiblePages() const;

    // The page under the point; with `nearest`, the closest page when none is under it.
    std::optional<int> pageAt(QPointF viewPoint, bool nearest) const;
    // The page's crop box as it stands in the view.
    QRectF pageRectInView(int page) const;
    QPointF viewFromPage(int page, Point pagePoint) const;
    Point pageFromView(int page, QPointF viewPoint) const;
    QRectF viewFromPage(int page, const Rect& pageRect) const;
    Rect pageFromView(int page, const QRectF& viewRect) const;

    // --- Text selection ---
    const std::optional<PdfSelection>& currentSelection() const { return selection_; }
    std::vector<PdfSelection::Line> selectionsByLine() const;
    void clearSelection();
    // Selects the text from the glyph nearest `from` to the one nearest `to` (view points).
    void selectText(QPointF from, QPointF to);

    // --- Links ---
    // Follows the link under the point; true when there was one (followed or refused).
    bool followLink(QPointF viewPoint);
    // Where allowed web and mail links go; the desktop's handler by default.
    std::function<void(const QUrl&)> openExternal;
    // Whether a link address may be handed to the desktop.
    static bool isAllowedExternalLink(const QString& uri);

    // --- Drawing ---
    // Drawings made so far (each counted, also of pages that could not be drawn), for tests
    // and benchmarks.
    int pagesDrawn() const { return pagesDrawn_; }
    bool hasDrawing(int page) const;
    // Renders what is pending before returning, for tests: waits for the workers.
    void waitForDrawing();

    // --- The model's link ---
    void configure(PDFEditorModel::Mode mode);
    void configureForMode(PDFEditorModel::Mode mode) override { configure(mode); }
    void documentReplaced() override;
    void redrawPage(int pageIndex) override;
    void redrawOverlay() override;
    void takeFocus() override;

    // --- Gesture state, read by the overlay ---
    std::optional<QPointF> dragStart;
    std::optional<QPointF> dragCurrent;
    std::optional<int> dragPage;
    // Page coordinates of dragPage.
    std::vector<Point> inkPoints;
    std::optional<PdfAnnotation> selectedAnnotation;
    std::optional<Rect> moveOrigin;

    // The colour new marks are drawn in: the model's, or yellow without one.
    QColor color() const;

    static QString rotatedPageHint();

signals:
    void pageChanged(int page);
    void scaleChanged(double scale);
    void visiblePagesChanged();
    // Hand-offs to the text entry and signature work: an entry field for the text or note
    // tool at a view point, fixing the text at a page point, placing the signature, editing a
    // text box in place. commitEditingRequested comes first on every mouse press.
    void commitEditingRequested();
    void textEntryRequested(PDFTool tool, QPointF viewPoint, int page);
    void fixTextRequested(int page, Point pagePoint);
    void signatureRequested(int page, Point pagePoint);
    void freeTextEditRequested(const PdfAnnotation& annotation, int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

    // Crop mode, provided by the crop work.
    virtual void cropMouseDown(QPointF) {}
    virtual void cropMouseDragged(QPointF, bool) {}
    virtual void cropMouseUp() {}
    virtual void nudgeCrop(double, double) {}
    virtual void fitCropPage() {}

private:
    struct PageInfo {
        Size display;
        AffineTransform toDisplay;
        int rotation = 0;
    };
    struct Cached {
        QImage image;
        double scale = 0;
        int contentVersion = -1;
    };
    struct RenderState;

    void readPages();
    void relayout();
    QSizeF contentSize() const;
    QRectF pageRectInContent(int page) const;
    QPointF scrollOffset() const;
    void updateCurrentPage();
    void scheduleDrawing();
    void drawingArrived(int page, QImage image, double scale, int contentVersion, bool cancelled);
    void refreshBytes();
    void applyAutoScale();
    void updateCursor(QPointF viewPoint);

    const std::vector<Glyph>& glyphsOf(int page);
    struct TextPosition {
        int page;
        int glyph;
    };
    std::optional<TextPosition> textPositionAt(QPointF viewPoint, bool nearest);

    // The viewer path of mouse events: text selection and links.
    void defaultPress(QMouseEvent* event);
    void defaultMove(QMouseEvent* event);
    void defaultRelease(QMouseEvent* event);
    bool defaultKey(QKeyEvent* event);

    void annotateMouseDown(QMouseEvent* event, QPointF p);
    void annotateMouseDragged(QMouseEvent* event, QPointF p);
    void annotateMouseUp(QMouseEvent* event, QPointF p);

    QPointer<PDFEditorModel> model_;
    ToolOverlay* overlay_ = nullptr;
    std::vector<PageInfo> pages_;
    DisplayMode displayMode_ = DisplayMode::singlePageContinuous;
    bool pageBreaks_ = true;
    bool autoScales_ = true;
    double scale_ = 1.0;
    double minScale_ = 0.1;
    double maxScale_ = 8.0;
    int currentPage_ = -1;
    std::vector<int> lastVisible_;

    std::map<int, Cached> cache_;
    std::vector<int> contentVersion_;
    std::set<int> inFlight_;
    std::shared_ptr<RenderState> render_;
    QThreadPool pool_;
    int pagesDrawn_ = 0;
    bool bytesStale_ = true;

    std::map<int, std::vector<Glyph>> glyphs_;
    std::map<int, std::vector<PdfLink>> links_;
    std::optional<PdfSelection> selection_;
    std::optional<QPointF> selectFrom_;
    bool selectDragged_ = false;
};

}  // namespace zelk
