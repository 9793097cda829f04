#include "ZelkPDF/Reconstruction/FigureDetector.h"

#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Reconstruction/FigureSteps.h"
#include "ZelkPDF/Reconstruction/UnionFind.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <set>

namespace zelk::FigureDetector {

namespace {

double area(const Rect& r) { return r.isNull() ? 0 : r.width() * r.height(); }

bool usable(const Rect& r) {
    return !r.isNull() && std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// Boxes by the cells of a coarse grid over their common bounds, for finding the boxes near a
// rectangle without looking at every box. A box is listed in every cell it touches; a box
// may grow (it is then listed in its new cells too) and a dead box stays listed, so callers
// check what they are given.
class BoxGrid {
public:
    struct Range {
        std::size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    };

    BoxGrid(const Rect& bounds, std::size_t boxes) : stamps_(boxes, 0) {
        side_ = static_cast<std::size_t>(
            std::clamp<std::int64_t>(SafeInt::round(std::ceil(std::sqrt(static_cast<double>(boxes))), 1, 64), 1, 64));
        x0_ = bounds.minX();
        y0_ = bounds.minY();
        cw_ = bounds.width() > 0 ? bounds.width() / static_cast<double>(side_) : 1.0;
        ch_ = bounds.height() > 0 ? bounds.height() / static_cast<double>(side_) : 1.0;
        cells_.resize(side_ * side_);
    }

    Range range(const Rect& r) const {
        return {cell(r.minX(), x0_, cw_), cell(r.maxX(), x0_, cw_), cell(r.minY(), y0_, ch_), cell(r.maxY(), y0_, ch_)};
    }

    void insert(std::size_t id, const Range& r) { insertNew(id, Range{1, 0, 1, 0}, r); }

    // Lists the box in the cells of `now` that `before` did not cover.
    void insertNew(std::size_t id, const Range& before, const Range& now) {
        for (std::size_t y = now.y0; y <= now.y1; ++y) {
            for (std::size_t x = now.x0; x <= now.x1; ++x) {
                if (x >= before.x0 && x <= before.x1 && y >= before.y0 && y <= before.y1) continue;
                cells_[y * side_ + x].push_back(id);
            }
        }
    }

    // Calls f once with every box listed in a cell that the rectangle touches.
    template <class F>
    void visit(const Rect& r, F&& f) {
        if (++stamp_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), 0);
            stamp_ = 1;
        }
        const Range g = range(r);
        for (std::size_t y = g.y0; y <= g.y1; ++y) {
            for (std::size_t x = g.x0; x <= g.x1; ++x) {
                for (const std::size_t id : cells_[y * side_ + x]) {
                    if (stamps_[id] == stamp_) continue;
                    stamps_[id] = stamp_;
                    f(id);
                }
            }
        }
    }

private:
    std::size_t cell(double v, double origin, double size) const {
        return static_cast<std::size_t>(SafeInt::floor((v - origin) / size, 0, static_cast<std::int64_t>(side_) - 1));
    }

    std::size_t side_ = 1;
    double x0_ = 0, y0_ = 0, cw_ = 1, ch_ = 1;
    std::vector<std::vector<std::size_t>> cells_;
    std::vector<std::uint32_t> stamps_;
    std::uint32_t stamp_ = 0;
};

// The clusters by their place in the list, as the leaves of a binary tree whose nodes hold
// the bounds and the extreme box areas of the clusters below them, so that a search in list
// order passes over every stretch of the list without a cluster near enough or small enough.
// The bounds are the least and greatest edges themselves, so a node never misses a cluster
// that the exact test below would take.
class ClusterTree {
public:
    explicit ClusterTree(std::size_t count) {
        while (leaves_ < count) leaves_ *= 2;
        nodes_.resize(2 * leaves_);
    }

    // `idle`: a rich cluster that waits for nothing and so may be woken by a grown neighbour.
    void set(std::size_t i, const Rect& box, double area, bool live, bool idle) {
        Node& leaf = nodes_[leaves_ + i];
        leaf = Node{};
        if (live && !box.isNull()) {
            leaf.live = Bounds::of(box);
            leaf.minArea = area;
            if (idle) {
                leaf.idle = leaf.live;
                leaf.maxArea = area;
            }
        }
        for (std::size_t n = (leaves_ + i) / 2; n > 0; n /= 2) {
            const Node &a = nodes_[2 * n], &b = nodes_[2 * n + 1];
            Node& to = nodes_[n];
            to.live = a.live.with(b.live);
            to.idle = a.idle.with(b.idle);
            to.minArea = std::min(a.minArea, b.minArea);
            to.maxArea = std::max(a.maxArea, b.maxArea);
        }
    }

    // The first place, in list order, of a live cluster with an area below `area` that may meet
    // `reach` and that `accept` takes.
    template <class F>
    std::optional<std::size_t> first(const Rect& reach, double area, F&& accept) const {
        return first(1, reach, area, accept);
    }

    // Every idle cluster with an area above `area` that may meet `near`.
    template <class F>
    void eachIdle(const Rect& near, double area, F&& f) const {
        eachIdle(1, near, area, f);
    }

private:
    struct Bounds {
        double x1 = std::numeric_limits<double>::infinity(), y1 = x1;
        double x2 = -std::numeric_limits<double>::infinity(), y2 = x2;

        static Bounds of(const Rect& r) { return {r.minX(), r.minY(), r.maxX(), r.maxY()}; }
        Bounds with(const Bounds& o) const {
            return {std::min(x1, o.x1), std::min(y1, o.y1), std::max(x2, o.x2), std::max(y2, o.y2)};
        }
        // Rect::intersects on the edges, for a rectangle that is not null.
        bool meets(const Rect& r) const { return x1 <= r.maxX() && r.minX() <= x2 && y1 <= r.maxY() && r.minY() <= y2; }
    };
    struct Node {
        Bounds live;
        double minArea = std::numeric_limits<double>::infinity();
        Bounds idle;
        double maxArea = -std::numeric_limits<double>::infinity();
    };

    template <class F>
    std::optional<std::size_t> first(std::size_t n, const Rect& reach, double area, F& accept) const {
        const Node& node = nodes_[n];
        if (!(node.minArea < area) || !node.live.meets(reach)) return std::nullopt;
        if (n >= leaves_) return accept(n - leaves_) ? std::optional<std::size_t>(n - leaves_) : std::nullopt;
        if (auto found = first(2 * n, reach, area, accept)) return found;
        return first(2 * n + 1, reach, area, accept);
    }

    template <class F>
    void eachIdle(std::size_t n, const Rect& near, double area, F& f) const {
        const Node& node = nodes_[n];
        if (!(node.maxArea > area) || !node.idle.meets(near)) return;
        if (n >= leaves_) {
            f(n - leaves_);
            return;
        }
        eachIdle(2 * n, near, area, f);
        eachIdle(2 * n + 1, near, area, f);
    }

    std::size_t leaves_ = 1;
    std::vector<Node> nodes_;
};

Counts countOf(ItemKind kind) {
    Counts c;
    switch (kind) {
        case ItemKind::shape:
            c.shapes = 1;
            break;
        case ItemKind::rect:
            c.rects = 1;
            break;
        case ItemKind::image:
            c.images = 1;
            break;
        case ItemKind::rule:
            c.rules = 1;
            break;
    }
    return c;
}

Rect boxOf(const std::vector<Item>& items, const std::vector<std::size_t>& cluster) {
    Rect box = Rect::null();
    for (const std::size_t i : cluster) box = box.united(items[i].rect);
    return box;
}

Counts countsOf(const std::vector<Item>& items, const std::vector<std::size_t>& cluster) {
    Counts c;
    for (const std::size_t i : cluster) c += countOf(items[i].kind);
    return c;
}

double glyphSize(const Glyph& g, const StyleTable& styles) {
    const auto i = static_cast<std::size_t>(g.style);
    return g.style >= 0 && i < styles.styles.size() ? styles.styles[i].size : std::numeric_limits<double>::quiet_NaN();
}

// The text inside a cluster reads as words and lines (a table of figures, an infobox, a
// chart of characters), not as the labels of a drawing: at least kTextRows lines of three
// words or more hold most of its glyphs. Such a region is text, whatever is drawn around it.
constexpr std::size_t kTextRows = 5;

bool readsAsText(const std::vector<const Segment*>& inside, std::size_t glyphCount, int page,
                 const StyleTable& styles) {
    if (inside.size() < kTextRows) return false;
    std::vector<Segment> copies;
    copies.reserve(inside.size());
    for (const Segment* s : inside) copies.push_back(*s);
    std::size_t rows = 0, held = 0;
    for (const TextLine& line : TextExtractor::lines(std::move(copies), page, styles)) {
        std::size_t words = 0, glyphs = 0;
        for (const Segment& s : line.segments) {
            glyphs += s.glyphs.size();
            for (std::size_t k = 0; k < s.glyphs.size(); ++k)
                if (k == 0 || s.glyphs[k].spaceBefore) ++words;
        }
        if (words < 3) continue;
        ++rows;
        held += glyphs;
    }
    return rows >= kTextRows && static_cast<double>(held) >= 0.6 * static_cast<double>(glyphCount);
}

// A sort key that keeps comparisons a strict weak order whatever the coordinates hold.
double key(double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; }

// The page's text lines by their bottom edge, for telling underlines from drawing.
class Underlines {
public:
    explicit Underlines(std::vector<TextLine> lines) : lines_(std::move(lines)) {
        std::sort(lines_.begin(), lines_.end(),
                  [](const TextLine& a, const TextLine& b) { return key(a.rect.maxY()) < key(b.rect.maxY()); });
    }

    // A horizontal rule within 4 pt of a line's bottom that stays within 4 pt of its ends.
    bool underlines(const RuleLine& r) const {
        const auto from = std::lower_bound(lines_.begin(), lines_.end(), r.pos - 4.5,
                                           [](const TextLine& l, double y) { return key(l.rect.maxY()) < y; });
        for (auto l = from; l != lines_.end() && key(l->rect.maxY()) <= r.pos + 4.5; ++l) {
            if (std::abs(r.pos - l->rect.maxY()) <= 4 && r.lo >= l->rect.minX() - 4 && r.hi <= l->rect.maxX() + 4)
                return true;
        }
        return false;
    }

private:
    std::vector<TextLine> lines_;
};

QString rectText(const Rect& r) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.minX()).arg(r.minY()).arg(r.width()).arg(r.height());
}

}  // namespace

Counts& Counts::operator+=(const Counts& o) {
    shapes += o.shapes;
    rects += o.rects;
    images += o.images;
    rules += o.rules;
    return *this;
}

bool isRich(const Counts& c) {
    if (c.shapes >= 3) return true;
    if (c.shapes == 2 && c.rects + c.rules >= 2) return true;
    if (c.images == 0) return c.rects >= 6;
    return c.shapes + c.rects + c.rules >= 3 || c.rects >= 6 || (c.images >= 2 && c.shapes + c.rects >= 1);
}

std::vector<std::vector<std::size_t>> clusterItems(const std::vector<Item>& items) {
    const std::size_t n = items.size();
    if (n == 0) return {};
    // Pairs are judged from the item with the higher top edge, as a walk down the page would.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return key(items[a].rect.minY()) < key(items[b].rect.minY());
    });
    std::vector<std::size_t> position(n);
    Rect bounds = Rect::null();
    for (std::size_t k = 0; k < n; ++k) {
        position[order[k]] = k;
        bounds = bounds.united(items[k].rect);
    }
    BoxGrid grid(bounds, n);
    for (std::size_t i = 0; i < n; ++i) grid.insert(i, grid.range(items[i].rect));

    UnionFind sets(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t a = order[k];
        const Rect g = items[a].rect.insetBy(-4, -4);
        grid.visit(g, [&](std::size_t b) {
            if (position[b] > k && g.intersects(items[b].rect)) sets.unite(a, b);
        });
    }
    std::vector<std::vector<std::size_t>> clusters;
    std::vector<std::size_t> clusterOf(n, SIZE_MAX);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t& c = clusterOf[sets.find(i)];
        if (c == SIZE_MAX) {
            c = clusters.size();
            clusters.emplace_back();
        }
        clusters[c].push_back(i);
    }
    return clusters;
}

std::vector<std::vector<std::size_t>> mergeNeighbours(const std::vector<Item>& items,
                                                      std::vector<std::vector<std::size_t>> clusters) {
    const std::size_t k = clusters.size();
    if (k < 2) return clusters;

    // Each cluster's box, area and richness are kept and brought up to date as it takes others
    // in. A rich cluster waits while it may have a neighbour to take; one found without any
    // stays out until a cluster near it grows, since only a grown cluster can become its
    // neighbour. Taking the first waiting cluster each time is then the same as starting over
    // from the head of the list after every merge.
    std::vector<Rect> box(k);
    std::vector<double> boxArea(k);
    std::vector<Counts> counts(k);
    std::vector<bool> rich(k), live(k, true), waiting(k, false);
    std::set<std::size_t> candidates;
    ClusterTree tree(k);
    const auto update = [&](std::size_t i) { tree.set(i, box[i], boxArea[i], live[i], rich[i] && !waiting[i]); };
    for (std::size_t i = 0; i < k; ++i) {
        box[i] = boxOf(items, clusters[i]);
        boxArea[i] = area(box[i]);
        counts[i] = countsOf(items, clusters[i]);
        rich[i] = isRich(counts[i]);
        if (rich[i]) {
            candidates.insert(i);
            waiting[i] = true;
        }
        update(i);
    }

    std::size_t alive = k;
    std::vector<std::size_t> woken;
    while (alive >= 2 && !candidates.empty()) {
        const std::size_t u = *candidates.begin();
        const Rect reach = box[u].insetBy(-10, -10);
        const std::optional<std::size_t> v = tree.first(reach, boxArea[u], [&](std::size_t id) {
            return id != u && live[id] && boxArea[id] < boxArea[u] && reach.intersects(box[id]);
        });
        if (!v) {
            candidates.erase(u);
            waiting[u] = false;
            update(u);
            continue;
        }

        clusters[u].insert(clusters[u].end(), clusters[*v].begin(), clusters[*v].end());
        clusters[*v].clear();
        box[u] = box[u].united(box[*v]);
        boxArea[u] = area(box[u]);
        counts[u] += counts[*v];
        rich[u] = isRich(counts[u]);
        live[*v] = false;
        --alive;
        if (waiting[*v]) candidates.erase(*v);
        waiting[*v] = false;
        update(u);
        update(*v);

        // Clusters that had nothing to take may now take the grown one.
        woken.clear();
        tree.eachIdle(box[u].insetBy(-11, -11), boxArea[u], [&](std::size_t id) {
            if (id != u && boxArea[u] < boxArea[id] && box[id].insetBy(-10, -10).intersects(box[u]))
                woken.push_back(id);
        });
        for (const std::size_t id : woken) {
            candidates.insert(id);
            waiting[id] = true;
            update(id);
        }
    }

    std::vector<std::vector<std::size_t>> out;
    for (std::size_t i = 0; i < k; ++i)
        if (live[i]) out.push_back(std::move(clusters[i]));
    return out;
}

std::vector<Figure> detect(const PageGraphics& graphics, const std::vector<Glyph>& glyphs,
                           const std::vector<bool>& consumed, const std::vector<Rect>& tables, Size pageSize, int page,
                           const StyleTable& styles, bool debug) {
    const double pageArea = pageSize.width * pageSize.height;
    const auto inTable = [&](const Rect& r) {
        const Point mid{r.midX(), r.midY()};
        return std::any_of(tables.begin(), tables.end(),
                           [&](const Rect& t) { return t.insetBy(-2, -2).contains(mid); });
    };

    std::vector<Item> items;
    for (const ShapeInfo& s : graphics.shapes) {
        if (!usable(s.rect) || !(area(s.rect) < 0.6 * pageArea) || inTable(s.rect)) continue;
        items.push_back({s.rect.standardized(), s.isRect ? ItemKind::rect : ItemKind::shape, 0});
    }
    for (const ShapeInfo& f : graphics.fills) {
        if (!usable(f.rect) || !(area(f.rect) < 0.6 * pageArea) || inTable(f.rect)) continue;
        items.push_back({f.rect.standardized(), ItemKind::rect, 0});
    }
    for (const ImagePlacement& p : graphics.images) {
        const Rect& r = p.rect;
        if (!usable(r) || !(area(r) < 0.85 * pageArea) || !(r.width() >= 4) || !(r.height() >= 4) || inTable(r))
            continue;
        items.push_back({r.standardized(), ItemKind::image, p.key});
    }
    if (items.size() < 2 || items.size() > kMaxItems) return {};

    std::vector<Segment> all = TextExtractor::segments(glyphs, styles, 1.2);
    TextExtractor::removeRuby(all, styles);
    const Underlines underlines(TextExtractor::lines(std::move(all), page, styles));
    for (const RuleLine& r : graphics.rules) {
        const Rect rect =
            r.horizontal ? Rect(r.lo, r.pos - 0.5, r.hi - r.lo, 1.0) : Rect(r.pos - 0.5, r.lo, 1.0, r.hi - r.lo);
        if (!usable(rect) || inTable(rect)) continue;
        if (r.horizontal && underlines.underlines(r)) continue;
        items.push_back({rect.standardized(), ItemKind::rule, 0});
        if (items.size() > kMaxItems) return {};
    }

    const std::vector<std::vector<std::size_t>> clusters = mergeNeighbours(items, clusterItems(items));

    std::vector<double> sizes;
    sizes.reserve(glyphs.size());
    for (const Glyph& g : glyphs) sizes.push_back(glyphSize(g, styles));
    const double titleSize = 1.45 * Stats::median(sizes).value_or(10.0);
    std::vector<Glyph> free;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (i < consumed.size() && consumed[i]) continue;
        Glyph g = glyphs[i];
        g.id = static_cast<int>(i);
        free.push_back(std::move(g));
    }
    std::vector<Segment> segments = TextExtractor::segments(free, styles, 1.2);
    TextExtractor::removeRuby(segments, styles);

    std::optional<QTextStream> out;
    if (debug) out.emplace(stdout);
    std::vector<Figure> figures;
    for (const std::vector<std::size_t>& cluster : clusters) {
        const Rect box = boxOf(items, cluster);
        const Counts counts = countsOf(items, cluster);
        const auto verdict = [&](const char* why) {
            if (!out) return;
            *out << "figure cluster " << rectText(box) << " shapes " << counts.shapes << " rects " << counts.rects
                 << " images " << counts.images << " rules " << counts.rules << ": " << why << Qt::endl;
        };
        if (!(box.width() >= 40 && box.height() >= 30)) {
            verdict("too small");
            continue;
        }
        const double boxArea = area(box);
        if (!(0.015 * pageArea <= boxArea && boxArea < 0.92 * pageArea)) {
            verdict("area");
            continue;
        }
        if (!isRich(counts)) {
            verdict("not rich");
            continue;
        }

        std::vector<const Segment*> inside;
        std::size_t longLines = 0;
        for (const Segment& s : segments) {
            const Rect common = s.rect.intersected(box);
            if (common.isNull()) continue;
            const double own = area(s.rect);
            const double overlap = own >= 1.0 ? area(common) / own : area(common);
            if (!(overlap >= 0.5)) continue;
            if (s.glyphs.size() >= 25) {
                if (!(overlap >= 0.6)) continue;
                ++longLines;
            }
            inside.push_back(&s);
        }
        if (inside.size() > 5 ? longLines > inside.size() / 6 : longLines >= 2) {
            verdict("running text");
            continue;
        }
        bool title = false;
        std::size_t glyphCount = 0;
        double textArea = 0;
        for (const Segment* s : inside) {
            glyphCount += s->glyphs.size();
            textArea += area(s->rect);
            if (s->glyphs.size() <= 3) continue;
            double largest = -std::numeric_limits<double>::infinity();
            for (const Glyph& g : s->glyphs) largest = std::max(largest, glyphSize(g, styles));
            title = title || largest > titleSize;
        }
        if (title) {
            verdict("title inside");
            continue;
        }
        if (glyphCount > 700) {
            verdict("too much text");
            continue;
        }
        if (textArea > 0.45 * boxArea) {
            verdict("text area");
            continue;
        }
        if (readsAsText(inside, glyphCount, page, styles)) {
            verdict("text in rows");
            continue;
        }

        Figure f;
        Rect rect = box;
        for (const Segment* s : inside) {
            rect = rect.united(s->rect);
            for (const Glyph& g : s->glyphs)
                if (g.id >= 0) f.glyphs.push_back(g.id);
        }
        f.rect = rect.insetBy(-2, -2);
        for (const std::size_t i : cluster)
            if (items[i].kind == ItemKind::image) f.imageKeys.insert(items[i].key);
        verdict("figure");
        figures.push_back(std::move(f));
    }
    return figures;
}

}  // namespace zelk::FigureDetector
