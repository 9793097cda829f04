// Whether a page's text must come from recognition.
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Ocr/Internal/PageTest.h"
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace zelk::PDFOCR {

namespace {

// Height of the bands that pair the runs of the content with the glyphs of the text layer.
constexpr double kBandHeight = 8.0;

std::int64_t band(double y, std::int64_t limit) { return SafeInt::floor(y / kBandHeight, -limit, limit); }

// The direction a run is written in, for pairing it with glyphs: along x (horizontal), along
// y (vertical, top to bottom), or neither (diagonal text, which is not judged).
enum class Axis { horizontal, vertical, none };

Axis axisOf(const TextRun& run) {
    const double dx = std::abs(run.end.x - run.start.x), dy = std::abs(run.end.y - run.start.y);
    if (dy <= std::max(1.0, 0.05 * dx) && dx > 1.0) return Axis::horizontal;
    if (dx <= std::max(1.0, 0.05 * dy) && dy > 1.0) return Axis::vertical;
    return Axis::none;
}

// A run that draws a visible stretch of at least two glyphs along one axis, inside the
// crop box (poppler's text layer holds nothing outside it).
bool isCandidate(const TextRun& run, Size pageSize) {
    if (run.renderMode == 3 || run.renderMode == 7) return false;
    if (run.glyphCount < 2 || axisOf(run) == Axis::none) return false;
    const Rect page(0, 0, pageSize.width, pageSize.height);
    const Rect grown = page.insetBy(-1.0, -1.0);
    return grown.contains(run.start) && grown.contains(run.end);
}

// The position of a point along the run's axis, and across it.
double along(Axis axis, Point p) { return axis == Axis::vertical ? p.y : p.x; }
double across(Axis axis, Point p) { return axis == Axis::vertical ? p.x : p.y; }

// What the pairing of runs and glyphs reads of each glyph.
struct Placed {
    Point centre;
    double minX, maxX, minY, maxY;
    bool cjk;
};

// (band, glyph) of each glyph, by the band of its centre's y (`rows`) or x, sorted.
using Banded = std::vector<std::pair<std::int64_t, std::uint32_t>>;

Banded byBand(const std::vector<Placed>& placed, bool rows) {
    const std::size_t n = placed.size();
    Banded out;
    if (n == 0) return out;
    std::vector<std::int64_t> keys(n);
    std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = band(rows ? placed[i].centre.y : placed[i].centre.x, 1'000'000'000);
        lo = std::min(lo, keys[i]);
        hi = std::max(hi, keys[i]);
    }
    const auto range = static_cast<std::uint64_t>(hi - lo) + 1;
    if (range > 4 * static_cast<std::uint64_t>(n) + 1024) {
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back({keys[i], static_cast<std::uint32_t>(i)});
        std::sort(out.begin(), out.end());
        return out;
    }
    // A page's bands are few: counted into place, in glyph order within each band.
    std::vector<std::size_t> start(static_cast<std::size_t>(range) + 1, 0);
    for (const std::int64_t k : keys) ++start[static_cast<std::size_t>(k - lo) + 1];
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out[start[static_cast<std::size_t>(keys[i] - lo)]++] = {keys[i], static_cast<std::uint32_t>(i)};
    return out;
}

}  // namespace

int visibleCharacterCount(const QString& pageText) {
    int count = 0;
    for (const char32_t scalar : pageText.toUcs4())
        if (!QChar::isSpace(scalar) && scalar != 0xFFFC) ++count;
    return count;
}

int visibleCharacterCount(const PdfPage& page) { return visibleCharacterCount(page.text()); }

bool needsOCR(int visibleChars, const PageGraphics& graphics, const PageGeometry& geo) {
    if (visibleChars > kMaxTextlessCharacters) return false;
    const double pageArea = geo.size.width * geo.size.height;
    const Rect pageRect(0, 0, geo.size.width, geo.size.height);
    double covered = 0;
    for (const ImagePlacement& image : graphics.images) {
        if (image.isMask) continue;
        const Rect part = image.rect.intersected(pageRect);
        if (!part.isNull()) covered = std::max(covered, part.width() * part.height());
    }
    if (covered >= kScanCoverage * pageArea) return true;
    return visibleChars == 0 && graphics.paintedPaths >= kVectorScanPaths;
}

std::int64_t judgedGlyphCount(const PageGraphics& graphics, Size pageSize) {
    std::int64_t total = 0;
    for (const TextRun& run : graphics.textRuns)
        if (isCandidate(run, pageSize)) total += run.glyphCount;
    return total;
}

bool textIsUnreadable(const std::vector<Glyph>& glyphs, const PageGraphics& graphics, Size pageSize) {
    const std::int64_t total = judgedGlyphCount(graphics, pageSize);
    if (total < kMinJudgedGlyphs) return false;

    std::vector<Placed> placed;
    placed.reserve(glyphs.size());
    for (const Glyph& glyph : glyphs) {
        // A lone surrogate is no CJK character.
        const QString& t = glyph.text;
        char32_t first = 0;
        if (!t.isEmpty())
            first = t[0].isHighSurrogate() && t.size() > 1 && t[1].isLowSurrogate()
                        ? static_cast<char32_t>(QChar::surrogateToUcs4(t[0], t[1]))
                        : static_cast<char32_t>(t[0].unicode());
        placed.push_back({{glyph.rect.midX(), glyph.rect.midY()},
                          glyph.rect.minX(),
                          glyph.rect.maxX(),
                          glyph.rect.minY(),
                          glyph.rect.maxY(),
                          !t.isEmpty() && CharClass::isCJK(first)});
    }

    // Glyphs by band across each axis, made when a run first asks: rows for horizontal runs,
    // columns for vertical ones.
    std::optional<Banded> rows, columns;
    std::int64_t bad = 0;
    for (const TextRun& run : graphics.textRuns) {
        if (!isCandidate(run, pageSize)) continue;
        const Axis axis = axisOf(run);
        std::optional<Banded>& made = axis == Axis::vertical ? columns : rows;
        if (!made) made = byBand(placed, axis == Axis::horizontal);
        const Banded& bands = *made;
        const std::int64_t key = band(across(axis, run.start), 100'000'000);
        const double lo = std::min(along(axis, run.start), along(axis, run.end)) - 1.0;
        const double hi = std::max(along(axis, run.start), along(axis, run.end)) + 1.0;
        const double line = across(axis, run.start);
        int matches = 0;
        int cjk = 0;
        const auto first =
            std::lower_bound(bands.begin(), bands.end(), std::pair<std::int64_t, std::uint32_t>{key - 3, 0});
        for (auto at = first; at != bands.end() && at->first <= key + 3; ++at) {
            const Placed& glyph = placed[at->second];
            const double c = along(axis, glyph.centre);
            if (c < lo || c > hi) continue;
            const double from = axis == Axis::vertical ? glyph.minX : glyph.minY;
            const double to = axis == Axis::vertical ? glyph.maxX : glyph.maxY;
            if (line < from - 2.0 || line > to + 2.0) continue;
            ++matches;
            if (glyph.cjk) ++cjk;
        }
        if (run.wideCount < 2 || cjk >= run.wideCount / 2)
            bad += std::max(run.glyphCount - matches, 0);
        else
            bad += run.wideCount - cjk;
    }
    return static_cast<double>(bad) >= kUnreadableShare * static_cast<double>(total);
}

bool hasInvisibleText(const PageGraphics& graphics) {
    return std::any_of(graphics.textRuns.begin(), graphics.textRuns.end(),
                       [](const TextRun& run) { return run.renderMode == 3 && run.glyphCount > 0; });
}

PageTest testPage(const PdfPage& page) {
    const int visible = visibleCharacterCount(page);
    const PageGeometry geo = PageGeometry::of(page);
    const PageGraphics graphics = GraphicsScanner::scan(page, geo, visible <= kMaxTextlessCharacters);
    PageTest test;
    test.hasInvisibleText = hasInvisibleText(graphics);
    if (needsOCR(visible, graphics, geo)) {
        test.needsText = true;
        return test;
    }
    // The text layer is only read when the content draws enough glyphs to judge it by.
    if (judgedGlyphCount(graphics, geo.size) < kMinJudgedGlyphs) return test;
    StyleTable styles;
    test.needsText = textIsUnreadable(TextExtractor::glyphs(page, geo, styles, {}), graphics, geo.size);
    return test;
}

bool pageNeedsOCR(const PdfPage& page) { return testPage(page).needsText; }

}  // namespace zelk::PDFOCR
