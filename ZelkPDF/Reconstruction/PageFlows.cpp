#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPDF/Reconstruction/LayoutAnalyzer.h"
#include "ZelkPDF/Reconstruction/LayoutSteps.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

namespace zelk {

namespace {

// Pages are grouped by their width in whole points.
std::int64_t widthKey(const PageAnalysis& page) {
    return SafeInt::floor(page.geo.size.width, -1'000'000'000, 1'000'000'000);
}

// The angle of a line's glyphs (analysis space, y down): 90 runs down the page, -90 up it,
// 180 upside down.
int lineAngle(const TextLine& l) {
    return !l.segments.empty() && !l.segments.front().glyphs.empty() ? l.segments.front().glyphs.front().angle : 0;
}

// The direction in which most of the page's characters run, when it is one of the three
// turns (vertical writing, or a page that lies turned), else 0.
int pageAngle(const PageAnalysis& page) {
    std::int64_t all = 0;
    std::map<int, std::int64_t> perAngle;
    for (const TextLine& l : page.lines) {
        all += l.charCount;
        const int angle = lineAngle(l);
        if (angle == 90 || angle == -90 || angle == 180) perAngle[angle] += l.charCount;
    }
    for (const auto& [angle, count] : perAngle)
        if (count >= 2 && 2 * count > all) return angle;
    return 0;
}

// An angle turned by `by` degrees, kept in (-180, 180].
int turnedAngle(int angle, int by) {
    int out = (angle - by) % 360;
    if (out <= -180) out += 360;
    if (out > 180) out -= 360;
    return out;
}

// A rectangle of the page `size` in the frame turned so that text running at `angle` runs
// from left to right: a quarter anticlockwise for 90 (its lines follow each other from the
// page's right to its left), a quarter clockwise for -90 (from left to right), half a turn
// for 180 (from the bottom up).
Rect turnedRect(const Rect& r, int angle, Size size) {
    if (r.isNull()) return r;
    switch (angle) {
        case 90:
            return GlyphAxis::turned(r, size.width);
        case -90:
            return Rect(size.height - r.maxY(), r.minX(), r.height(), r.width());
        case 180:
            return Rect(size.width - r.maxX(), size.height - r.maxY(), r.width(), r.height());
        default:
            return r;
    }
}

// The page as seen turned so that its text at `angle` stands upright: the frame in which
// reading order and blocks take vertical writing, or a page that lies turned, as they take
// upright text.
PageAnalysis turnedPage(const PageAnalysis& page, int angle, const StyleTable& styles) {
    PageAnalysis out = page;
    const Size size = page.geo.size;
    if (angle != 180) out.geo.size = Size{size.height, size.width};
    for (TextLine& line : out.lines) {
        // Cell edges stand across upright lines only.
        line.cellEdges.clear();
        for (Segment& seg : line.segments) {
            for (Glyph& g : seg.glyphs) {
                g.rect = turnedRect(g.rect, angle, size);
                g.angle = turnedAngle(g.angle, angle);
            }
            seg.rect = turnedRect(seg.rect, angle, size);
        }
        line.computeStats(styles);
    }
    for (TableGrid& t : out.tables) t.rect = turnedRect(t.rect, angle, size);
    for (PageAnalysis::PlacedImage& i : out.images) i.atom.rect = turnedRect(i.atom.rect, angle, size);
    return out;
}

}  // namespace

std::vector<Flow> DocumentAnalyzer::flows() const { return flowsOf(nullptr); }

std::vector<Flow> DocumentAnalyzer::takeFlows() { return flowsOf(&pages); }

std::vector<Flow> DocumentAnalyzer::flowsOf(std::vector<PageAnalysis>* taken) const {
    // Pages in vertical writing, and pages that lie turned, are read with their text upright.
    std::vector<std::optional<PageAnalysis>> turned(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (const int angle = pageAngle(pages[i])) turned[i] = turnedPage(pages[i], angle, *styles);
    const auto view = [&](std::size_t i) -> const PageAnalysis& { return turned[i] ? *turned[i] : pages[i]; };

    // The right text edge the long lines of all pages of one width share.
    std::map<std::int64_t, std::vector<double>> edgesPerWidth;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageAnalysis& page = view(i);
        std::vector<double>& edges = edgesPerWidth[widthKey(page)];
        for (const TextLine& l : page.lines)
            if (l.charCount >= 8) edges.push_back(l.rect.maxX());
    }
    std::map<std::int64_t, double> documentEdge;
    for (auto& [width, edges] : edgesPerWidth) {
        const std::size_t need = edges.size() < 90 ? 3 : edges.size() / 30;
        if (auto edge = LayoutAnalyzer::Rules::sharedEdge(std::move(edges), layoutBodySize, need))
            documentEdge[width] = *edge;
    }

    std::vector<Flow> out;
    out.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageAnalysis& page = view(i);
        Flow flow{FlowItem::pageStart(page.index)};
        std::vector<Atom> atoms;
        for (const TableGrid& t : page.tables) atoms.push_back({t.rect, FlowItem::table(t)});
        for (const PageAnalysis::PlacedImage& placed : page.images)
            atoms.push_back({placed.atom.rect, FlowItem::image(placed.atom)});

        // A page too short to show its own right margin borrows the one of its width.
        std::optional<LayoutAnalyzer::ColumnMetrics> metrics;
        const auto edge = documentEdge.find(widthKey(page));
        if (!isSlideDeck && edge != documentEdge.end() && !page.lines.empty() &&
            !LayoutAnalyzer::rightEdge(page.lines, false)) {
            double widest = -std::numeric_limits<double>::infinity();
            double left = std::numeric_limits<double>::infinity(), anyLeft = left;
            for (const TextLine& l : page.lines) {
                widest = std::max(widest, l.rect.maxX());
                if (l.charCount >= 2) left = std::min(left, l.rect.minX());
                anyLeft = std::min(anyLeft, l.rect.minX());
            }
            if (left == std::numeric_limits<double>::infinity()) left = anyLeft;
            if (widest <= edge->second + 2 * layoutBodySize) metrics = {left, edge->second};
        }

        const Size size = page.geo.size;
        // Lines of a turned page are its own copy; those of the pages are given up when taken.
        std::vector<TextLine> lines = turned[i] ? std::move(turned[i]->lines)
                                      : taken   ? std::move((*taken)[i].lines)
                                                : page.lines;
        std::vector<FlowItem> items =
            LayoutAnalyzer::layout(std::move(lines), std::move(atoms), Rect(0, 0, size.width, size.height), true, metrics, 0,
                                   size, layoutBodySize, isSlideDeck, *styles);
        std::move(items.begin(), items.end(), std::back_inserter(flow));
        out.push_back(std::move(flow));
    }
    return out;
}

}  // namespace zelk
