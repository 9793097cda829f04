#include "ZelkPDF/Reconstruction/UnruledTableDetector.h"

#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkDoc/Model/Workbook.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Reconstruction/RuledTableDetector.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <utility>

namespace zelk::UnruledTableDetector {

namespace {

// Widest run of lines a histogram is made for, in one-point bins.
constexpr std::int64_t kMaxBins = 19'999;
constexpr std::size_t kMaxColumns = 30;
// How far a glyph may reach past a cell edge and still end before it (points).
constexpr double kEdgeSlack = 0.5;
// The most cell edges a line keeps, and the most clipped runs a page may have to give any.
constexpr std::size_t kMaxEdges = 4 * kMaxColumns;
constexpr std::size_t kMaxCuts = 50'000;

struct Column {
    double start = 0;
    double end = 0;
};

// A table row while it is put together: one list of segments per column.
struct RowBuild {
    std::vector<std::vector<Segment>> cells;
    // Column to the number of columns the cell starting there covers; absent means 1.
    std::map<std::size_t, std::size_t> spans;
    Rect rect;
    int page = 0;
};

std::size_t spanAt(const RowBuild& row, std::size_t column) {
    const auto found = row.spans.find(column);
    return found == row.spans.end() ? 1 : found->second;
}

QString cellText(const TableGrid::Cell& cell) {
    QStringList lines;
    for (const TextLine& l : cell.lines) {
        QStringList segments;
        for (const Segment& s : l.segments) segments.push_back(s.text());
        lines.push_back(segments.join(u' '));
    }
    return lines.join(u' ');
}

bool holdsNumber(const std::vector<TableGrid::Cell>& row) {
    return std::any_of(row.begin(), row.end(), [](const TableGrid::Cell& cell) {
        return CellValue::guess(cellText(cell)).kind() == CellValue::Kind::number;
    });
}

// Answers whether a segment of the lines runs across x: the segments by their left side,
// with the furthest right side among each one and those before it.
class Crossings {
public:
    explicit Crossings(std::span<const TextLine> lines) {
        for (const TextLine& l : lines)
            for (const Segment& s : l.segments)
                if (std::isfinite(s.rect.minX()) && std::isfinite(s.rect.maxX()))
                    spans_.push_back({s.rect.minX(), s.rect.maxX()});
        std::sort(spans_.begin(), spans_.end());
        for (std::size_t i = 1; i < spans_.size(); ++i)
            spans_[i].second = std::max(spans_[i].second, spans_[i - 1].second);
    }
    bool crossed(double x) const {
        // The segments that start before x - slack; the furthest of them must end after x + slack.
        const auto end = std::lower_bound(spans_.begin(), spans_.end(),
                                          std::make_pair(x - kEdgeSlack, -std::numeric_limits<double>::infinity()));
        return end != spans_.begin() && std::prev(end)->second > x + kEdgeSlack;
    }

private:
    std::vector<std::pair<double, double>> spans_;
};

std::optional<std::vector<Column>> findColumns(std::span<const TextLine> lines) {
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
    std::vector<double> sizes;
    for (const TextLine& l : lines) {
        minX = std::min(minX, l.rect.minX());
        maxX = std::max(maxX, l.rect.maxX());
        sizes.push_back(l.size);
    }
    const double left = std::floor(minX);
    const double right = std::ceil(maxX);
    const std::int64_t w = SafeInt::floor(right - left, 0, 100'000);
    const std::int64_t bins = w + 2;
    if (bins < 3 || bins > kMaxBins) return std::nullopt;

    std::vector<std::int64_t> delta(static_cast<std::size_t>(bins + 1), 0);
    for (const TextLine& l : lines) {
        for (const Segment& s : l.segments) {
            const std::int64_t lo = std::max<std::int64_t>(0, SafeInt::floor(s.rect.minX() - left, -1, bins));
            const std::int64_t hi = std::min<std::int64_t>(bins - 1, SafeInt::floor(s.rect.maxX() - left, -1, bins));
            if (lo > hi) continue;
            ++delta[static_cast<std::size_t>(lo)];
            --delta[static_cast<std::size_t>(hi + 1)];
        }
    }
    const auto least = static_cast<std::int64_t>(lines.size()) / 7;
    std::vector<bool> occupied(static_cast<std::size_t>(bins));
    std::int64_t count = 0;
    for (std::size_t i = 0; i < occupied.size(); ++i) occupied[i] = (count += delta[i]) > least;
    // A cell edge that no segment runs across parts two columns, however close their text.
    std::vector<bool> edge(occupied.size(), false);
    std::optional<Crossings> crossings;
    for (const TextLine& l : lines) {
        for (const double e : l.cellEdges) {
            const std::int64_t bin = SafeInt::floor(e - left, -1, bins);
            if (bin <= 0 || bin >= bins - 1 || edge[static_cast<std::size_t>(bin)]) continue;
            if (!crossings) crossings.emplace(lines);
            if (crossings->crossed(e)) continue;
            edge[static_cast<std::size_t>(bin)] = true;
            occupied[static_cast<std::size_t>(bin)] = false;
        }
    }

    const double minGap = 0.6 * Stats::median(sizes).value_or(10.0);
    std::vector<Column> columns;
    std::optional<std::size_t> start;
    std::size_t x = 0;
    while (x < occupied.size()) {
        if (occupied[x]) {
            if (!start) start = x;
            ++x;
            continue;
        }
        if (!start) {
            ++x;
            continue;
        }
        std::size_t gapEnd = x;
        bool atEdge = false;
        for (; gapEnd < occupied.size() && !occupied[gapEnd]; ++gapEnd) atEdge = atEdge || edge[gapEnd];
        // A narrow gap with more text after it, such as a word space, stays inside the column.
        if (!atEdge && static_cast<double>(gapEnd - x) < minGap && gapEnd < occupied.size()) {
            x = gapEnd;
            continue;
        }
        columns.push_back({left + static_cast<double>(*start), left + static_cast<double>(x)});
        start.reset();
        x = gapEnd;
    }
    if (start) columns.push_back({left + static_cast<double>(*start), right});
    return columns;
}

// The column a segment starts in and the last one it reaches.
std::pair<std::size_t, std::size_t> columnsOf(const Segment& s, const std::vector<Column>& columns) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (std::min(columns[k].end, s.rect.maxX()) > std::max(columns[k].start, s.rect.minX())) {
            if (!first) first = k;
            last = k;
        }
    }
    if (first) return {*first, last};
    std::size_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const double d = std::abs((columns[k].start + columns[k].end) / 2 - s.rect.midX());
        if (d < best) {
            best = d;
            nearest = k;
        }
    }
    return {nearest, nearest};
}

// A segment that runs from one column into the next, such as a long label set close to the
// number beside it, is cut at the word breaks after which a number starts in a later column
// than the segment does: the cells it joined. A long text that overflows into an empty cell
// has no number there and stays whole.
std::vector<Segment> cutAtGutters(const Segment& s, const std::vector<Column>& columns) {
    std::vector<std::size_t> cuts;
    if (s.glyphs.empty()) return {s};
    const double start = s.glyphs.front().rect.minX();
    for (std::size_t k = 1; k < s.glyphs.size(); ++k) {
        const Glyph& g = s.glyphs[k];
        if (!g.spaceBefore) continue;
        const double to = g.rect.minX();
        for (std::size_t c = 1; c < columns.size(); ++c)
            if (start < columns[c].start - 1 && to >= columns[c].start - 1 && to < columns[c].end) {
                cuts.push_back(k);
                break;
            }
    }
    if (cuts.empty()) return {s};
    auto piece = [&](std::size_t from, std::size_t to) {
        Segment part;
        part.glyphs.assign(s.glyphs.begin() + static_cast<std::ptrdiff_t>(from),
                           s.glyphs.begin() + static_cast<std::ptrdiff_t>(to));
        part.rect = part.glyphs.front().rect;
        for (const Glyph& g : part.glyphs) part.rect = part.rect.united(g.rect);
        return part;
    };
    std::vector<Segment> out;
    std::size_t from = 0;
    cuts.push_back(s.glyphs.size());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        Segment after = piece(cuts[i], cuts[i + 1]);
        after.glyphs.front().spaceBefore = false;
        if (CellValue::guess(after.text()).kind() != CellValue::Kind::number) continue;
        out.push_back(piece(from, cuts[i]));
        from = cuts[i];
    }
    out.push_back(piece(from, s.glyphs.size()));
    if (out.size() > 1)
        for (std::size_t i = 1; i < out.size(); ++i) out[i].glyphs.front().spaceBefore = false;
    return out;
}

std::optional<TableGrid> build(std::span<const TextLine> lines, const StyleTable& styles) {
    const auto multi =
        std::count_if(lines.begin(), lines.end(), [](const TextLine& l) { return l.segments.size() >= 2; });
    if (multi < 2) return std::nullopt;
    const std::optional<std::vector<Column>> found = findColumns(lines);
    if (!found) return std::nullopt;
    const std::vector<Column>& columns = *found;
    if (columns.size() < 2 || columns.size() > kMaxColumns) return std::nullopt;
    if (lines.size() == 2 && columns.size() < 3) return std::nullopt;

    std::vector<RowBuild> rows;
    std::vector<double> sizes;
    for (const TextLine& l : lines) {
        RowBuild row{std::vector<std::vector<Segment>>(columns.size()), {}, l.rect, l.page};
        for (const Segment& whole : l.segments) {
            for (Segment& s : cutAtGutters(whole, columns)) {
                const auto [first, last] = columnsOf(s, columns);
                if (last > first) row.spans[first] = std::max(spanAt(row, first), last - first + 1);
                row.cells[first].push_back(std::move(s));
            }
        }
        rows.push_back(std::move(row));
        sizes.push_back(l.size);
    }

    std::vector<double> steps;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) steps.push_back(rows[i + 1].rect.minY() - rows[i].rect.minY());
    const std::optional<double> medianStep = Stats::median(steps);
    const double pitch = medianStep ? *medianStep : 2 * Stats::median(sizes).value_or(10.0);

    // A line with nothing in the first column, close below a row that has, wraps that row; so
    // does one with text in the first column, closer to the line above than the rows stand
    // apart, whose text stands only in columns where that line has text, and in fewer of them
    // (the second line of a first cell).
    const auto filledIn = [](const RowBuild& r) {
        std::vector<bool> out;
        for (const std::vector<Segment>& cell : r.cells) out.push_back(!cell.empty());
        return out;
    };
    std::vector<RowBuild> merged;
    std::vector<bool> lastLine;
    double lastTop = 0;
    for (RowBuild& row : rows) {
        const std::vector<bool> filled = filledIn(row);
        bool wraps = !merged.empty() && row.cells.front().empty() && !merged.back().cells.front().empty() &&
                     row.rect.minY() - merged.back().rect.minY() < 0.8 * pitch;
        if (!wraps && !merged.empty() && !row.cells.front().empty() && row.rect.minY() - lastTop < 0.8 * pitch) {
            std::size_t mine = 0, above = 0;
            bool inside = true;
            for (std::size_t k = 0; k < filled.size(); ++k) {
                if (filled[k]) ++mine;
                if (lastLine[k]) ++above;
                if (filled[k] && !lastLine[k]) inside = false;
            }
            wraps = inside && mine < above;
        }
        lastLine = filled;
        lastTop = row.rect.minY();
        if (wraps) {
            RowBuild& into = merged.back();
            for (std::size_t k = 0; k < columns.size(); ++k)
                into.cells[k].insert(into.cells[k].end(), row.cells[k].begin(), row.cells[k].end());
            into.rect = into.rect.united(row.rect);
        } else {
            merged.push_back(std::move(row));
        }
    }
    if (merged.size() < 2) return std::nullopt;

    std::size_t filled = 0, glyphs = 0;
    for (const RowBuild& row : merged) {
        for (const std::vector<Segment>& cell : row.cells) {
            if (cell.empty()) continue;
            ++filled;
            for (const Segment& s : cell) glyphs += s.glyphs.size();
        }
    }
    if (static_cast<double>(filled) / static_cast<double>(merged.size()) < 1.6) return std::nullopt;
    if (static_cast<double>(glyphs) / static_cast<double>(std::max<std::size_t>(filled, 1)) > 40) return std::nullopt;

    TableGrid grid;
    for (const RowBuild& row : merged) {
        std::vector<TableGrid::Cell> cells;
        for (std::size_t k = 0; k < columns.size();) {
            const std::size_t span = std::min(spanAt(row, k), columns.size() - k);
            // A cell spanning several columns also holds what landed in the columns it
            // covers (wrapped text below it, or a word beside it), so no text is lost.
            std::vector<Segment> segments;
            for (std::size_t c = k; c < k + span; ++c)
                segments.insert(segments.end(), row.cells[c].begin(), row.cells[c].end());
            cells.push_back(
                {TextExtractor::lines(std::move(segments), row.page, styles), static_cast<std::int64_t>(span), false});
            k += span;
        }
        grid.rows.push_back(std::move(cells));
    }

    const std::size_t n = grid.rows.size();
    double otherBold = 0;
    std::size_t otherNumbers = 0;
    for (std::size_t i = 1; i < n; ++i) {
        otherBold += RuledTableDetector::boldRatio(grid.rows[i]);
        if (holdsNumber(grid.rows[i])) ++otherNumbers;
    }
    otherBold /= static_cast<double>(std::max<std::size_t>(n - 1, 1));
    if (RuledTableDetector::boldRatio(grid.rows.front()) > 0.6 && otherBold < 0.4)
        grid.headerRows = 1;
    else if (!holdsNumber(grid.rows.front()) && 2 * otherNumbers >= n - 1 && n >= 3)
        grid.headerRows = 1;

    grid.rect = lines.front().rect;
    for (const TextLine& l : lines) grid.rect = grid.rect.united(l.rect);
    for (const Column& c : columns) grid.columnWidths.push_back(c.end - c.start);
    grid.ruled = false;
    return grid;
}

// The line with its segments cut at its cell edges, between glyphs on either side of one.
TextLine cutAtCellEdges(const TextLine& line) {
    TextLine out = line;
    out.segments.clear();
    for (const Segment& s : line.segments) {
        std::size_t from = 0;
        for (std::size_t k = 1; k < s.glyphs.size(); ++k) {
            const bool cut = std::any_of(line.cellEdges.begin(), line.cellEdges.end(), [&](double e) {
                return s.glyphs[k - 1].rect.maxX() <= e + kEdgeSlack && s.glyphs[k].rect.minX() >= e - kEdgeSlack;
            });
            if (!cut) continue;
            Segment part;
            part.glyphs.assign(s.glyphs.begin() + static_cast<std::ptrdiff_t>(from),
                               s.glyphs.begin() + static_cast<std::ptrdiff_t>(k));
            out.segments.push_back(std::move(part));
            from = k;
        }
        if (from == 0) {
            out.segments.push_back(s);
            continue;
        }
        Segment rest;
        rest.glyphs.assign(s.glyphs.begin() + static_cast<std::ptrdiff_t>(from), s.glyphs.end());
        out.segments.push_back(std::move(rest));
    }
    for (Segment& s : out.segments) {
        s.glyphs.front().spaceBefore = false;
        s.rect = s.glyphs.front().rect;
        for (const Glyph& g : s.glyphs) s.rect = s.rect.united(g.rect);
    }
    return out;
}

}  // namespace

void markCellEdges(std::vector<TextLine>& lines, const std::vector<TextRun>& runs) {
    struct Cut {
        double x;
        double baseline;
    };
    std::vector<Cut> cuts;
    for (const TextRun& r : runs) {
        if (!r.clip || r.clip->isNull() || !(r.end.x > r.start.x) || !std::isfinite(r.start.y) ||
            !(std::abs(r.end.y - r.start.y) <= 0.05 * (r.end.x - r.start.x)))
            continue;
        const Rect& c = *r.clip;
        if (!(r.start.y >= c.minY() && r.start.y <= c.maxY())) continue;
        // The text reaches the clip's side within an em, or past it (the exporter may have
        // left out the glyphs that would not show).
        const double em = std::max(r.size, 1.0);
        if (r.end.x >= c.maxX() - em && r.start.x < c.maxX()) cuts.push_back({c.maxX(), r.start.y});
        if (r.start.x <= c.minX() + em && r.end.x > c.minX()) cuts.push_back({c.minX(), r.start.y});
    }
    // A page that clips this many runs is no sheet of cells.
    if (cuts.empty() || cuts.size() > kMaxCuts) return;
    // By baseline, so that each line looks only at the cuts of its own height.
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.baseline < b.baseline; });
    for (TextLine& line : lines) {
        if (line.segments.empty() || line.segments.front().glyphs.empty() ||
            line.segments.front().glyphs.front().angle != 0)
            continue;
        const auto first = std::lower_bound(cuts.begin(), cuts.end(), line.rect.minY() - 1,
                                            [](const Cut& c, double y) { return c.baseline < y; });
        std::vector<double> xs;
        for (auto it = first; it != cuts.end() && it->baseline <= line.rect.maxY() + 1; ++it)
            if (it->x > line.rect.minX() && it->x < line.rect.maxX()) xs.push_back(it->x);
        std::sort(xs.begin(), xs.end());
        // Edges closer than the slack are one.
        for (const double x : xs) {
            if (line.cellEdges.size() >= kMaxEdges) break;
            if (line.cellEdges.empty() || x - line.cellEdges.back() > kEdgeSlack) line.cellEdges.push_back(x);
        }
    }
}

std::vector<Found> detect(const std::vector<TextLine>& given, const StyleTable& styles) {
    // Lines cut at their cell edges, when any has one.
    std::vector<TextLine> cut;
    if (std::any_of(given.begin(), given.end(), [](const TextLine& l) { return !l.cellEdges.empty(); })) {
        cut.reserve(given.size());
        for (const TextLine& l : given) cut.push_back(l.cellEdges.empty() ? l : cutAtCellEdges(l));
    }
    const std::vector<TextLine>& lines = cut.empty() ? given : cut;
    std::vector<Found> found;
    const std::size_t n = lines.size();
    std::size_t i = 0;
    while (i < n) {
        if (lines[i].segments.size() < 2) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t j = i + 1;
        const double startSize = lines[start].size;
        while (j < n) {
            const double h = std::max(lines[j - 1].rect.height(), lines[j].rect.height());
            const double limit = std::max(6.0, 1.6 * h);
            if (lines[j].rect.minY() - lines[j - 1].rect.maxY() > limit) break;
            if (std::abs(lines[j].size - startSize) > std::max(2.0, 0.25 * startSize)) break;
            if (lines[j].segments.size() >= 2) {
                ++j;
                continue;
            }
            // A single-segment line (a wrapped cell) stays when a row follows it closely.
            if (j + 1 < n && lines[j + 1].segments.size() >= 2 &&
                lines[j + 1].rect.minY() - lines[j].rect.maxY() <= limit) {
                ++j;
                continue;
            }
            break;
        }
        if (std::optional<TableGrid> grid = build(std::span(lines).subspan(start, j - start), styles)) {
            found.push_back({start, j, std::move(*grid)});
            i = j;
        } else {
            i = start + 1;
        }
    }
    return found;
}

}  // namespace zelk::UnruledTableDetector
