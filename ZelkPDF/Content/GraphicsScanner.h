#pragma once
// What one PDF page draws, and where: the geometry of every text-showing operator, rule
// lines, filled rectangles, other painted shapes, image placements and a count of painted
// paths, from the page's content stream and every form it draws. Characters are not read
// here (they come from the text layer); runs carry only geometry and font facts.
//
// Everything is in the analysis space of the page's PageGeometry: points of the crop box as
// displayed, origin at the top left, y downwards. Input is bounded by counts: 1,500,000
// operators a page (forms included), 200,000 text runs, 20,000 elements a TJ array, 12
// nested forms, and a budget of decoded content bytes a page.

#include "ZelkPDF/Content/PDFFontInfo.h"
#include "ZelkPDF/Content/PdfObjectRef.h"
#include "ZelkPDF/Content/TextModel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelk {

class PdfPage;

struct RGBColor {
    double r = 0;
    double g = 0;
    double b = 0;

    // Every component above 0.94.
    bool isWhite() const { return r > 0.94 && g > 0.94 && b > 0.94; }

    bool operator==(const RGBColor&) const = default;
};

// A horizontal or vertical line.
struct RuleLine {
    bool horizontal = true;
    // y of a horizontal line, x of a vertical one.
    double pos = 0;
    // The extent along the line; hi is never below lo.
    double lo = 0;
    double hi = 0;

    bool operator==(const RuleLine&) const = default;
};

// One painted area.
struct ShapeInfo {
    // Bounding rectangle, clipped.
    Rect rect;
    // An axis-parallel rectangle.
    bool isRect = false;
    bool filled = false;
    bool stroked = false;
    // The fill colour when filled, else the stroke colour; absent when unknown (a pattern).
    std::optional<RGBColor> color;

    bool operator==(const ShapeInfo&) const = default;
};

// One image XObject drawn on the page.
struct ImagePlacement {
    // The image stream, borrowed from the open document.
    PdfObjectRef stream;
    // What a named /ColorSpace of the image resolves to in the resources; absent for the
    // device, calibrated, indexed and pattern names, for inline arrays and without an entry.
    PdfObjectRef colorSpace;
    // The visible part: drawnRect clipped by the clip grown by 0.5 on every side.
    Rect rect;
    // The whole placement: the unit square mapped to the page.
    Rect drawnRect;
    // Identity of the image stream: equal keys, same stream.
    std::int64_t key = 0;
    bool isMask = false;
    int pixelWidth = 0;
    int pixelHeight = 0;

    bool operator==(const ImagePlacement&) const = default;
};

// The geometry of one text-showing operator.
struct TextRun {
    // Start and end of the baseline (raised by the text rise).
    Point start;
    Point end;
    // Effective font size in points of page space.
    double size = 0;
    // The current font, shared with the scan's font cache.
    std::shared_ptr<const PDFFontInfo> font;
    // Text rendering mode 0 to 7.
    int renderMode = 0;
    // Character codes shown, spaces excluded.
    int glyphCount = 0;
    // Two-byte codes of Shift-JIS and EUC-JP fonts.
    int wideCount = 0;
    // The text space is skewed.
    bool slanted = false;
    // The bounding rectangle of the clip the run was drawn under; absent when unclipped.
    std::optional<Rect> clip;

    bool operator==(const TextRun&) const = default;
};

// One page's scan; every list in drawing order.
struct PageGraphics {
    std::vector<TextRun> textRuns;
    // Thin filled rectangles, straight stroked segments, stroked rectangle edges.
    std::vector<RuleLine> rules;
    // Filled rectangles and shading areas.
    std::vector<ShapeInfo> fills;
    // Other painted areas.
    std::vector<ShapeInfo> shapes;
    std::vector<ImagePlacement> images;
    // Painting operators that painted something visible, and shadings with a known clip.
    int paintedPaths = 0;
    // Inline images, in the page or its forms, that declare more pixels than the pixel guard
    // allows (InlineImageGuard).
    int oversizedInlineImages = 0;

    bool operator==(const PageGraphics&) const = default;
};

class GraphicsScanner {
public:
    // Limits of one page's scan.
    static constexpr std::int64_t maxOperators = 1'500'000;
    static constexpr std::size_t maxTextRuns = 200'000;
    static constexpr int maxArrayElements = 20'000;
    static constexpr std::size_t maxFormDepth = 12;
    // Decoded bytes of the page's content and of the forms it draws, taken together.
    static constexpr std::size_t maxContentBytes = 64u << 20;

    // Interprets the page. With `vectors` false only text runs and images are recorded
    // (paths are neither built nor painted, so rules, fills and shapes stay empty and
    // paintedPaths 0). Never fails: what cannot be read is skipped. The records that point
    // into the file (image streams, colour spaces, fonts) are valid while the page's
    // document is open.
    static PageGraphics scan(const PdfPage& page, const PageGeometry& geo, bool vectors);

    // The fonts that scans have read, for the scans of the document's other pages: most pages
    // share their fonts, and each font dictionary (with its ToUnicode map) is then read once.
    // Valid for one document while it is open and unchanged.
    struct Fonts {
        // By the font dictionary's object.
        std::unordered_map<std::int64_t, std::shared_ptr<const PDFFontInfo>> byObject;
        // Font dictionaries written in place have no identity: equal text, equal font.
        std::map<std::string, std::shared_ptr<const PDFFontInfo>> written;
    };
    // As scan() above, with the fonts kept in `fonts` across calls.
    static PageGraphics scan(const PdfPage& page, const PageGeometry& geo, bool vectors, Fonts& fonts);
};

}  // namespace zelk
