#include "ZelkPDF/Content/TextLines.h"

#include "ZelkPDF/Content/ListMarkers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelk::TextExtractor {

namespace {

// Open lines a segment is compared with, newest first.
constexpr std::size_t kOpenLinesCompared = 12;

double key(double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; }

double glyphSize(const Glyph& g, const StyleTable& styles) {
    return styles.styles.at(static_cast<std::size_t>(g.style)).size;
}

// Two pieces of text stacked or overprinted on one another, not side by side.
bool clashes(const Rect& u, const Rect& t) {
    const double overlap = std::min(u.maxX(), t.maxX()) - std::max(u.minX(), t.minX());
    return overlap > 0.3 * std::min(u.width(), t.width()) && overlap > 1.0;
}

std::vector<Segment> merged(std::vector<Segment> segments, const StyleTable& styles) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& a, const Segment& b) { return key(a.rect.minX()) < key(b.rect.minX()); });
    std::vector<Segment> out;
    for (Segment& t : segments) {
        if (out.empty() || out.back().glyphs.empty() || t.glyphs.empty()) {
            out.push_back(std::move(t));
            continue;
        }
        Segment& m = out.back();
        const double s = std::max({glyphSize(m.glyphs.back(), styles), glyphSize(t.glyphs.front(), styles), 1.0});
        const double gap = t.rect.minX() - m.rect.maxX();
        // A bullet or a number standing apart from its text still belongs to it.
        const bool marker = out.size() == 1 && ListMarkers::isBareMarker(m.text()) && gap < 6.0 * s;
        if (!(gap < 1.2 * s) && !marker) {
            out.push_back(std::move(t));
            continue;
        }
        if (gap > 0.2 * s) t.glyphs.front().spaceBefore = true;
        for (Glyph& g : t.glyphs) {
            m.rect = m.rect.united(g.rect);
            m.glyphs.push_back(std::move(g));
        }
    }
    return out;
}

}  // namespace

std::vector<TextLine> lines(std::vector<Segment> segments, int page, const StyleTable& styles) {
    if (segments.empty()) return {};
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& a, const Segment& b) { return key(a.rect.midY()) < key(b.rect.midY()); });

    // Each open line keeps the rectangle of the segment that opened it.
    std::vector<std::vector<Segment>> open;
    std::vector<Rect> reference;
    for (Segment& t : segments) {
        std::optional<std::size_t> best;
        double bestOverlap = 0;
        const std::size_t from = open.size() > kOpenLinesCompared ? open.size() - kOpenLinesCompared : 0;
        for (std::size_t i = open.size(); i-- > from;) {
            const Rect& r = reference[i];
            const double overlap = std::min(r.maxY(), t.rect.maxY()) - std::max(r.minY(), t.rect.minY());
            if (!(overlap >= 0.5 * std::min(r.height(), t.rect.height()) && overlap > bestOverlap)) continue;
            if (std::any_of(open[i].begin(), open[i].end(), [&](const Segment& u) { return clashes(u.rect, t.rect); }))
                continue;
            best = i;
            bestOverlap = overlap;
        }
        if (best) {
            open[*best].push_back(std::move(t));
        } else {
            reference.push_back(t.rect);
            open.push_back({std::move(t)});
        }
    }

    std::vector<TextLine> out;
    out.reserve(open.size());
    for (std::vector<Segment>& segs : open) out.emplace_back(merged(std::move(segs), styles), page, styles);
    std::stable_sort(out.begin(), out.end(), [](const TextLine& a, const TextLine& b) {
        const double ay = key(a.rect.minY()), by = key(b.rect.minY());
        if (ay != by) return ay < by;
        return key(a.rect.minX()) < key(b.rect.minX());
    });
    return out;
}

}  // namespace zelk::TextExtractor
