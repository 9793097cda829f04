// Segments cut at the white channel between two columns set closer than the join distance.
//
// Line grouping joins glyphs less than 1.2 sizes apart, so two columns with a gutter of about
// one size (ten points between ten-point columns) come out as lines that run across both.
// What sets such a gutter apart from a word space is that it lines up: the left column's
// lines end at one x and the right column's begin at another, line after line, and nothing
// stands between. Those gaps are cut, so that the gutter search sees two columns.

#include "ZelkPDF/Content/Internal/Boxes.h"
#include "ZelkPDF/Content/TextExtractor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <set>

namespace zelk::TextExtractor {

namespace {

// Edges closer than this line up.
constexpr double kAlign = 1.0;
// How far a glyph may touch the channel's edges without reaching into it.
constexpr double kTouch = 0.5;
// Lines whose gaps line up that make a channel.
constexpr std::size_t kAligned = 3;
// Channels examined on one page at most.
constexpr std::size_t kMaxChannels = 8;

// A gap inside a segment wide enough to be part of a channel.
struct Gap {
    std::size_t line = 0;
    std::size_t segment = 0;
    // The glyph after the gap.
    std::size_t glyph = 0;
    double x0 = 0;
    double x1 = 0;
    double size = 0;
};

struct Channel {
    double x0 = 0;
    double x1 = 0;
};

double sizeOf(const Glyph& g, const StyleTable& styles) {
    return styles.styles.at(static_cast<std::size_t>(g.style)).size;
}

bool isCJK(const Glyph& g) {
    if (g.text.isEmpty()) return false;
    const QChar c = g.text.front();
    if (c.isHighSurrogate() && g.text.size() > 1) return CharClass::isCJK(QChar::surrogateToUcs4(c, g.text[1]));
    return CharClass::isCJK(c.unicode());
}

// The gaps of at least 0.75 sizes between consecutive glyphs of one segment.
std::vector<Gap> wideGaps(const std::vector<TextLine>& lines, const StyleTable& styles) {
    std::vector<Gap> out;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::vector<Segment>& segs = lines[l].segments;
        for (std::size_t s = 0; s < segs.size(); ++s) {
            const std::vector<Glyph>& glyphs = segs[s].glyphs;
            for (std::size_t k = 1; k < glyphs.size(); ++k) {
                const Glyph& p = glyphs[k - 1];
                const Glyph& g = glyphs[k];
                const double x0 = Boxes::maxX(p.rect), x1 = Boxes::minX(g.rect);
                // The smaller size: a column's text beside a heading of the other column.
                const double size = std::max(std::min(sizeOf(p, styles), sizeOf(g, styles)), 1.0);
                if (std::isfinite(x0) && std::isfinite(x1) && x1 - x0 >= 0.75 * size)
                    out.push_back({l, s, k, x0, x1, size});
            }
        }
    }
    return out;
}

// Channels where at least kAligned gaps have both edges within kAlign of each other's.
std::vector<Channel> alignedChannels(const std::vector<Gap>& gaps) {
    std::vector<std::size_t> byStart(gaps.size());
    std::iota(byStart.begin(), byStart.end(), std::size_t{0});
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::size_t a, std::size_t b) { return gaps[a].x1 < gaps[b].x1; });
    std::vector<Channel> out;
    std::size_t i = 0;
    while (i < byStart.size() && out.size() < kMaxChannels) {
        std::size_t j = i;
        while (j < byStart.size() && gaps[byStart[j]].x1 - gaps[byStart[i]].x1 <= kAlign) ++j;
        if (j - i < kAligned) {
            ++i;
            continue;
        }
        // Gaps that start the next text at one x; of those, the ones that also end the text
        // before them at one x.
        std::vector<std::size_t> group(byStart.begin() + static_cast<std::ptrdiff_t>(i),
                                       byStart.begin() + static_cast<std::ptrdiff_t>(j));
        std::stable_sort(group.begin(), group.end(),
                         [&](std::size_t a, std::size_t b) { return gaps[a].x0 < gaps[b].x0; });
        std::size_t a = 0;
        while (a < group.size() && out.size() < kMaxChannels) {
            std::size_t b = a;
            while (b < group.size() && gaps[group[b]].x0 - gaps[group[a]].x0 <= kAlign) ++b;
            if (b - a < kAligned) {
                ++a;
                continue;
            }
            Channel c{gaps[group[b - 1]].x0, std::numeric_limits<double>::infinity()};
            std::vector<double> sizes;
            for (std::size_t k = a; k < b; ++k) {
                c.x1 = std::min(c.x1, gaps[group[k]].x1);
                sizes.push_back(gaps[group[k]].size);
            }
            if (c.x1 - c.x0 >= 0.75 * Stats::median(sizes).value_or(10.0)) out.push_back(c);
            a = b;
        }
        i = j;
    }
    return out;
}

// Glyphs and words of a line on either side of a channel.
struct Sides {
    double leftGlyphs = 0, rightGlyphs = 0, leftWords = 0, rightWords = 0;
};

Sides sides(const TextLine& line, const Channel& c, const StyleTable& styles) {
    Sides out;
    const Glyph* previous[2] = {nullptr, nullptr};
    for (const Segment& seg : line.segments) {
        for (const Glyph& g : seg.glyphs) {
            const bool right = Boxes::minX(g.rect) >= c.x1 - kTouch;
            const Glyph* p = previous[right ? 1 : 0];
            const double s = std::max(sizeOf(g, styles), 1.0);
            const bool word = !p || g.spaceBefore || isCJK(g) || Boxes::minX(g.rect) - Boxes::maxX(p->rect) >= 0.3 * s;
            (right ? out.rightGlyphs : out.leftGlyphs) += 1;
            if (word) (right ? out.rightWords : out.leftWords) += 1;
            previous[right ? 1 : 0] = &g;
        }
    }
    return out;
}

bool reachesInto(const Rect& r, const Channel& c) {
    return Boxes::minX(r) < c.x1 - kTouch && Boxes::maxX(r) > c.x0 + kTouch;
}

// The gaps to cut for one channel: those of each run of lines between lines that reach into
// it, when the run shows two columns of prose.
void cutsFor(const Channel& c, const std::vector<TextLine>& lines, const std::vector<std::size_t>& order,
             const std::vector<std::vector<std::size_t>>& gapsOfLine, const std::vector<Gap>& gaps,
             const StyleTable& styles, std::set<std::size_t>& cuts) {
    std::vector<std::size_t> run;
    const auto close = [&] {
        std::size_t aligned = 0;
        std::vector<double> leftGlyphs, rightGlyphs, leftWords, rightWords;
        for (const std::size_t k : run) {
            const Gap& g = gaps[k];
            if (std::abs(g.x0 - c.x0) <= kAlign && std::abs(g.x1 - c.x1) <= kAlign) ++aligned;
            const Sides s = sides(lines[g.line], c, styles);
            leftGlyphs.push_back(s.leftGlyphs);
            rightGlyphs.push_back(s.rightGlyphs);
            leftWords.push_back(s.leftWords);
            rightWords.push_back(s.rightWords);
        }
        const bool prose = !run.empty() && Stats::median(leftGlyphs).value_or(0) >= 12 &&
                           Stats::median(rightGlyphs).value_or(0) >= 12 && Stats::median(leftWords).value_or(0) >= 3 &&
                           Stats::median(rightWords).value_or(0) >= 3;
        if (aligned >= kAligned && 2 * aligned >= run.size() && prose) cuts.insert(run.begin(), run.end());
        run.clear();
    };
    for (const std::size_t l : order) {
        const TextLine& line = lines[l];
        if (!reachesInto(line.rect, c)) continue;
        std::optional<std::size_t> across;
        for (const std::size_t k : gapsOfLine[l])
            if (gaps[k].x0 <= c.x0 + kTouch && gaps[k].x1 >= c.x1 - kTouch) across = k;
        bool blocked = false;
        for (const Segment& seg : line.segments) {
            if (!reachesInto(seg.rect, c)) continue;
            for (const Glyph& g : seg.glyphs)
                if (reachesInto(g.rect, c)) blocked = true;
        }
        if (blocked)
            close();
        else if (across)
            run.push_back(*across);
    }
    close();
}

}  // namespace

void splitAtColumnGaps(std::vector<TextLine>& lines, const StyleTable& styles) {
    const std::vector<Gap> gaps = wideGaps(lines, styles);
    if (gaps.size() < kAligned) return;
    const std::vector<Channel> channels = alignedChannels(gaps);
    if (channels.empty()) return;

    std::vector<std::vector<std::size_t>> gapsOfLine(lines.size());
    for (std::size_t k = 0; k < gaps.size(); ++k) gapsOfLine[gaps[k].line].push_back(k);
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const double ya = Boxes::minY(lines[a].rect), yb = Boxes::minY(lines[b].rect);
        return (std::isnan(ya) ? -std::numeric_limits<double>::infinity() : ya) <
               (std::isnan(yb) ? -std::numeric_limits<double>::infinity() : yb);
    });
    std::set<std::size_t> cuts;
    for (const Channel& c : channels) cutsFor(c, lines, order, gapsOfLine, gaps, styles, cuts);
    if (cuts.empty()) return;

    // Cut the segments, line by line; gaps are in line, segment and glyph order.
    std::vector<std::size_t> sorted(cuts.begin(), cuts.end());
    std::size_t next = 0;
    while (next < sorted.size()) {
        const std::size_t l = gaps[sorted[next]].line;
        std::vector<Segment> out;
        for (std::size_t s = 0; s < lines[l].segments.size(); ++s) {
            Segment& seg = lines[l].segments[s];
            std::size_t from = 0;
            const auto piece = [&](std::size_t to) {
                Segment part;
                part.glyphs.assign(std::make_move_iterator(seg.glyphs.begin() + static_cast<std::ptrdiff_t>(from)),
                                   std::make_move_iterator(seg.glyphs.begin() + static_cast<std::ptrdiff_t>(to)));
                part.rect = part.glyphs.front().rect;
                for (const Glyph& g : part.glyphs) part.rect = Boxes::united(part.rect, g.rect);
                out.push_back(std::move(part));
                from = to;
            };
            bool cut = false;
            while (next < sorted.size() && gaps[sorted[next]].line == l && gaps[sorted[next]].segment == s) {
                piece(gaps[sorted[next]].glyph);
                ++next;
                cut = true;
            }
            if (cut)
                piece(seg.glyphs.size());
            else
                out.push_back(std::move(seg));
        }
        lines[l].segments = std::move(out);
    }
}

}  // namespace zelk::TextExtractor
