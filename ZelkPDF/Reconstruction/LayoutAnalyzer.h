#pragma once
// Reading order of one page: the page is cut at vertical gutters into columns and at
// horizontal gaps into bands, down to regions that are read from top to bottom. On the way
// every line learns the edges of its column (colLeft, colRight, localRight), which the
// statistics and the block builder judge indents, centring and full lines by.

#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Reconstruction/Records.h"
#include "ZelkPlatform/Base/Geometry.h"

#include <optional>
#include <vector>

namespace zelk::LayoutAnalyzer {

// The left and right edge of the text column a region's lines belong to.
struct ColumnMetrics {
    double left = 0;
    double right = 0;
    bool operator==(const ColumnMetrics&) const = default;
};

// Regions this deep are never cut further.
inline constexpr int kMaxCutDepth = 4;

// The region's lines (any order) and atoms in reading order. Every line comes out whole, as
// two parts split at a gutter, or inside an unruled table; every atom's item comes out once.
// `root` is true for the page and the bands cut from it; `metrics` are inherited through
// band cuts; `bodySize` is the document's layout body size; `slides` makes the right-edge
// search strict.
std::vector<FlowItem> layout(std::vector<TextLine> lines, std::vector<Atom> atoms, const Rect& bounds, bool root,
                             std::optional<ColumnMetrics> metrics, int depth, Size pageSize, double bodySize,
                             bool slides, const StyleTable& styles);

// The x of a right edge that several lines share, or nothing.
std::optional<double> rightEdge(const std::vector<TextLine>& lines, bool strict);

}  // namespace zelk::LayoutAnalyzer
