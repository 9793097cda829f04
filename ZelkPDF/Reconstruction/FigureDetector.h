#pragma once
// Vector figures of one page: clusters of drawing elements (shapes, rectangles, images and
// rules) that are rich enough to be a chart or a diagram, with the little text inside them,
// so that the region can become one picture instead of a scatter of lines, boxes and image
// pieces. Tables found before keep their drawing; underlines are no figure.

#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <cstdint>
#include <set>
#include <vector>

namespace zelk::FigureDetector {

struct Figure {
    // The region to render, reaching 2 pt beyond the drawing and the text inside it.
    Rect rect;
    // The keys of the image placements the figure takes in.
    std::set<std::int64_t> imageKeys;
    // Positions in the page's glyph list of the glyphs the figure takes in.
    std::vector<int> glyphs;

    bool operator==(const Figure&) const = default;
};

// Pages with more than this many drawing elements have no figures.
inline constexpr std::size_t kMaxItems = 5'000;

// The figures of one page in the order they were found. `consumed` marks the glyphs that
// tables took (they are never part of a figure, and it is only read); `tables` are the
// rectangles of the page's ruled tables. With `debug`, every cluster's verdict is printed.
std::vector<Figure> detect(const PageGraphics& graphics, const std::vector<Glyph>& glyphs,
                           const std::vector<bool>& consumed, const std::vector<Rect>& tables, Size pageSize, int page,
                           const StyleTable& styles, bool debug = false);

}  // namespace zelk::FigureDetector
