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

// Most of the page's characters stand in vertical writing (lines running down the page).
bool isVertical(const PageAnalysis& page) {
    std::int64_t vertical = 0, all = 0;
    for (const TextLine& l : page.lines) {
        all += l.charCount;
        if (!l.segments.empty() && !l.segments.front().glyphs.empty() && l.segments.front().glyphs.front().angle == 90)
            vertical += l.charCount;
    }
    return vertical >= 2 && 2 * vertical > all;
}

int turnedAngle(int angle) { return angle - 90 <= -180 ? angle + 270 : angle - 90; }

// The page as seen turned a quarter anticlockwise, so that its vertical lines run from left
// to right and follow each other from top to bottom (right to left on the page): the frame
// in which reading order and blocks take vertical writing as they take upright text.
PageAnalysis turnedPage(const PageAnalysis& page, const StyleTable& styles) {
    PageAnalysis out = page;
    const double width = page.geo.size.width;
    out.geo.size = Size{page.geo.size.height, page.geo.size.width};
    for (TextLine& line : out.lines) {
        for (Segment& seg : line.segments) {
            for (Glyph& g : seg.glyphs) {
                g.rect = GlyphAxis::turned(g.rect, width);
                g.angle = turnedAngle(g.angle);
            }
            seg.rect = GlyphAxis::turned(seg.rect, width);
        }
        line.computeStats(styles);
    }
    for (TableGrid& t : out.tables) t.rect = GlyphAxis::turned(t.rect, width);
    for (PageAnalysis::PlacedImage& i : out.images) i.atom.rect = GlyphAxis::turned(i.atom.rect, width);
    return out;
}

}  // namespace

std::vector<Flow> DocumentAnalyzer::flows() const {
    // Pages in vertical writing are read turned.
    std::vector<std::optional<PageAnalysis>> turned(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (isVertical(pages[i])) turned[i] = turnedPage(pages[i], *styles);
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
        std::vector<FlowItem> items =
            LayoutAnalyzer::layout(page.lines, std::move(atoms), Rect(0, 0, size.width, size.height), true, metrics, 0,
                                   size, layoutBodySize, isSlideDeck, *styles);
        std::move(items.begin(), items.end(), std::back_inserter(flow));
        out.push_back(std::move(flow));
    }
    return out;
}

}  // namespace zelk
