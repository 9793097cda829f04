/*
 * Works on counts and coordinates alone and keeps no state, so the functions can be called in any
 * order. Values that are NaN need care throughout, because comparing them directly would break the
 * ordering std::sort relies on: sharedEdge drops them, while bandCuts and tolerantOrder sort them
 * last as infinity.
 */
#include "ZelkPDF/Reconstruction/LayoutSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace zelk::LayoutAnalyzer::Rules {

namespace {

// Sort key that orders every double: a value that is no number goes last.
double key(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }

}  // namespace

std::vector<LowRun> lowRuns(const std::vector<std::int64_t>& profile, std::int64_t threshold) {
    std::vector<LowRun> runs;
    const auto n = static_cast<std::int64_t>(profile.size());
    std::int64_t i = 0;
    while (i < n) {
        if (profile[static_cast<std::size_t>(i)] > threshold) {
            ++i;
            continue;
        }
        LowRun run{i, i, profile[static_cast<std::size_t>(i)]};
        while (run.last + 1 < n && profile[static_cast<std::size_t>(run.last + 1)] <= threshold) {
            ++run.last;
            run.peak = std::max(run.peak, profile[static_cast<std::size_t>(run.last)]);
        }
        // A run at either end has covered entries on one side at most, so it separates nothing.
        // With the profile 0 3 0 1 3 0 and a threshold of 1, only the run 2..3 is kept, with peak
        // 1.
        if (run.first > 0 && run.last < n - 1) runs.push_back(run);
        i = run.last + 1;
    }
    std::stable_sort(runs.begin(), runs.end(), [](const LowRun& a, const LowRun& b) {
        if (a.peak != b.peak) return a.peak < b.peak;
        return a.last - a.first > b.last - b.first;
    });
    return runs;
}

std::optional<double> sharedEdge(std::vector<double> ends, double tol, std::size_t quorum) {
    // An end that is no number is within no distance of anything, itself included.
    std::erase_if(ends, [](double e) { return std::isnan(e); });
    std::sort(ends.begin(), ends.end(), std::greater<>());
    // The list must be descending for both partition points to hold. With ends 100, 92, 91, 90, a
    // tol of 1 and a quorum of 3, 100 has one end near it and 92 has two; 91 has three, and the
    // largest of those, 92, is returned.
    for (double e : ends) {
        // The ends within tol of e form one stretch of the descending list.
        const auto first = std::partition_point(ends.begin(), ends.end(), [&](double x) { return x - e > tol; });
        const auto last = std::partition_point(first, ends.end(), [&](double x) { return e - x <= tol; });
        if (static_cast<std::size_t>(last - first) >= quorum) return *first;
    }
    return std::nullopt;
}

std::vector<double> bandCuts(std::vector<std::pair<double, double>> extents, double threshold) {
    std::vector<double> cuts;
    if (extents.size() < 2) return cuts;
    std::stable_sort(extents.begin(), extents.end(),
                     [](const auto& a, const auto& b) { return key(a.first) < key(b.first); });
    double reach = extents.front().second;
    for (std::size_t i = 1; i < extents.size(); ++i) {
        const auto [top, bottom] = extents[i];
        // reach is the lowest bottom so far, not the previous item's, so a tall item bridges gaps
        // beside it. Extents (0,10), (2,30), (36,40) with threshold 5 give one cut, at 33.
        if (top - reach >= threshold) cuts.push_back((top + reach) / 2);
        reach = std::max(reach, bottom);
    }
    return cuts;
}

std::vector<std::size_t> tolerantOrder(const std::vector<double>& tops, double tol) {
    std::vector<std::size_t> order(tops.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(tops[a]) < key(tops[b]); });
    // Each row: the items within tol below the topmost item not yet placed, in input order.
    for (auto row = order.begin(); row != order.end();) {
        const double anchor = key(tops[*row]);
        // The negated test also ends the row when infinity minus infinity gives NaN, so items with
        // a NaN top each form their own row. Tops 10, 11.5, 9 with tol 2 sort to positions 2, 0,
        // 1; the first row is 2 and 0, and the result is 0, 2, 1.
        const auto end =
            std::find_if(row + 1, order.end(), [&](std::size_t i) { return !(key(tops[i]) - anchor <= tol); });
        std::sort(row, end);
        row = end;
    }
    return order;
}

}  // namespace zelk::LayoutAnalyzer::Rules
