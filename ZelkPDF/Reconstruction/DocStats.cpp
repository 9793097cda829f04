#include "ZelkPDF/Reconstruction/DocStats.h"

#include <algorithm>
#include <cmath>

namespace zelk {

namespace {

constexpr double kPercentile = 0.35;

}  // namespace

DocStats DocStats::compute(const std::vector<Flow>& flows, const StyleTable&) {
    DocStats stats;
    // Sizes that are no number are left out of the tables keyed by size.
    std::map<double, double> charsPerSize;
    double total = 0, mono = 0;
    std::vector<const TextLine*> all;
    for (const Flow& flow : flows) {
        for (const FlowItem& item : flow) {
            const TextLine* line = item.as<TextLine>();
            if (!line) continue;
            all.push_back(line);
            if (!std::isnan(line->size)) charsPerSize[line->size] += line->charCount;
            total += line->charCount;
            if (line->monoRatio > 0.8) mono += line->charCount;
        }
    }

    double best = -1;
    for (const auto& [size, chars] : charsPerSize) {
        // Ascending sizes: on equal sums the smaller size stays.
        if (chars > best) {
            best = chars;
            stats.bodySize = size;
        }
    }

    std::map<QString, double> charsPerFont;
    for (const TextLine* line : all)
        if (line->fontName && std::abs(line->size - stats.bodySize) < 0.6)
            charsPerFont[*line->fontName] += line->charCount;
    best = -1;
    for (const auto& [font, chars] : charsPerFont) {
        // On equal sums the name first in code-unit order wins.
        if (chars > best) {
            best = chars;
            stats.bodyFont = font;
        }
    }

    // Distances between consecutive lines of one paragraph: same page, same column, going
    // down, similar size, and the upper line running to its column's right edge.
    std::map<double, std::vector<double>> samples;
    std::vector<double> ratios;
    for (const Flow& flow : flows) {
        const TextLine* previous = nullptr;
        for (const FlowItem& item : flow) {
            const TextLine* c = item.as<TextLine>();
            if (!c) {
                previous = nullptr;
                continue;
            }
            const TextLine* p = previous;
            previous = c;
            if (!p) continue;
            if (p->page != c->page || std::abs(p->colLeft - c->colLeft) >= 2.0) continue;
            if (c->rect.midY() <= p->rect.midY() || std::abs(p->size - c->size) >= 0.6) continue;
            if (p->rect.maxX() < p->colRight - 2.5 * p->size) continue;
            const double gap = c->rect.midY() - p->rect.midY();
            if (gap >= 0.9 * p->size && gap <= 3.2 * p->size) {
                if (!std::isnan(p->size)) samples[p->size].push_back(gap);
                ratios.push_back(gap / p->size);
            }
        }
    }
    for (const auto& [size, gaps] : samples)
        if (gaps.size() >= 3) stats.pitch[size] = Stats::percentile(gaps, kPercentile).value_or(0);
    stats.pitchRatio = std::min(2.8, std::max(1.1, Stats::percentile(ratios, kPercentile).value_or(1.5)));

    stats.bodyMono = total > 0 && mono / total > 0.6;
    stats.slides = false;
    return stats;
}

}  // namespace zelk
