#pragma once
// The steps of the reading-order analysis below its entry points: the gutter search, the
// band cut, the ordering of a region that is cut no further, and the plain-number rules they
// share. Only the layout code and its tests include this.

#include "ZelkPDF/Content/TextModel.h"
#include "ZelkPDF/Reconstruction/LayoutAnalyzer.h"
#include "ZelkPDF/Reconstruction/Records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::LayoutAnalyzer {

// A region divided at a gutter running from g0 to g1. Every list keeps the input order.
struct Split {
    double g0 = 0;
    double g1 = 0;
    // Lines, or the parts of lines, left and right of the gutter.
    std::vector<TextLine> left;
    std::vector<TextLine> right;
    // Whole lines reaching into the gutter.
    std::vector<TextLine> crossLines;
    std::vector<Atom> leftAtoms;
    std::vector<Atom> rightAtoms;
    std::vector<Atom> crossAtoms;
};

struct Band {
    std::vector<TextLine> lines;
    std::vector<Atom> atoms;
};

// The gutter that divides the region into two columns, or nothing. When there is one, the
// lines and atoms are moved into the split; otherwise they are left as they were.
std::optional<Split> findGutter(std::vector<TextLine>& lines, std::vector<Atom>& atoms, double bodySize,
                                const StyleTable& styles);

// The non-empty bands from top to bottom, or nothing when no gap cuts the region. When there
// are bands, the lines and atoms are moved into them; otherwise they are left as they were.
std::optional<std::vector<Band>> horizontalBands(std::vector<TextLine>& lines, std::vector<Atom>& atoms);

// A region cut no further, top to bottom, with the column fields of its lines set and its
// runs of aligned lines turned into tables.
std::vector<FlowItem> leaf(std::vector<TextLine> lines, const std::vector<Atom>& atoms, ColumnMetrics metrics,
                           const StyleTable& styles);

namespace Rules {

// A run of little-covered points of a coverage profile: indices of its first and last entry
// and the highest count inside it.
struct LowRun {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t peak = 0;
    bool operator==(const LowRun&) const = default;
};

// Maximal runs of entries with a count of at most `threshold`, leaving out those that touch
// either end of the profile, ordered by peak (lowest first), then width (widest first), then
// position.
std::vector<LowRun> lowRuns(const std::vector<std::int64_t>& profile, std::int64_t threshold);

// Going down the ends from the largest, the first end with at least `quorum` ends within
// `tol` of it (itself included) gives the largest of those ends; nothing when none has.
std::optional<double> sharedEdge(std::vector<double> ends, double tol, std::size_t quorum);

// Where the region is cut between vertical extents (top, bottom): sorted by top, a cut lies
// halfway across every gap of at least `threshold` below everything above it. Ascending.
std::vector<double> bandCuts(std::vector<std::pair<double, double>> extents, double threshold);

// The reading order of items by their top edges: items more than `tol` apart go top first,
// items within `tol` of each other keep their position in the input. Positions in the input,
// in reading order. Items are gathered into rows, each row holding the items within `tol`
// below its topmost one, so the order is total even where a chain of close items spans more
// than `tol`.
std::vector<std::size_t> tolerantOrder(const std::vector<double>& tops, double tol);

}  // namespace Rules

}  // namespace zelk::LayoutAnalyzer
