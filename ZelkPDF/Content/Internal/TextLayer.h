#pragma once
// The text layer of one page as the glyph steps read it, apart from the library that
// delivers it, so that the steps can be given any layer (tests build their own).

#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"

#include <QString>

#include <optional>
#include <vector>

namespace zelk::TextExtractor {

// The attributes of one range of the page's text.
struct TextAttributes {
    // The font's name as the text layer reports it; none without a font.
    std::optional<QString> fontName;
    double fontSize = 0;
    // Components 0 to 1, in sRGB; none without a colour.
    std::optional<RGBColor> color;
};

struct TextLayerPage {
    // The page's text.
    QString text;
    // Per UTF-16 code unit of `text`: the box, in analysis space, of the character that starts
    // there; null elsewhere and for characters without a box. Shorter than `text` when the
    // last characters have none.
    std::vector<Rect> boxes;
    // Ranges of uniform attributes in ascending order, UTF-16 locations and lengths; empty
    // when the layer has none or they do not cover the text.
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        TextAttributes attributes;
    };
    std::vector<Range> attributes;
    // The page's link annotations in page order: their rectangle in analysis space and URL.
    struct Link {
        Rect rect;
        QString url;
    };
    std::vector<Link> links;
};

// The style of one range of attributes.
GlyphStyle style(const TextAttributes& attributes);

// The glyph steps over a text layer.
std::vector<Glyph> glyphsOf(const TextLayerPage& page, StyleTable& styles, const std::vector<TextRun>& textRuns);

}  // namespace zelk::TextExtractor
