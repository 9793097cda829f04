#pragma once
// Tables without drawn lines: runs of lines made of several separate segments whose
// segments pile up in vertical strips. Each such run becomes a grid whose columns are the
// strips, with wrapped lines joined into their row and a header row where the first row
// stands out.

#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Reconstruction/Records.h"

#include <cstddef>
#include <vector>

namespace zelk::UnruledTableDetector {

struct Found {
    // Half-open range of indices into the lines given to detect.
    std::size_t begin = 0;
    std::size_t end = 0;
    TableGrid grid;
};

// The tables among one region's lines, given top to bottom; ranges disjoint and increasing.
// A line's cell edges end its cells: its segments are cut there, and no column runs across.
std::vector<Found> detect(const std::vector<TextLine>& lines, const StyleTable& styles);

// Gives the upright lines the cell edges of their runs drawn under a clip: the sides of the
// clip that a run reaches within an em of (or past), where the line has text on both sides.
void markCellEdges(std::vector<TextLine>& lines, const std::vector<TextRun>& runs);

}  // namespace zelk::UnruledTableDetector
