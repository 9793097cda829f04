#pragma once
// How the text of a PDF page travels from extraction to layout analysis: positioned glyphs
// with an interned style, horizontal segments of adjacent glyphs, text lines with their
// statistics; and the small helpers the PDF code shares (median and percentile, the CJK and
// kana tests, the content hash of image bytes).
//
// Every rectangle here lies in the analysis space of one page: points of the page's crop box
// as displayed (rotation applied), origin at the top-left corner, x to the right, y downwards,
// so a rectangle's minY is its top edge.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zelk {

class PdfPage;

// Maps PDF page space into the analysis space of one page.
struct PageGeometry {
    // Page space to the crop box's upright space: y up, origin at the crop box's lower-left
    // corner, the page's rotation applied.
    AffineTransform transform;
    // The crop box's width and height in that space, each at least 1.
    Size size{1, 1};

    // The geometry every producer builds: the crop box mapped through `transform` gives the
    // size (absolute width and height, each at least 1).
    static PageGeometry make(const AffineTransform& cropBoxTransform, const Rect& cropBox);
    // The same from a page's crop box and its transform.
    static PageGeometry of(const PdfPage& page);

    // A page-space point: through `transform`, then y measured from the top.
    Point mapPoint(Point pagePoint) const;
    // A page-space rectangle: standardised, through `transform`, then measured from the top.
    // A null rectangle stays null.
    Rect mapRect(const Rect& pageRect) const;

    bool operator==(const PageGeometry&) const = default;
};

// One visible character of a page.
struct Glyph {
    // One composed character sequence; its first code unit is never white space or a control.
    QString text;
    Rect rect;
    // Index into the operation's StyleTable.
    int style = 0;
    // The URL of the link area over the glyph's centre.
    std::optional<QString> link;
    // White space stood before the glyph in the page's text, or line grouping found a gap.
    bool spaceBefore = false;
    // -1 as extracted; numbered later by the layout analysis.
    int id = -1;
    // The direction the text runs in, in whole degrees of analysis space (y downwards), from
    // -179 to 180: 0 for upright text, 90 down the page (vertical writing, or text turned a
    // quarter clockwise), -90 up the page; any other for text set at a slant.
    int angle = 0;

    bool operator==(const Glyph&) const = default;
};

// Positions along the direction of a glyph's text and across it: for upright text x and y,
// for vertical writing y and -x. A line of glyphs of one angle lies at one position across
// and advances along.
namespace GlyphAxis {
struct Span {
    double from = 0;
    double to = 0;
    bool operator==(const Span&) const = default;
};
// Where the glyph starts and ends along its direction. Exact for the four upright and
// quarter-turned angles; for slanted text, the glyph's width is worked out from its
// bounding box.
Span along(const Glyph& glyph);
// The position of the glyph's centre across its direction.
double across(const Glyph& glyph);
// The gap from `a` to `b` along a's direction (negative where they overlap).
double gap(const Glyph& a, const Glyph& b);
// The rectangle of the page as seen turned so that vertical writing runs from left to right:
// a page `pageWidth` wide, turned a quarter anticlockwise (x' = y, y' = pageWidth - x).
Rect turned(const Rect& rect, double pageWidth);
}  // namespace GlyphAxis

// The text style of a glyph; a key of StyleTable.
struct GlyphStyle {
    std::optional<QString> fontName;
    // Points, a multiple of 0.5 as extracted.
    double size = 0;
    bool bold = false;
    bool italic = false;
    bool monospaced = false;
    // Present only for clearly coloured text.
    std::optional<DocColor> color;

    bool operator==(const GlyphStyle&) const = default;
};

struct GlyphStyleHash {
    std::size_t operator()(const GlyphStyle& style) const noexcept;
};

// The distinct styles of one PDF operation, shared by reference among all its glyphs.
// Indices once handed out stay valid for the table's life. No lock: one thread at a time.
class StyleTable {
public:
    StyleTable() = default;
    StyleTable(const StyleTable&) = delete;
    StyleTable& operator=(const StyleTable&) = delete;
    StyleTable(StyleTable&&) = default;
    StyleTable& operator=(StyleTable&&) = default;

    // The index of an equal style, or of the style appended when it is new.
    int intern(const GlyphStyle& style);

    // In the order first interned; never changed, reordered or shortened.
    std::vector<GlyphStyle> styles;
    std::unordered_map<GlyphStyle, int, GlyphStyleHash> lookup;
};

// Adjacent glyphs of one line, left to right.
struct Segment {
    std::vector<Glyph> glyphs;
    // Union of the glyph boxes.
    Rect rect;

    // The glyph texts joined without separators (spaceBefore is not applied).
    QString text() const;

    bool operator==(const Segment&) const = default;
};

// One text line of a page.
struct TextLine {
    std::vector<Segment> segments;
    // Union of the segment rectangles; all zero without segments.
    Rect rect;
    int page = 0;
    // Dominant glyph size in half-point steps; 10 without glyphs.
    double size = 10.0;
    double boldRatio = 0;
    double monoRatio = 0;
    int charCount = 0;
    // The font name carried by the most glyphs.
    std::optional<QString> fontName;
    // Column bounds and local right edge, set by the layout analysis.
    double colLeft = 0;
    double colRight = 0;
    double localRight = std::numeric_limits<double>::max();
    bool fromOCR = false;
    // Where a clip cut the line's text short, as a spreadsheet's export cuts the text that
    // would overflow a cell into a filled neighbour (x, in increasing order): a cell ends there.
    std::vector<double> cellEdges;

    TextLine() = default;
    // The segments in left-to-right order; statistics computed with `styles`.
    TextLine(std::vector<Segment> segments, int page, const StyleTable& styles);

    // The glyphs of all segments in segment order.
    std::vector<Glyph> glyphs() const;

    // Recomputes rect, size, boldRatio, monoRatio, charCount and fontName from the segments.
    // Every glyph's style must be an index of `styles`.
    void computeStats(const StyleTable& styles);

    bool operator==(const TextLine&) const = default;
};

namespace Stats {
// The middle value (the mean of the two middle ones for an even count); nothing when empty.
// Values that are not numbers take no part.
std::optional<double> median(const std::vector<double>& values);
// The value at index round(p × (n − 1)), halves away from zero, clamped to the values;
// nothing when empty. Values that are not numbers take no part.
std::optional<double> percentile(const std::vector<double>& values, double p);
}  // namespace Stats

namespace CharClass {
// Hangul, CJK punctuation, kana, bopomofo, CJK ideographs and compatibility forms, full-width forms.
bool isCJK(std::uint32_t scalar);
// Every scalar is hiragana or katakana (U+3040–U+30FF) or U+FF70; true for the empty text.
bool isKana(const QString& text);
}  // namespace CharClass

namespace ContentHash {
// 64-bit FNV-1a over the bytes (every byte up to 2,000,000, else about a million sampled at
// an even step), finished with the length. Recognises repeated image bytes; not a security
// measure.
std::uint64_t hash(QByteArrayView data);
}  // namespace ContentHash

}  // namespace zelk
