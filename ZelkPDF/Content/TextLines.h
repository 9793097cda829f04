#pragma once
// Segments assembled into text lines: grouped by vertical overlap, the segments of a line
// merged where they belong together, the lines ordered top to bottom, then left to right.

#include "ZelkPDF/Content/TextModel.h"

#include <vector>

namespace zelk::TextExtractor {

// Segments in any order; each line is built on `page` with its statistics from `styles`.
std::vector<TextLine> lines(std::vector<Segment> segments, int page, const StyleTable& styles);

}  // namespace zelk::TextExtractor
