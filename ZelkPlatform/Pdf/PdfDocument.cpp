#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "ZelkPlatform/Pdf/DrawingWork.h"
#include "ZelkPlatform/Pdf/InlineImageGuard.h"
#include "ZelkPlatform/Pdf/PdfDocumentTesting.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <QPainter>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

namespace zelk {

namespace {

// Levels of the page tree walked for an inherited attribute.
constexpr int kMaxTreeDepth = 256;

// A double that is finite and within [lo, hi] as an integer rounded as asked; nothing else.
template <class Round>
std::optional<std::int64_t> toInteger(double value, double lo, double hi, Round round) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = round(value);
    if (r < lo || r > hi) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

thread_local const PdfInterruption* tInterruption = nullptr;
std::atomic<std::int64_t> gRenderBudgetMs{PdfDocument::kRenderBudget.count()};

// Once per process, before any document is read through poppler: its messages silenced, and
// one tiny page drawn, because poppler makes its shared sRGB profile lazily, without a lock,
// when it first draws; two threads drawing their first pages at once would both make it and
// free one twice. Threads that get here meanwhile wait until this is done.
void preparePoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        static const char tiny[] =
            "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
            "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
            "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 1 1]>> endobj\n"
            "trailer <</Root 1 0 R>>\n%%EOF\n";
        if (auto doc = Poppler::Document::loadFromData(QByteArray(tiny)))
            if (auto page = doc->page(0)) page->renderToImage(72, 72);
    });
}

struct PageGeometry {
    Rect media;
    Rect crop;
    int rotation = 0;
};

// A box as the renderer reads it: four numbers, not all zero, corners in order.
std::optional<Rect> readBox(QPDFObjectHandle value) {
    if (!value.isArray() || value.getArrayNItems() != 4) return std::nullopt;
    double n[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = value.getArrayItem(i);
        if (!item.isNumber()) return std::nullopt;
        n[i] = item.getNumericValue();
        if (!std::isfinite(n[i])) return std::nullopt;
    }
    if (n[0] == 0 && n[1] == 0 && n[2] == 0 && n[3] == 0) return std::nullopt;
    const double x1 = std::min(n[0], n[2]), x2 = std::max(n[0], n[2]);
    const double y1 = std::min(n[1], n[3]), y2 = std::max(n[1], n[3]);
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

// The first valid value of `key` from the page up its /Parent chain.
template <class Read>
auto inherited(QPDFObjectHandle node, const char* key, Read read) -> decltype(read(node)) {
    std::set<QPDFObjGen> visited;
    for (int depth = 0; depth < kMaxTreeDepth && node.isDictionary(); ++depth) {
        if (node.isIndirect() && !visited.insert(node.getObjGen()).second) break;
        if (node.hasKey(key))
            if (auto value = read(node.getKey(key))) return value;
        node = node.getKey("/Parent");
    }
    return std::nullopt;
}

std::optional<int> readRotation(QPDFObjectHandle value) {
    if (!value.isInteger()) return std::nullopt;
    long long r = value.getIntValue() % 360;
    if (r < 0) r += 360;
    return static_cast<int>(r);
}

// Along one axis: a crop longer than the media takes the media's extent; then both ends are
// kept inside the media.
void limitAxis(double& lo, double& hi, double mediaLo, double mediaHi) {
    if (hi - lo > mediaHi - mediaLo) {
        lo = mediaLo;
        hi = mediaHi;
    }
    lo = std::clamp(lo, mediaLo, mediaHi);
    hi = std::clamp(hi, mediaLo, mediaHi);
}

PageGeometry geometryOf(QPDFObjectHandle page) {
    PageGeometry g;
    g.media = inherited(page, "/MediaBox", readBox).value_or(Rect(0, 0, 612, 792));
    const Rect crop = inherited(page, "/CropBox", readBox).value_or(g.media);
    double x1 = crop.minX(), x2 = crop.maxX(), y1 = crop.minY(), y2 = crop.maxY();
    limitAxis(x1, x2, g.media.minX(), g.media.maxX());
    limitAxis(y1, y2, g.media.minY(), g.media.maxY());
    g.crop = Rect(x1, y1, x2 - x1, y2 - y1);
    const int r = inherited(page, "/Rotate", readRotation).value_or(0);
    g.rotation = r % 90 == 0 ? r : 0;
    return g;
}

std::optional<QString> infoText(QPDF& qpdf, const char* key) {
    QPDFObjectHandle info = qpdf.getTrailer().getKey("/Info");
    if (!info.isDictionary()) return std::nullopt;
    QPDFObjectHandle value = info.getKey(key);
    if (!value.isString()) return std::nullopt;
    return QString::fromStdString(value.getUTF8Value());
}

enum class OpenResult { opened, wrongPassword, broken };

}  // namespace

// ---------------------------------------------------------------------------------------

struct PdfDocument::Impl {
    // The bytes the qpdf view reads; qpdf keeps pointing into them, so they never change.
    QByteArray bytes;
    std::string password;
    bool encrypted = false;
    // Changed through the qpdf view since it was read from `bytes`.
    bool changed = false;
    std::shared_ptr<QPDF> qpdf;
    std::vector<QPDFPageObjectHelper> pages;
    std::vector<PageGeometry> geometry;

    // The poppler views and the bytes they read (the source, or qpdf's writing of it).
    bool popplerTried = false;
    QByteArray popplerBytes;
    std::unique_ptr<Poppler::Document> qt;
    std::vector<std::unique_ptr<Poppler::Page>> qtPages;
    std::vector<bool> qtPageTried;
    GBytes* glibBytes = nullptr;
    PopplerDocument* glib = nullptr;
    std::vector<PopplerPage*> glibPages;
    std::vector<bool> glibPageTried;
    // Whether each page is within the drawing limits and whether it draws inline images past
    // the pixel guard: unknown until first asked. The openings of the same bytes (reopened())
    // share the answers, each counting with its own view.
    struct Answers {
        std::mutex mutex;
        std::vector<std::optional<std::pair<bool, bool>>> pages;
    };
    std::unique_ptr<DrawingWork::Counter> work;
    std::shared_ptr<Answers> answers;

    ~Impl() { dropPoppler(); }

    void dropPoppler() {
        qtPages.clear();
        qtPageTried.clear();
        qt.reset();
        for (PopplerPage* p : glibPages)
            if (p) g_object_unref(p);
        glibPages.clear();
        glibPageTried.clear();
        if (glib) g_object_unref(glib);
        glib = nullptr;
        if (glibBytes) g_bytes_unref(glibBytes);
        glibBytes = nullptr;
        popplerBytes.clear();
        popplerTried = false;
        work.reset();
        answers.reset();
    }

    // Whether the page is drawable and whether it has oversized inline images.
    std::pair<bool, bool> answer(int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) return {false, false};
        const auto i = static_cast<std::size_t>(index);
        if (!answers) answers = std::make_shared<Answers>();
        {
            const std::lock_guard lock(answers->mutex);
            if (answers->pages.size() != pages.size()) answers->pages.assign(pages.size(), std::nullopt);
            if (const std::optional<std::pair<bool, bool>>& known = answers->pages[i]) return *known;
        }
        // Counted outside the lock: another opening may count the same page meanwhile, to
        // the same answer.
        if (!work) work = std::make_unique<DrawingWork::Counter>();
        const DrawingWork::Work counted = work->page(pages[i]);
        const std::pair<bool, bool> found{!DrawingWork::exceeds(counted, DrawingWork::Limits{}),
                                          counted.oversizedImages > 0};
        const std::lock_guard lock(answers->mutex);
        answers->pages[i] = found;
        return found;
    }

    bool isDrawable(int index) { return answer(index).first; }

    bool hasOversizedInlineImages(int index) {
        const auto [drawable, oversized] = answer(index);
        return drawable && oversized;
    }

    // Reads the pages and their geometry from the qpdf view; false when there is no usable
    // page tree.
    bool readPages() {
        try {
            pages = QPDFPageDocumentHelper(*qpdf).getAllPages();
            geometry.clear();
            geometry.reserve(pages.size());
            for (QPDFPageObjectHelper& page : pages) geometry.push_back(geometryOf(page.getObjectHandle()));
        } catch (const std::exception&) {
            pages.clear();
            geometry.clear();
            return false;
        }
        return !pages.empty();
    }

    OpenResult tryOpen(const std::string& pw) {
        auto made = std::make_shared<QPDF>();
        made->setSuppressWarnings(true);
        made->setAttemptRecovery(true);
        try {
            made->processMemoryFile("document", bytes.constData(), static_cast<size_t>(bytes.size()), pw.c_str());
        } catch (const QPDFExc& e) {
            if (e.getErrorCode() == qpdf_e_password) {
                encrypted = true;
                return OpenResult::wrongPassword;
            }
            return OpenResult::broken;
        } catch (const std::exception&) {
            return OpenResult::broken;
        }
        qpdf = std::move(made);
        encrypted = qpdf->isEncrypted();
        password = pw;
        if (!readPages()) {
            qpdf.reset();
            return OpenResult::broken;
        }
        return OpenResult::opened;
    }

    // The password as UTF-8 and, where it differs, in PDFDocEncoding (older encryption).
    static std::vector<std::string> candidates(const QString& text) {
        std::vector<std::string> out{text.toStdString()};
        std::string doc;
        if (QUtil::utf8_to_pdf_doc(out.front(), doc) && doc != out.front()) out.push_back(doc);
        return out;
    }

    bool ensurePoppler() {
        if (popplerTried) return qt != nullptr;
        popplerTried = true;
        if (!qpdf) return false;
        preparePoppler();
        // A file qpdf had to mend (a damaged cross-reference table, objects it read its own
        // way) goes to poppler as qpdf wrote it, so that poppler draws the objects that the
        // drawing limits were counted on and not its own reading of the damage.
        // The file as it is otherwise, and qpdf's writing of it where poppler does not read it
        // to the same pages.
        const bool written = bytes.isEmpty() || qpdf->anyWarnings();
        popplerBytes = written ? writeData() : bytes;
        if (loadPoppler()) return true;
        if (!written) {
            popplerBytes = writeData();
            if (loadPoppler()) return true;
        }
        dropPopplerViews();
        return false;
    }

    // Loads poppler-qt6 over popplerBytes; true when it agrees with qpdf on the page count.
    bool loadPoppler() {
        dropPopplerViews();
        if (popplerBytes.isEmpty()) return false;
        const QByteArray pw = QByteArray::fromStdString(password);
        qt = Poppler::Document::loadFromData(popplerBytes, pw, pw);
        if (!qt || qt->isLocked() || qt->numPages() != static_cast<int>(pages.size())) return false;
        qt->setPaperColor(Qt::white);
        qt->setRenderHint(Poppler::Document::Antialiasing);
        qt->setRenderHint(Poppler::Document::TextAntialiasing);
        qtPages.resize(pages.size());
        qtPageTried.assign(pages.size(), false);
        return true;
    }

    void dropPopplerViews() {
        qtPages.clear();
        qtPageTried.clear();
        qt.reset();
    }

    Poppler::Page* qtPage(int index) {
        if (!ensurePoppler() || index < 0 || static_cast<std::size_t>(index) >= qtPages.size()) return nullptr;
        if (!isDrawable(index)) return nullptr;
        const auto i = static_cast<std::size_t>(index);
        if (!qtPageTried[i]) {
            qtPageTried[i] = true;
            qtPages[i] = qt->page(index);
        }
        return qtPages[i].get();
    }

    PopplerDocument* glibDocument() {
        if (glib) return glib;
        if (!ensurePoppler()) return nullptr;
        glibBytes = g_bytes_new_static(popplerBytes.constData(), static_cast<gsize>(popplerBytes.size()));
        GError* error = nullptr;
        glib = poppler_document_new_from_bytes(glibBytes, password.empty() ? nullptr : password.c_str(), &error);
        if (error) g_error_free(error);
        if (glib && poppler_document_get_n_pages(glib) != static_cast<int>(pages.size())) {
            g_object_unref(glib);
            glib = nullptr;
        }
        if (glib) {
            glibPages.assign(pages.size(), nullptr);
            glibPageTried.assign(pages.size(), false);
        }
        return glib;
    }

    PopplerPage* glibPage(int index) {
        if (!glibDocument() || index < 0 || static_cast<std::size_t>(index) >= glibPages.size()) return nullptr;
        if (!isDrawable(index)) return nullptr;
        const auto i = static_cast<std::size_t>(index);
        if (!glibPageTried[i]) {
            glibPageTried[i] = true;
            glibPages[i] = poppler_document_get_page(glib, index);
        }
        return glibPages[i];
    }

    void releaseGlibPage(int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= glibPages.size()) return;
        const auto i = static_cast<std::size_t>(index);
        if (glibPages[i]) g_object_unref(glibPages[i]);
        glibPages[i] = nullptr;
        glibPageTried[i] = false;
    }

    QByteArray writeData() const {
        if (!qpdf) return {};
        try {
            QPDFWriter writer(*qpdf);
            writer.setOutputMemory();
            writer.write();
            std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
            return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                              static_cast<qsizetype>(buffer->getSize()));
        } catch (const std::exception&) {
            return {};
        }
    }
};

// ---------------------------------------------------------------------------------------

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const QByteArray& bytes, const std::optional<QString>& password) {
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    if (password && !password->isEmpty()) {
        for (const std::string& pw : Impl::candidates(*password)) {
            switch (impl->tryOpen(pw)) {
                case OpenResult::opened:
                    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
                case OpenResult::broken:
                    return nullptr;
                case OpenResult::wrongPassword:
                    break;
            }
        }
    }
    // No password, or one that fits neither way: an empty user password may still open it.
    switch (impl->tryOpen(std::string())) {
        case OpenResult::opened:
        case OpenResult::wrongPassword:
            return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
        case OpenResult::broken:
            break;
    }
    return nullptr;
}

bool PdfDocument::isEncrypted() const { return impl_->encrypted; }
bool PdfDocument::isLocked() const { return !impl_->qpdf; }

bool PdfDocument::unlock(const QString& password) {
    if (impl_->qpdf) return true;
    for (const std::string& pw : Impl::candidates(password))
        if (impl_->tryOpen(pw) == OpenResult::opened) return true;
    return false;
}

int PdfDocument::pageCount() const { return static_cast<int>(impl_->pages.size()); }

std::optional<PdfPage> PdfDocument::page(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    return PdfPage(this, index);
}

std::optional<QString> PdfDocument::title() const {
    return impl_->qpdf ? infoText(*impl_->qpdf, "/Title") : std::nullopt;
}
std::optional<QString> PdfDocument::creator() const {
    return impl_->qpdf ? infoText(*impl_->qpdf, "/Creator") : std::nullopt;
}
std::optional<QString> PdfDocument::producer() const {
    return impl_->qpdf ? infoText(*impl_->qpdf, "/Producer") : std::nullopt;
}

QByteArray PdfDocument::data() const { return impl_->writeData(); }

std::unique_ptr<PdfDocument> PdfDocument::reopened() const {
    const std::function<std::unique_ptr<PdfDocument>()> open = reopener();
    return open ? open() : nullptr;
}

std::function<std::unique_ptr<PdfDocument>()> PdfDocument::reopener() const {
    if (!impl_->qpdf) return {};
    const bool same = !impl_->changed && !impl_->bytes.isEmpty();
    QByteArray bytes = same ? impl_->bytes : impl_->writeData();
    if (bytes.isEmpty()) return {};
    std::shared_ptr<Impl::Answers> answers;
    if (same) {
        if (!impl_->answers) impl_->answers = std::make_shared<Impl::Answers>();
        answers = impl_->answers;
    }
    return [bytes = std::move(bytes), password = impl_->password,
            answers = std::move(answers)]() -> std::unique_ptr<PdfDocument> {
        auto impl = std::make_unique<Impl>();
        impl->bytes = bytes;
        if (impl->tryOpen(password) != OpenResult::opened) return nullptr;
        impl->answers = answers;
        return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
    };
}

void PdfDocument::contentChanged() {
    impl_->changed = true;
    impl_->dropPoppler();
    if (impl_->qpdf) impl_->readPages();
}

// ---------------------------------------------------------------------------------------

Rect PdfPage::mediaBox() const { return document_->impl_->geometry[static_cast<std::size_t>(index_)].media; }
Rect PdfPage::cropBox() const { return document_->impl_->geometry[static_cast<std::size_t>(index_)].crop; }
int PdfPage::rotation() const { return document_->impl_->geometry[static_cast<std::size_t>(index_)].rotation; }

Size PdfPage::displaySize() const {
    const PageGeometry& g = document_->impl_->geometry[static_cast<std::size_t>(index_)];
    if (g.rotation == 90 || g.rotation == 270) return {g.crop.height(), g.crop.width()};
    return g.crop.size;
}

AffineTransform PdfPage::cropBoxTransform() const {
    const PageGeometry& g = document_->impl_->geometry[static_cast<std::size_t>(index_)];
    const double x0 = g.crop.minX(), y0 = g.crop.minY(), w = g.crop.width(), h = g.crop.height();
    // Row vectors: x' = a x + c y + tx, y' = b x + d y + ty.
    switch (g.rotation) {
        case 90:
            return {0, -1, 1, 0, -y0, w + x0};
        case 180:
            return {-1, 0, 0, -1, w + x0, h + y0};
        case 270:
            return {0, 1, -1, 0, h + y0, -x0};
        default:
            return {1, 0, 0, 1, -x0, -y0};
    }
}

PdfPage::PixelSize PdfPage::pixelSize(double dpi) const {
    if (!std::isfinite(dpi) || dpi <= 0) return {};
    const Size s = displaySize();
    const auto ceil = [](double v) { return std::ceil(v); };
    // Sides beyond this can never pass the pixel guard; keeping them finite keeps the
    // product exact.
    constexpr double kMaxSide = 4e12;
    const auto w = toInteger(s.width * dpi / 72.0, 0, kMaxSide, ceil);
    const auto h = toInteger(s.height * dpi / 72.0, 0, kMaxSide, ceil);
    if (!w || !h) return {};
    return {*w, *h};
}

namespace {

bool withinGuard(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) return false;
    if (w > PdfDocument::kMaxRenderPixels || h > PdfDocument::kMaxRenderPixels) return false;
    return w * h <= PdfDocument::kMaxRenderPixels;
}

// Draws with poppler, stopping when the rendering budget is spent or the thread's
// interruption asks; a null picture then.
QImage drawn(const Poppler::Page& page, double dpi, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    struct Stop {
        std::chrono::steady_clock::time_point deadline;
        bool stopped = false;
    } stop{std::chrono::steady_clock::now() + std::chrono::milliseconds(gRenderBudgetMs.load())};
    const auto shouldStop = [](const QVariant& closure) {
        auto* s = static_cast<Stop*>(closure.value<void*>());
        if (!s->stopped)
            s->stopped = std::chrono::steady_clock::now() > s->deadline || PdfInterruption::requested();
        return s->stopped;
    };
    QImage image = page.renderToImage(dpi, dpi, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                      static_cast<int>(h), Poppler::Page::Rotate0, nullptr, nullptr, shouldStop,
                                      QVariant::fromValue(static_cast<void*>(&stop)));
    return stop.stopped ? QImage() : image;
}

std::optional<QImage> opaque(QImage image) {
    if (image.isNull()) return std::nullopt;
    if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace

std::optional<QImage> PdfPage::render(double dpi) const {
    const PixelSize px = pixelSize(dpi);
    if (!withinGuard(px.width, px.height)) return std::nullopt;
    Poppler::Page* page = document_->impl_->qtPage(index_);
    if (!page) return std::nullopt;
    return opaque(drawn(*page, dpi, 0, 0, px.width, px.height));
}

std::optional<QImage> PdfPage::renderRegion(const Rect& region, double pixelsPerPoint) const {
    if (!std::isfinite(pixelsPerPoint) || pixelsPerPoint <= 0 || region.isNull()) return std::nullopt;
    const Rect r = region.standardized();
    const auto round = [](double v) { return std::round(v); };
    constexpr double kLimit = 4e12;
    const auto w = toInteger(r.width() * pixelsPerPoint, 0, kLimit, round);
    const auto h = toInteger(r.height() * pixelsPerPoint, 0, kLimit, round);
    const auto x = toInteger(r.minX() * pixelsPerPoint, -kLimit, kLimit, round);
    const auto y = toInteger(r.minY() * pixelsPerPoint, -kLimit, kLimit, round);
    if (!w || !h || !x || !y || !withinGuard(*w, *h)) return std::nullopt;
    Poppler::Page* page = document_->impl_->qtPage(index_);
    if (!page) return std::nullopt;

    // The part of the region on the page, in pixels of the whole page at this scale.
    const PixelSize whole = pixelSize(72.0 * pixelsPerPoint);
    const std::int64_t left = std::max<std::int64_t>(*x, 0), top = std::max<std::int64_t>(*y, 0);
    const std::int64_t right = std::min<std::int64_t>(*x + *w, whole.width);
    const std::int64_t bottom = std::min<std::int64_t>(*y + *h, whole.height);
    const double dpi = 72.0 * pixelsPerPoint;
    if (left == *x && top == *y && right == *x + *w && bottom == *y + *h)
        return opaque(drawn(*page, dpi, *x, *y, *w, *h));

    QImage canvas(static_cast<int>(*w), static_cast<int>(*h), QImage::Format_RGB32);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::white);
    if (right > left && bottom > top) {
        const QImage part = drawn(*page, dpi, left, top, right - left, bottom - top);
        if (part.isNull()) return std::nullopt;
        QPainter painter(&canvas);
        painter.drawImage(static_cast<int>(left - *x), static_cast<int>(top - *y), part);
    }
    return canvas;
}

QString PdfPage::text() const {
    if (hasOversizedInlineImages()) {
        // Read from a copy without them; one that still has some (in an annotation's
        // appearance) has no text.
        const std::unique_ptr<PdfDocument> copy = InlineImageGuard::pageWithoutOversized(*this);
        const std::optional<PdfPage> kept = copy ? copy->page(0) : std::nullopt;
        if (!kept || kept->hasOversizedInlineImages()) return QString();
        return kept->text();
    }
    Poppler::Page* page = document_->impl_->qtPage(index_);
    if (!page) return QString();
    // The area in the page's shown space (origin at the crop box's top left corner); poppler's
    // own default area is the unturned crop box, which misses text on sideways pages.
    const Size shown = displaySize();
    return page->text(QRectF(0, 0, shown.width, shown.height));
}

bool PdfPage::isDrawable() const { return document_->impl_->isDrawable(index_); }

bool PdfPage::hasOversizedInlineImages() const { return document_->impl_->hasOversizedInlineImages(index_); }

PdfInterruption::PdfInterruption(std::function<bool()> cancelled)
    : cancelled_(std::move(cancelled)), outer_(tInterruption) {
    tInterruption = this;
}

PdfInterruption::~PdfInterruption() { tInterruption = outer_; }

bool PdfInterruption::requested() {
    const PdfInterruption* current = tInterruption;
    return current && current->cancelled_ && current->cancelled_();
}

void setPdfRenderBudgetForTesting(std::optional<std::chrono::milliseconds> budget) {
    gRenderBudgetMs = budget ? budget->count() : PdfDocument::kRenderBudget.count();
}

// ---------------------------------------------------------------------------------------

namespace PdfNative {

struct Access {
    static PdfDocument::Impl& impl(const PdfDocument& d) { return *d.impl_; }
    static const PdfDocument& document(const PdfPage& p) { return *p.document_; }
    static std::unique_ptr<PdfDocument> adopt(std::shared_ptr<QPDF> qpdf) {
        auto impl = std::make_unique<PdfDocument::Impl>();
        impl->qpdf = std::move(qpdf);
        impl->encrypted = impl->qpdf->isEncrypted();
        if (!impl->readPages()) return nullptr;
        return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
    }
};

QPDF* qpdf(const PdfDocument& document) { return Access::impl(document).qpdf.get(); }
void releaseGlibPage(const PdfPage& page) { Access::impl(Access::document(page)).releaseGlibPage(page.index()); }
std::shared_ptr<QPDF> sharedQpdf(const PdfDocument& document) { return Access::impl(document).qpdf; }

QPDFPageObjectHelper pageObject(const PdfPage& page) {
    return Access::impl(Access::document(page)).pages[static_cast<std::size_t>(page.index())];
}

Poppler::Document* qtDocument(const PdfDocument& document) {
    auto& impl = Access::impl(document);
    return impl.ensurePoppler() ? impl.qt.get() : nullptr;
}
Poppler::Page* qtPage(const PdfPage& page) { return Access::impl(Access::document(page)).qtPage(page.index()); }

PopplerDocument* glibDocument(const PdfDocument& document) { return Access::impl(document).glibDocument(); }
PopplerPage* glibPage(const PdfPage& page) { return Access::impl(Access::document(page)).glibPage(page.index()); }

std::unique_ptr<PdfDocument> adopt(std::shared_ptr<QPDF> qpdf) {
    if (!qpdf) return nullptr;
    return Access::adopt(std::move(qpdf));
}

std::string password(const PdfDocument& document) { return Access::impl(document).password; }

}  // namespace PdfNative

}  // namespace zelk
