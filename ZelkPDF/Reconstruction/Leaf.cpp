/*
 * Turns one region into a list of flow items in reading order. The lines are sorted first, because
 * the neighbour window and the table detector's index ranges both refer to that order, and their
 * column fields are set before the detector sees them. Tables, leftover lines and atoms are then
 * gathered in two parallel lists, tops and items, which tolerantOrder puts in sequence.
 */
#include "ZelkPDF/Reconstruction/LayoutSteps.h"
#include "ZelkPDF/Reconstruction/UnruledTableDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelk::LayoutAnalyzer {

namespace {

double key(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }

// Items within this distance of each other's top edge count as one row.
constexpr double kRowTolerance = 2.0;

}  // namespace

std::vector<FlowItem> leaf(std::vector<TextLine> lines, const std::vector<Atom>& atoms, ColumnMetrics metrics,
                           const StyleTable& styles) {
    std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) {
        const double ay = key(a.rect.minY()), by = key(b.rect.minY());
        if (ay != by) return ay < by;
        return key(a.rect.minX()) < key(b.rect.minX());
    });

    const std::size_t count = lines.size();
    // NaN marks a line that shares its right edge with no neighbour; its localRight is then left
    // untouched.
    std::vector<double> localRights(count, std::numeric_limits<double>::quiet_NaN());
    std::vector<double> ends;
    for (std::size_t i = 0; i < count; ++i) {
        // The right edge the line shares with nearby lines of the same indent.
        const TextLine& line = lines[i];
        const double s = std::max(4.0, line.size);
        // The line's own end goes in without the length test, and the quorum of 2 asks for one
        // more. At size 10, neighbours may start up to 20 away and ends must agree within 5. A
        // short line ending at 200 between lines ending at 300 and 298 gets 300, capped at the
        // column's right edge.
        ends.assign(1, line.rect.maxX());
        // The test on i keeps the unsigned subtraction from wrapping for the first three lines.
        for (std::size_t j = i >= 3 ? i - 3 : 0; j <= std::min(count - 1, i + 3); ++j) {
            if (j == i) continue;
            if (std::abs(lines[j].rect.minX() - line.rect.minX()) <= 2 * s && lines[j].charCount >= 6)
                ends.push_back(lines[j].rect.maxX());
        }
        if (std::optional<double> e = Rules::sharedEdge(ends, 0.5 * s, 2)) localRights[i] = std::min(metrics.right, *e);
    }
    for (std::size_t i = 0; i < count; ++i) {
        TextLine& line = lines[i];
        line.colLeft = metrics.left;
        line.colRight = metrics.right;
        if (!std::isnan(localRights[i])) line.localRight = localRights[i];
        // A table or picture to the right of the line ends its column.
        for (const Atom& a : atoms) {
            // The atom must overlap the line vertically; merely touching edges do not count. With
            // several such atoms the leftmost one decides.
            if (a.rect.minX() > line.rect.maxX() &&
                std::min(a.rect.maxY(), line.rect.maxY()) > std::max(a.rect.minY(), line.rect.minY()))
                line.colRight = std::min(line.colRight, a.rect.minX() - 2.0);
        }
    }

    std::vector<UnruledTableDetector::Found> tables = UnruledTableDetector::detect(lines, styles);

    // The order of insertion matters: tolerantOrder keeps it within a row, so a table with its top
    // at 101 still goes before a line at 100, and a line before an atom.
    std::vector<double> tops;
    std::vector<FlowItem> items;
    std::vector<bool> consumed(count, false);
    for (UnruledTableDetector::Found& t : tables) {
        // begin and end index the sorted lines, end excluded. Marking them keeps a line inside a
        // table from being output a second time below.
        for (std::size_t i = t.begin; i < t.end; ++i) consumed[i] = true;
        tops.push_back(t.grid.rect.minY());
        items.push_back(FlowItem::table(std::move(t.grid)));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (consumed[i]) continue;
        tops.push_back(lines[i].rect.minY());
        items.push_back(FlowItem::line(std::move(lines[i])));
    }
    for (const Atom& a : atoms) {
        tops.push_back(a.rect.minY());
        items.push_back(a.item);
    }

    std::vector<FlowItem> out;
    out.reserve(items.size());
    // Each position comes back once, so no item is moved from twice.
    for (std::size_t i : Rules::tolerantOrder(tops, kRowTolerance)) out.push_back(std::move(items[i]));
    return out;
}

}  // namespace zelk::LayoutAnalyzer
