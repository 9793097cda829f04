// Reading order of dense two-column pages: a heading across both columns, paragraphs of
// Japanese text in two columns of 26 glyphs a line, a short last line per paragraph.
// BM_PageFlow/1 is a page of about 3,000 glyphs; /4 and /16 are pages of four and sixteen
// times as many lines (taller pages), so the printed ratios show how the cost grows with
// the number of lines.
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace zelk;

// A full line is 26 x 9 = 234 points wide, so the columns that start at 56 and 305 end at 290 and
// 539, with a gutter of 15 between them. A larger glyph size or count narrows that gutter until
// the columns overlap.
constexpr double kSize = 9;
constexpr double kPitch = 12;
constexpr int kGlyphsPerLine = 26;
constexpr int kLinesPerColumn = 58;

// Glyphs are squares of side size set edge to edge; the first gives the segment its box and the
// others extend it. seed shifts the starting character, wrapping round the text, so that
// successive lines differ.
TextLine makeLine(StyleTable& styles, int style, double x, double top, int glyphs, double size, int seed) {
    static const QString text = QString::fromUtf8("吾輩は猫である名前はまだ無いどこで生れたかとんと見当がつかぬ");
    Segment s;
    for (int i = 0; i < glyphs; ++i) {
        Glyph g;
        g.text = text.at((seed + i) % text.size());
        g.rect = Rect(x + i * size, top, size, size);
        g.style = style;
        s.rect = i == 0 ? g.rect : s.rect.united(g.rect);
        s.glyphs.push_back(std::move(g));
    }
    return TextLine({std::move(s)}, 0, styles);
}

// The glyphs keep style numbers that belong to this table, so the caller has to pass the
// analyzer's own.
PageAnalysis page(StyleTable& styles, int factor) {
    PageAnalysis p;
    const double height = 842.0 * factor;
    p.geo.size = {595, height};
    const int body = styles.intern({QStringLiteral("Mincho"), kSize, false, false, false, std::nullopt});
    const int head = styles.intern({QStringLiteral("Gothic"), 16, true, false, false, std::nullopt});
    p.lines.push_back(makeLine(styles, head, 56, 50, 30, 16, 0));
    const double columns[] = {56, 305};
    for (double x : columns) {
        double top = 90;
        // At factor 1 a column is 58 x 12 + 9 x 4 = 732 high, so from 90 it ends at 822, inside
        // the page height of 842.
        for (int i = 0; i < kLinesPerColumn * factor; ++i) {
            const bool last = i % 6 == 5;
            p.lines.push_back(makeLine(styles, body, x, top, last ? kGlyphsPerLine / 2 : kGlyphsPerLine, kSize, i));
            top += last ? kPitch + 4 : kPitch;
        }
    }
    return p;
}

void BM_PageFlow(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    DocumentAnalyzer analyzer({false, false, false, false, {}, false});
    analyzer.layoutBodySize = kSize;
    analyzer.pages.push_back(page(*analyzer.styles, factor));
    std::size_t glyphs = 0;
    // makeLine puts a whole line into one segment, so the front one holds all its glyphs.
    for (const TextLine& l : analyzer.pages.front().lines) glyphs += l.segments.front().glyphs.size();
    for (auto _ : state) {
        std::vector<Flow> flows = analyzer.flows();
        benchmark::DoNotOptimize(flows);
    }
    state.counters["lines"] = static_cast<double>(analyzer.pages.front().lines.size());
    state.counters["glyphs"] = static_cast<double>(glyphs);
}
// main divides by 1000 to print milliseconds; this unit and that divisor must change together.
BENCHMARK(BM_PageFlow)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<long, double> realTime;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const long factor = std::atol(run.run_name.args.c_str());
            // Single runs count until a median turns up. With repetitions the median then replaces
            // them, and single runs of later sizes are passed over.
            if (run.run_type == Run::RT_Iteration && !medians_)
                realTime[factor] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                realTime[factor] = run.GetAdjustedRealTime(), medians_ = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    bool medians_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto one = reporter.realTime.find(1);
    // A filter that leaves out /1 leaves no time to compare with, so the summary is skipped.
    if (one == reporter.realTime.end() || one->second <= 0) return 0;
    std::printf("\nOne page of about 3,000 glyphs: %.3f ms (target: at most 2 ms)\n", one->second / 1000.0);
    std::printf("Growth (time / (line factor x time at 1x); n log n allows about 1 + log(factor)/log(n)):\n");
    const double n = 2.0 * kLinesPerColumn + 1;
    for (const auto& [factor, time] : reporter.realTime) {
        if (factor == 1) continue;
        const double ratio = time / (static_cast<double>(factor) * one->second);
        // At 4x this is log(468) / log(117) = 1.29, so a ratio above 1.61 is flagged; linear cost
        // would give 1, quadratic 4.
        const double nlogn = std::log(n * static_cast<double>(factor)) / std::log(n);
        std::printf("  %2ldx lines  %.2f  (n log n: %.2f)%s\n", factor, ratio, nlogn,
                    ratio > 1.25 * nlogn ? "  (grows faster than n log n)" : "");
    }
    return 0;
}
