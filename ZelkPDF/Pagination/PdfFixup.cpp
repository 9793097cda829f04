/*
 * Makes the text of a PDF drawn by Qt read back as the characters that were drawn, and gives its
 * pages their exact size. While pages are painted, a recording engine notes the characters behind
 * each text item and can pass the calls on to a real painter. Afterwards apply opens the finished
 * bytes with qpdf, scans each page for the codes it shows and pairs those runs by position with
 * the recorded items, which tells what text a code of a font stands for. From that it rewrites the
 * fonts' ToUnicode maps, then replaces the document information and writes the result. The pairing
 * needs the recorded lists in page order, each with its items in drawing order.
 */
#include "ZelkPDF/Pagination/PdfFixup.h"

#include "ZelkPDF/Content/Internal/CMapTokens.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextItem>
// The glyphs and clusters of a text item, which the public QTextItem does not show.
#include <QtGui/private/qtextengine_p.h>

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

namespace zelk::PdfFixup {

// ---------------------------------------------------------------------------------------
// Recording

namespace {

// The characters of each glyph that the PDF engine shows for the item: every glyph but those
// not printed (QFontEngine::getGlyphPositions leaves them out), in order. A cluster's
// characters go to its one printed glyph; a cluster of several printed glyphs records one
// character per glyph when the counts agree and nothing otherwise, since such glyphs (a letter
// and its accent) may also stand alone for other text.
std::vector<QString> glyphTexts(const QTextItem& item) {
    // Every text item a QPainter hands its engine is a QTextItemInt.
    const auto& ti = static_cast<const QTextItemInt&>(item);
    const int glyphCount = ti.glyphs.numGlyphs;
    const int charCount = ti.num_chars;
    // An empty result does not drop the item: learnPage then expects one shown code per character.
    if (!ti.chars || !ti.logClusters || charCount <= 0 || glyphCount <= 0 || !ti.glyphs.attributes) return {};
    // A font's part of a line keeps the cluster numbers of the whole line.
    const int offset = ti.logClusters[0];
    // Indexed by glyph, but filled only at the first glyph of each cluster, with all the
    // characters of that cluster. When "f" and "i" share glyph 0, clusterText[0] becomes "fi".
    std::vector<QString> clusterText(static_cast<std::size_t>(glyphCount));
    std::vector<bool> starts(static_cast<std::size_t>(glyphCount), false);
    for (int c = 0; c < charCount; ++c) {
        const int g = ti.logClusters[c] - offset;
        // A cluster number outside the item's glyphs means the numbering cannot be relied on, so
        // the glyph texts of the whole item are given up.
        if (g < 0 || g >= glyphCount) return {};
        // A glyph that no character points to stays unmarked and so belongs to the cluster before
        // it.
        starts[static_cast<std::size_t>(g)] = true;
        clusterText[static_cast<std::size_t>(g)].append(ti.chars[c]);
    }
    std::vector<QString> out;
    out.reserve(static_cast<std::size_t>(glyphCount));
    for (int g = 0; g < glyphCount;) {
        // The cluster runs up to the next marked glyph: with starts at 0 and 2 among three glyphs,
        // it covers glyphs 0 and 1, then glyph 2.
        int end = g + 1;
        while (end < glyphCount && !starts[static_cast<std::size_t>(end)]) ++end;
        std::vector<int> printed;
        for (int k = g; k < end; ++k)
            if (!ti.glyphs.attributes[k].dontPrint) printed.push_back(k);
        const QString& text = clusterText[static_cast<std::size_t>(g)];
        // Counted in code points, not UTF-16 units, so a surrogate pair weighs as one character
        // against its one glyph.
        const QList<uint> scalars = text.toUcs4();
        if (printed.size() == 1) {
            out.push_back(text);
        } else if (static_cast<qsizetype>(printed.size()) == scalars.size()) {
            for (const uint u : scalars) out.push_back(QString::fromUcs4(reinterpret_cast<const char32_t*>(&u), 1));
        } else {
            // The empty strings hold the places of these glyphs, so that the list still has one
            // entry per shown code; learnPage skips them. A cluster without printed glyphs adds
            // nothing.
            out.insert(out.end(), printed.size(), QString());
        }
        g = end;
    }
    return out;
}

}  // namespace

// Keeps the text items and, with a target, hands every call on to the target painter in the
// same logical coordinates under the same state.
class TextRecorder::Engine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating drawing it believes the engine lacks,
    // so calls arrive much as they were issued.
    explicit Engine(QPainter* target) : QPaintEngine(QPaintEngine::AllFeatures), target_(target) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Copies only what changed since the last call. The transform goes before the clip, because
    // the target reads clip shapes in its current logical coordinates.
    void updateState(const QPaintEngineState& s) override {
        if (!target_) return;
        const QPaintEngine::DirtyFlags f = s.state();
        if (f & DirtyTransform) target_->setTransform(s.transform());
        if (f & DirtyPen) target_->setPen(s.pen());
        if (f & DirtyBrush) target_->setBrush(s.brush());
        if (f & DirtyBrushOrigin) target_->setBrushOrigin(s.brushOrigin());
        if (f & DirtyFont) target_->setFont(s.font());
        if (f & DirtyBackground) target_->setBackground(s.backgroundBrush());
        if (f & DirtyBackgroundMode) target_->setBackgroundMode(s.backgroundMode());
        if (f & DirtyHints) {
            // setRenderHints only switches the hints it is given, so all are cleared first;
            // otherwise a hint turned off in the source would stay on in the target.
            target_->setRenderHints(~QPainter::RenderHints(), false);
            target_->setRenderHints(s.renderHints(), true);
        }
        if (f & DirtyCompositionMode) target_->setCompositionMode(s.compositionMode());
        if (f & DirtyOpacity) target_->setOpacity(s.opacity());
        if (f & DirtyClipRegion) {
            // With NoClip there is no shape to combine, so clipping is just switched off; the path
            // below is treated alike.
            if (s.clipOperation() == Qt::NoClip)
                target_->setClipping(false);
            else
                target_->setClipRegion(s.clipRegion(), s.clipOperation());
        }
        if (f & DirtyClipPath) {
            if (s.clipOperation() == Qt::NoClip)
                target_->setClipping(false);
            else
                target_->setClipPath(s.clipPath(), s.clipOperation());
        }
        // Comes after the shapes, because setting a clip region or path also turns clipping on; a
        // disabled clip would otherwise end up enabled.
        if (f & DirtyClipEnabled) target_->setClipping(s.isClipEnabled());
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // Text that the clip hides whole is not written at all: the PDF would still carry it,
        // and text extraction would find a line that runs onto the next page on both pages.
        if (const QPainter* on = painter(); on && on->hasClipping()) {
            // The point is the left end of the baseline: with y 100, ascent 9 and descent 3 the
            // box spans 91 to 103. The sides are at least 1, since an empty rectangle intersects
            // nothing and an item without width would be lost.
            const QRectF box(p.x(), p.y() - item.ascent(), std::max(item.width(), 1.0),
                             std::max(item.ascent() + item.descent(), 1.0));
            // Both rectangles are in logical coordinates. Leaving here skips the record and the
            // drawing together, which keeps the list in step with what the target shows; an item
            // only partly hidden is kept whole.
            if (!box.intersects(on->clipBoundingRect())) return;
        }
        items.push_back({item.text(), glyphTexts(item)});
        if (target_) target_->drawTextItem(p, item);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        if (target_) target_->drawPixmap(r, pm, sr);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& p) override {
        if (target_) target_->drawTiledPixmap(r, pm, p);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override {
        if (target_) target_->drawImage(r, image, sr, flags);
    }
    void drawPath(const QPainterPath& path) override {
        if (target_) target_->drawPath(path);
    }
    void drawRects(const QRectF* rects, int n) override {
        if (target_) target_->drawRects(rects, n);
    }
    void drawRects(const QRect* rects, int n) override {
        if (target_) target_->drawRects(rects, n);
    }
    void drawLines(const QLineF* lines, int n) override {
        if (target_) target_->drawLines(lines, n);
    }
    void drawLines(const QLine* lines, int n) override {
        if (target_) target_->drawLines(lines, n);
    }
    void drawEllipse(const QRectF& r) override {
        if (target_) target_->drawEllipse(r);
    }
    void drawEllipse(const QRect& r) override {
        if (target_) target_->drawEllipse(r);
    }
    void drawPoints(const QPointF* points, int n) override {
        if (target_) target_->drawPoints(points, n);
    }
    void drawPoints(const QPoint* points, int n) override {
        if (target_) target_->drawPoints(points, n);
    }
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override { polygon(points, n, mode); }
    void drawPolygon(const QPoint* points, int n, PolygonDrawMode mode) override { polygon(points, n, mode); }

    // Grows in drawing order until takeItems empties it; learnPage relies on that order.
    std::vector<DrawnItem> items;

private:
    // A polygon of either kind of point drawn as the mode says.
    template <class Point>
    void polygon(const Point* points, int n, PolygonDrawMode mode) {
        if (!target_) return;
        // The two filled modes carry their fill rule along, since an outline that crosses itself
        // is filled differently under each; a polyline stays open and unfilled.
        switch (mode) {
            case PolylineMode:
                target_->drawPolyline(points, n);
                break;
            case ConvexMode:
                target_->drawConvexPolygon(points, n);
                break;
            case WindingMode:
                target_->drawPolygon(points, n, Qt::WindingFill);
                break;
            case OddEvenMode:
                target_->drawPolygon(points, n, Qt::OddEvenFill);
                break;
        }
    }

    // Not owned, and may be null, in which case the engine records without drawing. A target has
    // to stay alive and active while painting goes on.
    QPainter* target_;
};

// The metrics are copied here, so the device is not needed later, and text painted on the recorder
// is measured at the same size and resolution as on that device.
TextRecorder::TextRecorder(const QPaintDevice& like, QPainter* target)
    : engine_(std::make_unique<Engine>(target)),
      width_(like.width()),
      height_(like.height()),
      widthMM_(like.widthMM()),
      heightMM_(like.heightMM()),
      dpiX_(like.logicalDpiX()),
      dpiY_(like.logicalDpiY()) {}

// Defined here because the unique_ptr can delete an Engine only where that class is complete.
TextRecorder::~TextRecorder() = default;

QPaintEngine* TextRecorder::paintEngine() const { return engine_.get(); }

// Leaves an empty list behind, so a call after each page returns just the items of that page.
std::vector<DrawnItem> TextRecorder::takeItems() { return std::exchange(engine_->items, {}); }

// The physical resolution is answered with the logical one, so that both give the same scale.
int TextRecorder::metric(PaintDeviceMetric m) const {
    switch (m) {
        case PdmWidth:
            return width_;
        case PdmHeight:
            return height_;
        case PdmWidthMM:
            return widthMM_;
        case PdmHeightMM:
            return heightMM_;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return dpiX_;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return dpiY_;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // This metric is the pixel ratio times Qt's fixed scale factor, so returning the bare
            // factor states a ratio of 1, in agreement with the case above.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------
// The pass

namespace {

using CidText = std::map<unsigned, QString>;

// A run of text shown in one font: what the PDF engine made of one text item.
struct Shown {
    // The resource name with its leading slash, such as "/F7", which is also how qpdf spells
    // dictionary keys.
    std::string font;
    // Two bytes make one code in a Type0 font, one byte in other fonts.
    std::vector<unsigned> codes;
};

// Reads the text shown by a page's content: for each run of text in one font, the codes in
// the order shown. Our own writer's content is plain (BT, Tf, Tj or TJ, ET), so a small
// scanner serves, and it is far quicker than building every operand as an object.
class ShownTextScanner {
public:
    // Keeps a reference to the content, so that string must outlive the scanner. The fonts are
    // those of the same page, as a font name has meaning only within its resources.
    ShownTextScanner(const std::string& content, QPDFObjectHandle fonts) : s_(content), fonts_(std::move(fonts)) {}

    std::vector<Shown> run() {
        while (i_ < s_.size()) step();
        // Closes the run still open at the end of the content. The result is moved out, so a
        // scanner serves for one run.
        startSegment();
        return std::move(segments_);
    }

private:
    // The syntax's classes of bytes: 1 white space, 2 delimiter, 0 regular.
    static constexpr std::array<unsigned char, 256> kClasses = [] {
        std::array<unsigned char, 256> classes{};
        for (char c : {' ', '\n', '\r', '\t', '\f', '\0'}) classes[static_cast<unsigned char>(c)] = 1;
        for (char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) classes[static_cast<unsigned char>(c)] = 2;
        return classes;
    }();
    static bool isSpace(char c) { return kClasses[static_cast<unsigned char>(c)] == 1; }
    static bool isRegular(char c) { return kClasses[static_cast<unsigned char>(c)] == 0; }

    // Takes one token and at least one byte, which is what ends the loop in run. Operands come
    // before their operator in PDF, so they are only noted here and used when keyword meets the
    // operator.
    void step() {
        const char c = s_[i_];
        if (isSpace(c)) {
            ++i_;
        } else if (c == '%') {
            while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
        } else if (c == '(') {
            literalString(nextString());
        } else if (c == '<') {
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
                // Dictionaries get no handling of their own: the brackets are passed over and the
                // contents read like other tokens. A name found inside does no harm, since Tf is
                // preceded by its own font name.
                i_ += 2;
            } else {
                hexString(nextString());
            }
        } else if (c == '>') {
            ++i_;
        } else if (c == '[') {
            ++i_;
            inArray_ = true;
            // Only the count goes back to zero; the strings of earlier arrays stay as buffers to
            // be filled again.
            arrayCount_ = 0;
        } else if (c == ']') {
            ++i_;
            inArray_ = false;
            haveArray_ = true;
        } else if (c == '{' || c == '}' || c == ')') {
            ++i_;
        } else if (c == '/') {
            const std::size_t start = i_++;
            while (i_ < s_.size() && isRegular(s_[i_])) ++i_;
            // The slash is kept, so the name can be looked up in the font dictionary as it is.
            lastName_ = s_.substr(start, i_ - start);
        } else {
            const std::size_t start = i_;
            while (i_ < s_.size() && isRegular(s_[i_])) ++i_;
            // Numbers, half of what a page holds, are operands of no interest.
            if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') return;
            keyword(std::string_view(s_).substr(start, i_ - start));
        }
    }

    // Acts on the text operators and ignores the others. The operands noted so far are forgotten
    // after any operator, so that a string belonging to one cannot be shown by the next.
    void keyword(std::string_view word) {
        if (word.empty()) return;
        const char first = word.front();
        const char second = word.size() == 2 ? word[1] : '\0';
        if (word.size() == 2 && first == 'B' && second == 'T') {
            // A text object starts a new run even when the font stays the same, since the runs
            // have to match single text items.
            startSegment();
        } else if (word.size() == 2 && first == 'T' && second == 'f') {
            // The font is set first, because startSegment labels the new run with it.
            font_ = lastName_;
            startSegment();
        } else if ((word.size() == 2 && first == 'T' && second == 'j') ||
                   (word.size() == 1 && (first == '\'' || first == '"'))) {
            // The two quote operators also move to the next line, but they show their string just
            // as Tj does.
            if (haveString_) show(lastString_);
        } else if (word.size() == 2 && first == 'T' && second == 'J') {
            // All strings of the array join one run; the spacing numbers between them were already
            // passed over in step.
            if (haveArray_)
                for (std::size_t k = 0; k < arrayCount_; ++k) show(array_[k]);
        } else if (word.size() == 2 && first == 'I' && second == 'D') {
            // Image data is binary, and a stray parenthesis in it would be read as the start of a
            // string.
            skipInlineImage();
        }
        haveString_ = false;
        haveArray_ = false;
    }

    // The buffer the next string operand is decoded into; buffers are reused, as a page shows
    // thousands of strings.
    std::string& nextString() {
        if (!inArray_) {
            haveString_ = true;
            lastString_.clear();
            return lastString_;
        }
        // Entries beyond arrayCount_ are leftovers from earlier arrays, so a new buffer is added
        // only when this array has more strings than any before it.
        if (arrayCount_ == array_.size()) array_.emplace_back();
        std::string& out = array_[arrayCount_++];
        out.clear();
        return out;
    }

    // Expects i_ on the opening parenthesis and leaves it after the closing one. Balanced
    // parentheses need no escape in PDF, hence the depth: "(a(b)c)" gives "a(b)c".
    void literalString(std::string& out) {
        int depth = 1;
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '\\' && i_ < s_.size()) {
                const char e = s_[i_++];
                switch (e) {
                    case 'n':
                        out.push_back('\n');
                        break;
                    case 'r':
                        out.push_back('\r');
                        break;
                    case 't':
                        out.push_back('\t');
                        break;
                    case 'b':
                        out.push_back('\b');
                        break;
                    case 'f':
                        out.push_back('\f');
                        break;
                    case '\r':
                        // A backslash at the end of a line joins the lines and adds no byte; a
                        // carriage return with its line feed counts as one line end.
                        if (i_ < s_.size() && s_[i_] == '\n') ++i_;
                        break;
                    case '\n':
                        break;
                    default:
                        if (e >= '0' && e <= '7') {
                            int v = e - '0';
                            // One to three octal digits form a byte: \101 goes 1, 8, 65 and gives
                            // "A". Reading stops at the third digit, so a digit after it is
                            // ordinary text.
                            for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
                                v = v * 8 + (s_[i_++] - '0');
                            // Three digits can exceed a byte, and the high bits are dropped: \777
                            // is 511 and becomes 255.
                            out.push_back(static_cast<char>(v & 0xFF));
                        } else {
                            // The backslash vanishes and the character stays, which covers escaped
                            // parentheses and the escaped backslash.
                            out.push_back(e);
                        }
                }
            } else if (c == '(') {
                ++depth;
                out.push_back(c);
            } else if (c == ')') {
                if (--depth == 0) break;
                out.push_back(c);
            } else {
                out.push_back(c);
            }
        }
    }

    // Expects i_ on the opening bracket and leaves it after the closing one, or at the end of the
    // content when none follows. Digits are joined in pairs: <0048> gives the bytes 0 and 72.
    void hexString(std::string& out) {
        int high = -1;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '>') {
            const char c = s_[i_++];
            int v = -1;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            // White space may stand between the digits, even within a pair, so it is skipped
            // without touching a digit already held.
            if (v < 0) continue;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<char>(high * 16 + v));
                high = -1;
            }
        }
        // A last digit without a partner counts as if 0 followed: <7> is 0x70.
        if (high >= 0) out.push_back(static_cast<char>(high * 16));
        if (i_ < s_.size()) ++i_;
    }

    // Inline image data runs to "EI" standing alone.
    void skipInlineImage() {
        while (i_ + 2 < s_.size()) {
            // White space is required before the two letters, and white space or the end of the
            // content after them, as the same letters may occur inside the data.
            if (isSpace(s_[i_]) && s_[i_ + 1] == 'E' && s_[i_ + 2] == 'I' &&
                (i_ + 3 == s_.size() || isSpace(s_[i_ + 3]))) {
                i_ += 3;
                return;
            }
            ++i_;
        }
        // Without an end mark the rest of the content is taken as image data.
        i_ = s_.size();
    }

    // Stores the open run if it has codes and begins another under the current font. Runs without
    // codes are dropped, so a font set twice in a row leaves no trace.
    void startSegment() {
        if (!current_.codes.empty()) segments_.push_back(std::move(current_));
        current_ = Shown{font_, {}};
    }

    // The answer is remembered per name, as it is asked for each string shown. A name missing from
    // the fonts counts as a one-byte font.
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

    void show(const std::string& bytes) {
        if (current_.font != font_) startSegment();
        if (twoByte(font_)) {
            // The high byte comes first: 0x01 0x2C gives code 300. An odd byte at the end is
            // ignored.
            for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
                current_.codes.push_back(static_cast<unsigned>(static_cast<unsigned char>(bytes[k]) << 8) |
                                         static_cast<unsigned char>(bytes[k + 1]));
        } else {
            for (char c : bytes) current_.codes.push_back(static_cast<unsigned char>(c));
        }
    }

    const std::string& s_;
    QPDFObjectHandle fonts_;
    std::size_t i_ = 0;
    // Tf takes its font from here; the size between the name and the operator is a number and does
    // not disturb it.
    std::string lastName_;
    std::string lastString_;
    bool haveString_ = false;
    std::vector<std::string> array_;
    std::size_t arrayCount_ = 0;
    bool inArray_ = false;
    bool haveArray_ = false;
    // Kept across text objects, since BT does not reset the font in PDF.
    std::string font_;
    Shown current_;
    std::vector<Shown> segments_;
    std::map<std::string, bool> twoByte_;
};

// Private-use characters pass, since some fonts have no other code for their symbols; unassigned
// code points and lone surrogates do not.
bool recordable(char32_t u) {
    switch (QChar::category(u)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
            return false;
        default:
            return true;
    }
}

// One strongly right-to-left character is enough for learnPage to pass over the item, since its
// codes may be shown in another order than its characters.
bool hasRightToLeft(const QList<uint>& scalars) {
    for (uint u : scalars) {
        const QChar::Direction d = QChar::direction(u);
        if (d == QChar::DirR || d == QChar::DirAL) return true;
    }
    return false;
}

// The text a code stands for, without the characters no map should give (controls, format
// characters); empty when nothing is left.
QString recordableText(const QString& text) {
    QString out;
    for (const char32_t u : text.toUcs4())
        if (recordable(u)) out.append(QString::fromUcs4(&u, 1));
    return out;
}

// Pairs the text items of one page with the runs of text its content shows, one to one, and
// notes for each font which text each code stands for: from the item's glyphs where they were
// recorded, otherwise one character per code. An item whose shown codes do not add up to its
// glyphs (or, without glyphs, to its characters) is passed over, as is right-to-left text; a
// page whose runs do not pair up with its items is left alone.
void learnPage(const std::vector<DrawnItem>& drawn, const std::vector<Shown>& shown, QPDFObjectHandle fonts,
               std::map<QPDFObjGen, CidText>& learned) {
    // The scanner yields no run without codes, so items without text are left out here to keep the
    // two lists parallel.
    std::vector<const DrawnItem*> items;
    for (const DrawnItem& item : drawn)
        if (!item.text.isEmpty()) items.push_back(&item);
    // With unequal counts it is unknown which run belongs to which item, and a wrong pairing would
    // teach wrong text to a font that other pages may share.
    if (items.size() != shown.size()) return;
    // Per font name of the page, the map of its two-byte font; none for other fonts.
    std::map<std::string, CidText*> mapByName;
    for (std::size_t n = 0; n < items.size(); ++n) {
        const Shown& run = shown[n];
        const QList<uint> scalars = items[n]->text.toUcs4();
        const std::vector<QString>& glyphs = items[n]->glyphs;
        // An "fi" ligature recorded as one glyph expects one code; the same text without glyph
        // records expects two.
        const std::size_t expected = glyphs.empty() ? static_cast<std::size_t>(scalars.size()) : glyphs.size();
        if (run.codes.size() != expected || hasRightToLeft(scalars)) continue;
        auto [it, inserted] = mapByName.try_emplace(run.font, nullptr);
        if (inserted && fonts.isDictionary()) {
            QPDFObjectHandle font = fonts.getKey(run.font);
            // The map belongs to the font object, so pages that share the font add to the same
            // one. std::map does not move its elements, which keeps the pointer valid while
            // further fonts are added.
            if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type0"))
                it->second = &learned[font.getObjGen()];
        }
        if (!it->second) continue;
        CidText& map = *it->second;
        for (std::size_t i = 0; i < run.codes.size(); ++i) {
            QString text;
            if (glyphs.empty()) {
                const char32_t u = scalars[static_cast<qsizetype>(i)];
                if (recordable(u)) text = QString::fromUcs4(&u, 1);
            } else {
                text = recordableText(glyphs[i]);
            }
            // Nothing is noted for such a code, so the entry in Qt's own map stands.
            if (text.isEmpty()) continue;
            // The first text recorded for a code stays.
            const auto at = map.lower_bound(run.codes[i]);
            if (at == map.end() || at->first != run.codes[i]) map.emplace_hint(at, run.codes[i], std::move(text));
        }
    }
}

// --- ToUnicode maps -----------------------------------------------------------------------

using CMapTokens::hexNumber;
using CMapToken = CMapTokens::Token;

// Four digits make one UTF-16 unit, so "00660069" becomes "fi" and a surrogate pair arrives as its
// two halves. Leftover digits at the end are ignored.
QString utf16FromHex(const std::string& hex) {
    QString out;
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4)
        if (auto unit = hexNumber(hex.substr(i, 4))) out.append(QChar(static_cast<char16_t>(*unit)));
    return out;
}

// The bfchar and bfrange entries of a ToUnicode map.
CidText parseToUnicode(const std::string& data) {
    CidText map;
    const std::vector<CMapToken> t = CMapTokens::tokenize(data);
    constexpr unsigned kMaxRange = 0x10000;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != CMapToken::word) continue;
        if (t[i].text == "beginbfchar") {
            // The loop stops at the first token that does not continue the pairs, normally
            // "endbfchar", and the outer loop then steps past it.
            for (++i; i + 1 < t.size() && t[i].kind == CMapToken::hex && t[i + 1].kind == CMapToken::hex; i += 2)
                if (auto code = hexNumber(t[i].text)) map[*code] = utf16FromHex(t[i + 1].text);
        } else if (t[i].text == "beginbfrange") {
            ++i;
            while (i + 2 < t.size() && t[i].kind == CMapToken::hex && t[i + 1].kind == CMapToken::hex) {
                const auto lo = hexNumber(t[i].text), hi = hexNumber(t[i + 1].text);
                // Now i stands on the third token, whose kind decides the form: an opening bracket
                // begins a list with one text per code, a hex string gives the text of the first
                // code.
                i += 2;
                if (t[i].kind == CMapToken::open) {
                    // Texts beyond the end of the range are read, so that i reaches the closing
                    // bracket, but not stored.
                    unsigned code = lo.value_or(0);
                    for (++i; i < t.size() && t[i].kind == CMapToken::hex; ++i, ++code)
                        if (lo && hi && code <= *hi) map[code] = utf16FromHex(t[i].text);
                    if (i < t.size() && t[i].kind == CMapToken::close) ++i;
                } else if (t[i].kind == CMapToken::hex) {
                    QString dst = utf16FromHex(t[i].text);
                    ++i;
                    // The size limit bounds the work a broken range could cause, and an empty text
                    // has no last unit to count up.
                    if (lo && hi && *lo <= *hi && *hi - *lo < kMaxRange && !dst.isEmpty()) {
                        for (unsigned code = *lo; code <= *hi; ++code) {
                            map[code] = dst;
                            // Only the last UTF-16 unit is counted up: <0003> <0005> <0041> maps 3
                            // to "A", 4 to "B" and 5 to "C".
                            dst.back() = QChar(static_cast<char16_t>(dst.back().unicode() + 1));
                        }
                    }
                } else {
                    break;
                }
            }
            // The outer loop advances again, so stepping back lets it look at the token that ended
            // the entries, which might itself open another block.
            --i;
        }
    }
    return map;
}

// Writes the low 16 bits, filled from the right: 0x2C gives "002C".
std::string hex4(unsigned v) {
    static const char* digits = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int k = 3; k >= 0; --k, v >>= 4) s[static_cast<std::size_t>(k)] = digits[v & 0xF];
    return s;
}

// The declared code space holds two-byte codes only, so larger codes are left out, as are codes
// without text.
std::string writeToUnicode(const CidText& map) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Collected first, because each block has to state its number of entries before listing them.
    std::vector<std::pair<unsigned, QString>> entries;
    for (const auto& [code, text] : map)
        if (code <= 0xFFFF && !text.isEmpty()) entries.emplace_back(code, text);
    constexpr std::size_t kPerBlock = 100;  // the CMap format's limit per block
    for (std::size_t start = 0; start < entries.size(); start += kPerBlock) {
        // The last block takes the remainder: 250 entries give blocks of 100, 100 and 50.
        const std::size_t n = std::min(kPerBlock, entries.size() - start);
        out += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = start; k < start + n; ++k) {
            out += '<' + hex4(entries[k].first) + "> <";
            // The text is written as UTF-16, so "fi" becomes 00660069 and a character beyond
            // U+FFFF its two surrogates, matching what utf16FromHex reads.
            for (QChar unit : entries[k].second) out += hex4(unit.unicode());
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// Qt's map names the lowest character drawn with a glyph: for shared glyphs a radical, and
// for a ligature glyph its presentation form (U+FB01 for "fi"). Both read back through NFKC.
bool needsCompatibilityForm(char32_t u) {
    // The first two ranges are the CJK radical blocks, the third the Latin ligatures from "ff" to
    // "st".
    return (u >= 0x2E80 && u <= 0x2EFF) || (u >= 0x2F00 && u <= 0x2FDF) || (u >= 0xFB00 && u <= 0xFB06);
}

// What Qt's map says, corrected: the text recorded for a code wins; otherwise a radical or
// a ligature becomes its NFKC form, and the tab that stands for the blank glyph a blank.
CidText repaired(CidText map, const CidText* learned) {
    for (auto& [code, text] : map) {
        if (learned) {
            if (auto it = learned->find(code); it != learned->end()) {
                text = it->second;
                continue;
            }
        }
        const QList<uint> scalars = text.toUcs4();
        // Only a text of one character is converted. U+FB01 becomes "fi" and the radical U+2F00
        // the ordinary character U+4E00; one without a compatibility form comes out unchanged.
        if (scalars.size() == 1 && needsCompatibilityForm(scalars.front())) {
            const QString nfkc = text.normalized(QString::NormalizationForm_KC);
            if (!nfkc.isEmpty()) text = nfkc;
        } else if (text == QStringLiteral("\t")) {
            text = QStringLiteral(" ");
        }
    }
    // Adds the codes that were shown but are missing from Qt's map; those already present are left
    // as they are.
    if (learned)
        for (const auto& [code, text] : *learned) map.try_emplace(code, text);
    return map;
}

QPDFObjectHandle realArray(std::initializer_list<double> values) {
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    // At most four decimals are kept, without trailing zeros.
    for (double v : values) a.appendItem(QPDFObjectHandle::newReal(v, 4, true));
    return a;
}

double numberOf(QPDFObjectHandle h) {
    double v = 0;
    return h.getValueAsNumber(v) ? v : 0;
}

// PDF numbers allow no exponent and need a point as decimal sign; to_chars in fixed form ensures
// both whatever the locale.
std::string fixed(double v) {
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

// Sets the exact page size and keeps the drawing at the same distance from the top edge. PDF
// measures from the bottom, so a page growing from 841 to 841.89 points has its content raised by
// 0.89.
void setPageSize(QPDF& pdf, QPDFPageObjectHelper& page, const Size& size) {
    QPDFObjectHandle dict = page.getObjectHandle();
    // The box may be inherited from the page tree. It has to be read before it is replaced below;
    // if it is unusable, the height counts as unchanged and nothing moves.
    QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
    double oldTop = size.height;
    if (box.isArray() && box.getArrayNItems() == 4) oldTop = numberOf(box.getArrayItem(3));
    const double dy = size.height - oldTop;
    dict.replaceKey("/MediaBox", realArray({0, 0, size.width, size.height}));
    // A crop box made for the former size could hide part of the page.
    if (dict.hasKey("/CropBox")) dict.removeKey("/CropBox");
    if (std::abs(dy) < 1e-6) return;
    // One stream goes before the existing content and one after it, so the shift covers all of it
    // and the graphics state is restored at the end. The line breaks keep the operators apart from
    // neighbouring streams.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q 1 0 0 1 0 " + fixed(dy) + " cm\n"), true);
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n"), false);
    // Annotation rectangles, such as those of links, are page coordinates that the shift in the
    // content does not reach, so they are moved by the same amount.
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

// Gives either a complete PDF or nothing. Cancellation and failure both return nullopt, so a
// caller that must tell them apart has to know whether its own predicate answered true.
std::optional<QByteArray> apply(const QByteArray& bytes, const Options& options) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from the caller's bytes without copying them, so they must stay unchanged
        // until the writer is done. The name serves only for messages.
        pdf.processMemoryFile("drawn.pdf", bytes.constData(), static_cast<size_t>(bytes.size()));

        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        // Filled over all pages before any font is rewritten, because a font may be shared and
        // each page can add codes to it.
        std::map<QPDFObjGen, CidText> learned;
        // Keyed by object, so a font used on many pages is repaired once.
        std::map<QPDFObjGen, QPDFObjectHandle> fontsSeen;
        for (std::size_t n = 0; n < pages.size(); ++n) {
            // Asked before the 16th page, the 32nd and so on, which keeps the cost of the
            // predicate small.
            if (n % 16 == 15 && options.cancelled && options.cancelled()) return std::nullopt;
            QPDFObjectHandle resources = pages[n].getAttribute("/Resources", false);
            QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle();
            if (fonts.isDictionary())
                for (auto& [name, font] : fonts.ditems())
                    if (font.isDictionary()) fontsSeen.try_emplace(font.getObjGen(), font);
            // Fewer recorded lists than pages are accepted; the pages beyond them teach nothing
            // but still get their size.
            if (n < options.drawnText.size() && !options.drawnText[n].empty()) {
                Pl_Buffer contents("page contents");
                // Joins the page's content streams, decoded, into one buffer, as a page may be
                // split over several.
                pages[n].pipeContents(&contents);
                const std::unique_ptr<Buffer> data(contents.getBuffer());
                const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
                learnPage(options.drawnText[n], ShownTextScanner(text, fonts).run(), fonts, learned);
            }
            if (options.pageSize) setPageSize(pdf, pages[n], *options.pageSize);
        }

        for (auto& [og, font] : fontsSeen) {
            QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
            // A font without such a map stays as it is, even if codes were learned for it.
            if (!toUnicode.isStream()) continue;
            const std::shared_ptr<Buffer> data = toUnicode.getStreamData(qpdf_dl_generalized);
            const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            auto it = learned.find(og);
            const CidText map = repaired(parseToUnicode(text), it == learned.end() ? nullptr : &it->second);
            font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, writeToUnicode(map)));
        }

        // A fresh dictionary replaces the whole of Qt's, so entries not set here disappear.
        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Creator", QPDFObjectHandle::newUnicodeString("Vantrel"));
        if (options.title) info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(options.title->toStdString()));
        pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
        QPDFObjectHandle root = pdf.getRoot();
        // Metadata made with the original drawing could disagree with the new information
        // dictionary.
        if (root.hasKey("/Metadata")) root.removeKey("/Metadata");

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // The file identifier is derived from the content instead of the time, so equal input
        // gives equal bytes.
        writer.setDeterministicID(true);
        // Acts on streams that have no filter yet, such as the new ToUnicode maps and the page
        // shifts.
        writer.setCompressStreams(true);
        // Qt compressed its streams already: keep them as they are.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.write();
        std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        // QByteArray makes its own copy here, as qpdf's buffer is released on return.
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), static_cast<qsizetype>(out->getSize()));
    } catch (const std::exception&) {
        // qpdf reports damaged input and failed writes by exceptions derived from this type, so
        // they end here and do not reach the caller.
        return std::nullopt;
    }
}

}  // namespace zelk::PdfFixup
