/*
 * Finds the pages of a document that lack text, has them recognised and lays the result over them
 * as invisible text that can be searched and selected. makeSearchable runs the steps in order:
 * test the pages, choose languages, recognise through a RecognitionPool, then write with
 * TextLayerWriter and serialise. The pool is gone before the first page is changed, so writing
 * happens on the calling thread alone. The writer gives each page its own character codes and
 * Unicode map over one shared font without visible glyphs, which its finish completes after the
 * last page.
 */
#include "ZelkPDF/Ocr/SearchablePDF.h"

#include "ZelkPDF/Ocr/Internal/GlyphlessFont.h"
#include "ZelkPDF/Ocr/Internal/PageTest.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"
#include "ZelkPlatform/Pdf/PdfNative.h"
#include "ZelkPlatform/Text/Graphemes.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

namespace zelk::PDFOCR {

namespace {

// The text's size as a share of its line's height, and the smallest size.
constexpr double kSizeShare = 0.9;
constexpr double kMinSize = 2.0;
// Line boxes not wider or not higher than this (points) get no text.
constexpr double kMinBox = 1.0;
// Character codes of one page: 1 to this; 0 is left unused.
constexpr int kMaxCodes = 0xFFFF;

// Progress: the need tests, then recognition, then writing.
constexpr double kTestShare = 0.1;
constexpr double kRecognitionEnd = 0.95;

// PDF numbers have no exponent, hence the fixed notation; to_chars also ignores the locale, so the
// point never becomes a comma. 12.5 goes through 12.5000 to 12.5, 100 through 100.0000 to 100, and
// -0.00001 through -0.0000 to 0. A value that is not finite or does not fit the buffer becomes 0.
std::string number(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (error != std::errc()) return "0";
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

// Fills from the right with the low 16 bits: 31 gives 001F. Character codes and UTF-16 units both
// fit.
std::string hex4(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(4, '0');
    for (int i = 3; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return out;
}

// The invisible text layer, written page by page into one document.
class TextLayerWriter {
public:
    // Call addPage for each page, then finish once; the document must outlive the writer.
    explicit TextLayerWriter(QPDF& pdf) : pdf_(pdf) {}

    // Lays the lines over the page; false when none of them could be placed.
    bool addPage(const PdfPage& page, const std::vector<DisplayLine>& lines) {
        // One code per distinct character of the page.
        std::map<QString, int> codes;
        std::string text;
        const Size shown = page.displaySize();
        for (const DisplayLine& line : lines) {
            const Rect box = line.rect.standardized();
            // Compared after standardising, so a box with negative sides is measured by its real
            // extent.
            if (box.width() <= kMinBox || box.height() <= kMinBox) continue;
            std::string shownCodes;
            int count = 0;
            bool full = false;
            forEachGrapheme(line.text, [&](QStringView character, qsizetype, qsizetype) {
                if (full) return;
                // A new character gets the next code and a known one keeps its own: abca gives 1,
                // 2, 3, 1, written as 0001000200030001.
                auto [at, added] = codes.emplace(character.toString(), static_cast<int>(codes.size()) + 1);
                if (at->second > kMaxCodes) {
                    // Taken out again so that the codes stay without gaps and none exceeds four
                    // hex digits. The rest of the line is dropped, but what came before it is
                    // still written.
                    codes.erase(at);
                    full = true;
                    return;
                }
                shownCodes += hex4(static_cast<unsigned>(at->second));
                ++count;
            });
            // Also keeps the stretch below from dividing by zero.
            if (count == 0) continue;
            // The way the line runs (d) and its glyphs' up (u), and the corner its baseline
            // starts from, in the page as shown with y up.
            const double bottom = shown.height - box.maxY();
            const double top = shown.height - box.minY();
            double dx = 1, dy = 0, cx = box.minX(), cy = bottom;
            // Angles count counterclockwise. At 270 the text runs down and its glyphs' tops point
            // right, so the baseline lies along the left edge and starts at the top; at 90 it is
            // the right edge, from the bottom. Any other angle is laid as horizontal text.
            switch (line.angle) {
                case 90:
                    dx = 0, dy = 1, cx = box.maxX(), cy = bottom;
                    break;
                case 180:
                    dx = -1, dy = 0, cx = box.maxX(), cy = top;
                    break;
                case 270:
                    dx = 0, dy = -1, cx = box.minX(), cy = top;
                    break;
                default:
                    break;
            }
            // Up is the running direction turned a quarter counterclockwise: (1, 0) gives (0, 1).
            const double ux = -dy, uy = dx;
            const bool across = dy == 0;
            // For text running up or down, the box's height is the line's length and its width the
            // line's thickness.
            const double length = across ? box.width() : box.height();
            const double thickness = across ? box.height() : box.width();
            const double size = std::max(kSizeShare * thickness, kMinSize);
            const double ascent = size * GlyphlessFont::kAscent / GlyphlessFont::kUnitsPerEm;
            // The sign is turned, so that a font descent below the baseline becomes a positive
            // depth here.
            const double descent = -size * GlyphlessFont::kDescent / GlyphlessFont::kUnitsPerEm;
            const double advance = static_cast<double>(GlyphlessFont::kAdvance) / GlyphlessFont::kUnitsPerEm;
            // Stretched over the box's length, the ascent-to-descent extent centred across it.
            const double stretch = length / (count * advance);
            // Half the space left over, plus the depth below the baseline. With thickness 20,
            // ascent 14.4 and descent 3.6, 2 are left over and the baseline lies 1 + 3.6 = 4.6
            // inside the edge.
            const double baseline = ((thickness - ascent) - descent) / 2 + descent;
            // The first five numbers of the text matrix; the sixth follows with the operator. The
            // font is set at size 1, so the matrix alone carries the stretch along the line and
            // the size across it.
            for (const double v : {stretch * dx, stretch * dy, size * ux, size * uy, cx + baseline * ux})
                text.append(number(v)).append(" ");
            text.append(number(cy + baseline * uy)).append(" Tm <");
            text.append(shownCodes).append("> Tj\n");
        }
        // Up to here the page is untouched, so a page without placeable lines keeps its contents
        // and resources as they were.
        if (text.empty()) return false;
        maxCode_ = std::max(maxCode_, static_cast<int>(codes.size()));

        QPDFPageObjectHelper object = PdfNative::pageObject(page);
        const std::string fontName = addFont(object, toUnicode(codes));
        // From the page as shown (y up, crop box at the origin) back into the page's space.
        const AffineTransform back = page.cropBoxTransform().inverted();
        // The first Q closes the q put before the page's contents, which undoes any transform or
        // clip they left in force. The newline in front keeps it apart from the last token of
        // those contents.
        std::string layer = "\nQ\nq\n";
        for (const double v : {back.a, back.b, back.c, back.d, back.tx, back.ty}) layer.append(number(v)).append(" ");
        // Mode 3 neither fills nor strokes, so the text can be found but not seen. Spacing,
        // scaling and rise are set outright because they would shift the text against its boxes.
        layer.append("cm\nBT\n3 Tr 0 Tc 0 Tw 100 Tz 0 Ts\n/").append(fontName).append(" 1 Tf\n");
        layer.append(text).append("ET\nQ\n");
        // true puts the stream before the page's own contents, false puts it after them; the two
        // belong together, as each alone would leave q and Q unbalanced.
        object.addPageContents(QPDFObjectHandle::newStream(&pdf_, "q\n"), true);
        object.addPageContents(QPDFObjectHandle::newStream(&pdf_, layer), false);
        return true;
    }

    // The map from character codes to glyphs, once every page's codes are known.
    void finish() {
        // Without a font no page got text, and there is nothing to complete.
        if (!cidFont_.isInitialized()) return;
        std::string map;
        map.reserve(static_cast<std::size_t>(maxCode_ + 1) * 2);
        // Two bytes for each code from 0 up, high byte first, all naming the same blank glyph. A
        // largest code of 3 gives 8 bytes. One map can serve all pages, since what a code means is
        // told by the page's Unicode map.
        for (int code = 0; code <= maxCode_; ++code) {
            map.push_back(static_cast<char>(GlyphlessFont::kBlankGlyph >> 8));
            map.push_back(static_cast<char>(GlyphlessFont::kBlankGlyph & 0xFF));
        }
        cidFont_.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newStream(&pdf_, map));
    }

private:
    static std::string toUnicode(const std::map<QString, int>& codes) {
        std::vector<std::pair<int, QString>> byCode;
        for (const auto& [character, code] : codes) byCode.emplace_back(code, character);
        // The map is ordered by character; sorting by code gives the entries in rising order.
        std::sort(byCode.begin(), byCode.end());
        std::string cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        // A bfchar block may hold at most 100 entries, so 250 codes become blocks of 100, 100 and
        // 50.
        for (std::size_t i = 0; i < byCode.size(); i += 100) {
            const std::size_t end = std::min(byCode.size(), i + 100);
            cmap.append(std::to_string(end - i)).append(" beginbfchar\n");
            for (std::size_t j = i; j < end; ++j) {
                cmap.append("<").append(hex4(static_cast<unsigned>(byCode[j].first))).append("> <");
                // A character may take several UTF-16 units, written one after the other: U+1F600
                // becomes D83DDE00.
                for (const QChar unit : byCode[j].second) cmap += hex4(unit.unicode());
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        return cmap;
    }

    // The page's font with its own ToUnicode map, entered in the page's resources (copied
    // first where other pages share them); answers the resource name.
    std::string addFont(QPDFPageObjectHelper& page, const std::string& cmap) {
        if (!cidFont_.isInitialized()) makeSharedFont();
        // A font object of its own for each page, because codes start again at 1 there and need a
        // separate ToUnicode map. The descendant font with the embedded file is shared.
        QPDFObjectHandle font = pdf_.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type0 /BaseFont /ZelkOCR-Glyphless /Encoding /Identity-H >>"));
        font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cidFont_}));
        font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf_, cmap));

        QPDFObjectHandle resources = page.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            page.getObjectHandle().replaceKey("/Resources", resources);
        }
        QPDFObjectHandle fonts = resources.getKey("/Font");
        // Copying the resources does not copy the font dictionary inside them, which other pages
        // may still refer to; adding to a copy leaves theirs alone.
        fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
        std::string name;
        // Looks for a free name: where the page already has ZelkOCR1, for example from an earlier
        // run, the font becomes ZelkOCR2.
        for (int n = 1;; ++n) {
            name = "ZelkOCR" + std::to_string(n);
            if (!fonts.hasKey("/" + name)) break;
        }
        fonts.replaceKey("/" + name, font);
        resources.replaceKey("/Font", fonts);
        return name;
    }

    // Runs once, for the first page that gets text. The glyph map is still absent here, since its
    // length depends on codes of later pages; finish adds it.
    void makeSharedFont() {
        const QByteArray file = GlyphlessFont::trueType();
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf_, file.toStdString());
        // The length of the font program before any compression, which an embedded TrueType file
        // must state.
        stream.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(file.size()));
        QPDFObjectHandle descriptor = pdf_.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /FontDescriptor /FontName /ZelkOCR-Glyphless /Flags 5 /FontBBox [0 " +
            std::to_string(GlyphlessFont::kDescent) + " " + std::to_string(GlyphlessFont::kAdvance) + " " +
            std::to_string(GlyphlessFont::kAscent) + "] /ItalicAngle 0 /Ascent " +
            std::to_string(GlyphlessFont::kAscent) + " /Descent " + std::to_string(GlyphlessFont::kDescent) +
            " /CapHeight " + std::to_string(GlyphlessFont::kAscent) + " /StemV 80 >>"));
        descriptor.replaceKey("/FontFile2", stream);
        cidFont_ = pdf_.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ZelkOCR-Glyphless"
                                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW " +
                                    std::to_string(GlyphlessFont::kAdvance) + " >>"));
        cidFont_.replaceKey("/FontDescriptor", descriptor);
    }

    QPDF& pdf_;
    // Uninitialised until a page gets text, which is how addFont and finish tell whether the font
    // exists.
    QPDFObjectHandle cidFont_;
    // The largest code used on any page; it sets the length of the shared glyph map.
    int maxCode_ = 0;
};

// The bytes of a page's grey picture at the recognition scale, with room for rounding.
std::int64_t pictureBytes(Size pixels) {
    const auto width = static_cast<std::int64_t>(pixels.width) + 1;
    const auto height = static_cast<std::int64_t>(pixels.height) + 1;
    // QImage pads each row to a multiple of four bytes. For 1190 by 1684 pixels that is 1191
    // padded to 1192, times 1685 rows: 2,008,520 bytes.
    return ((width + 3) / 4 * 4) * height;
}

}  // namespace

SearchableResult makeSearchable(PdfDocument& document, const std::vector<QString>& languages, const OcrService& service,
                                const std::function<void(double)>& progress, const std::function<bool()>& cancelled,
                                RecognitionPool::Options pool, const std::function<void(int done, int total)>& pages) {
    using Outcome = SearchableResult::Outcome;
    SearchableResult result;
    const auto report = [&](double fraction) {
        if (progress) progress(fraction);
    };
    const auto stopped = [&] { return cancelled && cancelled(); };

    const int count = document.pageCount();
    std::vector<int> needing;
    bool textLayer = false;
    for (int i = 0; i < count; ++i) {
        if (stopped()) {
            result.outcome = Outcome::cancelled;
            return result;
        }
        if (const std::optional<PdfPage> page = document.page(i)) {
            const PageTest test = testPage(*page);
            textLayer = textLayer || test.hasInvisibleText;
            // A page that already has invisible text is left out, so running this on its own
            // output adds no second layer.
            if (test.needsText && !test.hasInvisibleText) needing.push_back(i);
        }
        report(kTestShare * (i + 1) / count);
    }
    result.pagesNeedingText = static_cast<int>(needing.size());
    if (needing.empty()) {
        // Usually the first page tells.
        bool text = textLayer;
        // Skipped when a text layer was already seen, otherwise ended by the first page with
        // visible characters.
        for (int i = 0; i < count && !text; ++i)
            if (const std::optional<PdfPage> page = document.page(i)) text = visibleCharacterCount(*page) > 0;
        result.outcome = text ? Outcome::alreadyHasText : Outcome::nothingToDo;
        return result;
    }

    const std::vector<QString> chosen = chooseLanguages(languages, service.supportedLanguages());
    if (chosen.empty()) {
        result.outcome = Outcome::languagesMissing;
        return result;
    }

    // With five pages each is worth 0.17, so two finished pages report 0.1 + 0.34 = 0.44.
    const double perPage = (kRecognitionEnd - kTestShare) / static_cast<double>(needing.size());
    // Replaces whatever callbacks came in with the options. The progress callback refers to locals
    // of this function, which outlive the pool in the block below.
    pool.cancelled = cancelled;
    const int total = static_cast<int>(needing.size());
    pool.progress = [&](int finished) {
        report(kTestShare + perPage * finished);
        if (pages) pages(finished, total);
    };
    if (pages) pages(0, total);
    std::map<int, std::vector<DisplayLine>> recognised;
    {
        // The block ends the pool, and with it every worker thread, before the document is
        // changed. The early returns inside it wait for the workers too.
        RecognitionPool workers(service, chosen, std::move(pool));
        for (const int i : needing) {
            const std::optional<PdfPage> page = document.page(i);
            if (!page) continue;
            const std::optional<Size> pixels = renderSize(*page, kRenderScale);
            // A page too large to draw is handed over all the same and comes back without lines.
            const std::int64_t bytes = pixels ? pictureBytes(*pixels) : 0;
            // add calls the function before it returns and on this thread, so the reference to
            // page holds and the document is not read by workers. False means the pool has
            // stopped; the reason is asked for after finish.
            if (!workers.add(i, bytes, PageGeometry::of(*page).size, [&] { return render(*page, kRenderScale); }))
                break;
        }
        recognised = workers.finish();
        // Counts pages but lists each script once, in page order: three Arabic pages give a count
        // of 3 and one name.
        for (const auto& [index, script] : workers.missingScripts()) {
            ++result.pagesMissingData;
            if (std::find(result.missingScripts.begin(), result.missingScripts.end(), script) ==
                result.missingScripts.end())
                result.missingScripts.push_back(script);
        }
        if (workers.cancelled()) {
            result.outcome = Outcome::cancelled;
            return result;
        }
        if (workers.recognizerFailed()) {
            result.outcome = Outcome::recognitionFailed;
            return result;
        }
    }

    QPDF* pdf = PdfNative::qpdf(document);
    if (!pdf) {
        result.outcome = Outcome::unwritable;
        return result;
    }
    TextLayerWriter writer(*pdf);
    for (const auto& [index, lines] : recognised) {
        const std::optional<PdfPage> page = document.page(index);
        // Pages whose recognition failed or found nothing have an empty list and are passed over.
        if (page && !lines.empty() && writer.addPage(*page, lines)) ++result.pagesWithText;
    }
    // No page was changed in this case, as addPage counts every page it writes to. A missing
    // script is the more telling answer, so it goes before finding no text.
    if (result.pagesWithText == 0) {
        result.outcome = result.pagesMissingData > 0 ? Outcome::scriptMissing : Outcome::noTextFound;
        return result;
    }
    // Must come after the last addPage and before the document is serialised, or the font would
    // lack its glyph map.
    writer.finish();
    document.contentChanged();
    // The last chance to cancel before serialising; the result then carries no data, though the
    // layer is already in the open document.
    if (stopped()) {
        result.outcome = Outcome::cancelled;
        return result;
    }
    result.data = document.data();
    result.outcome = result.data.isEmpty() ? Outcome::unwritable : Outcome::madeSearchable;
    report(1.0);
    return result;
}

}  // namespace zelk::PDFOCR
