/*
 * Rewrites a drawn PDF so that its text extracts as the text that was painted, and sets page size,
 * title and document information on the way. TextRecorder is a paint device that keeps only the
 * text items painted on it, with their glyph counts. apply() pairs these items, page by page, with
 * the character codes ShownTextCollector reads from the page's content, and learnPage() notes
 * which text a font's code stands for. Only after the last page are the fonts' ToUnicode maps
 * parsed, repaired with what was learned and written anew. The pairing relies on items being
 * recorded in the order in which the PDF shows them.
 */
#include "ZelkPlatform/PdfFixup.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QGlyphRun>
#include <QPaintEngine>
#include <QTextItem>
#include <QTextLayout>

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

namespace zelk::PdfFixup {

// ---------------------------------------------------------------------------------------
// Recording

class TextRecorder::Engine : public QPaintEngine {
public:
    // Claims every feature, because QPainter emulates a missing one by drawing through other
    // primitives, and text could then arrive as something other than a text item.
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // QPainter stays inactive and records nothing unless this answers true.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawLines(const QLineF*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    Type type() const override { return QPaintEngine::User; }

    // Replaces the base class version, which would draw the glyphs as paths. Items are kept in
    // painting order, which is what learnPage() pairs by.
    void drawTextItem(const QPointF&, const QTextItem& item) override {
        DrawnText drawn;
        drawn.text = item.text();
        drawn.glyphCount = glyphCount(drawn.text, item.font());
        items.push_back(std::move(drawn));
    }

    std::vector<DrawnText> items;

private:
    // The item's text shaped again with its font: the PDF engine receives these glyphs.
    static int glyphCount(const QString& text, const QFont& font) {
        // NoWrap and a line of 1e9 units keep the whole text on one line, so a single createLine()
        // covers all its glyphs.
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Empty text may give no valid line; the count then comes out as 0 and learnPage() passes
        // over the item.
        if (line.isValid()) line.setLineWidth(1e9);
        layout.endLayout();
        int count = 0;
        // A text that falls back to other fonts has one glyph run per font, so the runs are added
        // up: 3 glyphs in one font and 2 in another give 5.
        for (const QGlyphRun& run : layout.glyphRuns()) count += static_cast<int>(run.glyphIndexes().size());
        return count;
    }
};

// Takes over the size and resolution of the real device, so that code which lays out by these
// metrics paints the same items here as there. The values are copied, so the device need not
// outlive the recorder.
TextRecorder::TextRecorder(const QPaintDevice& like)
    : engine_(std::make_unique<Engine>()),
      width_(like.width()),
      height_(like.height()),
      widthMM_(like.widthMM()),
      heightMM_(like.heightMM()),
      dpiX_(like.logicalDpiX()),
      dpiY_(like.logicalDpiY()) {}

TextRecorder::~TextRecorder() = default;

QPaintEngine* TextRecorder::paintEngine() const { return engine_.get(); }

// Leaves the list empty, so that one recorder can serve page after page and each call answers only
// what was painted since the last.
std::vector<DrawnText> TextRecorder::takeItems() { return std::exchange(engine_->items, {}); }

// Physical resolution is answered with the logical one of the copied device, so both agree here.
int TextRecorder::metric(PaintDeviceMetric m) const {
    switch (m) {
        case PdmWidth: return width_;
        case PdmHeight: return height_;
        case PdmWidthMM: return widthMM_;
        case PdmHeightMM: return heightMM_;
        case PdmDpiX:
        case PdmPhysicalDpiX: return dpiX_;
        case PdmDpiY:
        case PdmPhysicalDpiY: return dpiY_;
        case PdmDepth: return 32;
        case PdmNumColors: return 0x7fffffff;
        default: return QPaintDevice::metric(m);
    }
}

// ---------------------------------------------------------------------------------------
// The pass

namespace {

using CidText = std::map<unsigned, QString>;

// A stretch of shown text in one font: where one text item's glyphs (or part of them, when
// the item falls back to other fonts) landed.
struct Shown {
    // The resource name, such as /F1, which has a meaning only within the /Font dictionary of its
    // own page.
    std::string font;
    std::vector<unsigned> codes;
};

// Follows the text operators of one page's content and cuts the shown codes into segments at each
// BT and each Tf. Operands come before their operator in a content stream, so they are gathered
// until the operator arrives. Use one collector per page, since its font names belong to that
// page.
class ShownTextCollector : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit ShownTextCollector(QPDFObjectHandle fonts) : fonts_(std::move(fonts)) {}

    void handleObject(QPDFObjectHandle obj) override {
        if (!obj.isOperator()) {
            operands_.push_back(obj);
            return;
        }
        const std::string op = obj.getOperatorValue();
        if (op == "BT") {
            startSegment();
        } else if (op == "Tf" && !operands_.empty() && operands_.front().isName()) {
            // Tf takes the font name and then the size, so the name is the first operand.
            font_ = operands_.front().getName();
            startSegment();
        } else if ((op == "Tj" || op == "'") && !operands_.empty()) {
            // Tj and ' have the string as their last operand, while the double quote operator has
            // word spacing and character spacing before it, which puts its string at index 2.
            show(operands_.back());
        } else if (op == "\"" && operands_.size() >= 3) {
            show(operands_[2]);
        } else if (op == "TJ" && !operands_.empty() && operands_.back().isArray()) {
            // The array mixes strings with kerning numbers; show() ignores whatever is not a
            // string.
            for (QPDFObjectHandle& item : operands_.back().aitems()) show(item);
        }
        // Cleared after every operator, handled or not, so that operands of one never reach the
        // next.
        operands_.clear();
    }

    void handleEOF() override {}

    // Closes the segment still open at the end of the content, then moves the list out; call it
    // once, after parsing.
    std::vector<Shown> takeSegments() {
        startSegment();
        return std::move(segments_);
    }

private:
    // Stores the current segment only if it holds codes, so learnPage() may read the first code of
    // any segment without a check. A BT followed by a Tf therefore adds no empty segment.
    void startSegment() {
        if (!current_.codes.empty()) segments_.push_back(std::move(current_));
        current_ = Shown{font_, {}};
    }

    // Composite fonts (/Type0) are read as two bytes per code and others as one. The answer is
    // cached by font name; a name that is not found, or a page without a font dictionary, counts
    // as one byte.
    bool twoByte(const std::string& fontName) {
        auto it = twoByte_.find(fontName);
        if (it != twoByte_.end()) return it->second;
        bool result = false;
        if (fonts_.isDictionary()) {
            QPDFObjectHandle font = fonts_.getKey(fontName);
            result = font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type0");
        }
        twoByte_[fontName] = result;
        return result;
    }

    void show(QPDFObjectHandle s) {
        if (!s.isString()) return;
        if (current_.font != font_) startSegment();
        const std::string bytes = s.getStringValue();
        if (twoByte(font_)) {
            // High byte first: the bytes 0x01 0x23 give the code 0x0123. An odd byte left at the
            // end is dropped.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                current_.codes.push_back((static_cast<unsigned char>(bytes[i]) << 8) |
                                         static_cast<unsigned char>(bytes[i + 1]));
        } else {
            for (char c : bytes) current_.codes.push_back(static_cast<unsigned char>(c));
        }
    }

    QPDFObjectHandle fonts_;
    std::vector<QPDFObjectHandle> operands_;
    std::string font_;
    Shown current_;
    std::vector<Shown> segments_;
    std::map<std::string, bool> twoByte_;
};

// Keeps controls, format characters, line and paragraph separators, surrogates and unassigned code
// points out of the learned maps, so that such a code keeps the text it already had.
bool recordable(char32_t u) {
    switch (QChar::category(u)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned: return false;
        default: return true;
    }
}

// Right-to-left text is shown in visual order while the item's text is in logical order, so equal
// counts would still pair the wrong characters.
bool hasRightToLeft(const QList<uint>& scalars) {
    for (uint u : scalars) {
        const QChar::Direction d = QChar::direction(u);
        if (d == QChar::DirR || d == QChar::DirAL) return true;
    }
    return false;
}

// Pairs the text items of one page with the text shown in its content, item by item, and
// notes for each font which text each code stands for. An item whose glyphs are not one per
// character (ligatures, right-to-left text) is passed over; a page whose shown text does not
// add up to its items is left alone from the first item that does not fit.
void learnPage(const std::vector<DrawnText>& items, const std::vector<Shown>& shown, QPDFObjectHandle fonts,
               std::map<QPDFObjGen, CidText>& learned) {
    // The position of the next unread code, carried from item to item; offset counts within
    // shown[seg].
    std::size_t seg = 0, offset = 0;
    for (const DrawnText& item : items) {
        // An item without glyphs has no codes in the content, so it must not use any up.
        if (item.glyphCount <= 0) continue;
        // Collect this item's codes from the segments that follow.
        std::vector<std::pair<const std::string*, unsigned>> codes;
        // An item may span several segments: with 5 glyphs, 3 codes can come from one font's
        // segment and 2 from the next. Each code keeps a pointer to its segment's font name, valid
        // as long as shown is.
        while (codes.size() < static_cast<std::size_t>(item.glyphCount) && seg < shown.size()) {
            const Shown& s = shown[seg];
            codes.emplace_back(&s.font, s.codes[offset]);
            if (++offset == s.codes.size()) {
                ++seg;
                offset = 0;
            }
        }
        // The content ran out before the item was filled. Stopping here keeps what was learned
        // from earlier items, whereas going on would pair text with the wrong codes.
        if (codes.size() != static_cast<std::size_t>(item.glyphCount)) return;
        // An item ends where a segment ends: the PDF engine starts a new one for each item.
        if (offset != 0) return;

        const QList<uint> scalars = item.text.toUcs4();
        // Skips the item but not the page: its codes are already consumed, so the next item still
        // starts at the right segment. A ligature shows up here, as "fi" drawn with one glyph has
        // 1 code for 2 characters.
        if (static_cast<qsizetype>(codes.size()) != scalars.size() || hasRightToLeft(scalars)) continue;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const char32_t u = scalars[static_cast<qsizetype>(i)];
            if (!recordable(u)) continue;
            QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(*codes[i].first) : QPDFObjectHandle();
            if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type0")) continue;
            // Keyed by the font's object, not its name, so pages that name the same font
            // differently add to one map.
            CidText& map = learned[font.getObjGen()];
            // The first text seen for a code stays; later items do not overwrite it.
            map.try_emplace(codes[i].second, QString::fromUcs4(&u, 1));
        }
    }
}

// --- ToUnicode maps -----------------------------------------------------------------------

struct CMapToken {
    enum Kind { hex, open, close, word } kind;
    std::string text;
};

// Splits a CMap into hex strings, brackets and words, which is as much as parseToUnicode() needs.
// Characters other than hex digits inside <...> are dropped, so "<00 41>" gives "0041". A hex
// string that is never closed ends the list there.
std::vector<CMapToken> tokenize(const std::string& s) {
    std::vector<CMapToken> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            const std::size_t end = s.find('>', i + 1);
            if (end == std::string::npos) break;
            std::string hex;
            for (std::size_t k = i + 1; k < end; ++k)
                if (std::isxdigit(static_cast<unsigned char>(s[k]))) hex.push_back(s[k]);
            out.push_back({CMapToken::hex, hex});
            i = end + 1;
        } else if (c == '[') {
            out.push_back({CMapToken::open, {}});
            ++i;
        } else if (c == ']') {
            out.push_back({CMapToken::close, {}});
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>') {
            ++i;
        } else {
            std::size_t end = i;
            while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end])) && s[end] != '<' &&
                   s[end] != '[' && s[end] != ']')
                ++end;
            out.push_back({CMapToken::word, s.substr(i, end - i)});
            i = end;
        }
    }
    return out;
}

// Eight digits are the most a 32-bit value holds. Empty or longer input gives nothing instead of a
// wrong number.
std::optional<unsigned> hexNumber(const std::string& hex) {
    unsigned value = 0;
    if (hex.empty() || hex.size() > 8) return std::nullopt;
    const auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (ec != std::errc() || ptr != hex.data() + hex.size()) return std::nullopt;
    return value;
}

// Reads four digits per UTF-16 unit: "0041" gives A, and "D83DDE00" gives the two surrogates of
// one character. Fewer than four digits left at the end are ignored.
QString utf16FromHex(const std::string& hex) {
    QString out;
    for (std::size_t i = 0; i + 3 < hex.size() + 0 && i + 4 <= hex.size(); i += 4)
        if (auto unit = hexNumber(hex.substr(i, 4))) out.append(QChar(static_cast<char16_t>(*unit)));
    return out;
}

// The bfchar and bfrange entries of a ToUnicode map.
CidText parseToUnicode(const std::string& data) {
    // A later entry for the same code replaces an earlier one.
    CidText map;
    const std::vector<CMapToken> t = tokenize(data);
    // Ranges that span more than this many codes are ignored, so that a malformed pair of bounds
    // cannot fill the map.
    constexpr unsigned kMaxRange = 0x10000;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != CMapToken::word) continue;
        if (t[i].text == "beginbfchar") {
            for (++i; i + 1 < t.size() && t[i].kind == CMapToken::hex && t[i + 1].kind == CMapToken::hex; i += 2)
                if (auto code = hexNumber(t[i].text)) map[*code] = utf16FromHex(t[i + 1].text);
        } else if (t[i].text == "beginbfrange") {
            ++i;
            while (i + 2 < t.size() && t[i].kind == CMapToken::hex && t[i + 1].kind == CMapToken::hex) {
                const auto lo = hexNumber(t[i].text), hi = hexNumber(t[i + 1].text);
                i += 2;
                if (t[i].kind == CMapToken::open) {
                    // The array form lists one text per code, counted up from the low bound; texts
                    // beyond the high bound are read but not stored.
                    unsigned code = lo.value_or(0);
                    for (++i; i < t.size() && t[i].kind == CMapToken::hex; ++i, ++code)
                        if (lo && hi && code <= *hi) map[code] = utf16FromHex(t[i].text);
                    if (i < t.size() && t[i].kind == CMapToken::close) ++i;
                } else if (t[i].kind == CMapToken::hex) {
                    QString dst = utf16FromHex(t[i].text);
                    ++i;
                    // The single form counts up the last UTF-16 unit of the text: <0003> <0005>
                    // <0041> maps 3 to A, 4 to B and 5 to C.
                    if (lo && hi && *lo <= *hi && *hi - *lo < kMaxRange && !dst.isEmpty()) {
                        for (unsigned code = *lo; code <= *hi; ++code) {
                            map[code] = dst;
                            dst.back() = QChar(static_cast<char16_t>(dst.back().unicode() + 1));
                        }
                    }
                } else {
                    break;
                }
            }
            // The index stands on the token that ended the block; stepping back lets the outer
            // loop's ++i land on it instead of passing over it.
            --i;
        }
    }
    return map;
}

// Only the lowest 16 bits are written, so 0x2F gives "002F"; the callers pass nothing larger than
// 0xFFFF.
std::string hex4(unsigned v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int k = 3; k >= 0; --k, v >>= 4) s[static_cast<std::size_t>(k)] = digits[v & 0xF];
    return s;
}

// Writes every entry as a single bfchar, never as a range, under a codespace of two-byte codes.
// The map's order makes the output the same for the same entries.
std::string writeToUnicode(const CidText& map) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<unsigned, QString>> entries;
    // A code above 0xFFFF does not fit the declared codespace, and an empty text would say
    // nothing.
    for (const auto& [code, text] : map)
        if (code <= 0xFFFF && !text.isEmpty()) entries.emplace_back(code, text);
    constexpr std::size_t kPerBlock = 100;  // the CMap format's limit per block
    // 250 entries give blocks of 100, 100 and 50; each header must state its own block's count.
    for (std::size_t start = 0; start < entries.size(); start += kPerBlock) {
        const std::size_t n = std::min(kPerBlock, entries.size() - start);
        out += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = start; k < start + n; ++k) {
            out += '<' + hex4(entries[k].first) + "> <";
            for (QChar unit : entries[k].second) out += hex4(unit.unicode());
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// The Unicode blocks CJK Radicals Supplement and Kangxi Radicals.
bool isRadical(char32_t u) { return (u >= 0x2E80 && u <= 0x2EFF) || (u >= 0x2F00 && u <= 0x2FDF); }

// What Qt's map says, corrected: the text recorded for a code wins; otherwise a radical
// becomes its unified ideograph and the tab that stands for the blank glyph a blank.
CidText repaired(CidText map, const CidText* learned) {
    for (auto& [code, text] : map) {
        if (learned) {
            if (auto it = learned->find(code); it != learned->end()) {
                text = it->second;
                continue;
            }
        }
        const QList<uint> scalars = text.toUcs4();
        if (scalars.size() == 1 && isRadical(scalars.front())) {
            // Compatibility normalization turns U+2F00 into the ideograph U+4E00; a radical
            // without such a mapping comes back unchanged.
            const QString nfkc = text.normalized(QString::NormalizationForm_KC);
            if (!nfkc.isEmpty()) text = nfkc;
        } else if (text == QStringLiteral("\t")) {
            text = QStringLiteral(" ");
        }
    }
    // Codes that the font's own map lacks are added; those it has were settled in the loop above.
    if (learned)
        for (const auto& [code, text] : *learned) map.try_emplace(code, text);
    return map;
}

QPDFObjectHandle realArray(std::initializer_list<double> values) {
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    for (double v : values) a.appendItem(QPDFObjectHandle::newReal(v, 4, true));
    return a;
}

double numberOf(QPDFObjectHandle h) {
    double v = 0;
    return h.getValueAsNumber(v) ? v : 0;
}

// std::to_chars ignores the locale and, in fixed form, writes no exponent, which PDF numbers do
// not allow. 12.5 becomes "12.5000".
std::string fixed(double v) {
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

// Gives the page its exact size while what is drawn keeps its distance from the top edge. PDF
// measures y from the bottom, so a new height means moving everything by dy: from 842 to 800 dy is
// -42, and a point at the old top, y = 842, lands at 800.
void setPageSize(QPDF& pdf, QPDFPageObjectHelper& page, const Size& size) {
    QPDFObjectHandle dict = page.getObjectHandle();
    QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
    // Without a usable MediaBox dy comes out as 0 and nothing is moved.
    double oldTop = size.height;
    if (box.isArray() && box.getArrayNItems() == 4) oldTop = numberOf(box.getArrayItem(3));
    const double dy = size.height - oldTop;
    dict.replaceKey("/MediaBox", realArray({0, 0, size.width, size.height}));
    // The page's own crop box is in the old coordinates and could cut into the new page.
    if (dict.hasKey("/CropBox")) dict.removeKey("/CropBox");
    if (std::abs(dy) < 1e-6) return;
    // One stream goes before the existing content and one after it, so the shift covers all of it
    // and Q restores the state. The line breaks keep these operators from running into the
    // neighbouring content.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q 1 0 0 1 0 " + fixed(dy) + " cm\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n"), false);
    // Annotations lie outside the page content, so the cm above does not move them; their
    // rectangles are shifted by the same dy to keep links over their text.
    QPDFObjectHandle annots = dict.getKey("/Annots");
    if (!annots.isArray()) return;
    for (QPDFObjectHandle annot : annots.aitems()) {
        QPDFObjectHandle rect = annot.isDictionary() ? annot.getKey("/Rect") : QPDFObjectHandle();
        if (!rect.isArray() || rect.getArrayNItems() != 4) continue;
        annot.replaceKey("/Rect", realArray({numberOf(rect.getArrayItem(0)), numberOf(rect.getArrayItem(1)) + dy,
                                            numberOf(rect.getArrayItem(2)), numberOf(rect.getArrayItem(3)) + dy}));
    }
}

}  // namespace

// Answers the rewritten file, or nothing when qpdf throws at any step, so a caller never gets a
// half-changed document.
std::optional<QByteArray> apply(const QByteArray& bytes, const Options& options) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this memory without copying it, so bytes must stay valid while pdf is in
        // use.
        pdf.processMemoryFile("drawn.pdf", bytes.constData(), static_cast<size_t>(bytes.size()));

        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        std::map<QPDFObjGen, CidText> learned;
        // One entry per font object, so a font shared by several pages has its map rewritten once.
        std::map<QPDFObjGen, QPDFObjectHandle> fontsSeen;
        for (std::size_t n = 0; n < pages.size(); ++n) {
            QPDFObjectHandle resources = pages[n].getAttribute("/Resources", false);
            QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
            if (fonts.isDictionary())
                for (auto& [name, font] : fonts.ditems())
                    if (font.isDictionary()) fontsSeen.try_emplace(font.getObjGen(), font);
            // drawnText is matched to the pages by index; it may be shorter, and a page with no
            // items learns nothing but still has its fonts collected.
            if (n < options.drawnText.size() && !options.drawnText[n].empty()) {
                ShownTextCollector collector(fonts);
                pages[n].parseContents(&collector);
                learnPage(options.drawnText[n], collector.takeSegments(), fonts, learned);
            }
            if (options.pageSize) setPageSize(pdf, pages[n], *options.pageSize);
        }

        // Runs after the page loop because a font's codes may be learned on any page that uses it.
        for (auto& [og, font] : fontsSeen) {
            QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
            // A font without a ToUnicode stream stays as it is, even when text was learned for it.
            if (!toUnicode.isStream()) continue;
            const std::shared_ptr<Buffer> data = toUnicode.getStreamData(qpdf_dl_generalized);
            const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            auto it = learned.find(og);
            const CidText map = repaired(parseToUnicode(text), it == learned.end() ? nullptr : &it->second);
            font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, writeToUnicode(map)));
        }

        // A fresh dictionary replaces the old /Info, so no entry of the drawn file is carried
        // over.
        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("Vantrel"));
        if (options.title) info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(options.title->toStdString()));
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
        QPDFObjectHandle root = pdf.getRoot();
        // The XMP stream would otherwise go on describing the document with its old values beside
        // the new /Info.
        if (root.hasKey("/Metadata")) root.removeKey("/Metadata");

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // The file identifier is derived from the content instead of the time, so equal input
        // gives equal bytes. It has to be set before write().
        writer.setDeterministicID(true);
        writer.setCompressStreams(true);
        writer.write();
        std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        // Copies the bytes, since the writer's buffer goes away with out.
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), static_cast<qsizetype>(out->getSize()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zelk::PdfFixup
