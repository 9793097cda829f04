// Pagination of a long mixed document: Japanese and English paragraphs, lists, and a table
// every ten pages. Run the sizes in separate processes to read each one's peak memory:
//   bench_PaginationBench --benchmark_filter=/200
#include "ZelkPDF/Pagination/PDFRenderer.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace zelk;

DocBlock para(const QString& text) { return DocBlock::paragraph(DocParagraph::fromText(text)); }

// About 0.8 of an A4 page of text at 11 points.
void appendSection(std::vector<DocBlock>& blocks, int n) {
    const QString ja = QString::fromUtf8(
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
        "ニャーニャー泣いていた事だけは記憶している。高い山・低い谷を見て日が暮れる。第%1頁。");
    const QString en = QStringLiteral(
        "The quick brown fox jumps over the lazy dog while the office files its reports on page %1; "
        "every paragraph wraps over a few lines so that the layout has real work to do.");
    blocks.push_back(DocBlock::heading(2, DocParagraph::fromText(QStringLiteral("Section %1 見出し").arg(n))));
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(para(ja.arg(n)));
        blocks.push_back(para(en.arg(n)));
    }
    for (int i = 0; i < 4; ++i)
        blocks.push_back(DocBlock::listItem(
            {i % 2 == 0, i % 2, std::nullopt, DocParagraph::fromText(QStringLiteral("項目 item %1").arg(i))}));
    if (n % 13 == 12) {  // a table about every ten pages
        DocTable t;
        t.headerRows = 1;
        for (int r = 0; r < 6; ++r) {
            std::vector<DocTableCell> row;
            for (int c = 0; c < 4; ++c)
                row.push_back(DocTableCell::fromText(QStringLiteral("セル %1-%2").arg(r).arg(c)));
            t.rows.push_back(std::move(row));
        }
        blocks.push_back(DocBlock::table(t));
    }
}

// About that many pages; the "pages" counter gives the count laid out.
DocModel document(int pages) {
    DocModel m;
    m.bodyFontSize = 11;
    m.title = QStringLiteral("Benchmark");
    const int sections = pages * 127 / 100;
    for (int n = 0; n < sections; ++n) appendSection(m.blocks, n);
    return m;
}

void BM_Paginate(benchmark::State& state) {
    const DocModel model = document(static_cast<int>(state.range(0)));
    PDFRenderer::Report report;
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray pdf = PDFRenderer::pdfData(model, std::nullopt, true, &report);
        bytes = static_cast<std::size_t>(pdf.size());
        benchmark::DoNotOptimize(pdf);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["pages"] = static_cast<double>(report.pageCount);
    state.counters["pdfMB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peakMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// The machine is shared: the fastest of a few runs is the figure to compare.
BENCHMARK(BM_Paginate)
    ->Arg(200)
    ->Arg(800)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(4)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
