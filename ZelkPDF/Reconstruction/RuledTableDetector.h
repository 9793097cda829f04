#pragma once
// Tables found from drawn rules and cell borders.

#include "ZelkPDF/Reconstruction/Records.h"

#include <vector>

namespace zelk::RuledTableDetector {

// The share of bold characters over every line of every cell of a row; 0 without characters.
double boldRatio(const std::vector<TableGrid::Cell>& row);

}  // namespace zelk::RuledTableDetector
