#pragma once
// Text recognition of PDF pages: whether a page's text must come from recognition rather
// than its text layer, the page drawn into a picture for the recogniser, the recognised lines
// in pixels and in page points, and those lines turned into glyphs that the layout analysis
// reads like a text layer. Recognition of many pages at once is RecognitionPool.h; the
// searchable-PDF writer is SearchablePDF.h.
//
// Geometry is in the analysis space of a page (points of the crop box as shown, origin top
// left, y down) unless a type says otherwise.

#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zelk {

class PdfPage;
class TextRecognizer;

// One recognised line of a page picture.
struct OCRLine {
    // Trimmed of blanks and tabs at both ends, never empty.
    QString text;
    // In pixels of the picture, origin at its lower-left corner, y upwards.
    Rect boundingBox;
    // The recogniser's confidence in the line, 0 to 1.
    float confidence = 0;
    // The way its text runs, degrees counter-clockwise from left to right: 0, 90 (bottom to
    // top), 180 (upside down) or 270 (top to bottom, a column).
    int angle = 0;

    bool operator==(const OCRLine&) const = default;
};

// A recognised line placed on its page.
struct DisplayLine {
    QString text;
    // Points of the page, origin top left, y down.
    Rect rect;
    float confidence = 0;
    // As OCRLine's.
    int angle = 0;

    bool operator==(const DisplayLine&) const = default;
};

namespace PDFOCR {

// ---- whether a page needs recognition

// Visible characters of a page that may still lack text.
inline constexpr int kMaxTextlessCharacters = 23;
// Share of the page that one picture must cover to make it a scan.
inline constexpr double kScanCoverage = 0.8;
// Painted paths that make a page without text a drawing of its text.
inline constexpr int kVectorScanPaths = 300;
// Glyphs the content must draw before its text layer is judged, and the share of them that
// may be missing from it.
inline constexpr int kMinJudgedGlyphs = 40;
inline constexpr double kUnreadableShare = 0.3;

// Unicode scalars of the text that are neither white space nor line breaks nor U+FFFC.
int visibleCharacterCount(const QString& pageText);
// The same of the page's text as poppler reads it.
int visibleCharacterCount(const PdfPage& page);

// The page lacks text (at most 23 visible characters) and is a picture (one image that is no
// mask covers at least 80 % of it) or, with no visible character, a drawing of at least 300
// painted paths. Reads only the images and the painted paths.
bool needsOCR(int visibleChars, const PageGraphics& graphics, const PageGeometry& geo);

// The text layer fails to account for what the content draws: of at least 40 glyphs drawn by
// visible runs inside the crop box of `pageSize`, 30 % or more have no glyph of the text layer
// where they are drawn (or, for two-byte codes, no CJK glyph). Horizontal runs are paired
// with the glyphs along their baseline, vertical runs (top to bottom) with those down their
// column; diagonal runs are not judged. Reads only the text runs.
bool textIsUnreadable(const std::vector<Glyph>& glyphs, const PageGraphics& graphics, Size pageSize);

// The page already carries invisible text (text drawn in rendering mode 3): a text layer
// that recognition or another program laid over it.
bool hasInvisibleText(const PageGraphics& graphics);

// The whole test for one page: needsOCR, and when that says no, textIsUnreadable of the
// page's text layer.
bool pageNeedsOCR(const PdfPage& page);

// ---- pictures and recognition

// Pixels per point of the picture that recognition reads (180 dpi).
inline constexpr double kRenderScale = 2.5;
// The largest side and area of that picture, in pixels.
inline constexpr std::int64_t kMaxRenderSide = 1'000'000;
inline constexpr std::int64_t kMaxRenderPixels = 200'000'000;
// Lines lower than this share of the picture's height are dropped as specks.
inline constexpr double kMinTextHeight = 0.004;

// The pixel size of the page's picture at `scale`: each side of the page as shown (at least
// 1 point) times the scale, rounded; nothing when a side is under 1 pixel or over the largest
// side, or the area is over the largest area.
std::optional<Size> renderSize(const PdfPage& page, double scale);

// The page as shown, on white, at `scale` pixels per point, in 8-bit grey (what the
// recogniser reads; a quarter of the bytes of colour). Nothing when renderSize() says no or
// the page cannot be drawn.
std::optional<QImage> render(const PdfPage& page, double scale);

// The tags to recognise in: each requested tag in order that the supported list holds
// exactly, or whose first two letters begin a supported tag; the others are left out.
std::vector<QString> chooseLanguages(const std::vector<QString>& requested, const std::vector<QString>& supported);

// The text with every single blank between two CJK characters removed: the recogniser's
// Japanese model separates each character from the next, which no Japanese text does.
QString withoutCJKBlanks(const QString& text);

// The lines of the picture as the recogniser reads them, in its order: each trimmed of
// blanks and tabs, its CJK blanks removed, boxes turned upside up (origin lower left); lines
// left empty and lines lower than kMinTextHeight of the picture are dropped. Nothing when
// the recognition failed or was cancelled.
std::optional<std::vector<OCRLine>> recognize(TextRecognizer& recognizer, const QImage& image,
                                              const std::function<bool()>& cancelled = {});

// The lines of a picture of `imageSize` pixels placed on a page of `pageSize` points, in the
// same order.
std::vector<DisplayLine> displayLines(const std::vector<OCRLine>& lines, Size imageSize, Size pageSize);

// ---- recognised lines as glyphs

// The advance of one composed character relative to the font size, by its kind: the blank
// 0.28, CJK 1.0, capitals 0.66, digits and other numbers 0.56, other letters 0.5, the rest
// 0.35.
double advanceWeight(QStringView character);

// Pseudo-glyphs for the lines of one page, line after line: each line's characters share
// its width in proportion to their weights, at a size estimated from the box (and snapped to
// the page's typical size when close to it); blanks take their share but make no glyph and
// mark the next one with spaceBefore. Styles are interned into `styles`.
std::vector<Glyph> glyphs(const std::vector<DisplayLine>& lines, StyleTable& styles);

}  // namespace PDFOCR

}  // namespace zelk
