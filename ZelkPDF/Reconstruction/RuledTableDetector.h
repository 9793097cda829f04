#pragma once
// Tables found from drawn rules and cell borders: ruled grids, boxed tables and tables whose
// cells are filled rectangles. The page's rules and the edges of its filled rectangles are
// merged into horizontal and vertical segments, segments that cross are grouped, and each
// group with enough lines in both directions is turned into a grid of cells (merged cells
// where a separator is missing), filled with the page's glyphs.

#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Reconstruction/Records.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <vector>

namespace zelk::RuledTableDetector {

// The ruled tables of one page, ordered by their topmost rule. `consumed` holds one flag per
// glyph (resized to the glyphs when it is not); the flag of every glyph placed into a
// returned table is set, and no flag is ever cleared, so a glyph that one table took is not
// placed into a later one. Pages with fewer than two segments in a direction, or with
// 600,000 horizontal-by-vertical segment pairs or more, have no tables.
std::vector<TableGrid> detect(const PageGraphics& graphics, const std::vector<Glyph>& glyphs,
                              std::vector<bool>& consumed, int page, Size pageSize, const StyleTable& styles);

// The share of bold characters over every line of every cell of a row; 0 without characters.
double boldRatio(const std::vector<TableGrid::Cell>& row);

}  // namespace zelk::RuledTableDetector
