#pragma once
// The analysis of one PDF document for one reconstruction or workbook export: the shared
// style table, the analysed pages and what was learnt about the document as a whole. Used
// from one thread.
//
// analyze() runs, in order: page preparation (geometry, content scan, text-layer glyphs, the
// recognition tests), recognition of the pages that need it, page analysis (tables, figures,
// lines, drawn images), the removal of running headers, footers and page numbers, the removal
// of images repeated across pages, and the two document-wide measures (layout body size,
// slide deck). flows() then puts every page into reading order. A long document without
// pictures is prepared and analysed on several threads (see analyzeOnThreads), to the same
// records as on one.

#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Images/PDFImageDecoder.h"
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPDF/Reconstruction/Records.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace zelk {

class OcrService;

class DocumentAnalyzer {
public:
    using Progress = std::function<void(double fraction)>;
    using Cancelled = std::function<bool()>;

    explicit DocumentAnalyzer(PDFReconstructionOptions options)
        : styles(std::make_shared<StyleTable>()), options(std::move(options)) {}

    // Fills `pages`, `layoutBodySize` and `isSlideDeck` from the document. Progress gets
    // fractions from 0 to 1 that never decrease, on the calling thread. `cancelled` is polled
    // on the calling thread only, between pages (while pages are prepared on other threads,
    // about every 50 ms); once it answers true the analysis stops where it is and its records are
    // incomplete: the caller is expected to discard them. Called once per analyser.
    void analyze(const PdfDocument& document, const Progress& progress = {}, const Cancelled& cancelled = {});

    // Every page of the document in reading order: one flow per analysed page, each opening
    // with the page's start. Reads the pages and changes nothing.
    std::vector<Flow> flows() const;
    // The same flows, the pages' lines moved into them rather than copied: the pages keep
    // their numbers and geometry, not their lines. For a caller done with the pages.
    std::vector<Flow> takeFlows();

    // The largest picture of a figure, in pixels; also the limit of each side.
    static constexpr std::int64_t kMaxFigurePixels = 40'000'000;

    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    // The part of `rect` on a page of `pageSize` and its pixels at 144 dpi (2 a point); nothing
    // when that part is under 4 pt either way or the picture exceeds kMaxFigurePixels.
    static std::optional<std::pair<Rect, PixelSize>> figureRaster(const Rect& rect, Size pageSize);

    // A region of the page (in its analysis space) drawn over white at 144 dpi, PNG or, when
    // it looks like a photograph, JPEG, shown at the size of its part on the page. Nothing
    // where figureRaster gives nothing (so nothing is drawn or allocated then) or drawing or
    // encoding fails. Only the size of `geo` is read.
    static std::optional<DocImage> renderRegion(const PdfPage& page, const PageGeometry& geo, const Rect& rect);

    // Draws and encodes figures on threads of its own (started with the first figure), each
    // with its own opening of the document, while the owning thread goes on with the
    // analysis; `document` must outlive the renderer. A drawing thread holds the
    // pixels of one figure at a time. Each figure is put in its place in the pages by
    // finish(), or dropped there when it could not be drawn or encoded, as renderRegion would
    // have given nothing. When the document cannot be opened again or no thread starts, the
    // figures are drawn on the owner's thread as they come; while finish() waits, the owner
    // draws what is still queued beside the threads. `cancelled` is asked on the owner's
    // thread only; a cancelled or destroyed renderer stops its drawings.
    class FigureRenderer {
    public:
        FigureRenderer(const PdfDocument& document, Cancelled cancelled);
        ~FigureRenderer();
        FigureRenderer(const FigureRenderer&) = delete;
        FigureRenderer& operator=(const FigureRenderer&) = delete;

        // The figure at `rect` of `page` becomes images[slot] of the page at `position` in
        // `pages`.
        void add(std::size_t position, std::size_t slot, const PdfPage& page, const PageGeometry& geo,
                 const Rect& rect);
        // The drawn image of `placement` (see drawnImage()) becomes images[slot] of the page at
        // `position`; false, with nothing queued, when its stream or colour space is no
        // indirect object of the document, which the threads could find in their openings.
        bool addImage(std::size_t position, std::size_t slot, const ImagePlacement& placement, const Rect& visible);
        // Waits for every figure and puts each in its place; the places of those that failed
        // are removed. False when cancelled meanwhile (the pages are then incomplete).
        bool finish(std::vector<PageAnalysis>& pages);

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    // The image of a placement as the page shows it: decoded, cut to `visible` when only part
    // of it shows, shown at the size of `visible`; nothing when it does not decode.
    static std::optional<DocImage> drawnImage(const ImagePlacement& placement, const Rect& visible);

    // The visible part of an image drawn whole at `drawn`, in the image's own format (PNG with
    // its alpha); nothing when `drawn` has no area, the image does not decode or the part is
    // under 4 pixels either way.
    static std::optional<PDFImageDecoder::Decoded> crop(const PDFImageDecoder::Decoded& image, const Rect& drawn,
                                                        const Rect& visible);

    // The flows of the pages; their lines are moved out of `taken` (the pages themselves)
    // when given.
    std::vector<Flow> flowsOf(std::vector<PageAnalysis>* taken) const;

    // Every glyph style of the document is interned here; shared with the builders.
    const std::shared_ptr<StyleTable> styles;
    const PDFReconstructionOptions options;
    // One record per readable page, in page order.
    std::vector<PageAnalysis> pages;
    // The text size that carries the most characters; the size tolerance of reading order.
    double layoutBodySize = 10.0;
    bool isSlideDeck = false;
    // What recognises the pages that need it; the system's service when not set. Must outlive
    // the analysis.
    const OcrService* recognitionService = nullptr;

    // ---- the steps of analyze(), each usable on its own

    // What preparation gathers about one page before recognition and page analysis. The page
    // and the records of the scan point into the document, which must stay open.
    struct Prepared {
        PdfPage page;
        // The page's index in the document, from 0.
        int index = 0;
        PageGeometry geo;
        PageGraphics graphics;
        std::vector<Glyph> glyphs;
        // Too little text on a page that is a picture or a drawing: its text must be recognised.
        bool scanned = false;
        // Text whose layer does not match what the page draws; false whenever `scanned`.
        bool unreadable = false;
        // The ruled tables and figures of a page whose own text layer is analysed, found while
        // the other pages are prepared so that their figures are drawn meanwhile (see detect()).
        struct Detected {
            std::vector<TableGrid> tables;
            // The glyphs that the tables and figures took.
            std::vector<bool> consumed;
            // The image streams that the figures took in.
            std::set<std::int64_t> figureKeys;
            // The figures' pictures, or their empty places when a renderer draws them.
            std::vector<PageAnalysis::PlacedImage> images;
        };
        std::optional<Detected> detected;
    };

    // The page's geometry, content scan, glyphs (styles interned here) and whether its text
    // must be recognised; the second form keeps the fonts it reads in `fonts` for the other
    // pages of the same document.
    Prepared prepare(const PdfPage& page);
    Prepared prepare(const PdfPage& page, GraphicsScanner::Fonts& fonts);

    // The recognised lines of the pages at positions `indices` of `prepared`, keyed by
    // position, in the options' languages; a page that could not be drawn has no entry, and
    // nothing is recognised without language data. The pages are drawn on the calling thread
    // and recognised on a pool of threads of their own; `progress` gets the number of pages
    // done, on the calling thread. Returns when every page is done or `cancelled` said so.
    std::map<std::size_t, std::vector<DisplayLine>> recognize(const std::vector<Prepared>& prepared,
                                                              const std::vector<std::size_t>& indices,
                                                              const std::function<void(int done)>& progress,
                                                              const Cancelled& cancelled = {});

    // The ruled tables and figures of a prepared page read from its own text layer (steps 3
    // and 4 of analyzePage), the figures handed to `renderer` as the page at `position` as
    // analyzePage would; kept in `prepared.detected` for analyzePage, which must then be given
    // no recognised lines.
    void detect(Prepared& prepared, FigureRenderer* renderer, std::size_t position);

    // One prepared page analysed: its glyphs (the recognised ones when `ocrLines` holds any),
    // ruled tables and figures with the glyphs they take, the remaining glyphs as lines, and
    // the drawn images worth keeping.
    // With `renderer`, figures are handed to it as the page at `position` of `pages`, their
    // places held by empty images until its finish(). Tables and figures already detected are
    // taken from `prepared`.
    PageAnalysis analyzePage(const Prepared& prepared, const std::vector<DisplayLine>* ocrLines = nullptr,
                             FigureRenderer* renderer = nullptr, std::size_t position = 0);

    // Drops from `pages` the lines of running headers and footers and page numbers at the
    // page edges, and page numbers standing apart at the end of a page's first or last line.
    void removeRunningHeadersFooters();

    // Keeps each image that recurs on several pages only where it first stands.
    void dedupeRepeatedImages();

    // The patterns a page number matches (whole text); those that do not compile are left out.
    static const std::vector<QRegularExpression>& pageNumberPatterns();
    // The text with blanks and tabs trimmed and the full-width forms and the ideographic space
    // made half-width, as page numbers are tested.
    static QString pageNumberText(const QString& text);
    static bool isPageNumber(const QString& text);
    // The line's glyph texts joined, every run of digit-only glyphs as one "#".
    static QString lineKey(const TextLine& line);
    // The size carrying the most characters over all lines of the pages (10 when none has
    // one); of sizes tied for the most, the smallest.
    static double dominantSize(const std::vector<PageAnalysis>& pages);

private:
    // prepare() with the glyph styles interned in `table`.
    Prepared prepareIn(const PdfPage& page, GraphicsScanner::Fonts& fonts, StyleTable& table) const;
    // Steps 3 and 4 of analyzePage on `glyphs` and `graphics`, the page's own or those kept
    // after recognition, whose styles are those of `table`.
    Prepared::Detected detectIn(const Prepared& prepared, const std::vector<Glyph>& glyphs,
                                const PageGraphics& graphics, bool scannedText, FigureRenderer* renderer,
                                std::size_t position, const StyleTable& table) const;
    // analyzePage with the tables and figures found beforehand (`detected`) or, without them,
    // found here; the page's styles are those of `table`, where recognised glyphs intern theirs.
    PageAnalysis analyzeWith(const Prepared& prepared, std::optional<Prepared::Detected> detected,
                             const std::vector<DisplayLine>* ocrLines, FigureRenderer* renderer,
                             std::size_t position, StyleTable& table) const;
    // Steps 1 to 5 of analyze() for a document without pictures, its pages prepared and
    // analysed on `threads` threads, each with its own opening of the document, fonts and
    // styles; the pages come out in page order with the styles interned in `styles` as on
    // one thread. False when cancelled meanwhile.
    bool analyzeOnThreads(const PdfDocument& document, int threads, const std::function<void(double)>& report,
                          const Cancelled& cancelled);
    // Steps 6 to 9 of analyze(), once the pages are analysed.
    void finishDocument(const PdfDocument& document);
};

}  // namespace zelk
