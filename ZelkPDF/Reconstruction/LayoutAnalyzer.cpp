#include "ZelkPDF/Reconstruction/LayoutAnalyzer.h"

#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Reconstruction/LayoutSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace zelk::LayoutAnalyzer {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A sort key for every double: a value that is no number goes last.
double key(double v) { return std::isnan(v) ? kInf : v; }

bool overlapsVertically(const Rect& a, const Rect& b) {
    return std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
}

// A picture at least 60 points wide beside more than half of the height of the lines that
// span top to bottom.
bool pictureSide(const std::vector<const Atom*>& atoms, double top, double bottom) {
    for (const Atom* a : atoms) {
        if (a->rect.width() < 60) continue;
        if (std::min(a->rect.maxY(), bottom) - std::max(a->rect.minY(), top) > 0.5 * (bottom - top)) return true;
    }
    return false;
}

// One side of a gutter candidate while it is examined: which lines lie there, whole or in
// part, and the figures the tests need.
struct Side {
    struct Entry {
        std::size_t line = 0;
        // Set when only some of the line's segments lie on this side.
        std::optional<TextLine> part;
    };
    std::vector<Entry> entries;
    std::vector<double> charCounts;
    std::vector<double> sizes;
    // The segments of each line's part on this side (one for a line of prose, one a cell for
    // a row of a table), and the characters of its segments on average.
    std::vector<double> segmentCounts;
    std::vector<double> segmentChars;
    double top = kInf;
    double bottom = -kInf;

    void add(std::size_t index, const TextLine& line, std::optional<TextLine> part) {
        const TextLine& l = part ? *part : line;
        charCounts.push_back(l.charCount);
        sizes.push_back(l.size);
        segmentCounts.push_back(static_cast<double>(l.segments.size()));
        segmentChars.push_back(static_cast<double>(l.charCount) /
                               static_cast<double>(std::max<std::size_t>(l.segments.size(), 1)));
        top = std::min(top, l.rect.minY());
        bottom = std::max(bottom, l.rect.maxY());
        entries.push_back({index, std::move(part)});
    }

    // The lines of this side; whole lines are moved out of `lines`.
    std::vector<TextLine> take(std::vector<TextLine>& lines) {
        std::vector<TextLine> out;
        out.reserve(entries.size());
        for (Entry& e : entries) out.push_back(e.part ? std::move(*e.part) : std::move(lines[e.line]));
        return out;
    }
};

// The part of a line made of the given segments, its statistics recomputed.
TextLine partOf(const TextLine& line, const std::vector<std::size_t>& segments, const StyleTable& styles) {
    TextLine part = line;
    part.segments.clear();
    for (std::size_t s : segments) part.segments.push_back(line.segments[s]);
    part.computeStats(styles);
    return part;
}

ColumnMetrics regionMetrics(const std::vector<TextLine>& lines, const Rect& bounds, bool root, double pageWidth,
                            bool slides) {
    double left = kInf, anyLeft = kInf, widest = -kInf;
    for (const TextLine& l : lines) {
        if (l.charCount >= 2) left = std::min(left, l.rect.minX());
        anyLeft = std::min(anyLeft, l.rect.minX());
        widest = std::max(widest, l.rect.maxX());
    }
    if (left == kInf) left = anyLeft;
    if (lines.empty()) {
        left = bounds.minX();
        widest = bounds.maxX();
    }
    if (auto edge = rightEdge(lines, slides)) return {left, *edge};
    const double t = root ? pageWidth - left : bounds.maxX();
    return {left, std::max(std::min(t, bounds.maxX()), widest)};
}

}  // namespace

std::optional<Split> findGutter(std::vector<TextLine>& lines, std::vector<Atom>& atoms, double bodySize,
                                const StyleTable& styles) {
    double minX = kInf, maxX = -kInf;
    for (const TextLine& l : lines) {
        minX = std::min(minX, l.rect.minX());
        maxX = std::max(maxX, l.rect.maxX());
    }
    for (const Atom& a : atoms) {
        minX = std::min(minX, a.rect.minX());
        maxX = std::max(maxX, a.rect.maxX());
    }
    const double lo = std::floor(minX);
    const double hi = std::ceil(maxX);
    const double w = hi - lo;
    if (!(w > 80 && w < 20000)) return std::nullopt;
    const std::int64_t n = SafeInt::floor(w, 0, 20000);

    // Coverage: how many segments (and atoms, by the lines beside them) cover each point.
    std::vector<std::int64_t> delta(static_cast<std::size_t>(n + 2), 0);
    const auto cover = [&](const Rect& r, std::int64_t weight) {
        const std::int64_t from = std::max<std::int64_t>(0, SafeInt::floor(r.minX() - lo, -1, n + 1));
        const std::int64_t to = std::min<std::int64_t>(n, SafeInt::floor(std::ceil(r.maxX() - lo), -1, n + 1));
        if (from > to) return;
        delta[static_cast<std::size_t>(from)] += weight;
        delta[static_cast<std::size_t>(to + 1)] -= weight;
    };
    for (const TextLine& l : lines)
        for (const Segment& s : l.segments) cover(s.rect, 1);
    for (const Atom& a : atoms) {
        std::int64_t weight = 0;
        for (const TextLine& l : lines)
            if (overlapsVertically(l.rect, a.rect)) ++weight;
        cover(a.rect, std::max<std::int64_t>(weight, 1));
    }
    std::vector<std::int64_t> profile(static_cast<std::size_t>(n + 1));
    std::int64_t running = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = running += delta[i];

    const auto lineCount = static_cast<std::int64_t>(lines.size());
    std::vector<Rules::LowRun> candidates = Rules::lowRuns(profile, lineCount / 4);
    if (candidates.size() > 6) candidates.resize(6);

    const double minGap = std::max(0.5 * bodySize, 6.0);
    const double margin = std::max(28.0, 0.08 * w);
    const std::int64_t crossLimit = lineCount < 8 ? 2 : lineCount / 4;

    for (const Rules::LowRun& c : candidates) {
        double g0 = lo + static_cast<double>(c.first);
        double g1 = lo + static_cast<double>(c.last);
        // The run takes in the edge of a column with fewer lines than its threshold (a short
        // right column, the ragged ends of a left one): the gutter is only the white space
        // between the segments that reach into the run from either side, when that is wide
        // enough.
        double inner0 = g0, inner1 = g1;
        for (const TextLine& line : lines) {
            for (const Segment& seg : line.segments) {
                const Rect& r = seg.rect;
                if (r.minX() < g0 && r.maxX() > g0 + 1 && r.maxX() < g1 - 1) inner0 = std::max(inner0, r.maxX());
                if (r.maxX() > g1 && r.minX() < g1 - 1 && r.minX() > g0 + 1) inner1 = std::min(inner1, r.minX());
            }
        }
        if (inner1 - inner0 >= minGap) {
            g0 = inner0;
            g1 = inner1;
        }

        Side left, right;
        std::vector<std::size_t> crossing;
        std::int64_t bridged = 0;
        bool tooManyCrossing = false;
        std::vector<std::size_t> leftSegs, rightSegs;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const TextLine& line = lines[i];
            const bool crosses = std::any_of(line.segments.begin(), line.segments.end(), [&](const Segment& s) {
                return s.rect.maxX() > g0 + 1 && s.rect.minX() < g1 - 1;
            });
            if (crosses) {
                crossing.push_back(i);
                if (static_cast<std::int64_t>(crossing.size()) > crossLimit) {
                    tooManyCrossing = true;
                    break;
                }
                continue;
            }
            leftSegs.clear();
            rightSegs.clear();
            for (std::size_t s = 0; s < line.segments.size(); ++s) {
                if (line.segments[s].rect.maxX() <= g0 + 1) leftSegs.push_back(s);
                if (line.segments[s].rect.minX() >= g1 - 1) rightSegs.push_back(s);
            }
            // A part holding every segment is the line itself, whose statistics already fit.
            const auto addPart = [&](Side& side, const std::vector<std::size_t>& segs) {
                if (segs.empty()) return;
                if (segs.size() == line.segments.size())
                    side.add(i, line, std::nullopt);
                else
                    side.add(i, line, partOf(line, segs, styles));
            };
            addPart(left, leftSegs);
            if (leftSegs.size() == line.segments.size() && rightSegs.size() == line.segments.size())
                right.add(i, line, line);  // on both sides at once: the right side keeps a copy
            else
                addPart(right, rightSegs);
            if (!leftSegs.empty() && !rightSegs.empty()) ++bridged;
        }
        if (tooManyCrossing) continue;

        // Sides of the atoms: 0 left, 1 right, 2 across the gutter.
        std::vector<int> atomSide;
        atomSide.reserve(atoms.size());
        for (const Atom& a : atoms) atomSide.push_back(a.rect.maxX() <= g0 + 2 ? 0 : a.rect.minX() >= g1 - 2 ? 1 : 2);
        const auto atomsOn = [&](int side) {
            std::vector<const Atom*> out;
            for (std::size_t i = 0; i < atoms.size(); ++i)
                if (atomSide[i] == side) out.push_back(&atoms[i]);
            return out;
        };

        const auto accept = [&]() {
            Split split;
            split.g0 = g0;
            split.g1 = g1;
            // Crossing lines first: a line with a part on one side is never crossing, so
            // moving whole lines out cannot touch a line still needed.
            for (std::size_t i : crossing) split.crossLines.push_back(std::move(lines[i]));
            split.left = left.take(lines);
            split.right = right.take(lines);
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                std::vector<Atom>& to = atomSide[i] == 0   ? split.leftAtoms
                                        : atomSide[i] == 1 ? split.rightAtoms
                                                           : split.crossAtoms;
                to.push_back(std::move(atoms[i]));
            }
            lines.clear();
            atoms.clear();
            return split;
        };

        // A picture standing alone beside a column of text.
        const std::size_t nLeft = left.entries.size(), nRight = right.entries.size();
        if (nLeft == 0 && nRight >= 2 && pictureSide(atomsOn(0), right.top, right.bottom)) return accept();
        if (nRight == 0 && nLeft >= 2 && pictureSide(atomsOn(1), left.top, left.bottom)) return accept();

        if (!(g1 - g0 >= minGap) || nLeft < 2 || nRight < 2 || !(g0 - lo >= margin) || !(hi - g1 >= margin)) continue;

        // Two lists of short items side by side are not columns.
        const double mL = Stats::median(left.charCounts).value_or(0);
        const double mR = Stats::median(right.charCounts).value_or(0);
        if (mL < 6 && mR < 6) continue;

        // Rows of a table cut in two: similar sizes, most lines bridged, short pieces, or
        // pieces of several short cells on one side at least (columns of prose hold long
        // segments, however many a justified line breaks into).
        const double sL = Stats::median(left.sizes).value_or(0);
        const double sR = Stats::median(right.sizes).value_or(0);
        const auto cellsOf = [](const Side& side) {
            return Stats::median(side.segmentCounts).value_or(1) >= 2 &&
                   Stats::median(side.segmentChars).value_or(0) < 16;
        };
        if (std::max(sL, sR) <= 1.3 * std::min(sL, sR) &&
            static_cast<double>(bridged) >= 0.75 * static_cast<double>(std::min(nLeft, nRight)) &&
            (std::min(mL, mR) < 12 || cellsOf(left) || cellsOf(right)))
            continue;

        // The two sides must stand side by side, not one above the other.
        const double overlap = std::min(left.bottom, right.bottom) - std::max(left.top, right.top);
        if (overlap > 0.3 * std::min(left.bottom - left.top, right.bottom - right.top)) return accept();
    }
    return std::nullopt;
}

std::optional<std::vector<Band>> horizontalBands(std::vector<TextLine>& lines, std::vector<Atom>& atoms) {
    if (lines.size() < 2) return std::nullopt;
    std::vector<std::pair<double, double>> extents;
    std::vector<double> heights;
    extents.reserve(lines.size());
    heights.reserve(lines.size());
    for (const TextLine& l : lines) {
        extents.emplace_back(l.rect.minY(), l.rect.maxY());
        heights.push_back(l.rect.height());
    }
    const double threshold = 1.5 * Stats::median(heights).value_or(0);
    const std::vector<double> cuts = Rules::bandCuts(std::move(extents), threshold);
    if (cuts.empty()) return std::nullopt;

    std::vector<Band> bands(cuts.size() + 1);
    const auto bandOf = [&](const Rect& r) {
        return static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), r.midY()) - cuts.begin());
    };
    for (TextLine& l : lines) bands[bandOf(l.rect)].lines.push_back(std::move(l));
    for (Atom& a : atoms) bands[bandOf(a.rect)].atoms.push_back(std::move(a));
    lines.clear();
    atoms.clear();
    std::erase_if(bands, [](const Band& b) { return b.lines.empty() && b.atoms.empty(); });
    return bands;
}

std::optional<double> rightEdge(const std::vector<TextLine>& lines, bool strict) {
    std::vector<double> ends, sizes;
    for (const TextLine& l : lines) {
        if (l.charCount > (strict ? 3 : 7)) {
            ends.push_back(l.rect.maxX());
            sizes.push_back(l.size);
        }
    }
    if (ends.size() < 2) return std::nullopt;
    const double m = Stats::median(sizes).value_or(std::numeric_limits<double>::quiet_NaN());
    if (strict) return Rules::sharedEdge(std::move(ends), std::min(0.5 * m, 8.0), 2);
    const std::size_t quorum = ends.size() >= 5 ? 3 : 2;
    return Rules::sharedEdge(std::move(ends), m, quorum);
}

std::vector<FlowItem> layout(std::vector<TextLine> lines, std::vector<Atom> atoms, const Rect& bounds, bool root,
                             std::optional<ColumnMetrics> metrics, int depth, Size pageSize, double bodySize,
                             bool slides, const StyleTable& styles) {
    // The metrics of this region, computed over all its lines before any cut moves them.
    const ColumnMetrics m = metrics ? *metrics : regionMetrics(lines, bounds, root, pageSize.width, slides);

    if (depth <= kMaxCutDepth && lines.size() >= 3) {
        if (std::optional<Split> split = findGutter(lines, atoms, bodySize, styles)) {
            // Items reaching into the gutter, top to bottom; on equal heights lines first.
            struct Crossing {
                double y;
                std::variant<TextLine*, Atom*> item;
            };
            std::vector<Crossing> crossing;
            for (TextLine& l : split->crossLines) crossing.push_back({key(l.rect.midY()), &l});
            for (Atom& a : split->crossAtoms) crossing.push_back({key(a.rect.midY()), &a});
            std::stable_sort(crossing.begin(), crossing.end(),
                             [](const Crossing& a, const Crossing& b) { return a.y < b.y; });
            std::vector<double> ys;
            for (const Crossing& c : crossing) ys.push_back(c.y);

            // Slice k holds what lies between crossing items k − 1 and k.
            const std::size_t slices = crossing.size() + 1;
            const auto sliceOf = [&](const Rect& r) {
                return static_cast<std::size_t>(std::upper_bound(ys.begin(), ys.end(), key(r.midY())) - ys.begin());
            };
            struct Slice {
                std::vector<TextLine> lines;
                std::vector<Atom> atoms;
            };
            std::vector<Slice> leftSlices(slices), rightSlices(slices);
            for (TextLine& l : split->left) leftSlices[sliceOf(l.rect)].lines.push_back(std::move(l));
            for (Atom& a : split->leftAtoms) leftSlices[sliceOf(a.rect)].atoms.push_back(std::move(a));
            for (TextLine& l : split->right) rightSlices[sliceOf(l.rect)].lines.push_back(std::move(l));
            for (Atom& a : split->rightAtoms) rightSlices[sliceOf(a.rect)].atoms.push_back(std::move(a));

            const Rect leftBounds(bounds.minX(), bounds.minY(), split->g0 - bounds.minX(), bounds.height());
            const Rect rightBounds(split->g1, bounds.minY(), bounds.maxX() - split->g1, bounds.height());
            std::vector<FlowItem> out;
            const auto append = [&](Slice& s, const Rect& b) {
                if (s.lines.empty() && s.atoms.empty()) return;
                std::vector<FlowItem> part = layout(std::move(s.lines), std::move(s.atoms), b, false, std::nullopt,
                                                    depth + 1, pageSize, bodySize, slides, styles);
                std::move(part.begin(), part.end(), std::back_inserter(out));
            };
            for (std::size_t k = 0; k < slices; ++k) {
                append(leftSlices[k], leftBounds);
                append(rightSlices[k], rightBounds);
                if (k == crossing.size()) break;
                if (TextLine** line = std::get_if<TextLine*>(&crossing[k].item)) {
                    TextLine l = std::move(**line);
                    l.colLeft = m.left;
                    l.colRight = std::max(l.rect.maxX(), m.right);
                    out.push_back(FlowItem::line(std::move(l)));
                } else {
                    out.push_back(std::move(std::get<Atom*>(crossing[k].item)->item));
                }
            }
            return out;
        }
        if (std::optional<std::vector<Band>> bands = horizontalBands(lines, atoms)) {
            if (bands->size() >= 2) {
                std::vector<FlowItem> out;
                for (Band& band : *bands) {
                    std::vector<FlowItem> part = layout(std::move(band.lines), std::move(band.atoms), bounds, root, m,
                                                        depth + 1, pageSize, bodySize, slides, styles);
                    std::move(part.begin(), part.end(), std::back_inserter(out));
                }
                return out;
            }
            // One band holds everything, in input order.
            lines = std::move(bands->front().lines);
            atoms = std::move(bands->front().atoms);
        }
    }
    return leaf(std::move(lines), atoms, m, styles);
}

}  // namespace zelk::LayoutAnalyzer
