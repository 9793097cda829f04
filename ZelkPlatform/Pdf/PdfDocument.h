#pragma once
// A PDF document held in memory, with the two views that the system reads it through: qpdf
// for its structure (pages, boxes, rotation, document information, writing) and poppler for
// its text and its rendering. Both views read the same bytes with the same password, so a
// page index means the same page in each; when poppler counts the pages differently from
// qpdf (a damaged file that each repairs its own way), poppler is handed the document as qpdf
// writes it, and the two agree again.
//
// Page geometry follows the rules the renderer applies, so that what the boxes say is what a
// rendering shows:
//   - /MediaBox, /CropBox and /Rotate are inherited from the page tree; a box is an array of
//     four numbers, not all zero, its corners put in order; a missing media box is US Letter
//     (612 x 792 pt) at the origin.
//   - The effective crop box is the crop box (the media box when there is none) limited to the
//     media box: along an axis where it is longer than the media box it takes the media box's
//     extent, and it is then clipped to the media box.
//   - /Rotate is an integer taken modulo 360 into 0, 90, 180 or 270; any other value is 0.
//
// Threads: a PdfDocument and its pages belong to one thread at a time; nothing of it may be
// used from two threads at once, also not for reading. Separate documents (each opened from
// the same bytes, one per worker) may be used on separate threads at the same time; that is
// how pages render in parallel. PdfPage values are handles into their document and are valid
// only while it lives.

#include "ZelkPlatform/Base/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zelk {

class PdfDocument;

namespace PdfNative {
struct Access;
}

class PdfPage {
public:
    // Index of the page in its document, from 0.
    int index() const { return index_; }

    // The inherited media box, in PDF page space (points, y up).
    Rect mediaBox() const;
    // The effective crop box (see the top of this file), in PDF page space.
    Rect cropBox() const;
    // Clockwise rotation of the page when shown: 0, 90, 180 or 270.
    int rotation() const;
    // The crop box's size as shown, after the rotation.
    Size displaySize() const;

    // From PDF page space into the shown page: translate by minus the crop box's origin,
    // rotate by the page's rotation (clockwise), and move into the first quadrant, y up. The
    // crop box maps onto (0, 0, displaySize().width, displaySize().height).
    AffineTransform cropBoxTransform() const;

    // The pixel size of a rendering at `dpi`: each side of displaySize() multiplied by dpi,
    // divided by 72 and rounded up. {0, 0} for a non-positive or non-finite resolution.
    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    PixelSize pixelSize(double dpi) const;

    // The page as shown (crop box, rotation, annotations) drawn on white at `dpi`, as an
    // opaque 32-bit image. Nothing when the resolution is not positive and finite, the
    // picture would have no pixels or more than kMaxRenderPixels (checked before anything is
    // allocated), the document is locked, poppler cannot draw the page, the page is not
    // drawable, or the drawing was stopped: it takes at most kRenderBudget, and a
    // PdfInterruption of the thread stops it early.
    std::optional<QImage> render(double dpi) const;
    // A region of the shown page, given in points with the origin at the top left and y
    // growing downwards (the page analysis space), at `pixelsPerPoint`; the picture is the
    // region's size times pixelsPerPoint, rounded to whole pixels, and parts of the region
    // beyond the page come out white. Nothing on the same grounds as render().
    std::optional<QImage> renderRegion(const Rect& region, double pixelsPerPoint) const;

    // The page's text as poppler reads it; empty for a page without text or a locked document.
    // A page with inline images past the pixel guard is read from a copy without them.
    QString text() const;
    // The page's content or a form it draws holds an inline image declaring more pixels than
    // the pixel guard allows (InlineImageGuard.h); false for a page that is not drawable.
    bool hasOversizedInlineImages() const;

    // False for a page that asks more drawing of poppler than a page may (operators, forms
    // drawn and text shown in them, counted with the forms each time they are drawn): such a
    // page renders to nothing and has no text, and poppler never reads it, because its text
    // reading cannot be interrupted.
    bool isDrawable() const;

private:
    friend class PdfDocument;
    friend struct PdfNative::Access;
    PdfPage(const PdfDocument* document, int index) : document_(document), index_(index) {}

    const PdfDocument* document_;
    int index_;
};

// While one lives, a page being drawn on its thread stops as soon as `cancelled` answers
// true, and renders to nothing. The engine holds one for each run; scopes nest, and the
// innermost is asked.
class PdfInterruption {
public:
    explicit PdfInterruption(std::function<bool()> cancelled);
    ~PdfInterruption();
    PdfInterruption(const PdfInterruption&) = delete;
    PdfInterruption& operator=(const PdfInterruption&) = delete;

    // Whether the innermost scope of this thread says stop; false without one.
    static bool requested();

private:
    std::function<bool()> cancelled_;
    const PdfInterruption* outer_;
};

class PdfDocument {
public:
    // The largest picture a rendering makes, in pixels.
    static constexpr std::int64_t kMaxRenderPixels = 300'000'000;
    // The longest one rendering of a page or a region may take.
    static constexpr std::chrono::milliseconds kRenderBudget{30'000};

    // Opens a PDF from its bytes, trying `password` (as user or owner password) on an
    // encrypted one. Answers nothing for bytes that are no PDF, or a PDF too damaged to repair
    // (no readable page tree, a page tree that loops). An encrypted document that the password
    // does not open (or that needs one when none is given) opens locked: isLocked() is true,
    // it has no pages until unlock() succeeds, and only isEncrypted() and unlock() mean
    // anything.
    static std::unique_ptr<PdfDocument> open(const QByteArray& bytes,
                                             const std::optional<QString>& password = std::nullopt);

    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    bool isEncrypted() const;
    // Encrypted, and not opened by a password yet.
    bool isLocked() const;
    // Tries the password on a locked document; true when the document is (now) open. A
    // document that is not locked answers true without testing the password.
    bool unlock(const QString& password);

    // 0 for a locked document.
    int pageCount() const;
    // The page at `index`; nothing when the index is out of range or the document is locked.
    std::optional<PdfPage> page(int index) const;

    // The document information entries, as text; nothing when absent or not text.
    std::optional<QString> title() const;
    std::optional<QString> creator() const;
    std::optional<QString> producer() const;

    // The document serialised, with its encryption kept (same method and passwords) when it
    // was encrypted; empty when it cannot be written, also for a locked document.
    QByteArray data() const;

    // The document opened once more, with the same password, for drawing on another thread: a
    // document and its pages serve one thread at a time. Read from the bytes it was opened
    // from, or from data() once it was changed; nothing for a locked document.
    std::unique_ptr<PdfDocument> reopened() const;
    // What opens the document once more as reopened() does, made on this document's thread
    // and then callable on any thread, once per opening wanted; empty for a locked document
    // or one that cannot be written.
    std::function<std::unique_ptr<PdfDocument>()> reopener() const;

    // To be called after the document was changed through its qpdf view (PdfNative.h): the
    // poppler views are dropped and made again from data() when next needed.
    void contentChanged();

private:
    friend class PdfPage;
    friend struct PdfNative::Access;
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

}  // namespace zelk
