// Figure detection on pages where merging goes on and on: a grid of rich clusters of three
// small curves, 5.5 pt apart, and one slightly larger cluster in the last corner that takes
// in its neighbours, grows and so reaches every other cluster, one at a time.
//
// BM_FigureDetect/n is the whole detector on a page of about n elements (up to the 5,000 a
// page may have). BM_MergeKept/n is the merge of its clusters alone, BM_MergeRestarting/n the
// same merge done by starting over from the head of the list after every merge and
// recomputing every box, as the plain reading of the rule does; both report their growth
// (Google Benchmark's complexity fit) and give the same clusters.
#include "ZelkPDF/Reconstruction/FigureSteps.h"
#include "tests/support/RestartingMerge.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace zelk;
using namespace zelk::FigureDetector;

PageGraphics snowballPage(int elements) {
    PageGraphics g;
    const int clusters = std::max(2, elements / 3);
    const int columns = std::max(1, static_cast<int>(std::sqrt(clusters * 0.7)));
    for (int i = 0; i < clusters; ++i) {
        const double x = 20 + 12.0 * (i % columns), y = 20 + 7.0 * (i / columns);
        for (int k = 0; k < 3; ++k) g.shapes.push_back({Rect(x + 2.5 * k, y, 1.5, 1.5), false, true, false, {}});
        if (i + 1 == clusters) g.shapes.push_back({Rect(x + 7.5, y, 1.5, 1.5), false, true, false, {}});
    }
    return g;
}

std::vector<Item> itemsOf(const PageGraphics& g) {
    std::vector<Item> items;
    for (const ShapeInfo& s : g.shapes) items.push_back({s.rect, ItemKind::shape, 0});
    return items;
}

void BM_FigureDetect(benchmark::State& state) {
    const PageGraphics g = snowballPage(static_cast<int>(state.range(0)));
    const StyleTable styles;
    std::size_t figures = 0;
    for (auto _ : state) {
        const std::vector<Figure> found = detect(g, {}, {}, {}, {595, 842}, 0, styles);
        figures = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["elements"] = static_cast<double>(g.shapes.size());
    state.counters["figures"] = static_cast<double>(figures);
    state.SetComplexityN(static_cast<std::int64_t>(g.shapes.size()));
}
BENCHMARK(BM_FigureDetect)->RangeMultiplier(2)->Range(625, 5000)->Complexity()->Unit(benchmark::kMillisecond);

template <bool restarting>
void BM_Merge(benchmark::State& state) {
    const std::vector<Item> items = itemsOf(snowballPage(static_cast<int>(state.range(0))));
    const std::vector<std::vector<std::size_t>> clusters = clusterItems(items);
    std::size_t left = 0;
    for (auto _ : state) {
        auto merged = restarting ? restartingMerge(items, clusters) : mergeNeighbours(items, clusters);
        left = merged.size();
        benchmark::DoNotOptimize(merged);
    }
    state.counters["clusters"] = static_cast<double>(clusters.size());
    state.counters["left"] = static_cast<double>(left);
    state.SetComplexityN(static_cast<std::int64_t>(items.size()));
}
BENCHMARK(BM_Merge<false>)->Name("BM_MergeKept")->RangeMultiplier(2)->Range(75, 1200)->Complexity();
BENCHMARK(BM_Merge<true>)
    ->Name("BM_MergeRestarting")
    ->RangeMultiplier(2)
    ->Range(75, 1200)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
