// PDF page content on a real file: the content-stream scan of every page on one thread.
//   bench_pdfcontent --scan FILE        scans every page once (with vectors), as a command
//   ZELK_BENCH_PDF=FILE bench_pdfcontent  Google Benchmark of the same, with the time per page
// bench/run-pdf-peers makes the input (a LibreOffice export) and compares with poppler's tools.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace zelk;

QByteArray readFile(const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::unique_ptr<PdfDocument> load(const QByteArray& bytes) {
    std::unique_ptr<PdfDocument> doc = PdfDocument::open(bytes);
    if (!doc) std::fprintf(stderr, "not a PDF\n");
    return doc;
}

std::size_t scanAll(const PdfDocument& doc) {
    std::size_t items = 0;
    for (int i = 0; i < doc.pageCount(); ++i) {
        const PdfPage page = *doc.page(i);
        const PageGraphics g = GraphicsScanner::scan(page, PageGeometry::of(page), true);
        items += g.textRuns.size() + g.rules.size() + g.fills.size() + g.shapes.size() + g.images.size();
    }
    return items;
}

void BM_ScanEveryPage(benchmark::State& state) {
    const char* path = std::getenv("ZELK_BENCH_PDF");
    if (!path) {
        state.SkipWithError("set ZELK_BENCH_PDF to a PDF file");
        return;
    }
    // A document freshly opened for each iteration: the first scan of a page also reads its
    // objects from the file, as a conversion does.
    const QByteArray bytes = readFile(path);
    std::size_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<PdfDocument> doc = load(bytes);
        if (!doc) {
            state.SkipWithError("not a PDF");
            return;
        }
        pages = static_cast<std::size_t>(doc->pageCount());
        state.ResumeTiming();
        benchmark::DoNotOptimize(scanAll(*doc));
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanEveryPage)->Unit(benchmark::kMillisecond);

int scanCommand(const char* path) {
    std::unique_ptr<PdfDocument> doc = load(readFile(path));
    if (!doc) return 1;
    const std::size_t items = scanAll(*doc);
    std::printf("%d pages, %zu items\n", doc->pageCount(), items);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--scan") return scanCommand(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
