// Segments, ruby and lines of a page's glyphs.

#include "ZelkPDF/Content/Internal/Boxes.h"
#include "ZelkPDF/Content/ListMarkers.h"
#include "ZelkPDF/Content/TextExtractor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelk::TextExtractor {

namespace {

double sizeOf(const Glyph& g, const StyleTable& styles) {
    return styles.styles.at(static_cast<std::size_t>(g.style)).size;
}

// A sort key that keeps comparisons a strict weak order whatever the coordinates hold.
double key(double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; }

double segmentSize(const Segment& s, const StyleTable& styles) {
    if (s.glyphs.empty()) return 10.0;
    double size = -std::numeric_limits<double>::infinity();
    for (const Glyph& g : s.glyphs) size = std::max(size, sizeOf(g, styles));
    return size;
}

}  // namespace

std::vector<Segment> segments(const std::vector<Glyph>& glyphs, const StyleTable& styles, double splitGap) {
    // Where each segment starts, then each one copied at once.
    std::vector<std::size_t> starts;
    starts.reserve(glyphs.size() / 4 + 1);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i == 0) {
            starts.push_back(0);
            continue;
        }
        using namespace Boxes;
        const Glyph& p = glyphs[i - 1];
        const Glyph& g = glyphs[i];
        const double overlap = std::min(maxY(p.rect), maxY(g.rect)) - std::max(minY(p.rect), minY(g.rect));
        const double s = std::max({sizeOf(p, styles), sizeOf(g, styles), 1.0});
        const double gap = minX(g.rect) - maxX(p.rect);
        if (!(overlap >= 0.5 * std::min(height(p.rect), height(g.rect))) || gap <= -0.4 * s || gap >= splitGap * s)
            starts.push_back(i);
    }
    std::vector<Segment> out;
    out.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : glyphs.size();
        Segment seg;
        seg.glyphs.assign(glyphs.begin() + static_cast<std::ptrdiff_t>(from),
                          glyphs.begin() + static_cast<std::ptrdiff_t>(to));
        seg.rect = glyphs[from].rect;
        for (std::size_t i = from + 1; i < to; ++i) seg.rect = Boxes::united(seg.rect, glyphs[i].rect);
        out.push_back(std::move(seg));
    }
    return out;
}

void removeRuby(std::vector<Segment>& segs, const StyleTable& styles) {
    std::vector<double> sizes;
    sizes.reserve(segs.size());
    for (const Segment& s : segs) sizes.push_back(segmentSize(s, styles));
    std::vector<bool> ruby(segs.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& r = segs[i];
        if (r.glyphs.empty() || r.glyphs.size() > 16) continue;
        const QString text = r.text();
        if (text.isEmpty() || !CharClass::isKana(text)) continue;
        for (std::size_t j = 0; j < segs.size(); ++j) {
            if (j == i) continue;
            const Segment& b = segs[j];
            if (!(sizes[j] >= 1.5 * sizes[i])) continue;
            if (!(b.rect.midY() > r.rect.maxY() - 0.5)) continue;
            if (!(b.rect.minY() - r.rect.maxY() < 0.6 * sizes[j])) continue;
            if (!(b.rect.minX() - sizes[i] <= r.rect.midX() && r.rect.midX() <= b.rect.maxX() + sizes[i])) continue;
            ruby[i] = true;
            any = true;
            break;
        }
    }
    if (!any) return;
    std::vector<Segment> kept;
    kept.reserve(segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i)
        if (!ruby[i]) kept.push_back(std::move(segs[i]));
    segs = std::move(kept);
}

std::vector<TextLine> lines(std::vector<Segment> sorted, int page, const StyleTable& styles) {
    if (sorted.empty()) return {};
    std::stable_sort(sorted.begin(), sorted.end(), [](const Segment& a, const Segment& b) {
        return key(Boxes::midY(a.rect)) < key(Boxes::midY(b.rect));
    });

    // Grouping: each open line keeps the rectangle of the segment that opened it.
    std::vector<std::vector<Segment>> open;
    std::vector<Rect> reference;
    constexpr std::size_t kRecentLines = 12;
    for (Segment& t : sorted) {
        std::size_t best = open.size();
        double bestOverlap = 0;
        const std::size_t first = open.size() > kRecentLines ? open.size() - kRecentLines : 0;
        for (std::size_t k = open.size(); k-- > first;) {
            const Rect& r = reference[k];
            using namespace Boxes;
            const double overlap = std::min(maxY(r), maxY(t.rect)) - std::max(minY(r), minY(t.rect));
            if (!(overlap >= 0.5 * std::min(height(r), height(t.rect)) && overlap > bestOverlap)) continue;
            bool clash = false;
            for (const Segment& u : open[k]) {
                const double xOverlap = std::min(maxX(u.rect), maxX(t.rect)) - std::max(minX(u.rect), minX(t.rect));
                if (xOverlap > 0.3 * std::min(width(u.rect), width(t.rect)) && xOverlap > 1.0) {
                    clash = true;
                    break;
                }
            }
            if (clash) continue;
            best = k;
            bestOverlap = overlap;
        }
        if (best < open.size()) {
            open[best].push_back(std::move(t));
        } else {
            reference.push_back(t.rect);
            open.push_back({std::move(t)});
        }
    }

    // Merging, line by line in the order the lines were opened.
    std::vector<TextLine> out;
    out.reserve(open.size());
    for (std::vector<Segment>& segs : open) {
        std::stable_sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) {
            return key(Boxes::minX(a.rect)) < key(Boxes::minX(b.rect));
        });
        std::vector<Segment> merged;
        for (Segment& t : segs) {
            if (merged.empty() || merged.back().glyphs.empty() || t.glyphs.empty()) {
                merged.push_back(std::move(t));
                continue;
            }
            Segment& m = merged.back();
            const double s = std::max({sizeOf(m.glyphs.back(), styles), sizeOf(t.glyphs.front(), styles), 1.0});
            const double gap = Boxes::minX(t.rect) - Boxes::maxX(m.rect);
            const bool join =
                gap < 1.2 * s || (merged.size() == 1 && gap < 6.0 * s && ListMarkers::isBareMarker(m.text()));
            if (!join) {
                merged.push_back(std::move(t));
                continue;
            }
            for (std::size_t k = 0; k < t.glyphs.size(); ++k) {
                Glyph g = std::move(t.glyphs[k]);
                if (k == 0 && gap > 0.2 * s) g.spaceBefore = true;
                m.rect = Boxes::united(m.rect, g.rect);
                m.glyphs.push_back(std::move(g));
            }
        }
        out.emplace_back(std::move(merged), page, styles);
    }
    std::stable_sort(out.begin(), out.end(), [](const TextLine& a, const TextLine& b) {
        const double ay = key(a.rect.minY()), by = key(b.rect.minY());
        if (ay != by) return ay < by;
        return key(a.rect.minX()) < key(b.rect.minX());
    });
    return out;
}

}  // namespace zelk::TextExtractor
