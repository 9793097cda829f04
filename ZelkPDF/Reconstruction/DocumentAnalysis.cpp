// The analysis of a whole document: every page prepared, analysed and cleaned up, then the
// two measures taken over the document that reading order and block building rely on.
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Images/PDFImageDecoder.h"
#include "ZelkPDF/Ocr/RecognitionPool.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPDF/Reconstruction/FigureDetector.h"
#include "ZelkPDF/Reconstruction/RuledTableDetector.h"
#include "ZelkPDF/Reconstruction/UnruledTableDetector.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

namespace zelk {

namespace {

double area(const Rect& r) { return r.isNull() ? 0 : r.width() * r.height(); }

std::int64_t floorCoordinate(double v) { return SafeInt::floor(v, -1'000'000'000, 1'000'000'000); }

// Progress that never goes back, whatever a phase computes.
class Reporter {
public:
    explicit Reporter(const DocumentAnalyzer::Progress& progress) : progress_(progress) {}
    void operator()(double fraction) {
        if (!progress_) return;
        last_ = std::max(last_, fraction);
        progress_(last_);
    }

private:
    const DocumentAnalyzer::Progress& progress_;
    double last_ = 0;
};

// The names of the programs that make slide decks, in the order they are tried.
constexpr std::array<const char*, 5> kPresentationPrograms = {"PowerPoint", "Keynote", "Impress", "Google Slides",
                                                              "Presentation"};

// The bytes of a page's grey picture at the recognition scale, with room for rounding.
std::int64_t pictureBytes(Size pixels) {
    const auto width = static_cast<std::int64_t>(pixels.width) + 1;
    const auto height = static_cast<std::int64_t>(pixels.height) + 1;
    return ((width + 3) / 4 * 4) * height;
}

// From this many pages on, figures are drawn on threads of their own.
constexpr std::size_t kPagesForFigureThreads = 4;

// From this many pages on, a document without pictures is prepared and analysed on threads
// of their own, with at least two pages for each thread: each thread opens the document once
// more, and a few pages are done before the threads would have started.
constexpr int kPagesForPageThreads = 8;
constexpr int kPagesPerPageThread = 2;
// At most this many threads prepare pages, each with its own opening of the document and its
// own heap: past four, a 350-page book took 11 MB more for each thread and hardly less time,
// the rest of the conversion being on one thread.
constexpr int kMaxPageThreads = 4;
// A thread starts a page only while fewer than this many pages per thread wait to be taken in
// page order, so that a slow page holds up no more than that.
constexpr int kPagesAheadPerThread = 2;

// What a preparing thread hands over for one page.
struct ThreadPage {
    // The document has the page.
    bool present = false;
    // The page's styles, in the order the page first used them; its glyphs index these.
    StyleTable styles;
    // The page analysed on its thread, or
    std::optional<PageAnalysis> analysis;
    // prepared only, for its text to be recognised first.
    std::optional<DocumentAnalyzer::Prepared> prepared;
    // What the page's preparation or analysis threw, thrown again when the page is taken.
    std::exception_ptr error;
};

// Pages prepared on threads of their own, each thread with its own opening of the document
// and its own fonts, and taken in page order on the owner's thread. The threads start at
// once and take pages in order, at most `ahead` beyond the next one to be taken. A thread
// that cannot open the document leaves its share to the others; once none runs, the owner
// prepares the pages itself with its own opening. The openings are closed with the threads,
// so that what the pages' records hold of them stays valid until then.
class PageThreads {
public:
    using Work = std::function<ThreadPage(const PdfDocument& document, int index, GraphicsScanner::Fonts& fonts)>;

    PageThreads(const PdfDocument& document, int pageCount, int threads, Work work)
        : document_(document), count_(pageCount), ahead_(std::max(threads, 1) * kPagesAheadPerThread),
          work_(std::move(work)) {
        const std::function<std::unique_ptr<PdfDocument>()> open = document.reopener();
        if (!open) return;
        openings_.resize(static_cast<std::size_t>(threads));
        threads_.reserve(static_cast<std::size_t>(threads));
        for (int i = 0; i < threads; ++i) {
            {
                const std::lock_guard lock(mutex_);
                ++running_;
            }
            try {
                threads_.emplace_back([this, open, i] { run(open, openings_[static_cast<std::size_t>(i)]); });
            } catch (const std::system_error&) {
                // Fewer threads, or none: the owner then prepares what they leave.
                const std::lock_guard lock(mutex_);
                --running_;
                break;
            }
        }
    }

    ~PageThreads() {
        stop();
        // The pages not taken go before the openings they point into.
        done_.clear();
    }
    PageThreads(const PageThreads&) = delete;
    PageThreads& operator=(const PageThreads&) = delete;

    // The page at `index`, the pages before it taken already; waits for it, asking `stop`
    // about every 50 ms, and gives nothing once it answers true.
    std::optional<ThreadPage> take(int index, const std::function<bool()>& stop) {
        std::unique_lock lock(mutex_);
        taken_ = index + 1;
        room_.notify_all();
        for (;;) {
            if (const auto found = done_.find(index); found != done_.end()) {
                ThreadPage page = std::move(found->second);
                done_.erase(found);
                return page;
            }
            if (running_ == 0 && next_ <= index) {
                // No thread is left to prepare it: the owner does, with its own opening.
                next_ = index + 1;
                lock.unlock();
                if (stop()) return std::nullopt;
                return perform(document_, index, ownFonts_);
            }
            ready_.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            if (stop()) return std::nullopt;
            lock.lock();
        }
    }

    // The threads stopped between pages (or as soon as poppler can, while it draws) and ended;
    // their openings stay open until the object is destroyed.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        room_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    ThreadPage perform(const PdfDocument& document, int index, GraphicsScanner::Fonts& fonts) {
        try {
            return work_(document, index, fonts);
        } catch (...) {
            ThreadPage failed;
            failed.error = std::current_exception();
            return failed;
        }
    }

    void run(const std::function<std::unique_ptr<PdfDocument>()>& open, std::unique_ptr<PdfDocument>& mine) {
        try {
            mine = open();
        } catch (const std::bad_alloc&) {
        }
        if (mine) {
            const PdfInterruption interruption([this] { return stopping_.load(); });
            GraphicsScanner::Fonts fonts;
            std::unique_lock lock(mutex_);
            for (;;) {
                room_.wait(lock, [this] { return stopping_ || next_ >= count_ || next_ < taken_ + ahead_; });
                if (stopping_ || next_ >= count_) break;
                const int index = next_++;
                lock.unlock();
                ThreadPage page = perform(*mine, index, fonts);
                lock.lock();
                done_.emplace(index, std::move(page));
                ready_.notify_all();
            }
        }
        const std::lock_guard lock(mutex_);
        --running_;
        ready_.notify_all();
    }

    const PdfDocument& document_;
    const int count_;
    const int ahead_;
    const Work work_;
    GraphicsScanner::Fonts ownFonts_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a page done, or a thread ended
    std::condition_variable room_;   // a page taken, or stopping
    // The next page to start, and the pages before taken_ were taken.
    int next_ = 0;
    int taken_ = 0;
    int running_ = 0;
    std::atomic<bool> stopping_{false};
    std::map<int, ThreadPage> done_;
    // One per thread, made and used by that thread alone; declared before the threads so that
    // they are closed after the threads end.
    std::vector<std::unique_ptr<PdfDocument>> openings_;
    std::vector<std::thread> threads_;
};

// The styles of `glyphs`, indices of a page's own table, made those of the document's.
void restyle(std::vector<Glyph>& glyphs, const std::vector<int>& map) {
    for (Glyph& g : glyphs) g.style = map.at(static_cast<std::size_t>(g.style));
}

void restyle(std::vector<TextLine>& lines, const std::vector<int>& map) {
    for (TextLine& line : lines)
        for (Segment& segment : line.segments) restyle(segment.glyphs, map);
}

void restyle(PageAnalysis& page, const std::vector<int>& map) {
    restyle(page.lines, map);
    for (TableGrid& table : page.tables)
        for (std::vector<TableGrid::Cell>& row : table.rows)
            for (TableGrid::Cell& cell : row) restyle(cell.lines, map);
}

}  // namespace

// A size replaces the choice only with a strictly larger total, and sizes are visited in
// ascending order, so the smaller size wins a tie.
double DocumentAnalyzer::dominantSize(const std::vector<PageAnalysis>& pages) {
    std::map<double, double> chars;
    for (const PageAnalysis& page : pages)
        for (const TextLine& line : page.lines)
            if (!std::isnan(line.size)) chars[line.size] += line.charCount;
    double best = -1, size = 10.0;
    for (const auto& [s, total] : chars) {
        if (total > best) {
            best = total;
            size = s;
        }
    }
    return size;
}

DocumentAnalyzer::Prepared DocumentAnalyzer::prepare(const PdfPage& page) {
    GraphicsScanner::Fonts fonts;
    return prepare(page, fonts);
}

DocumentAnalyzer::Prepared DocumentAnalyzer::prepare(const PdfPage& page, GraphicsScanner::Fonts& fonts) {
    return prepareIn(page, fonts, *styles);
}

DocumentAnalyzer::Prepared DocumentAnalyzer::prepareIn(const PdfPage& page, GraphicsScanner::Fonts& fonts,
                                                       StyleTable& table) const {
    Prepared prepared{page, page.index(), PageGeometry::of(page), {}, {}, false, false};
    prepared.graphics = GraphicsScanner::scan(page, prepared.geo, true, fonts);
    prepared.glyphs = TextExtractor::glyphsWithScan(page, prepared.geo, table, prepared.graphics);
    // Each page's text is read once: poppler need not keep its copy of it meanwhile.
    PdfNative::releaseGlibPage(page);
    prepared.scanned = PDFOCR::needsOCR(static_cast<int>(std::min<std::size_t>(prepared.glyphs.size(), 1'000'000'000)),
                                        prepared.graphics, prepared.geo);
    prepared.unreadable = !prepared.scanned && PDFOCR::textIsUnreadable(prepared.glyphs, prepared.graphics, prepared.geo.size);
    return prepared;
}

std::map<std::size_t, std::vector<DisplayLine>> DocumentAnalyzer::recognize(const std::vector<Prepared>& prepared,
                                                                            const std::vector<std::size_t>& indices,
                                                                            const std::function<void(int)>& progress,
                                                                            const Cancelled& cancelled) {
    if (indices.empty()) return {};
    const OcrService& service = recognitionService ? *recognitionService : OcrService::standard();
    std::vector<QString> requested(options.languages.begin(), options.languages.end());
    const std::vector<QString> languages = PDFOCR::chooseLanguages(requested, service.supportedLanguages());
    if (languages.empty()) return {};

    RecognitionPool::Options poolOptions;
    poolOptions.cancelled = cancelled;
    poolOptions.progress = progress;
    std::map<int, std::vector<DisplayLine>> found;
    {
        RecognitionPool pool(service, languages, std::move(poolOptions));
        for (const std::size_t k : indices) {
            const PdfPage& page = prepared[k].page;
            const std::optional<Size> pixels = PDFOCR::renderSize(page, PDFOCR::kRenderScale);
            const std::int64_t bytes = pixels ? pictureBytes(*pixels) : 0;
            if (!pool.add(static_cast<int>(k), bytes, prepared[k].geo.size,
                          [&page] { return PDFOCR::render(page, PDFOCR::kRenderScale); }))
                break;
        }
        found = pool.finish();
    }
    std::map<std::size_t, std::vector<DisplayLine>> out;
    for (auto& [k, lines] : found) out.emplace(static_cast<std::size_t>(k), std::move(lines));
    return out;
}

DocumentAnalyzer::Prepared::Detected DocumentAnalyzer::detectIn(const Prepared& prepared,
                                                                const std::vector<Glyph>& glyphs,
                                                                const PageGraphics& graphics, bool scannedText,
                                                                FigureRenderer* renderer, std::size_t position,
                                                                const StyleTable& table) const {
    Prepared::Detected d;
    d.consumed.assign(glyphs.size(), false);

    // 3. Ruled tables take the glyphs of their cells.
    if (!scannedText)
        d.tables = RuledTableDetector::detect(graphics, glyphs, d.consumed, prepared.index, prepared.geo.size, table);

    // 4. Figures take their glyphs, and the image streams they take in are no drawn images.
    if (options.includeImages && options.rasterizeVectorFigures && !scannedText) {
        std::vector<Rect> tableRects;
        for (const TableGrid& t : d.tables) tableRects.push_back(t.rect);
        const std::vector<FigureDetector::Figure> figures = FigureDetector::detect(
            graphics, glyphs, d.consumed, tableRects, prepared.geo.size, prepared.index, table, false);
        for (const FigureDetector::Figure& figure : figures) {
            for (const int g : figure.glyphs)
                if (g >= 0 && static_cast<std::size_t>(g) < d.consumed.size())
                    d.consumed[static_cast<std::size_t>(g)] = true;
            d.figureKeys.insert(figure.imageKeys.begin(), figure.imageKeys.end());
            if (renderer) {
                if (figureRaster(figure.rect, prepared.geo.size)) {
                    renderer->add(position, d.images.size(), prepared.page, prepared.geo, figure.rect);
                    d.images.push_back({ImageAtom{DocImage(), figure.rect}, 0});
                }
            } else if (std::optional<DocImage> image = renderRegion(prepared.page, prepared.geo, figure.rect)) {
                const std::uint64_t hash = ContentHash::hash(image->data);
                d.images.push_back({ImageAtom{std::move(*image), figure.rect}, hash});
            }
        }
    }
    return d;
}

void DocumentAnalyzer::detect(Prepared& prepared, FigureRenderer* renderer, std::size_t position) {
    prepared.detected = detectIn(prepared, prepared.glyphs, prepared.graphics, false, renderer, position, *styles);
}

PageAnalysis DocumentAnalyzer::analyzePage(const Prepared& prepared, const std::vector<DisplayLine>* ocrLines,
                                           FigureRenderer* renderer, std::size_t position) {
    return analyzeWith(prepared, prepared.detected, ocrLines, renderer, position, *styles);
}

PageAnalysis DocumentAnalyzer::analyzeWith(const Prepared& prepared, std::optional<Prepared::Detected> detected,
                                           const std::vector<DisplayLine>* ocrLines, FigureRenderer* renderer,
                                           std::size_t position, StyleTable& table) const {
    const double w = prepared.geo.size.width, h = prepared.geo.size.height;
    const double pageArea = w * h;
    const Rect pageRect(0, 0, w, h);

    PageAnalysis result;
    result.index = prepared.index;
    result.geo = prepared.geo;

    // 1. The text layer's glyphs, or the recognised ones. A recognised scan is one picture:
    // the scan itself is no image of the page, and its drawing holds no tables or figures.
    std::vector<Glyph> recognised;
    PageGraphics graphics;
    bool scannedText = false;
    if (ocrLines && !ocrLines->empty()) {
        recognised = PDFOCR::glyphs(*ocrLines, table);
        result.ocr = true;
        scannedText = prepared.scanned;
    }
    const std::vector<Glyph>& glyphs = result.ocr ? recognised : prepared.glyphs;
    const PageGraphics* source = &prepared.graphics;
    if (scannedText) {
        graphics = prepared.graphics;
        // Not std::erase_if: this file reaches qpdf, which the fuzz build compiles as C++17.
        graphics.images.erase(
            std::remove_if(graphics.images.begin(), graphics.images.end(),
                           [pageArea](const ImagePlacement& p) { return area(p.rect) >= 0.3 * pageArea; }),
            graphics.images.end());
        source = &graphics;
    }
    const std::vector<ImagePlacement>& placements = source->images;
    const std::size_t glyphCount = glyphs.size();

    // 3., 4. Ruled tables and figures, found now unless found before on the same glyphs.
    if (!detected || result.ocr)
        detected = detectIn(prepared, glyphs, *source, scannedText, renderer, position, table);
    result.tables = std::move(detected->tables);
    result.images = std::move(detected->images);
    const std::vector<bool>& consumed = detected->consumed;
    const std::set<std::int64_t>& figureKeys = detected->figureKeys;

    // 5. Lines of the glyphs that no table or figure took.
    std::vector<Glyph> free;
    free.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (!consumed[i]) free.push_back(glyphs[i]);
    std::vector<Segment> segments = TextExtractor::segments(std::move(free), table, 1.2);
    TextExtractor::removeRuby(segments, table);
    result.lines = TextExtractor::lines(std::move(segments), prepared.index, table);
    TextExtractor::splitAtColumnGaps(result.lines, table);
    if (!result.ocr) UnruledTableDetector::markCellEdges(result.lines, source->textRuns);

    if (!options.includeImages) return result;

    // 6. Drawn images. The same stream drawn twice at one place is one image.
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> placed;
    for (const ImagePlacement& placement : placements) {
        if (placement.isMask) continue;
        if (figureKeys.count(placement.key)) continue;
        const Rect visible = placement.rect.intersected(pageRect);
        if (visible.isNull()) continue;
        if (std::max(visible.width(), visible.height()) < 24.0) continue;
        if (std::min(visible.width(), visible.height()) < 6.0) continue;
        // A page-sized picture behind real text is a background; behind recognised text, the scan.
        if (area(visible) >= 0.8 * pageArea && glyphCount >= 24) continue;
        if (result.ocr && area(visible) >= 0.3 * pageArea) continue;
        if (!placed.insert({floorCoordinate(visible.minX()), floorCoordinate(visible.minY()), placement.key}).second)
            continue;
        // Decoded beside the analysis where the renderer can, in its place among the images.
        if (renderer && renderer->addImage(position, result.images.size(), placement, visible)) {
            result.images.push_back({ImageAtom{DocImage(), visible}, 0});
            continue;
        }
        std::optional<DocImage> image = drawnImage(placement, visible);
        if (!image) continue;
        const std::uint64_t hash = ContentHash::hash(image->data);
        result.images.push_back({ImageAtom{std::move(*image), visible}, hash});
    }
    return result;
}

std::optional<DocImage> DocumentAnalyzer::drawnImage(const ImagePlacement& placement, const Rect& visible) {
    std::optional<PDFImageDecoder::Decoded> decoded = PDFImageDecoder::decode(placement);
    if (!decoded) return std::nullopt;
    // Shown only in part: the part that shows.
    if (0.9 * area(placement.drawnRect) > area(visible))
        if (std::optional<PDFImageDecoder::Decoded> part = crop(*decoded, placement.drawnRect, visible))
            decoded = std::move(part);
    DocImage image;
    image.data = std::move(decoded->data);
    image.format = decoded->format;
    image.pixelWidth = decoded->width;
    image.pixelHeight = decoded->height;
    image.displayWidth = visible.width();
    image.displayHeight = visible.height();
    return image;
}

void DocumentAnalyzer::analyze(const PdfDocument& document, const Progress& progress, const Cancelled& cancelled) {
    Reporter report(progress);
    const auto stop = [&cancelled] { return cancelled && cancelled(); };

    // Without pictures, a long document is prepared and analysed on threads of their own.
    const int count = document.pageCount();
    if (!options.includeImages && count >= kPagesForPageThreads) {
        const int threads = std::min({QThread::idealThreadCount(), kMaxPageThreads, count / kPagesPerPageThread});
        if (threads >= 2) {
            if (analyzeOnThreads(document, threads, [&report](double v) { report(v); }, cancelled))
                finishDocument(document);
            return;
        }
    }

    // 1. Preparation. The tables and figures of a page that keeps its own text are found
    // as it is prepared, so that the figures are drawn (beside a few pages, opening the
    // document again for drawing would cost more than it saves) while the rest of the document
    // is prepared and analysed.
    std::vector<Prepared> prepared;
    prepared.reserve(static_cast<std::size_t>(std::max(count, 0)));
    std::optional<FigureRenderer> renderer;
    if (count >= 0 && static_cast<std::size_t>(count) >= kPagesForFigureThreads) renderer.emplace(document, cancelled);
    GraphicsScanner::Fonts fonts;
    for (int i = 0; i < count; ++i) {
        if (stop()) return;
        const std::optional<PdfPage> page = document.page(i);
        if (!page) continue;
        prepared.push_back(prepare(*page, fonts));
        Prepared& last = prepared.back();
        if (!(options.ocrWhenNeeded && (last.scanned || last.unreadable)))
            detect(last, renderer ? &*renderer : nullptr, prepared.size() - 1);
    }

    // 2.-4. Recognition of the pages that need it.
    std::vector<std::size_t> toRecognize;
    if (options.ocrWhenNeeded)
        for (std::size_t k = 0; k < prepared.size(); ++k)
            if (prepared[k].scanned || prepared[k].unreadable) toRecognize.push_back(k);
    const double share = toRecognize.empty() ? 0 : 0.8;
    report((1 - share) * 0.1);
    const double recognising = static_cast<double>(std::max<std::size_t>(toRecognize.size(), 1));
    const std::map<std::size_t, std::vector<DisplayLine>> recognised = recognize(
        prepared, toRecognize,
        [&](int done) { report((1 - share) * 0.1 + share * static_cast<double>(done) / recognising); }, cancelled);

    // 5. Page analysis, the figures drawn meanwhile.
    pages.reserve(prepared.size());
    const double n = static_cast<double>(std::max<std::size_t>(prepared.size(), 1));
    for (std::size_t k = 0; k < prepared.size(); ++k) {
        if (stop()) return;
        const auto lines = recognised.find(k);
        std::optional<Prepared::Detected> detected = std::move(prepared[k].detected);
        prepared[k].detected.reset();
        pages.push_back(analyzeWith(prepared[k], std::move(detected),
                                    lines == recognised.end() ? nullptr : &lines->second,
                                    renderer ? &*renderer : nullptr, pages.size(), *styles));
        // What the page's analysis read is not read again.
        prepared[k].glyphs = {};
        prepared[k].graphics = {};
        report((1 - share) * 0.1 + share + static_cast<double>(k + 1) * (1 - share) * 0.9 / n);
    }
    if (renderer && !renderer->finish(pages)) return;
    renderer.reset();
    prepared.clear();
    finishDocument(document);
}

bool DocumentAnalyzer::analyzeOnThreads(const PdfDocument& document, int threads,
                                        const std::function<void(double)>& report, const Cancelled& cancelled) {
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    const int count = document.pageCount();
    const bool recognising = options.ocrWhenNeeded;

    // 1. and 5. Each page prepared and, unless its text must be recognised first, analysed on
    // a thread, with styles of its own. Nothing here draws or decodes: there are no pictures.
    PageThreads pool(document, count, threads,
                     [this, recognising](const PdfDocument& opening, int index, GraphicsScanner::Fonts& fonts) {
                         ThreadPage out;
                         const std::optional<PdfPage> page = opening.page(index);
                         if (!page) return out;
                         out.present = true;
                         Prepared prepared = prepareIn(*page, fonts, out.styles);
                         if (recognising && (prepared.scanned || prepared.unreadable)) {
                             out.prepared = std::move(prepared);
                             return out;
                         }
                         std::optional<Prepared::Detected> detected = detectIn(
                             prepared, prepared.glyphs, prepared.graphics, false, nullptr, 0, out.styles);
                         out.analysis = analyzeWith(prepared, std::move(detected), nullptr, nullptr, 0, out.styles);
                         return out;
                     });

    // The pages taken in order: their styles interned in the document's table in the order
    // one thread would have met them, and their glyphs' style indices made the document's.
    std::vector<Prepared> waiting;
    std::vector<std::size_t> waitingAt;
    const double n = static_cast<double>(std::max(count, 1));
    for (int i = 0; i < count; ++i) {
        if (stop()) return false;
        std::optional<ThreadPage> taken = pool.take(i, stop);
        if (!taken) return false;
        if (taken->error) std::rethrow_exception(taken->error);
        if (taken->present) {
            std::vector<int> map;
            map.reserve(taken->styles.styles.size());
            for (const GlyphStyle& style : taken->styles.styles) map.push_back(styles->intern(style));
            if (taken->analysis) {
                restyle(*taken->analysis, map);
                pages.push_back(std::move(*taken->analysis));
            } else {
                Prepared& prepared = *taken->prepared;
                restyle(prepared.glyphs, map);
                // Drawn for recognition on this thread, from this thread's opening.
                std::optional<PdfPage> own = document.page(i);
                if (!own) continue;
                prepared.page = *own;
                waitingAt.push_back(pages.size());
                waiting.push_back(std::move(prepared));
                pages.emplace_back();
            }
        }
        // The pages still to recognise take most of the time once there are any.
        report((waiting.empty() ? 1.0 : 0.2) * static_cast<double>(i + 1) / n);
    }
    // Every page is in: what is left is read on this thread alone.
    pool.stop();

    // 2.-5. The pages that need it recognised, then analysed, in page order.
    std::vector<std::size_t> all(waiting.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
    const double toRecognise = static_cast<double>(std::max<std::size_t>(all.size(), 1));
    const std::map<std::size_t, std::vector<DisplayLine>> recognised = recognize(
        waiting, all, [&](int done) { report(0.2 + 0.8 * static_cast<double>(done) / toRecognise); }, cancelled);
    for (std::size_t k = 0; k < waiting.size(); ++k) {
        if (stop()) return false;
        const auto lines = recognised.find(k);
        pages[waitingAt[k]] = analyzeWith(waiting[k], std::nullopt, lines == recognised.end() ? nullptr : &lines->second,
                                          nullptr, waitingAt[k], *styles);
        waiting[k].glyphs = {};
        waiting[k].graphics = {};
    }
    report(1.0);
    return true;
}

void DocumentAnalyzer::finishDocument(const PdfDocument& document) {
    // 6., 7. Clean-up.
    if (options.removeRunningHeadersFooters) removeRunningHeadersFooters();
    if (options.includeImages) dedupeRepeatedImages();

    // 8. Layout body size.
    layoutBodySize = dominantSize(pages);

    // 9. Slide deck: mostly landscape pages, and a presentation program's name or large text.
    std::size_t landscape = 0;
    for (const PageAnalysis& page : pages)
        if (page.geo.size.width > 1.15 * page.geo.size.height) ++landscape;
    const QString names =
        document.creator().value_or(QString()) + QLatin1Char(' ') + document.producer().value_or(QString());
    const bool named = std::any_of(kPresentationPrograms.begin(), kPresentationPrograms.end(), [&](const char* name) {
        return names.contains(QLatin1String(name), Qt::CaseInsensitive);
    });
    isSlideDeck = !pages.empty() && static_cast<double>(landscape) >= 0.6 * static_cast<double>(pages.size()) &&
                  (named || layoutBodySize >= 16.0);
}

}  // namespace zelk
