/*
 * Shows the pages of a PDF in a scrollable view and turns mouse and key input into text
 * selections, links followed, annotations and crop steps. Layout derives from page sizes, the
 * scale and the scroll bars; relayout() must follow a change to these inputs, and the view and
 * page conversions build on its result. Painting uses cached images and asks scheduleDrawing() for
 * what is missing; pool threads draw from a byte snapshot of the document and post their images
 * back to drawingArrived() on the GUI thread. Version numbers tell a current drawing from an
 * outdated one. A press, its moves and its release share drag state that the release clears for
 * the next gesture.
 */
#include "ZelkEditors/PDF/PdfCanvas.h"

#include "ZelkEditors/PDF/AnnotationRecipes.h"
#include "ZelkEditors/PDF/PdfTextEditing.h"
#include "ZelkEditors/PDF/SignaturePad.h"
#include "ZelkEditors/PDF/ToolOverlay.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkShared/Localization/Localization.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

namespace zelk {

namespace {

// The gap in view pixels between pages and around them. It is added after the page sizes are
// scaled, so it stays the same at every zoom.
constexpr double kBreak = 8;
// Pages drawn ahead on each side of the visible ones, so that a short scroll finds them ready.
constexpr int kNeighbours = 1;
// Drawings kept beyond the pages wanted, each side.
constexpr int kKeptAround = 4;
// The most pixels one page is drawn with; beyond them the drawing is stretched (a page at the
// highest zoom would otherwise take hundreds of megabytes).
constexpr double kMaxDrawPixels = 4096.0 * 4096.0;

// The document a worker draws pages from, read from the bytes it was given.
struct WorkerDocument {
    // Starts at 0, while refreshBytes() counts up before any bytes are handed out, so a new entry
    // never matches a job's version and its document gets opened first.
    quint64 version = 0;
    std::unique_ptr<PdfDocument> document;
};

// Distance from a point to the nearest edge of the rectangle, 0 inside it. For a rectangle of 100
// by 50 at the origin, the point (103, 54) gives dx 3 and dy 4, so 5.
double distanceToRect(QPointF p, const QRectF& r) {
    const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
    const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
    return std::hypot(dx, dy);
}

// True for an empty string as well as for one of nothing but white space.
bool isWhite(const QString& s) { return s.trimmed().isEmpty(); }

}  // namespace

// What the GUI thread and the drawing threads share. Jobs hold it by shared pointer, and the mutex
// guards the fields that both sides touch.
struct PdfCanvas::RenderState {
    std::mutex mutex;
    // The pages worth drawing now. scheduleDrawing() replaces the whole set, and a job whose page
    // has dropped out of it counts as cancelled.
    std::set<int> wanted;
    bool stopped = false;
    // One counter for both the byte snapshots and the content versions of pages. As it only grows,
    // a number given to a page of an earlier document is not given again to a page of the next
    // one. Jobs receive a copy and do not read this field.
    quint64 version = 0;
    // The snapshot the jobs read. It is replaced and never altered, so a job already running keeps
    // the bytes it started with.
    std::shared_ptr<const PdfEditing::Bytes> bytes;
    // Each worker thread's document, kept with the state so that it goes with the canvas's
    // drawings and never with the thread at its exit (qpdf's teardown at a pool thread's exit,
    // after the canvas, crashed).
    std::map<std::thread::id, WorkerDocument> workers;

    // Returns the calling thread's own entry, made at the first call. The lock covers the map
    // alone: a map's entries stay in place when others are added, and no other thread uses this
    // one, so the caller may work on it after the lock is gone.
    WorkerDocument& worker() {
        std::lock_guard lock(mutex);
        return workers[std::this_thread::get_id()];
    }

    // Asked by a job before it starts and again while it draws, so that scrolling on or closing
    // the canvas ends work that is no longer needed.
    bool cancelled(int page) {
        std::lock_guard lock(mutex);
        return stopped || !wanted.count(page);
    }
};

PdfCanvas::PdfCanvas(QWidget* parent) : QAbstractScrollArea(parent), render_(std::make_shared<RenderState>()) {
    pool_.setMaxThreadCount(2);
    // Without tracking, Qt reports moves only while a button is down, and the cursor could not
    // follow the tool or the crop handles on hover.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(L("ページの表示")));
    overlay_ = new ToolOverlay(viewport());
    overlay_->canvas = this;
    overlay_->setGeometry(viewport()->rect());
    openExternal = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The text entry field and the signature answer the click tools' hand-offs.
    new PdfTextEditing(this);
    new PdfSignaturePlacement(this);
}

// The flag goes up before the wait, so that running jobs see themselves cancelled instead of
// finishing their pages. The wait itself is required: jobs post their results to this object and
// must be done before its members go.
PdfCanvas::~PdfCanvas() {
    {
        std::lock_guard lock(render_->mutex);
        render_->stopped = true;
    }
    pool_.waitForDone();
}

// Moves the canvas to another model, or to none with null, which leaves it without pages. The old
// model is disconnected first, or its changes would still reach this canvas.
void PdfCanvas::setModel(PDFEditorModel* model) {
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
        model_->setCanvas(this, this);
        connect(model_, &PDFEditorModel::changed, this, [this] { updateCursor(viewport()->mapFromGlobal(QCursor::pos())); });
    }
    documentReplaced();
}

// --- Pages and layout ---

void PdfCanvas::readPages() {
    // Copies the geometry the layout needs, so that scrolling and hit tests do not go back to the
    // document. pages_ and contentVersion_ leave here with equal lengths; code that indexes one by
    // a page checked against the other relies on that.
    pages_.clear();
    if (model_) {
        const PdfDocument& doc = model_->document();
        for (int i = 0; i < doc.pageCount(); ++i) {
            const std::optional<PdfPage> page = doc.page(i);
            PageInfo info;
            info.display = page->displaySize();
            info.toDisplay = page->cropBoxTransform();
            info.rotation = page->rotation();
            pages_.push_back(info);
        }
    }
    contentVersion_.assign(pages_.size(), 0);
}

// Drops what was derived from the old document and lays out the new one. inFlight_ is left as it
// is: the old jobs still report, and drawingArrived() then clears their entries, rejects their
// images by version and schedules the page anew.
void PdfCanvas::documentReplaced() {
    {
        // Emptying the set cancels jobs still drawing pages of the old document.
        std::lock_guard lock(render_->mutex);
        render_->wanted.clear();
    }
    cache_.clear();
    glyphs_.clear();
    links_.clear();
    selection_.reset();
    readPages();
    // Drawings of the old document still on their way are told apart by their versions.
    for (int& v : contentVersion_) v = static_cast<int>(++render_->version);
    // The new bytes are written out later, by refreshBytes(), when a drawing is first scheduled.
    bytesStale_ = true;
    // Keeps the page number where possible: page 7 becomes page 2 if the new document has three
    // pages. Without pages it is -1, and it returns to 0 once there are pages again.
    if (currentPage_ >= pageCount()) currentPage_ = pageCount() - 1;
    if (currentPage_ < 0 && pageCount() > 0) currentPage_ = 0;
    relayout();
}

// The scale at which the widest page, or in single page mode the current one, fills the viewport
// between its margins. A viewport 611 pixels wide with breaks of 8 leaves 595, so a page 595 wide
// gets scale 1. The result is held within the scale limits.
double PdfCanvas::scaleFactorForWidth() const {
    if (pages_.empty()) return scale_;
    const double margin = pageBreaks_ ? kBreak : 0;
    double width = 0;
    if (displayMode_ == DisplayMode::singlePage)
        width = pages_[static_cast<std::size_t>(std::max(0, currentPage_))].display.width;
    else
        for (const PageInfo& p : pages_) width = std::max(width, p.display.width);
    const double room = viewport()->width() - 2 * margin;
    return std::clamp(width > 0 ? room / width : scale_, minScale_, maxScale_);
}

// The smaller of the two ratios wins, so that the current page fits in both directions.
double PdfCanvas::scaleFactorForPage() const {
    if (pages_.empty()) return scale_;
    const double margin = pageBreaks_ ? kBreak : 0;
    const PageInfo& p = pages_[static_cast<std::size_t>(std::max(0, currentPage_))];
    const double s = std::min((viewport()->width() - 2 * margin) / p.display.width,
                              (viewport()->height() - 2 * margin) / p.display.height);
    return std::clamp(s, minScale_, maxScale_);
}

// Single page mode fits the whole page, continuous mode the width. The tolerance keeps a relayout
// that changes nothing from sending scaleChanged.
void PdfCanvas::applyAutoScale() {
    if (!autoScales_ || pages_.empty()) return;
    const double s = displayMode_ == DisplayMode::singlePage ? scaleFactorForPage() : scaleFactorForWidth();
    if (std::abs(s - scale_) > 1e-9) {
        scale_ = s;
        emit scaleChanged(scale_);
    }
}

// Size of the scrollable area in view pixels. Three pages of 100 by 200 at scale 1 with breaks of
// 8 give a width of 116 and a height of 600 + 2 × 8 between pages + 2 × 8 outside, so 632.
QSizeF PdfCanvas::contentSize() const {
    const double m = pageBreaks_ ? kBreak : 0;
    if (pages_.empty()) return {0, 0};
    if (displayMode_ == DisplayMode::singlePage) {
        const PageInfo& p = pages_[static_cast<std::size_t>(std::max(0, currentPage_))];
        return {p.display.width * scale_ + 2 * m, p.display.height * scale_ + 2 * m};
    }
    double w = 0, h = 0;
    for (const PageInfo& p : pages_) {
        w = std::max(w, p.display.width * scale_);
        h += p.display.height * scale_;
    }
    h += m * static_cast<double>(pages_.size() - 1);
    return {w + 2 * m, h + 2 * m};
}

// Must add up heights and breaks just as contentSize() does, or the scroll range would not match
// the pages. In the example of three pages 200 high, the last one starts at 8 + 2 × 208 = 424. A
// page outside the document, or not current in single page mode, gives a null rectangle, which
// callers test for.
QRectF PdfCanvas::pageRectInContent(int page) const {
    if (page < 0 || page >= pageCount()) return {};
    const double m = pageBreaks_ ? kBreak : 0;
    const QSizeF content = contentSize();
    const PageInfo& p = pages_[static_cast<std::size_t>(page)];
    const double w = p.display.width * scale_, h = p.display.height * scale_;
    if (displayMode_ == DisplayMode::singlePage) {
        if (page != currentPage_) return {};
        return {m, m, w, h};
    }
    double y = m;
    for (int i = 0; i < page; ++i) y += pages_[static_cast<std::size_t>(i)].display.height * scale_ + m;
    return {(content.width() - w) / 2, y, w, h};
}

// Turns content positions into view positions when subtracted. Content smaller than the viewport
// is centred through a negative offset: 400 pixels in a viewport of 600 give -100, which moves the
// pages 100 to the right.
QPointF PdfCanvas::scrollOffset() const {
    const QSizeF content = contentSize();
    const double cx = std::max(0.0, (viewport()->width() - content.width()) / 2);
    const double cy = std::max(0.0, (viewport()->height() - content.height()) / 2);
    return {horizontalScrollBar()->value() - cx, verticalScrollBar()->value() - cy};
}

QRectF PdfCanvas::pageRectInView(int page) const {
    const QRectF r = pageRectInContent(page);
    if (r.isNull()) return r;
    return r.translated(-scrollOffset());
}

// Brings everything that depends on the layout up to date. The scale comes first because the
// content size follows from it, and the scroll ranges come before the current page because setting
// a range can move the scroll value.
void PdfCanvas::relayout() {
    applyAutoScale();
    const QSizeF content = contentSize();
    horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(content.width())) - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(content.height())) - viewport()->height()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    updateCurrentPage();
    scheduleDrawing();
    viewport()->update();
    redrawOverlay();
}

std::vector<int> PdfCanvas::visiblePages() const {
    std::vector<int> out;
    const QRectF view(viewport()->rect());
    if (displayMode_ == DisplayMode::singlePage) {
        if (currentPage_ >= 0) out.push_back(currentPage_);
        return out;
    }
    // Page tops grow with the index: skip to the first page that reaches the view.
    const double m = pageBreaks_ ? kBreak : 0;
    // The offset is taken once and the tops are summed along the way. Calling pageRectInView() for
    // each page would add up the preceding pages every time.
    const QPointF offset = scrollOffset();
    double y = m - offset.y();
    for (int i = 0; i < pageCount(); ++i) {
        const double h = pages_[static_cast<std::size_t>(i)].display.height * scale_;
        if (y > view.bottom()) break;
        if (y + h > view.top()) out.push_back(i);
        y += h + m;
    }
    return out;
}

// In continuous mode the current page is the one at the middle of the view, or the nearest if the
// middle lies in a gap. Signals go out only when the page or the list of visible pages differs
// from the last one reported.
void PdfCanvas::updateCurrentPage() {
    int current = currentPage_;
    if (displayMode_ == DisplayMode::singlePageContinuous && !pages_.empty()) {
        const std::optional<int> mid = pageAt(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0), true);
        if (mid) current = *mid;
    }
    if (pages_.empty()) current = -1;
    if (current != currentPage_) {
        currentPage_ = current;
        emit pageChanged(currentPage_);
    }
    const std::vector<int> visible = visiblePages();
    if (visible != lastVisible_) {
        lastVisible_ = visible;
        emit visiblePagesChanged();
    }
}

void PdfCanvas::setDisplayMode(DisplayMode mode) {
    if (mode == displayMode_) return;
    // Remembered because relayout() may settle on another page in the new mode.
    const int page = currentPage_;
    displayMode_ = mode;
    relayout();
    goToPage(page);
}

void PdfCanvas::setDisplaysPageBreaks(bool on) {
    pageBreaks_ = on;
    relayout();
}

void PdfCanvas::setAutoScales(bool on) {
    autoScales_ = on;
    relayout();
}

// Ends automatic scaling even if the scale stays the same, so fitWidth() and fitPage() fit once
// and do not follow later resizes. The flag must fall before relayout(), which would otherwise put
// the automatic scale back.
void PdfCanvas::setScaleFactor(double scale) {
    autoScales_ = false;
    const double s = std::clamp(scale, minScale_, maxScale_);
    if (std::abs(s - scale_) < 1e-9) return;
    // Keep the point at the view's middle where it was on its page.
    const QPointF middle(viewport()->width() / 2.0, viewport()->height() / 2.0);
    const std::optional<int> page = pageAt(middle, true);
    const Point anchor = page ? pageFromView(*page, middle) : Point{};
    scale_ = s;
    relayout();
    // Measures where the anchor landed and scrolls by the difference. If it moved from 300 to 420
    // pixels, the bar advances by 120. The bars clamp to their range, so near the document's ends
    // the point may shift.
    if (page) {
        const QPointF now = viewFromPage(*page, anchor);
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + static_cast<int>(std::lround(now.x() - middle.x())));
        verticalScrollBar()->setValue(verticalScrollBar()->value() + static_cast<int>(std::lround(now.y() - middle.y())));
    }
    emit scaleChanged(scale_);
}

// Raises the upper limit along with the lower when needed, since std::clamp requires that the
// lower limit does not exceed the upper.
void PdfCanvas::setMinScaleFactor(double scale) {
    minScale_ = scale;
    if (maxScale_ < minScale_) maxScale_ = minScale_;
    if (scale_ < minScale_) setScaleFactor(minScale_);
}

void PdfCanvas::setMaxScaleFactor(double scale) {
    maxScale_ = std::max(scale, minScale_);
    if (scale_ > maxScale_) setScaleFactor(maxScale_);
}

void PdfCanvas::fitWidth() { setScaleFactor(scaleFactorForWidth()); }
void PdfCanvas::fitPage() { setScaleFactor(scaleFactorForPage()); }

// Page numbers outside the document are ignored, so callers may pass a link's target unchecked. In
// single page mode the switch needs a relayout, as sizes and scale follow the current page.
void PdfCanvas::goToPage(int page) {
    if (page < 0 || page >= pageCount()) return;
    if (displayMode_ == DisplayMode::singlePage) {
        if (page != currentPage_) {
            currentPage_ = page;
            emit pageChanged(page);
        }
        relayout();
        return;
    }
    const double m = pageBreaks_ ? kBreak : 0;
    // Subtracting the break leaves the gap visible above the page: a page starting at 424 with
    // breaks of 8 scrolls to 416. A changed value calls scrollContentsBy(), which may already
    // report another page as current.
    verticalScrollBar()->setValue(static_cast<int>(std::ceil(pageRectInContent(page).top() - m)));
    updateCurrentPage();
    // A page near the end cannot scroll to the top; it is current all the same.
    if (currentPage_ != page) {
        currentPage_ = page;
        emit pageChanged(page);
    }
}

// With nearest, a point in a gap or beside the pages goes to the closest page; without it, such a
// point gives none. At equal distance the lower page number wins, because a later one must be
// strictly closer.
std::optional<int> PdfCanvas::pageAt(QPointF viewPoint, bool nearest) const {
    std::optional<int> best;
    double bestDistance = 0;
    const auto consider = [&](int i) {
        const QRectF r = pageRectInView(i);
        if (r.isNull()) return;
        const double d = distanceToRect(viewPoint, r);
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    };
    if (displayMode_ == DisplayMode::singlePage) {
        consider(currentPage_);
    } else {
        for (int i = 0; i < pageCount(); ++i) consider(i);
    }
    if (best && bestDistance > 0 && !nearest) return std::nullopt;
    return best;
}

// Page space to view pixels. toDisplay accounts for the crop box and the page's turn but still
// measures upwards, so y is flipped here: on a page 800 high at scale 2, a displayed point (10,
// 790) lies 20 pixels right of and 20 below the page's top left corner.
QPointF PdfCanvas::viewFromPage(int page, Point p) const {
    if (page < 0 || page >= pageCount()) return {};
    const PageInfo& info = pages_[static_cast<std::size_t>(page)];
    const QRectF r = pageRectInView(page);
    const Point d = info.toDisplay.apply(p);
    return {r.left() + d.x * scale_, r.top() + (info.display.height - d.y) * scale_};
}

// The exact reverse of viewFromPage(). Points beyond the page are not clamped, so a drag that
// leaves the page yields coordinates outside it.
Point PdfCanvas::pageFromView(int page, QPointF v) const {
    if (page < 0 || page >= pageCount()) return {};
    const PageInfo& info = pages_[static_cast<std::size_t>(page)];
    const QRectF r = pageRectInView(page);
    const Point d{(v.x() - r.left()) / scale_, info.display.height - (v.y() - r.top()) / scale_};
    return info.toDisplay.inverted().apply(d);
}

QRectF PdfCanvas::viewFromPage(int page, const Rect& rect) const {
    const Rect r = rect.standardized();
    // Flipping y, and a page's turn, can swap the corners, so the rectangle is normalised
    // afterwards.
    const QPointF a = viewFromPage(page, r.origin), b = viewFromPage(page, Point{r.maxX(), r.maxY()});
    return QRectF(a, b).normalized();
}

Rect PdfCanvas::pageFromView(int page, const QRectF& rect) const {
    const Point a = pageFromView(page, rect.topLeft()), b = pageFromView(page, rect.bottomRight());
    return Rect(a.x, a.y, b.x - a.x, b.y - a.y).standardized();
}

// --- Drawing ---

void PdfCanvas::refreshBytes() {
    if (!bytesStale_ || !model_) return;
    auto bytes = std::make_shared<const PdfEditing::Bytes>(PdfEditing::bytesOf(model_->document()));
    std::lock_guard lock(render_->mutex);
    render_->bytes = std::move(bytes);
    ++render_->version;
    bytesStale_ = false;
}

// A page that was tried without success has a cache entry with a null image, which does not count
// as a drawing.
bool PdfCanvas::hasDrawing(int page) const {
    const auto it = cache_.find(page);
    return it != cache_.end() && !it->second.image.isNull();
}

// Starts jobs for visible pages and their neighbours that lack a current image. Repeated calls
// cost little, as finished pages and those being drawn are skipped; paintEvent(), scrolling and
// queued edits all rely on that.
void PdfCanvas::scheduleDrawing() {
    if (!model_ || pages_.empty()) return;
    const std::vector<int> visible = visiblePages();
    if (visible.empty()) return;
    std::set<int> wanted;
    // With pages 3 and 4 visible out of ten, pages 2 to 5 are wanted, and cached images are kept
    // up to page 8.
    for (int i = std::max(0, visible.front() - kNeighbours); i <= std::min(pageCount() - 1, visible.back() + kNeighbours); ++i)
        wanted.insert(i);
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->first < visible.front() - kKeptAround || it->first > visible.back() + kKeptAround) it = cache_.erase(it);
        else ++it;
    }
    refreshBytes();
    std::shared_ptr<const PdfEditing::Bytes> bytes;
    quint64 version = 0;
    {
        // Bytes and version are read under one lock together with setting the wanted pages, so
        // that a job gets a matching pair.
        std::lock_guard lock(render_->mutex);
        render_->wanted = wanted;
        bytes = render_->bytes;
        version = render_->version;
    }
    const double dpr = devicePixelRatioF();
    for (int page : wanted) {
        auto cached = cache_.find(page);
        const int contentVersion = contentVersion_[static_cast<std::size_t>(page)];
        // An image counts as current if both its scale and its content version match. An entry
        // with a null image passes too, which keeps a page that failed from being tried over and
        // over.
        if (cached != cache_.end() && std::abs(cached->second.scale - scale_) < 1e-9 &&
            cached->second.contentVersion == contentVersion)
            continue;
        // One job per page at a time. If the scale or content changes meanwhile, drawingArrived()
        // notices it and schedules the page again.
        if (inFlight_.count(page)) continue;
        inFlight_.insert(page);
        const double scale = scale_;
        std::shared_ptr<RenderState> state = render_;
        // The job takes copies of everything it needs and touches the canvas only to post its
        // result, since widgets belong to the GUI thread.
        pool_.start([state, bytes, version, page, scale, dpr, contentVersion, this] {
            std::optional<QImage> image;
            bool cancelled = state->cancelled(page);
            if (!cancelled) {
                WorkerDocument& worker = state->worker();
                // Reopens the document only for a new snapshot, so that scrolling reuses the one
                // this thread already read. The second test gives a failed open another chance
                // with the next job.
                if (worker.version != version || !worker.document) {
                    worker.document = PdfEditing::open(*bytes);
                    worker.version = version;
                }
                if (worker.document) {
                    PdfInterruption stop([state, page] { return state->cancelled(page); });
                    if (const std::optional<PdfPage> p = worker.document->page(page)) {
                        const Size shown = p->displaySize();
                        // Page units are 1/72 inch, so scale 1.5 on a display with ratio 2 asks
                        // for 216 dpi. A page of 595 by 842 at scale 8 and ratio 2 would need 1152
                        // dpi and some 128 million pixels; the limit brings it down to about 417
                        // dpi.
                        double dpi = 72.0 * scale * dpr;
                        const double pixels = shown.width * shown.height * (dpi / 72) * (dpi / 72);
                        if (pixels > kMaxDrawPixels) dpi *= std::sqrt(kMaxDrawPixels / pixels);
                        image = p->render(dpi);
                    }
                }
                // A finished image is kept even if its page is no longer wanted. Without an image,
                // this tells a drawing that was stopped from one that failed; only the failure is
                // remembered.
                cancelled = !image && state->cancelled(page);
            }
            QImage result = image ? *image : QImage();
            result.setDevicePixelRatio(dpr);
            // The canvas outlives its workers (its destructor waits for them).
            QMetaObject::invokeMethod(
                this,
                [this, page, result, scale, contentVersion, cancelled] {
                    drawingArrived(page, result, scale, contentVersion, cancelled);
                },
                Qt::QueuedConnection);
        });
    }
}

// Runs on the GUI thread when a job is done. The entry in inFlight_ goes first, or the scheduling
// at the end would skip this page.
void PdfCanvas::drawingArrived(int page, QImage image, double scale, int contentVersion, bool cancelled) {
    inFlight_.erase(page);
    // The page count is checked because the document may have become shorter. The scale is not
    // checked: an image at the old scale is still stored and shown stretched until the sharper one
    // arrives.
    if (page < pageCount() && !cancelled && contentVersion == contentVersion_[static_cast<std::size_t>(page)]) {
        // A page poppler cannot draw is kept as tried, blank, until it changes.
        cache_[page] = Cached{std::move(image), scale, contentVersion};
        ++pagesDrawn_;
        viewport()->update(pageRectInView(page).toAlignedRect());
    }
    // A drawing that came too late (the scale or the page changed) is asked for again.
    if (std::abs(scale - scale_) > 1e-9 || (page < pageCount() && contentVersion != contentVersion_[static_cast<std::size_t>(page)]))
        scheduleDrawing();
}

// Blocks until no job is outstanding. Results arrive as posted events, so they are delivered here
// by hand, and as an arrival may start another job the steps repeat, for at most 1000 rounds.
void PdfCanvas::waitForDrawing() {
    for (int round = 0; round < 1000; ++round) {
        scheduleDrawing();
        if (inFlight_.empty()) return;
        pool_.waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}

// Marks one page as changed, or all of them if the index is outside the document. The cached image
// stays and is shown until its replacement arrives, so the page does not flash white, while glyphs
// and links are dropped at once since they would describe the old content.
void PdfCanvas::redrawPage(int pageIndex) {
    bytesStale_ = true;
    if (pageIndex < 0 || pageIndex >= pageCount()) {
        for (int& v : contentVersion_) v = static_cast<int>(++render_->version);
        glyphs_.clear();
        links_.clear();
    } else {
        contentVersion_[static_cast<std::size_t>(pageIndex)] = static_cast<int>(++render_->version);
        glyphs_.erase(pageIndex);
        links_.erase(pageIndex);
    }
    // One drawing for all the edits of this turn of the event loop.
    QMetaObject::invokeMethod(this, &PdfCanvas::scheduleDrawing, Qt::QueuedConnection);
    viewport()->update();
}

void PdfCanvas::redrawOverlay() {
    if (overlay_) overlay_->update();
}

void PdfCanvas::takeFocus() {
    if (window()) setFocus(Qt::OtherFocusReason);
}

// Paints from the cache without waiting for a drawing; a page with no image yet stays white. The
// order matters: the shadow lies under the page, and the translucent selection over its image.
void PdfCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Mid));
    const QColor selectionColor = [&] {
        QColor c = palette().color(QPalette::Highlight);
        c.setAlpha(90);
        return c;
    }();
    for (int page : visiblePages()) {
        const QRectF r = pageRectInView(page);
        if (pageBreaks_) painter.fillRect(r.translated(1, 2), QColor(0, 0, 0, 60));
        painter.fillRect(r, Qt::white);
        auto cached = cache_.find(page);
        if (cached != cache_.end() && !cached->second.image.isNull()) {
            // Smoothing is needed only while an image of another scale is stretched to the page's
            // present size.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(cached->second.scale - scale_) > 1e-9);
            painter.drawImage(r, cached->second.image);
        }
        if (selection_)
            for (const PdfSelection::Line& line : selection_->lines)
                if (line.page == page) painter.fillRect(viewFromPage(page, line.bounds), selectionColor);
    }
    // Picks up pages that became visible without another call to schedule them. This does not loop
    // without end, because pages that are up to date start no job and so cause no further paint.
    scheduleDrawing();
}

void PdfCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    overlay_->setGeometry(viewport()->rect());
    // A new width changes the automatic scale and with it the page at the middle, so the page
    // shown before is remembered and returned to.
    const int page = currentPage_;
    relayout();
    if (autoScales_ && page >= 0 && displayMode_ == DisplayMode::singlePageContinuous && !visiblePages().empty() &&
        currentPage_ != page)
        goToPage(page);
    if (model_ && model_->mode() == PDFEditorModel::Mode::crop) fitCropPage();
}

// Qt calls this when a scroll bar's value changes, which is how goToPage() and setScaleFactor()
// get the view refreshed after moving the bars.
void PdfCanvas::scrollContentsBy(int, int) {
    updateCurrentPage();
    scheduleDrawing();
    viewport()->update();
    redrawOverlay();
}

// --- Text ---

const std::vector<Glyph>& PdfCanvas::glyphsOf(int page) {
    // Extracts a page's glyphs at first use and keeps them, an empty list included, so that a page
    // without text is not read again. The reference must not be held across redrawPage() or
    // documentReplaced(), which drop the entry.
    auto it = glyphs_.find(page);
    if (it != glyphs_.end()) return it->second;
    std::vector<Glyph> glyphs;
    if (model_) {
        if (const std::optional<PdfPage> p = model_->document().page(page)) {
            StyleTable styles;
            glyphs = TextExtractor::glyphs(*p, PageGeometry::of(*p), styles, {});
        }
    }
    return glyphs_.emplace(page, std::move(glyphs)).first->second;
}

// Finds the glyph closest to a point; the first one wins at equal distance. Without nearest, the
// point must lie within a glyph. Pages without glyphs give no position.
std::optional<PdfCanvas::TextPosition> PdfCanvas::textPositionAt(QPointF viewPoint, bool nearest) {
    const std::optional<int> page = pageAt(viewPoint, true);
    if (!page) return std::nullopt;
    const std::vector<Glyph>& glyphs = glyphsOf(*page);
    if (glyphs.empty()) return std::nullopt;
    const QRectF r = pageRectInView(*page);
    // Glyph rectangles are measured from the shown page's top left corner in unscaled units, so
    // removing the page's position and the scale is enough; no flip of y is needed here.
    const QPointF a((viewPoint.x() - r.left()) / scale_, (viewPoint.y() - r.top()) / scale_);
    int best = -1;
    double bestDistance = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Rect& g = glyphs[i].rect;
        const double d = distanceToRect(a, QRectF(g.minX(), g.minY(), g.width(), g.height()));
        if (best < 0 || d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    if (!nearest && bestDistance > 0) return std::nullopt;
    return TextPosition{*page, best};
}

// Selects from the glyph nearest one point to the glyph nearest the other, both included, across
// pages if need be. The result holds one rectangle per line in page space, which the markup tools
// use directly.
void PdfCanvas::selectText(QPointF from, QPointF to) {
    std::optional<TextPosition> a = textPositionAt(from, true), b = textPositionAt(to, true);
    if (!a || !b) {
        selection_.reset();
        viewport()->update();
        return;
    }
    // Orders the ends by page and then by glyph, so that dragging backwards selects the same text.
    if (std::tie(b->page, b->glyph) < std::tie(a->page, a->glyph)) std::swap(a, b);
    PdfSelection selection;
    for (int page = a->page; page <= b->page; ++page) {
        const std::vector<Glyph>& glyphs = glyphsOf(page);
        if (glyphs.empty()) continue;
        const std::optional<PdfPage> p = model_->document().page(page);
        const PageGeometry geo = PageGeometry::of(*p);
        const AffineTransform back = geo.transform.inverted();
        const auto toPage = [&](const Rect& analysis) {
            // Analysis space is the shown page measured from its top.
            const Rect upright(analysis.minX(), geo.size.height - analysis.maxY(), analysis.width(), analysis.height());
            return back.apply(upright).standardized();
        };
        // The first and last pages are cut at the chosen glyphs; pages between them are taken
        // whole.
        const int first = page == a->page ? a->glyph : 0;
        const int last = page == b->page ? b->glyph : static_cast<int>(glyphs.size()) - 1;
        // Lines are grouped in the page's own space, where its text runs from left to right
        // whatever the page's turn.
        Rect line = Rect::null();
        QString text;
        double lastX = 0;
        // Stores the line gathered so far and joins its text to the whole with a line break. It
        // does nothing on a null line, so it can be called once more after the loop.
        const auto closeLine = [&] {
            if (line.isNull()) return;
            selection.lines.push_back({page, line, text});
            if (!selection.text.isEmpty()) selection.text += QLatin1Char('\n');
            selection.text += text;
            line = Rect::null();
            text.clear();
        };
        for (int i = first; i <= last; ++i) {
            const Glyph& g = glyphs[static_cast<std::size_t>(i)];
            const Rect r = toPage(g.rect);
            if (!line.isNull()) {
                // A glyph stays on the line if it overlaps it by half the smaller height and does
                // not jump back by more than its own height. A line from 700 to 710 keeps a glyph
                // from 704 to 714, as 6 is at least 5. A glyph 10 high at x 72 after one at x 300
                // starts a new line, even at the same height, as with a jump back to another
                // column.
                const double overlap = std::min(line.maxY(), r.maxY()) - std::max(line.minY(), r.minY());
                const bool sameLine =
                    overlap >= 0.5 * std::min(line.height(), r.height()) && r.minX() >= lastX - r.height();
                if (!sameLine) closeLine();
                else if (g.spaceBefore) text += QLatin1Char(' ');
            }
            lastX = r.minX();
            text += g.text;
            line = line.isNull() ? r : line.united(r);
        }
        closeLine();
    }
    // An empty result clears the selection, so a selection made here has at least one line.
    if (selection.lines.empty()) selection_.reset();
    else selection_ = std::move(selection);
    viewport()->update();
}

std::vector<PdfSelection::Line> PdfCanvas::selectionsByLine() const {
    return selection_ ? selection_->lines : std::vector<PdfSelection::Line>{};
}

void PdfCanvas::clearSelection() {
    selection_.reset();
    viewport()->update();
}

// --- Links ---

bool PdfCanvas::isAllowedExternalLink(const QString& uri) {
    // Accepts web addresses that name a host and mail links that name a recipient; other schemes,
    // such as file, are refused. Strict parsing rejects malformed addresses instead of repairing
    // them.
    const QUrl url(uri.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Follows the link under the point and returns whether there was one. A link whose target is
// refused still returns true, so the click counts as used.
bool PdfCanvas::followLink(QPointF viewPoint) {
    if (!model_) return false;
    const std::optional<int> page = pageAt(viewPoint, false);
    if (!page) return false;
    auto it = links_.find(*page);
    if (it == links_.end()) it = links_.emplace(*page, PdfLinks::onPage(model_->document(), *page)).first;
    const Point q = pageFromView(*page, viewPoint);
    // Searched from the back, so that where links overlap the one listed last wins.
    for (auto link = it->second.rbegin(); link != it->second.rend(); ++link) {
        const Rect& r = link->rect;
        if (q.x < r.minX() || q.x > r.maxX() || q.y < r.minY() || q.y > r.maxY()) continue;
        if (link->kind == PdfLink::Kind::internal) goToPage(link->page);
        else if (link->kind == PdfLink::Kind::uri && isAllowedExternalLink(link->uri) && openExternal)
            openExternal(QUrl(link->uri.trimmed(), QUrl::StrictMode));
        return true;
    }
    return false;
}

// --- Events ---

QColor PdfCanvas::color() const { return model_ ? model_->color() : QColor(255, 204, 0); }

QString PdfCanvas::rotatedPageHint() {
    return QString::fromStdString(
        L("回転したページには文字を書き込めません。ページを整理で回転を戻してから追加してください"));
}

// Sets up layout and scale for a mode of the model. The fields are set directly, and a single
// relayout() follows, instead of one per setter.
void PdfCanvas::configure(PDFEditorModel::Mode mode) {
    // Read first from the model, because relayout() can change currentPage_ on the way.
    const int target = model_ ? model_->selectedPage() : 0;
    if (mode == PDFEditorModel::Mode::crop) {
        // Crop mode chooses its own scale through fitCropPage(), and automatic scaling would
        // replace it at the next relayout.
        autoScales_ = false;
        displayMode_ = DisplayMode::singlePage;
        pageBreaks_ = false;
        minScale_ = 0.05;
        maxScale_ = 8.0;
        relayout();
        if (target >= 0 && target < pageCount()) {
            goToPage(target);
            fitCropPage();
        }
    } else {
        displayMode_ = DisplayMode::singlePageContinuous;
        pageBreaks_ = true;
        autoScales_ = true;
        relayout();
        if (target >= 0 && target < pageCount()) goToPage(target);
    }
    redrawOverlay();
    updateCursor(viewport()->mapFromGlobal(QCursor::pos()));
}

bool PdfCanvas::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) overlay_->setGeometry(viewport()->rect());
    return QAbstractScrollArea::viewportEvent(event);
}

// Start of the plain gesture, which ends either as a text selection or as a click on a link. The
// old selection goes at the press, so a mere click clears it.
void PdfCanvas::defaultPress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    selectFrom_ = event->position();
    selectDragged_ = false;
    if (selection_) clearSelection();
}

void PdfCanvas::defaultMove(QMouseEvent* event) {
    if (!selectFrom_ || !(event->buttons() & Qt::LeftButton)) return;
    // Moves under 3 pixels, counted as horizontal plus vertical distance, still belong to a click:
    // (1, 1) does not start a selection, (2, 1) does. Without this, a slightly shaky click could
    // not follow a link.
    if (!selectDragged_ && (event->position() - *selectFrom_).manhattanLength() < 3) return;
    selectDragged_ = true;
    selectText(*selectFrom_, event->position());
}

void PdfCanvas::defaultRelease(QMouseEvent* event) {
    if (selectFrom_ && !selectDragged_) followLink(event->position());
    selectFrom_.reset();
    selectDragged_ = false;
}

void PdfCanvas::mousePressEvent(QMouseEvent* event) {
    // Sent before anything else, so that an entry still open can be completed before this press
    // changes the selection or starts another.
    emit commitEditingRequested();
    const QPointF p = event->position();
    if (!model_) return defaultPress(event);
    setFocus(Qt::MouseFocusReason);
    if (model_->mode() == PDFEditorModel::Mode::crop) return cropMouseDown(p);
    if (model_->mode() != PDFEditorModel::Mode::annotate) return defaultPress(event);
    annotateMouseDown(event, p);
}

// Qt sends a double click in place of the second press. Treating it as a press keeps quick strokes
// from being lost; the event keeps its type, by which annotateMouseDown() recognises a double
// click on text.
void PdfCanvas::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

// Starts the gesture of the chosen tool on the nearest page, so a press in the gap between pages
// works too. Tools that drag record the start here; the others only send a request, which is
// answered elsewhere.
void PdfCanvas::annotateMouseDown(QMouseEvent* event, QPointF p) {
    const std::optional<int> page = pageAt(p, true);
    if (!page) return defaultPress(event);
    const Point q = pageFromView(*page, p);
    const PDFTool tool = model_->tool();
    const bool rotated = pages_[static_cast<std::size_t>(*page)].rotation != 0;
    switch (tool) {
    case PDFTool::select: {
        const std::optional<PdfAnnotation> hit = PdfAnnotations::at(model_->document(), *page, q);
        const QString type = hit ? hit->subtype() : QString();
        // Links, form fields and popups cannot be picked up. They count as a miss, so the press
        // goes on to text selection and, on release, to following the link.
        if (!hit || type == QLatin1String("Link") || type == QLatin1String("Widget") || type == QLatin1String("Popup")) {
            selectedAnnotation.reset();
            redrawOverlay();
            return defaultPress(event);
        }
        if (event->type() == QEvent::MouseButtonDblClick && type == QLatin1String("FreeText")) {
            emit freeTextEditRequested(*hit, *page);
            return;
        }
        selectedAnnotation = hit;
        // The bounds at the press stay fixed during the drag: moves are measured from them, and
        // the release compares with them to see whether anything moved.
        moveOrigin = hit->bounds();
        dragStart = p;
        dragPage = *page;
        redrawOverlay();
        return;
    }
    case PDFTool::fixText:
    case PDFTool::text:
        if (rotated) {
            model_->setHint(rotatedPageHint());
            return;
        }
        if (tool == PDFTool::fixText) emit fixTextRequested(*page, q);
        else emit textEntryRequested(tool, p, *page);
        return;
    case PDFTool::highlight:
    case PDFTool::underline:
    case PDFTool::strike:
        // These tools run a text selection and record a drag at the same time, because only the
        // release shows whether there was text to mark.
        dragStart = dragCurrent = p;
        dragPage = *page;
        return defaultPress(event);
    case PDFTool::pen:
        inkPoints = {q};
        dragPage = *page;
        return;
    case PDFTool::rect:
    case PDFTool::oval:
    case PDFTool::arrow:
    case PDFTool::whiteout:
    case PDFTool::redact:
        dragStart = dragCurrent = p;
        dragPage = *page;
        return;
    case PDFTool::note:
        emit textEntryRequested(tool, p, *page);
        return;
    case PDFTool::signature:
        emit signatureRequested(*page, q);
        return;
    }
}

void PdfCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    // With no left button held, the move is a hover and only the cursor may change.
    if (!(event->buttons() & Qt::LeftButton)) {
        updateCursor(p);
        return;
    }
    if (!model_) return defaultMove(event);
    switch (model_->mode()) {
    case PDFEditorModel::Mode::crop:
        return cropMouseDragged(p, event->modifiers() & Qt::ShiftModifier);
    case PDFEditorModel::Mode::annotate:
        return annotateMouseDragged(event, p);
    default:
        return defaultMove(event);
    }
}

void PdfCanvas::annotateMouseDragged(QMouseEvent* event, QPointF p) {
    switch (model_->tool()) {
    case PDFTool::select:
        if (selectedAnnotation && moveOrigin && dragStart && dragPage) {
            // Both points are converted to page space and the difference is added to the bounds at
            // the press. Adding up single steps instead would gather rounding errors. At scale 2
            // on an upright page, a drag of 20 pixels to the right moves the annotation by 10.
            const Point a = pageFromView(*dragPage, *dragStart), b = pageFromView(*dragPage, p);
            selectedAnnotation->setBounds(moveOrigin->offsetBy(b.x - a.x, b.y - a.y));
            // The page shows the annotation where it will land.
            redrawPage(*dragPage);
            redrawOverlay();
            return;
        }
        return defaultMove(event);
    case PDFTool::highlight:
    case PDFTool::underline:
    case PDFTool::strike:
        dragCurrent = p;
        return defaultMove(event);
    case PDFTool::pen:
        // Points belong to the page where the stroke began, even if the pointer leaves it, so a
        // stroke never spans two pages.
        if (dragPage) inkPoints.push_back(pageFromView(*dragPage, p));
        redrawOverlay();
        return;
    case PDFTool::rect:
    case PDFTool::oval:
    case PDFTool::arrow:
    case PDFTool::whiteout:
    case PDFTool::redact:
        dragCurrent = p;
        redrawOverlay();
        return;
    default:
        return defaultMove(event);
    }
}

void PdfCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    if (!model_) return defaultRelease(event);
    switch (model_->mode()) {
    case PDFEditorModel::Mode::crop:
        cropMouseUp();
        redrawOverlay();
        return;
    case PDFEditorModel::Mode::annotate:
        return annotateMouseUp(event, p);
    default:
        defaultRelease(event);
        redrawOverlay();
        return;
    }
}

// Completes the gesture begun in annotateMouseDown() and hands the result to the model. The drag
// points are cleared even when nothing is added, so that the next gesture does not start from old
// ones.
void PdfCanvas::annotateMouseUp(QMouseEvent* event, QPointF p) {
    PdfDocument& doc = model_->document();
    const PDFTool tool = model_->tool();
    switch (tool) {
    case PDFTool::select:
        // A click without movement leaves the bounds equal, and no move is reported to the model.
        if (selectedAnnotation && moveOrigin && !(selectedAnnotation->bounds() == *moveOrigin))
            model_->moved(*selectedAnnotation, *moveOrigin);
        moveOrigin.reset();
        dragStart.reset();
        // Without a picked annotation the press went to defaultPress(), so its counterpart has to
        // end that gesture.
        if (!selectedAnnotation) defaultRelease(event);
        redrawOverlay();
        return;
    case PDFTool::rect:
    case PDFTool::oval:
    case PDFTool::arrow:
    case PDFTool::whiteout:
    case PDFTool::redact:
        if (dragStart && dragCurrent && dragPage) {
            const Point a = pageFromView(*dragPage, *dragStart), b = pageFromView(*dragPage, *dragCurrent);
            const Rect span(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
            // An arrow is judged by its length, since a level one has no height: from (10, 10) to
            // (110, 10) the span is 100 by 0 and would fail the test for boxes. Boxes need more
            // than 4 units each way, so an accidental click adds nothing.
            if (model_->tool() == PDFTool::arrow && std::hypot(b.x - a.x, b.y - a.y) > 6.0) {
                if (auto arrow = AnnotationRecipes::arrow(doc, a, b, color())) model_->add(*arrow, *dragPage);
            } else if (span.width() > 4.0 && span.height() > 4.0) {
                if (auto box = AnnotationRecipes::shape(doc, tool, span, color())) model_->add(*box, *dragPage);
            }
        }
        dragStart.reset();
        dragCurrent.reset();
        redrawOverlay();
        return;
    case PDFTool::pen:
        // A single point is a click and makes no stroke.
        if (dragPage && inkPoints.size() >= 2)
            if (auto ink = AnnotationRecipes::ink(doc, inkPoints, color(), 2.0)) model_->add(*ink, *dragPage);
        inkPoints.clear();
        dragPage.reset();
        redrawOverlay();
        return;
    case PDFTool::highlight:
    case PDFTool::underline:
    case PDFTool::strike: {
        if (dragCurrent) dragCurrent = p;
        // Ends the text selection before it is looked at; a press without a drag follows a link
        // here, as in the view mode.
        defaultRelease(event);
        const QString subtype = tool == PDFTool::highlight   ? QStringLiteral("Highlight")
                                : tool == PDFTool::underline ? QStringLiteral("Underline")
                                                             : QStringLiteral("StrikeOut");
        if (selection_ && !isWhite(selection_->text)) {
            // A copy of the lines, so that the loop does not depend on selection_ while the model
            // is being changed. Each line becomes an annotation of its own on its own page, which
            // lets a selection run across pages.
            const std::vector<PdfSelection::Line> lines = selectionsByLine();
            for (const PdfSelection::Line& line : lines)
                if (line.bounds.width() > 1.0 && line.bounds.height() > 1.0)
                    if (auto a = AnnotationRecipes::markup(doc, subtype, line.bounds, color())) model_->add(*a, line.page);
            clearSelection();
        } else if (tool == PDFTool::highlight && dragStart && dragCurrent && dragPage) {
            const Point a = pageFromView(*dragPage, *dragStart), b = pageFromView(*dragPage, *dragCurrent);
            const Rect span(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
            if (span.width() > 6.0 && span.height() > 4.0)
                if (auto a2 = AnnotationRecipes::areaHighlight(doc, span, color())) model_->add(*a2, *dragPage);
        }
        dragStart.reset();
        dragCurrent.reset();
        redrawOverlay();
        return;
    }
    default:
        return defaultRelease(event);
    }
}

void PdfCanvas::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (model_ && model_->mode() == PDFEditorModel::Mode::crop) {
        const double s = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
        switch (key) {
        // Arrow keys move the crop by 1, or by 10 with Shift. Page space grows upwards, so Down is
        // the negative direction.
        case Qt::Key_Left: return nudgeCrop(-s, 0);
        case Qt::Key_Right: return nudgeCrop(s, 0);
        case Qt::Key_Down: return nudgeCrop(0, -s);
        case Qt::Key_Up: return nudgeCrop(0, s);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (model_->applyCrop) model_->applyCrop();
            return;
        // Leaves crop mode without calling applyCrop.
        case Qt::Key_Escape: model_->setMode(PDFEditorModel::Mode::view); return;
        default: break;
        }
    }
    if (selectedAnnotation && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        // The annotation is handed to the model before the selection is reset, because the reset
        // destroys the value being passed.
        if (model_) model_->remove(*selectedAnnotation);
        selectedAnnotation.reset();
        redrawOverlay();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Chooses the cursor for the mode and tool: in crop mode the overlay decides by position, drawing
// tools get a cross and text tools a beam. It is set only when it differs, as this runs at every
// hover move.
void PdfCanvas::updateCursor(QPointF p) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (model_ && model_->mode() == PDFEditorModel::Mode::crop) {
        shape = overlay_->cursorAt(p);
    } else if (model_ && model_->mode() == PDFEditorModel::Mode::annotate) {
        switch (model_->tool()) {
        case PDFTool::rect:
        case PDFTool::oval:
        case PDFTool::arrow:
        case PDFTool::whiteout:
        case PDFTool::redact:
        case PDFTool::pen: shape = Qt::CrossCursor; break;
        case PDFTool::text:
        case PDFTool::fixText:
        case PDFTool::note: shape = Qt::IBeamCursor; break;
        default: break;
        }
    }
    if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
}

}  // namespace zelk
