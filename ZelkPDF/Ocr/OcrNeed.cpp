// Whether a page's text must come from recognition.
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Ocr/Internal/PageTest.h"
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zelk::PDFOCR {

namespace {

// Height of the bands that pair the runs of the content with the glyphs of the text layer.
constexpr double kBandHeight = 8.0;

std::int64_t band(double y, std::int64_t limit) { return SafeInt::floor(y / kBandHeight, -limit, limit); }

// A run that draws a visible, horizontal stretch of at least two glyphs.
bool isCandidate(const TextRun& run) {
    if (run.renderMode == 3 || run.renderMode == 7) return false;
    const double dx = std::abs(run.end.x - run.start.x);
    if (std::abs(run.end.y - run.start.y) > std::max(1.0, 0.05 * dx)) return false;
    return run.glyphCount >= 2 && dx > 1.0;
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

std::int64_t judgedGlyphCount(const PageGraphics& graphics) {
    std::int64_t total = 0;
    for (const TextRun& run : graphics.textRuns)
        if (isCandidate(run)) total += run.glyphCount;
    return total;
}

bool textIsUnreadable(const std::vector<Glyph>& glyphs, const PageGraphics& graphics) {
    const std::int64_t total = judgedGlyphCount(graphics);
    if (total < kMinJudgedGlyphs) return false;
    std::vector<const TextRun*> runs;
    for (const TextRun& run : graphics.textRuns)
        if (isCandidate(run)) runs.push_back(&run);

    std::unordered_map<std::int64_t, std::vector<const Glyph*>> bands;
    for (const Glyph& glyph : glyphs) bands[band(glyph.rect.midY(), 1'000'000'000)].push_back(&glyph);

    std::int64_t bad = 0;
    for (const TextRun* run : runs) {
        const std::int64_t key = band(run->start.y, 100'000'000);
        const double lo = std::min(run->start.x, run->end.x) - 1.0;
        const double hi = std::max(run->start.x, run->end.x) + 1.0;
        int matches = 0;
        int cjk = 0;
        for (std::int64_t b = key - 3; b <= key + 3; ++b) {
            const auto found = bands.find(b);
            if (found == bands.end()) continue;
            for (const Glyph* glyph : found->second) {
                const double cx = glyph->rect.midX();
                if (cx < lo || cx > hi) continue;
                if (run->start.y < glyph->rect.minY() - 2.0 || run->start.y > glyph->rect.maxY() + 2.0) continue;
                ++matches;
                const QList<uint> scalars = glyph->text.left(2).toUcs4();
                if (!scalars.isEmpty() && CharClass::isCJK(scalars.front())) ++cjk;
            }
        }
        if (run->wideCount < 2 || cjk >= run->wideCount / 2)
            bad += std::max(run->glyphCount - matches, 0);
        else
            bad += run->wideCount - cjk;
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
    if (judgedGlyphCount(graphics) < kMinJudgedGlyphs) return test;
    StyleTable styles;
    test.needsText = textIsUnreadable(TextExtractor::glyphs(page, geo, styles, {}), graphics);
    return test;
}

bool pageNeedsOCR(const PdfPage& page) { return testPage(page).needsText; }

}  // namespace zelk::PDFOCR
