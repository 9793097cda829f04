// Segments, ruby and lines of a page's glyphs.

#include "ZelkPDF/Content/Internal/Boxes.h"
#include "ZelkPDF/Content/ListMarkers.h"
#include "ZelkPDF/Content/TextExtractor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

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

// The size that measures the gap between two neighbours of sizes a and b: the larger, or the
// smaller where they differ plainly, since a heading of one column beside the text of the
// next stands its gutter away from the text's size, not the heading's.
double joinSize(double a, double b) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    return std::max(hi > 1.15 * lo ? lo : hi, 1.0);
}

Segment segmentOf(std::vector<Glyph> glyphs) {
    Segment seg;
    seg.rect = glyphs.front().rect;
    for (std::size_t i = 1; i < glyphs.size(); ++i) seg.rect = Boxes::united(seg.rect, glyphs[i].rect);
    seg.glyphs = std::move(glyphs);
    return seg;
}

// Items of one direction in tracks: those whose positions across the direction lie within a
// third of their size of the track's first, each track in order along the direction.
// `across`, `from` and `size` read one item.
template <class T, class Across, class From, class Size>
std::vector<std::vector<T>> tracks(std::vector<T> items, Across across, From from, Size size) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
        const Glyph& ga = a.glyphs.front();
        const Glyph& gb = b.glyphs.front();
        if (ga.angle != gb.angle) return ga.angle < gb.angle;
        return key(across(a)) < key(across(b));
    });
    std::vector<std::vector<T>> out;
    double start = 0, startSize = 1;
    int angle = 0;
    for (T& item : items) {
        const double v = across(item), s = size(item);
        if (out.empty() || item.glyphs.front().angle != angle || !(v - start <= 0.35 * std::max(s, startSize))) {
            out.emplace_back();
            start = v;
            startSize = s;
            angle = item.glyphs.front().angle;
        }
        out.back().push_back(std::move(item));
    }
    for (std::vector<T>& track : out)
        std::stable_sort(track.begin(), track.end(),
                         [&](const T& a, const T& b) { return key(from(a)) < key(from(b)); });
    return out;
}

// A glyph as a one-glyph item for tracks().
struct Single {
    std::vector<Glyph> glyphs;
};

// The segments of turned glyphs (any angle but 0): each line of them found by position
// across its direction, then cut like upright text where the gap along it is wide, or
// where a glyph starts well before the one before it ends.
std::vector<Segment> turnedSegments(std::vector<Glyph> turned, const StyleTable& styles, double splitGap) {
    std::vector<Single> singles;
    singles.reserve(turned.size());
    for (Glyph& g : turned) singles.push_back({{std::move(g)}});
    const auto across = [](const Single& s) { return GlyphAxis::across(s.glyphs.front()); };
    const auto from = [](const Single& s) { return GlyphAxis::along(s.glyphs.front()).from; };
    const auto size = [&](const Single& s) { return sizeOf(s.glyphs.front(), styles); };
    std::vector<Segment> out;
    for (std::vector<Single>& track : tracks(std::move(singles), across, from, size)) {
        std::vector<Glyph> run;
        for (Single& single : track) {
            Glyph& g = single.glyphs.front();
            if (!run.empty()) {
                const Glyph& p = run.back();
                const double s = std::max({sizeOf(p, styles), sizeOf(g, styles), 1.0});
                const double gap = GlyphAxis::gap(p, g);
                if (gap <= -0.6 * s || gap >= splitGap * s)
                    out.push_back(segmentOf(std::exchange(run, {})));
                else if (gap > 0.2 * s && !g.text.isEmpty() && !CharClass::isCJK(g.text.toUcs4().front()))
                    g.spaceBefore = true;
            }
            run.push_back(std::move(g));
        }
        if (!run.empty()) out.push_back(segmentOf(std::move(run)));
    }
    return out;
}

bool isTurned(const Segment& s) { return !s.glyphs.empty() && s.glyphs.front().angle != 0; }

// The lines of turned segments: the segments of one track, in order along it, joined where
// they stand closer than 1.2 × their size; a wider gap starts another line.
void turnedLines(std::vector<Segment> turned, int page, const StyleTable& styles, std::vector<TextLine>& out) {
    const auto across = [](const Segment& s) { return GlyphAxis::across(s.glyphs.front()); };
    const auto from = [](const Segment& s) { return GlyphAxis::along(s.glyphs.front()).from; };
    const auto size = [&](const Segment& s) { return segmentSize(s, styles); };
    for (std::vector<Segment>& track : tracks(std::move(turned), across, from, size)) {
        std::vector<Segment> merged;
        for (Segment& t : track) {
            if (merged.empty()) {
                merged.push_back(std::move(t));
                continue;
            }
            Segment& m = merged.back();
            const double s = std::max({sizeOf(m.glyphs.back(), styles), sizeOf(t.glyphs.front(), styles), 1.0});
            const double gap = GlyphAxis::gap(m.glyphs.back(), t.glyphs.front());
            if (!(gap < 1.2 * s)) {
                out.emplace_back(std::move(merged), page, styles);
                merged = {};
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
}

}  // namespace

std::vector<Segment> segments(std::vector<Glyph> all, const StyleTable& styles, double splitGap) {
    // Turned text is cut along its own direction; upright text in the text layer's order.
    const bool anyTurned = std::any_of(all.begin(), all.end(), [](const Glyph& g) { return g.angle != 0; });
    std::vector<Glyph> upright, turned;
    if (anyTurned)
        for (Glyph& g : all) (g.angle == 0 ? upright : turned).push_back(std::move(g));
    std::vector<Glyph>& glyphs = anyTurned ? upright : all;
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
        const double s = joinSize(sizeOf(p, styles), sizeOf(g, styles));
        const double gap = minX(g.rect) - maxX(p.rect);
        if (!(overlap >= 0.5 * std::min(height(p.rect), height(g.rect))) || gap <= -0.4 * s || gap >= splitGap * s)
            starts.push_back(i);
    }
    std::vector<Segment> out;
    out.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : glyphs.size();
        Segment seg;
        seg.rect = glyphs[from].rect;
        for (std::size_t i = from + 1; i < to; ++i) seg.rect = Boxes::united(seg.rect, glyphs[i].rect);
        seg.glyphs.assign(std::make_move_iterator(glyphs.begin() + static_cast<std::ptrdiff_t>(from)),
                          std::make_move_iterator(glyphs.begin() + static_cast<std::ptrdiff_t>(to)));
        out.push_back(std::move(seg));
    }
    if (!turned.empty()) {
        std::vector<Segment> more = turnedSegments(std::move(turned), styles, splitGap);
        std::move(more.begin(), more.end(), std::back_inserter(out));
    }
    return out;
}

namespace {

// A segment's rectangle seen in the frame of its direction, where its text runs from left to
// right (x along it, y across it, downwards); nothing for slanted text.
std::optional<Rect> inOwnFrame(const Segment& s) {
    const Rect& r = s.rect;
    switch (s.glyphs.empty() ? 0 : s.glyphs.front().angle) {
        case 0:
            return r;
        case 90:
            return Rect(r.minY(), -r.maxX(), r.height(), r.width());
        case -90:
            return Rect(-r.maxY(), r.minX(), r.height(), r.width());
        case 180:
            return Rect(-r.maxX(), -r.maxY(), r.width(), r.height());
        default:
            return std::nullopt;
    }
}

}  // namespace

void removeRuby(std::vector<Segment>& segs, const StyleTable& styles) {
    std::vector<double> sizes;
    sizes.reserve(segs.size());
    for (const Segment& s : segs) sizes.push_back(segmentSize(s, styles));
    // Ruby stands above its base in the frame of their direction (right of a vertical line).
    std::vector<std::optional<Rect>> frames;
    frames.reserve(segs.size());
    for (const Segment& s : segs) frames.push_back(inOwnFrame(s));
    auto angleOf = [&](std::size_t i) { return segs[i].glyphs.empty() ? 0 : segs[i].glyphs.front().angle; };
    std::vector<bool> ruby(segs.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& seg = segs[i];
        if (seg.glyphs.empty() || seg.glyphs.size() > 16 || !frames[i]) continue;
        const QString text = seg.text();
        if (text.isEmpty() || !CharClass::isKana(text)) continue;
        const Rect& r = *frames[i];
        for (std::size_t j = 0; j < segs.size(); ++j) {
            if (j == i || !frames[j] || angleOf(j) != angleOf(i)) continue;
            const Rect& b = *frames[j];
            if (!(sizes[j] >= 1.5 * sizes[i])) continue;
            if (!(b.midY() > r.maxY() - 0.5)) continue;
            if (!(b.minY() - r.maxY() < 0.6 * sizes[j])) continue;
            if (!(b.minX() - sizes[i] <= r.midX() && r.midX() <= b.maxX() + sizes[i])) continue;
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
    std::vector<Segment> turned;
    if (std::any_of(sorted.begin(), sorted.end(), isTurned)) {
        std::vector<Segment> upright;
        for (Segment& seg : sorted) (isTurned(seg) ? turned : upright).push_back(std::move(seg));
        sorted = std::move(upright);
    }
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
            // Not open.push_back({...}): a braced list is copied from, glyphs and all.
            open.emplace_back().push_back(std::move(t));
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
            const double a = sizeOf(m.glyphs.back(), styles), b = sizeOf(t.glyphs.front(), styles);
            const double s = joinSize(a, b);
            const double gap = Boxes::minX(t.rect) - Boxes::maxX(m.rect);
            const bool join = gap < 1.2 * s || (merged.size() == 1 && gap < 6.0 * std::max({a, b, 1.0}) &&
                                                ListMarkers::isBareMarker(m.text()));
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
    if (!turned.empty()) turnedLines(std::move(turned), page, styles, out);
    std::stable_sort(out.begin(), out.end(), [](const TextLine& a, const TextLine& b) {
        const double ay = key(a.rect.minY()), by = key(b.rect.minY());
        if (ay != by) return ay < by;
        return key(a.rect.minX()) < key(b.rect.minX());
    });
    return out;
}

}  // namespace zelk::TextExtractor
