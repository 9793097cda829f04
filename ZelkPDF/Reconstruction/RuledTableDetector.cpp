/*
 * Finds tables whose cells are outlined by drawn rules or filled rectangles and turns them into
 * grids holding the text inside. detect gathers horizontal and vertical segments, joins broken
 * pieces, and groups segments that cross into candidates. Each candidate goes to buildGrid, which
 * derives row and column lines, merges cells that have no drawn separator, places whole words in
 * the resulting regions and rejects what does not look like a table. The glyph list and its
 * parallel consumed flags are shared by all candidates: an accepted grid marks its glyphs, so
 * candidates higher on the page claim text first and a rejected one leaves the flags untouched.
 */
#include "ZelkPDF/Reconstruction/RuledTableDetector.h"

#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Reconstruction/RuledTableSteps.h"
#include "ZelkPDF/Reconstruction/UnionFind.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace zelk::RuledTableDetector {

namespace {

// Segment pairs a page may hold before its drawing counts as too dense for tables.
constexpr std::size_t kMaxSegmentPairs = 600'000;
// Together with kMaxRows this limits a grid to 60 * 400 = 24,000 cells, far below
// kSingleCellLabel, so the two ranges of labels cannot meet.
constexpr std::size_t kMaxColumns = 60;
constexpr std::size_t kMaxRows = 400;
// Label of a cell whose region was not rectangular: above every cell index.
constexpr std::size_t kSingleCellLabel = 1'000'000;

bool finite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

double area(const Rect& r) { return r.isNull() ? 0 : r.width() * r.height(); }

// Bounding box of a region in grid rows and columns; both ends are inclusive, so a single cell has
// r0 == r1 and c0 == c1.
struct Extent {
    std::size_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
};

// The part of [lo, hi] that the intervals cover, each interval counted in full.
double covered(const std::vector<std::pair<double, double>>& intervals, double lo, double hi) {
    double sum = 0;
    // An interval outside [lo, hi] would give a negative length; the clamp keeps it from reducing
    // the sum.
    for (const auto& [a, b] : intervals) sum += std::max(0.0, std::min(b, hi) - std::max(a, lo));
    return sum;
}

// The share of the rectangle under fills that are not near-white; can exceed 1 where fills
// overlap.
double shade(const Rect& r, const std::vector<ShapeInfo>& fills) {
    double sum = 0;
    for (const ShapeInfo& f : fills) {
        // A fill without a colour is not skipped and counts as shading.
        if (f.color && f.color->isWhite()) continue;
        sum += area(f.rect.intersected(r));
    }
    const double a = area(r);
    // Empty or tiny rectangles are divided by 1 instead of their area, which avoids division by
    // zero.
    return sum / (r.isEmpty() || a <= 1.0 ? 1.0 : a);
}

// Rebuilds text lines from the glyphs of one region alone, so text in a neighbouring cell cannot
// join them. Ruby is taken out of the segments before these are assembled into lines.
std::vector<TextLine> cellLines(const std::vector<Glyph>& glyphs, int page, const StyleTable& styles) {
    if (glyphs.empty()) return {};
    std::vector<Segment> segments = TextExtractor::segments(glyphs, styles, 1.2);
    TextExtractor::removeRuby(segments, styles);
    return TextExtractor::lines(std::move(segments), page, styles);
}

}  // namespace

// Joins pieces of horizontal rules lying at nearly the same height. Output ascends by y and,
// within one height, by x0; detect relies on this when it reads a group's first segment as its
// topmost. Coordinates must be finite, since NaN would break the sort order.
std::vector<HSeg> mergeH(std::vector<HSeg> segments) {
    std::stable_sort(segments.begin(), segments.end(), [](const HSeg& a, const HSeg& b) {
        if (a.y != b.y) return a.y < b.y;
        return a.x0 < b.x0;
    });
    std::vector<HSeg> out;
    for (std::size_t i = 0; i < segments.size();) {
        // A run is measured against its first segment, not the previous one.
        std::size_t j = i;
        double sum = 0;
        while (j < segments.size() && segments[j].y - segments[i].y <= 1.5) sum += segments[j++].y;
        const double y = sum / static_cast<double>(j - i);
        const auto first = segments.begin() + static_cast<std::ptrdiff_t>(i);
        const auto last = segments.begin() + static_cast<std::ptrdiff_t>(j);
        // The first sort put y before x0, so pieces of one run may still be out of order from left
        // to right; the sweep below needs them by x0.
        std::stable_sort(first, last, [](const HSeg& a, const HSeg& b) { return a.x0 < b.x0; });
        double x0 = first->x0, x1 = first->x1;
        for (auto s = first + 1; s != last; ++s) {
            // Gaps up to 2.5 pt are bridged: 10-50 and 52-90 become 10-90, while 10-50 and 53-90
            // stay two segments. The max keeps a short piece inside a longer one from shrinking
            // it.
            if (s->x0 <= x1 + 2.5) {
                x1 = std::max(x1, s->x1);
                continue;
            }
            out.push_back({y, x0, x1});
            x0 = s->x0;
            x1 = s->x1;
        }
        out.push_back({y, x0, x1});
        i = j;
    }
    return out;
}

// Swaps the axes, lets mergeH do the work and swaps back, so both directions share the same
// tolerances. The result ascends by x, then y0.
std::vector<VSeg> mergeV(const std::vector<VSeg>& segments) {
    std::vector<HSeg> turned;
    turned.reserve(segments.size());
    for (const VSeg& s : segments) turned.push_back({s.x, s.y0, s.y1});
    std::vector<VSeg> out;
    for (const HSeg& s : mergeH(std::move(turned))) out.push_back({s.y, s.x0, s.x1});
    return out;
}

// Averages groups of close values. Each value is compared with its predecessor, not with the
// group's first, so a chain can grow wider than tol: 0, 2, 4 with tol 2.5 gives the single value
// 2. Non-finite values are dropped.
std::vector<double> cluster(std::vector<double> values, double tol) {
    std::erase_if(values, [](double v) { return !std::isfinite(v); });
    std::sort(values.begin(), values.end());
    std::vector<double> out;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (count > 0 && values[i] > values[i - 1] + tol) {
            out.push_back(sum / static_cast<double>(count));
            sum = 0;
            count = 0;
        }
        sum += values[i];
        ++count;
    }
    if (count > 0) out.push_back(sum / static_cast<double>(count));
    return out;
}

// Removes lines less than 3.5 apart, such as the two sides of a double rule, but leaves at least
// two. {0, 3, 50} becomes {0, 50} and {0, 50, 53} becomes {0, 53}, so both outer edges survive.
// After an erase the index stays, because the next line has moved into its place.
void collapse(std::vector<double>& lines) {
    std::size_t i = 1;
    while (i < lines.size()) {
        if (lines.size() >= 3 && lines[i] - lines[i - 1] < 3.5) {
            // The outer edge of the last pair stays.
            const std::size_t drop = i + 1 == lines.size() ? i - 1 : i;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(drop));
        } else {
            ++i;
        }
    }
}

std::optional<std::size_t> bandIndex(const std::vector<double>& lines, double v) {
    if (lines.size() < 2 || !std::isfinite(v)) return std::nullopt;
    if (v < lines.front() - 1.0 || v > lines.back() + 1.0) return std::nullopt;
    for (std::size_t k = 0; k + 2 < lines.size(); ++k)
        if (v < lines[k + 1]) return k;
    return lines.size() - 2;
}

// Builds one grid from a group of crossing segments, or returns nothing when a test fails.
// consumed must be as long as glyphs; it is written only after the last rejection.
std::optional<TableGrid> buildGrid(const std::vector<HSeg>& h, const std::vector<VSeg>& v,
                                   const std::vector<Glyph>& glyphs, std::vector<bool>& consumed, int page,
                                   Size pageSize, const PageGraphics& graphics, const StyleTable& styles) {
    if (h.empty() || v.empty()) return std::nullopt;
    double left = h.front().x0, right = h.front().x1, top = h.front().y, bottom = h.front().y;
    for (const HSeg& s : h) {
        left = std::min(left, s.x0);
        right = std::max(right, s.x1);
        top = std::min(top, s.y);
        bottom = std::max(bottom, s.y);
    }
    for (const VSeg& s : v) {
        left = std::min(left, s.x);
        right = std::max(right, s.x);
        top = std::min(top, s.y0);
        bottom = std::max(bottom, s.y1);
    }
    const Rect outer(left, top, right - left, bottom - top);
    if (right - left < 30.0 || bottom - top < 12.0) return std::nullopt;

    // The outer edges are added as lines of their own, so a table with an open side still gets a
    // border there.
    std::vector<double> xs{left, right}, ys{top, bottom};
    for (const VSeg& s : v) xs.push_back(s.x);
    for (const HSeg& s : h) ys.push_back(s.y);
    std::vector<double> cols = cluster(std::move(xs), 2.5);
    std::vector<double> rows = cluster(std::move(ys), 2.5);
    collapse(cols);
    collapse(rows);
    // Three lines bound two bands, so anything smaller than two by two is turned down.
    if (cols.size() < 3 || rows.size() < 3 || cols.size() - 1 > kMaxColumns || rows.size() - 1 > kMaxRows)
        return std::nullopt;
    const std::size_t nCols = cols.size() - 1, nRows = rows.size() - 1;

    // The extents drawn along each line.
    std::vector<std::vector<std::pair<double, double>>> colCover(cols.size()), rowCover(rows.size());
    // Takes the first line within 3 pt, not the closest. Averaging and collapsing may have moved
    // the lines away from the drawn segments; a segment further off adds no cover.
    const auto nearest = [](const std::vector<double>& lines, double at) -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (std::abs(lines[k] - at) <= 3.0) return k;
        return std::nullopt;
    };
    for (const VSeg& s : v)
        if (const auto k = nearest(cols, s.x)) colCover[*k].emplace_back(s.y0, s.y1);
    for (const HSeg& s : h)
        if (const auto k = nearest(rows, s.y)) rowCover[*k].emplace_back(s.x0, s.x1);

    // Cells whose separator is drawn over less than 60 % of their common edge belong together.
    UnionFind cells(nRows * nCols);
    for (std::size_t r = 0; r < nRows; ++r) {
        for (std::size_t c = 0; c < nCols; ++c) {
            const std::size_t here = r * nCols + c;
            // In a row 20 pt high the separator must be drawn over at least 12 pt, or the cells on
            // both sides merge.
            if (c + 1 < nCols && covered(colCover[c + 1], rows[r], rows[r + 1]) < 0.6 * (rows[r + 1] - rows[r]))
                cells.unite(here, here + 1);
            if (r + 1 < nRows && covered(rowCover[r + 1], cols[c], cols[c + 1]) < 0.6 * (cols[c + 1] - cols[c]))
                cells.unite(here, here + nCols);
        }
    }

    // Regions that are not rectangles of cells fall apart into single cells.
    std::vector<std::size_t> labels(nRows * nCols);
    for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = cells.find(i);
    // Reads labels as they are at the time of the call, so a second call sees the regions after
    // dissolving.
    const auto extentsOf = [&] {
        std::unordered_map<std::size_t, Extent> out;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const std::size_t r = i / nCols, c = i % nCols;
            const auto [it, fresh] = out.try_emplace(labels[i], Extent{r, r, c, c});
            if (fresh) continue;
            Extent& e = it->second;
            e.r0 = std::min(e.r0, r);
            e.r1 = std::max(e.r1, r);
            e.c0 = std::min(e.c0, c);
            e.c1 = std::max(e.c1, c);
        }
        return out;
    };
    const std::unordered_map<std::size_t, Extent> first = extentsOf();
    std::set<std::size_t> dissolved;
    // A region is a rectangle when every cell of its bounding box carries its label. Three cells
    // in an L fail: the box also holds a fourth cell with another label.
    for (const auto& [label, e] : first) {
        bool whole = true;
        for (std::size_t r = e.r0; r <= e.r1 && whole; ++r)
            for (std::size_t c = e.c0; c <= e.c1 && whole; ++c) whole = labels[r * nCols + c] == label;
        if (!whole) dissolved.insert(label);
    }
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (dissolved.contains(labels[i])) labels[i] = i + kSingleCellLabel;
    const std::unordered_map<std::size_t, Extent> extents = dissolved.empty() ? first : extentsOf();

    // Glyphs by the region under their centre, in page order; a word is never split: the
    // glyphs of one word (no blank between them, side by side on one line) go to the region
    // under the centre of the word.
    const Rect grown = outer.insetBy(-1.0, -1.0);
    std::map<std::size_t, std::vector<Glyph>> regionGlyphs;
    std::vector<std::size_t> placed;
    // Tests whether a glyph extends the word ending at its predecessor in the list. At a height of
    // 10 pt the gap must lie between -3 and 2.5 pt and the centres less than 3 pt apart
    // vertically. A glyph already claimed by an earlier table ends the word.
    auto continues = [&](std::size_t prev, std::size_t next) {
        const Rect& a = glyphs[prev].rect;
        const Rect& b = glyphs[next].rect;
        const double tall = std::max({a.height(), b.height(), 1.0});
        return !consumed[next] && !glyphs[next].spaceBefore && glyphs[next].angle == glyphs[prev].angle &&
               std::abs(a.midY() - b.midY()) < 0.3 * tall && b.minX() - a.maxX() < 0.25 * tall &&
               b.minX() - a.maxX() > -0.3 * tall;
    };
    for (std::size_t i = 0; i < glyphs.size();) {
        if (consumed[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        Rect word = glyphs[i].rect;
        while (end < glyphs.size() && continues(end - 1, end)) word = word.united(glyphs[end++].rect);
        const Point centre{word.midX(), word.midY()};
        const auto r = bandIndex(rows, centre.y), c = bandIndex(cols, centre.x);
        if (grown.contains(centre) && r && c) {
            std::vector<Glyph>& region = regionGlyphs[labels[*r * nCols + *c]];
            for (std::size_t k = i; k < end; ++k) {
                region.push_back(glyphs[k]);
                placed.push_back(k);
            }
        }
        i = end;
    }

    // Is it a table: text in several cells, no chart inside, not a page frame.
    if (regionGlyphs.size() < 2) return std::nullopt;
    // Curved or slanted shapes and images wider than 6 pt hint at a chart. One is tolerated, for
    // instance a logo in a cell; two reject the candidate.
    std::size_t foreign = 0;
    for (const ShapeInfo& s : graphics.shapes)
        if (!s.isRect && outer.contains(Point{s.rect.midX(), s.rect.midY()})) ++foreign;
    for (const ImagePlacement& p : graphics.images)
        if (outer.contains(Point{p.rect.midX(), p.rect.midY()}) && p.rect.width() > 6.0) ++foreign;
    if (foreign >= 2) return std::nullopt;
    // At least 35 % of the regions need text: of 10 regions, 3 are too few and 4 suffice.
    if (static_cast<double>(regionGlyphs.size()) < 0.35 * static_cast<double>(extents.size())) return std::nullopt;
    if (area(outer) > 0.7 * pageSize.width * pageSize.height && extents.size() <= 4) return std::nullopt;
    // Regions must begin in at least two columns and two rows; a stack of full-width boxes starts
    // in one column only and is no table.
    std::set<std::size_t> startCols, startRows;
    for (const auto& [label, e] : extents) {
        startCols.insert(e.c0);
        startRows.insert(e.r0);
    }
    if (startCols.size() < 2 || startRows.size() < 2) return std::nullopt;

    std::vector<std::vector<TableGrid::Cell>> kept;
    for (std::size_t r = 0; r < nRows; ++r) {
        std::vector<TableGrid::Cell> row;
        bool holds = false;
        for (std::size_t c = 0; c < nCols;) {
            const std::size_t label = labels[r * nCols + c];
            const Extent& e = extents.at(label);
            TableGrid::Cell cell;
            // A merged region yields one cell in each row it touches: its text goes to the first
            // row, and the rows below get continuation cells of the same span.
            cell.colSpan = static_cast<std::int64_t>(e.c1 - e.c0 + 1);
            if (e.r0 == r) {
                const auto found = regionGlyphs.find(label);
                if (found != regionGlyphs.end()) cell.lines = cellLines(found->second, page, styles);
            } else {
                cell.continuation = true;
            }
            holds = holds || cell.continuation || !cell.lines.empty();
            row.push_back(std::move(cell));
            // Skipping the whole region is possible because all regions are rectangles by now; the
            // spans of a row therefore add up to nCols.
            c = e.c1 + 1;
        }
        // Rows without text are dropped unless a merged cell runs through them.
        if (holds) kept.push_back(std::move(row));
    }
    if (kept.size() < 2) return std::nullopt;

    for (const std::size_t i : placed) consumed[i] = true;

    TableGrid grid;
    grid.rect = outer;
    grid.ruled = true;
    const double width = cols.back() - cols.front();
    const Rect firstRow(cols.front(), rows[0], width, rows[1] - rows[0]);
    const Rect secondRow(cols.front(), rows[1], width, rows[2] - rows[1]);
    // A header is recognised by shading first: more than half of the first band is filled and less
    // than half of the second. Otherwise bold text decides, with more than 60 % in the first kept
    // row against an average below 40 % in the others. At least two rows are kept, so the divisor
    // is not zero.
    if (shade(firstRow, graphics.fills) > 0.5 && shade(secondRow, graphics.fills) < 0.5) {
        grid.headerRows = 1;
    } else {
        double others = 0;
        for (std::size_t r = 1; r < kept.size(); ++r) others += boldRatio(kept[r]);
        if (boldRatio(kept[0]) > 0.6 && others / static_cast<double>(kept.size() - 1) < 0.4) grid.headerRows = 1;
    }
    for (std::size_t c = 0; c < nCols; ++c) grid.columnWidths.push_back(cols[c + 1] - cols[c]);
    grid.rows = std::move(kept);
    return grid;
}

// Returns the tables of one page from top to bottom and marks their glyphs in consumed. Marks set
// by the caller are respected: those glyphs enter no table.
std::vector<TableGrid> detect(const PageGraphics& graphics, const std::vector<Glyph>& glyphs,
                              std::vector<bool>& consumed, int page, Size pageSize, const StyleTable& styles) {
    if (consumed.size() != glyphs.size()) consumed.resize(glyphs.size(), false);

    // Rules, then the edges of filled rectangles that can be cells.
    std::vector<HSeg> hs;
    std::vector<VSeg> vs;
    for (const RuleLine& r : graphics.rules) {
        if (!finite(r.pos, r.lo, r.hi)) continue;
        if (r.horizontal)
            hs.push_back({r.pos, r.lo, r.hi});
        else
            vs.push_back({r.pos, r.lo, r.hi});
    }
    const double halfPage = pageSize.width * pageSize.height * 0.5;
    for (const ShapeInfo& f : graphics.fills) {
        if (f.rect.isNull()) continue;
        const Rect r = f.rect.standardized();
        if (!finite(r.minX(), r.maxX(), r.minY()) || !std::isfinite(r.maxY())) continue;
        // Fills covering half the page or more are taken as background, and those under 8 by 6 pt
        // as too small for a cell. The negated comparisons also turn a fill away when the page
        // area is NaN.
        if (!(r.width() * r.height() < halfPage) || !(r.width() >= 8.0) || !(r.height() >= 6.0)) continue;
        hs.push_back({r.minY(), r.minX(), r.maxX()});
        hs.push_back({r.maxY(), r.minX(), r.maxX()});
        vs.push_back({r.minX(), r.minY(), r.maxY()});
        vs.push_back({r.maxX(), r.minY(), r.maxY()});
    }
    // The product bounds the pairwise crossing test below, since merging never adds segments.
    if (hs.size() < 2 || vs.size() < 2 || hs.size() * vs.size() >= kMaxSegmentPairs) return {};

    const std::vector<HSeg> h = mergeH(std::move(hs));
    const std::vector<VSeg> v = mergeV(vs);

    // Segments that cross, with 3 pt of slack at their ends, form one candidate.
    UnionFind sets(h.size() + v.size());
    // Horizontal segments are elements 0 to h.size() - 1 of the union-find, vertical ones follow.
    // Segments that never cross directly still share a set through others, as the parallel rules
    // of one table do.
    for (std::size_t i = 0; i < h.size(); ++i) {
        for (std::size_t j = 0; j < v.size(); ++j) {
            if (h[i].x0 - 3 <= v[j].x && v[j].x <= h[i].x1 + 3 && v[j].y0 - 3 <= h[i].y && h[i].y <= v[j].y1 + 3)
                sets.unite(i, h.size() + j);
        }
    }
    struct Group {
        std::vector<HSeg> h;
        std::vector<VSeg> v;
    };
    // Groups in the order their first segment came; side-by-side tables keep left before right.
    std::vector<Group> groups;
    std::vector<std::size_t> groupOf(h.size() + v.size(), SIZE_MAX);
    // Maps an element's set to its group and creates the group on first use. The reference is
    // valid only until the next call, which may reallocate groups.
    const auto groupFor = [&](std::size_t element) -> Group& {
        std::size_t& g = groupOf[sets.find(element)];
        if (g == SIZE_MAX) {
            g = groups.size();
            groups.emplace_back();
        }
        return groups[g];
    };
    for (std::size_t i = 0; i < h.size(); ++i) groupFor(i).h.push_back(h[i]);
    for (std::size_t j = 0; j < v.size(); ++j) groupFor(h.size() + j).v.push_back(v[j]);
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return (a.h.empty() ? 0.0 : a.h.front().y) < (b.h.empty() ? 0.0 : b.h.front().y);
    });

    std::vector<TableGrid> tables;
    for (const Group& g : groups) {
        // Drops lone underlines and other drawings that cannot enclose a cell.
        if (g.h.size() < 2 || g.v.size() < 2) continue;
        if (auto grid = buildGrid(g.h, g.v, glyphs, consumed, page, pageSize, graphics, styles))
            tables.push_back(std::move(*grid));
    }
    return tables;
}

// Weights each line's ratio by its character count, so a short bold line counts little: 10
// characters at 1 and 30 at 0 give 0.25. A row without text gives 0.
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
