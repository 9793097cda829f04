// Pictures for the reconstruction: a figure's region rendered from the page, and the visible
// part cut out of an image that the page shows only in part.

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/QPDF.hh>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace zelk {

namespace {

constexpr double kPixelsPerPoint = 2.0;
constexpr std::int64_t kMaxSide = 1'000'000;

}  // namespace

std::optional<std::pair<Rect, DocumentAnalyzer::PixelSize>> DocumentAnalyzer::figureRaster(const Rect& rect,
                                                                                           Size pageSize) {
    const Rect r = rect.intersected(Rect(0, 0, pageSize.width, pageSize.height));
    if (r.isNull() || !(r.width() >= 4) || !(r.height() >= 4)) return std::nullopt;
    const PixelSize px{SafeInt::round(kPixelsPerPoint * r.width(), 0, kMaxSide),
                       SafeInt::round(kPixelsPerPoint * r.height(), 0, kMaxSide)};
    if (px.width < 1 || px.height < 1 || px.width > kMaxFigurePixels || px.height > kMaxFigurePixels ||
        px.width * px.height > kMaxFigurePixels)
        return std::nullopt;
    return std::pair{r, px};
}

std::optional<DocImage> DocumentAnalyzer::renderRegion(const PdfPage& page, const PageGeometry& geo, const Rect& rect) {
    const auto raster = figureRaster(rect, geo.size);
    if (!raster) return std::nullopt;
    const Rect& r = raster->first;
    // The page draws the region at the same scale and rounding, so the picture has the size
    // checked above.
    std::optional<QImage> image = page.renderRegion(r, kPixelsPerPoint);
    if (!image || image->isNull() || image->width() != raster->second.width || image->height() != raster->second.height)
        return std::nullopt;
    const std::optional<PDFImageDecoder::Decoded> encoded =
        PDFImageDecoder::encode(*image, PDFImageDecoder::looksPhotographic(*image), false);
    image.reset();
    if (!encoded) return std::nullopt;
    DocImage out;
    out.data = encoded->data;
    out.format = encoded->format;
    out.pixelWidth = encoded->width;
    out.pixelHeight = encoded->height;
    out.displayWidth = r.width();
    out.displayHeight = r.height();
    return out;
}

// ---- FigureRenderer

namespace {

constexpr int kMaxDrawingThreads = 4;
// How often the owner asks whether it was cancelled while it waits for the drawings.
constexpr std::chrono::milliseconds kPollInterval{50};

}  // namespace

namespace {

// An indirect object by its number and generation, the same in every opening of a document.
struct ObjectId {
    int number = 0;
    int generation = 0;
};

std::optional<ObjectId> objectId(const PdfObjectRef& ref) {
    const QPDFObjectHandle object = PdfObjects::object(ref);
    if (!object.isIndirect()) return std::nullopt;
    return ObjectId{object.getObjectID(), object.getGeneration()};
}

}  // namespace

struct DocumentAnalyzer::FigureRenderer::State {
    // A figure to draw, or a drawn image to decode (`image`): its placement without the
    // objects, which each opening finds by `stream` and `colorSpace`.
    struct Job {
        std::size_t position = 0;
        std::size_t slot = 0;
        int page = 0;
        PageGeometry geo;
        Rect rect;
        bool image = false;
        ImagePlacement placement;
        ObjectId stream;
        std::optional<ObjectId> colorSpace;
    };
    struct Done {
        std::size_t position = 0;
        std::size_t slot = 0;
        std::optional<DocImage> image;
    };

    State(const PdfDocument& source, Cancelled cancelled) : source(source), cancelled(std::move(cancelled)) {}

    const PdfDocument& source;
    const Cancelled cancelled;
    // The threads start with the first figure, so a document without any opens nothing more.
    bool started = false;
    std::mutex mutex;
    std::condition_variable wake;  // a job queued, or stopping
    std::condition_variable idle;  // a job done
    std::deque<Job> queue;
    std::vector<Done> done;
    std::size_t busy = 0;
    // Read by the drawings in flight, which stop when it turns true.
    std::atomic<bool> stopping{false};
    // Each thread opens the document once for itself, and closes it before it ends.
    std::vector<std::thread> threads;

    static std::optional<DocImage> draw(const PdfPage& page, const PageGeometry& geo, const Rect& rect) {
        try {
            return renderRegion(page, geo, rect);
        } catch (const std::bad_alloc&) {
            return std::nullopt;
        }
    }

    // The job done with `document`, one of the openings.
    static std::optional<DocImage> perform(const PdfDocument& document, const Job& job) {
        if (!job.image) {
            const std::optional<PdfPage> page = document.page(job.page);
            return page ? draw(*page, job.geo, job.rect) : std::nullopt;
        }
        QPDF* qpdf = PdfNative::qpdf(document);
        if (!qpdf) return std::nullopt;
        try {
            ImagePlacement placement = job.placement;
            placement.stream = PdfObjects::ref(qpdf->getObjectByID(job.stream.number, job.stream.generation));
            if (job.colorSpace)
                placement.colorSpace =
                    PdfObjects::ref(qpdf->getObjectByID(job.colorSpace->number, job.colorSpace->generation));
            return drawnImage(placement, job.rect);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    void work(const PdfDocument& document) {
        const PdfInterruption interruption([this] { return stopping.load(); });
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            Job job = std::move(queue.front());
            queue.pop_front();
            ++busy;
            lock.unlock();
            std::optional<DocImage> image = perform(document, job);
            lock.lock();
            done.push_back({job.position, job.slot, std::move(image)});
            --busy;
            idle.notify_all();
        }
    }

    void run(const std::function<std::unique_ptr<PdfDocument>()>& open) {
        std::unique_ptr<PdfDocument> mine;
        try {
            mine = open();
        } catch (const std::bad_alloc&) {
        }
        // A thread that cannot open the document leaves its share to the others and the owner.
        if (mine) work(*mine);
    }

    void start() {
        started = true;
        const std::function<std::unique_ptr<PdfDocument>()> open = source.reopener();
        if (!open) return;
        const int count = std::clamp(QThread::idealThreadCount() - 1, 1, kMaxDrawingThreads);
        try {
            for (int i = 0; i < count; ++i) threads.emplace_back([this, open] { run(open); });
        } catch (const std::system_error&) {
            // Fewer threads, or none: the figures are then drawn on the owner's thread.
        }
    }

    bool isCancelled() const { return cancelled && cancelled(); }

    void stop() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    }
};

DocumentAnalyzer::FigureRenderer::FigureRenderer(const PdfDocument& document, Cancelled cancelled)
    : state_(std::make_unique<State>(document, std::move(cancelled))) {}

DocumentAnalyzer::FigureRenderer::~FigureRenderer() { state_->stop(); }

void DocumentAnalyzer::FigureRenderer::add(std::size_t position, std::size_t slot, const PdfPage& page,
                                           const PageGeometry& geo, const Rect& rect) {
    State& s = *state_;
    if (!s.started) s.start();
    if (s.threads.empty()) {
        s.done.push_back({position, slot, State::draw(page, geo, rect)});
        return;
    }
    {
        const std::lock_guard lock(s.mutex);
        s.queue.push_back({position, slot, page.index(), geo, rect, false, {}, {}, std::nullopt});
    }
    s.wake.notify_one();
}

bool DocumentAnalyzer::FigureRenderer::addImage(std::size_t position, std::size_t slot,
                                                const ImagePlacement& placement, const Rect& visible) {
    State& s = *state_;
    const std::optional<ObjectId> stream = objectId(placement.stream);
    if (!stream) return false;
    std::optional<ObjectId> colorSpace;
    if (!placement.colorSpace.isNull()) {
        colorSpace = objectId(placement.colorSpace);
        if (!colorSpace) return false;
    }
    if (!s.started) s.start();
    if (s.threads.empty()) return false;
    State::Job job{position, slot, 0, {}, visible, true, placement, *stream, colorSpace};
    // The threads find the objects in their own openings; these belong to the owner's.
    job.placement.stream = PdfObjectRef();
    job.placement.colorSpace = PdfObjectRef();
    {
        const std::lock_guard lock(s.mutex);
        s.queue.push_back(std::move(job));
    }
    s.wake.notify_one();
    return true;
}

bool DocumentAnalyzer::FigureRenderer::finish(std::vector<PageAnalysis>& pages) {
    State& s = *state_;
    {
        std::unique_lock lock(s.mutex);
        while (!s.queue.empty() || s.busy != 0) {
            lock.unlock();
            if (s.isCancelled()) {
                s.stop();
                return false;
            }
            lock.lock();
            // The owner draws what is still queued beside the threads, with its own opening.
            if (!s.queue.empty()) {
                State::Job job = std::move(s.queue.front());
                s.queue.pop_front();
                lock.unlock();
                std::optional<DocImage> image;
                {
                    const PdfInterruption interruption([&s] { return s.isCancelled(); });
                    image = State::perform(s.source, job);
                }
                lock.lock();
                s.done.push_back({job.position, job.slot, std::move(image)});
                continue;
            }
            s.idle.wait_for(lock, kPollInterval, [&] { return s.queue.empty() && s.busy == 0; });
        }
    }
    s.stop();
    // Places are filled first and the failed ones removed afterwards, from the last, so the
    // slots of a page stay valid while it is filled.
    std::vector<std::pair<std::size_t, std::size_t>> failed;
    for (State::Done& d : s.done) {
        if (d.position >= pages.size() || d.slot >= pages[d.position].images.size()) continue;
        if (!d.image) {
            failed.emplace_back(d.position, d.slot);
            continue;
        }
        PageAnalysis::PlacedImage& placed = pages[d.position].images[d.slot];
        placed.hash = ContentHash::hash(d.image->data);
        placed.atom.image = std::move(*d.image);
    }
    std::sort(failed.begin(), failed.end(), std::greater<>());
    for (const auto& [position, slot] : failed) {
        std::vector<PageAnalysis::PlacedImage>& images = pages[position].images;
        images.erase(images.begin() + static_cast<std::ptrdiff_t>(slot));
    }
    s.done.clear();
    return true;
}

std::optional<PDFImageDecoder::Decoded> DocumentAnalyzer::crop(const PDFImageDecoder::Decoded& image, const Rect& drawn,
                                                               const Rect& visible) {
    if (drawn.isNull() || !(drawn.width() > 0) || !(drawn.height() > 0)) return std::nullopt;
    const std::optional<QImage> decoded = ImageCodec::decode(image.data);
    if (!decoded || decoded->isNull()) return std::nullopt;
    const double sx = decoded->width() / drawn.width(), sy = decoded->height() / drawn.height();
    const Rect px = Rect((visible.minX() - drawn.minX()) * sx, (visible.minY() - drawn.minY()) * sy,
                         visible.width() * sx, visible.height() * sy)
                        .integral();
    if (px.isNull() || !(px.width() >= 4) || !(px.height() >= 4)) return std::nullopt;
    // Only what lies on the image is cut.
    const Rect cut = px.intersected(Rect(0, 0, decoded->width(), decoded->height()));
    if (cut.isEmpty()) return std::nullopt;
    const auto whole = [](double v) { return static_cast<int>(SafeInt::round(v, 0, 1'000'000'000)); };
    const QImage part = decoded->copy(whole(cut.minX()), whole(cut.minY()), whole(cut.width()), whole(cut.height()));
    if (part.isNull()) return std::nullopt;
    const bool png = image.format == DocImageFormat::png;
    return PDFImageDecoder::encode(part, image.format == DocImageFormat::jpeg, png && part.hasAlphaChannel());
}

}  // namespace zelk
