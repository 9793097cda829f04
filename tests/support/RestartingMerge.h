#pragma once
// The merge of figure clusters as the plain reading of its rule does it: after every merge it
// starts over from the head of the list and recomputes every box. Slow (cubic) and plainly
// right, it is what the detector's kept merge is compared with, in the tests and the benchmark.
#include "ZelkPDF/Reconstruction/FigureSteps.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace zelk::FigureDetector {

inline std::vector<std::vector<std::size_t>> restartingMerge(const std::vector<Item>& items,
                                                      std::vector<std::vector<std::size_t>> clusters) {
    const auto stats = [&](const std::vector<std::size_t>& c) {
        Rect box = Rect::null();
        Counts n;
        for (std::size_t i : c) {
            box = box.united(items[i].rect);
            n += Counts{items[i].kind == ItemKind::shape ? 1u : 0u, items[i].kind == ItemKind::rect ? 1u : 0u,
                        items[i].kind == ItemKind::image ? 1u : 0u, items[i].kind == ItemKind::rule ? 1u : 0u};
        }
        return std::pair{box, isRich(n)};
    };
    const auto area = [](const Rect& r) { return r.isNull() ? 0 : r.width() * r.height(); };
    bool merged = clusters.size() >= 2;
    while (merged && clusters.size() >= 2) {
        merged = false;
        for (std::size_t u = 0; u < clusters.size() && !merged; ++u) {
            const auto [ub, rich] = stats(clusters[u]);
            if (!rich) continue;
            for (std::size_t v = 0; v < clusters.size(); ++v) {
                if (v == u) continue;
                const Rect vb = stats(clusters[v]).first;
                if (ub.insetBy(-10, -10).intersects(vb) && area(vb) < area(ub)) {
                    clusters[u].insert(clusters[u].end(), clusters[v].begin(), clusters[v].end());
                    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(v));
                    merged = true;
                    break;
                }
            }
        }
    }
    return clusters;
}

}  // namespace zelk::FigureDetector
