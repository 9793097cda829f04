#include "ZelkPDF/Reconstruction/RuledTableDetector.h"

namespace zelk::RuledTableDetector {

double boldRatio(const std::vector<TableGrid::Cell>& row) {
    double bold = 0, chars = 0;
    for (const TableGrid::Cell& cell : row) {
        for (const TextLine& l : cell.lines) {
            bold += l.charCount * l.boldRatio;
            chars += l.charCount;
        }
    }
    return chars > 0 ? bold / chars : 0;
}

}  // namespace zelk::RuledTableDetector
