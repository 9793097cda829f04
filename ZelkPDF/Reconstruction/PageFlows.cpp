#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPDF/Reconstruction/LayoutAnalyzer.h"
#include "ZelkPDF/Reconstruction/LayoutSteps.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

namespace zelk {

namespace {

// Pages are grouped by their width in whole points.
std::int64_t widthKey(const PageAnalysis& page) {
    return SafeInt::floor(page.geo.size.width, -1'000'000'000, 1'000'000'000);
}

}  // namespace

std::vector<Flow> DocumentAnalyzer::flows() const {
    // The right text edge the long lines of all pages of one width share.
    std::map<std::int64_t, std::vector<double>> edgesPerWidth;
    for (const PageAnalysis& page : pages) {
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
    for (const PageAnalysis& page : pages) {
        Flow flow{FlowItem::pageStart(page.index)};
        std::vector<Atom> atoms;
        for (const TableGrid& t : page.tables) atoms.push_back({t.rect, FlowItem::table(t)});
        for (const PageAnalysis::PlacedImage& i : page.images) atoms.push_back({i.atom.rect, FlowItem::image(i.atom)});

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
