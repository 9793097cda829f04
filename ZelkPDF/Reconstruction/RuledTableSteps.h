#pragma once
// The steps of ruled table detection below its entry point: segment merging, the lines of a
// grid and the grid built from one group of crossing segments. Only the detector and its
// tests include this.

#include "ZelkPDF/Reconstruction/RuledTableDetector.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace zelk::RuledTableDetector {

struct HSeg {
    double y = 0;
    double x0 = 0;
    double x1 = 0;
    bool operator==(const HSeg&) const = default;
};

struct VSeg {
    double x = 0;
    double y0 = 0;
    double y1 = 0;
    bool operator==(const VSeg&) const = default;
};

// Collinear pieces joined: segments whose height lies within 1.5 of the first of their run
// share the run's mean height, and pieces along it closer than 2.5 become one. Ordered by
// height, then left end. Every coordinate must be finite.
std::vector<HSeg> mergeH(std::vector<HSeg> segments);
// The same across and along vertical segments.
std::vector<VSeg> mergeV(const std::vector<VSeg>& segments);

// The means of the chains of ascending values with steps of at most `tol`; values that are
// not finite take no part.
std::vector<double> cluster(std::vector<double> values, double tol);
// Lines closer than 3.5 to the previous one are dropped (for the last pair, the inner one),
// never below two lines.
void collapse(std::vector<double>& lines);
// The band of `lines` that holds v: the outer bands reach 1.0 beyond the outer lines, and a
// value on an inner line belongs to the band after it. Nothing outside, or for no lines.
std::optional<std::size_t> bandIndex(const std::vector<double>& lines, double v);

// The table of one group of crossing segments, or nothing when the group is no table; sets
// the consumed flags of the glyphs it placed only when it returns a table.
std::optional<TableGrid> buildGrid(const std::vector<HSeg>& h, const std::vector<VSeg>& v,
                                   const std::vector<Glyph>& glyphs, std::vector<bool>& consumed, int page,
                                   Size pageSize, const PageGraphics& graphics, const StyleTable& styles);

}  // namespace zelk::RuledTableDetector
