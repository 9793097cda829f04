// PDF page content on a real file: the content-stream scan of every page on one thread.
//   bench_pdfcontent --scan FILE        scans every page once (with vectors), as a command
//   bench_pdfcontent --lines FILE       the text lines of every page (scan, glyphs, segments,
//                                       ruby, lines), as a command
//   ZELK_BENCH_PDF=FILE bench_pdfcontent  Google Benchmark of both, with the time per page
// bench/run-pdf-peers makes the input (a LibreOffice export) and compares with poppler's tools.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextExtractor.h"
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

// What the layout analysis does for the text of each page.
std::size_t linesOfAll(const PdfDocument& doc) {
    StyleTable styles;
    std::size_t lines = 0;
    for (int i = 0; i < doc.pageCount(); ++i) {
        const PdfPage page = *doc.page(i);
        const PageGeometry geo = PageGeometry::of(page);
        const PageGraphics g = GraphicsScanner::scan(page, geo, true);
        const std::vector<Glyph> glyphs = TextExtractor::glyphs(page, geo, styles, g.textRuns);
        std::vector<Segment> segments = TextExtractor::segments(glyphs, styles, 1.2);
        TextExtractor::removeRuby(segments, styles);
        lines += TextExtractor::lines(segments, i, styles).size();
    }
    return lines;
}

void perPage(benchmark::State& state, std::size_t (*work)(const PdfDocument&)) {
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
        benchmark::DoNotOptimize(work(*doc));
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_ScanEveryPage(benchmark::State& state) { perPage(state, scanAll); }
BENCHMARK(BM_ScanEveryPage)->Unit(benchmark::kMillisecond);
void BM_TextLinesEveryPage(benchmark::State& state) { perPage(state, linesOfAll); }
BENCHMARK(BM_TextLinesEveryPage)->Unit(benchmark::kMillisecond);

int command(const char* path, std::size_t (*work)(const PdfDocument&), const char* what) {
    std::unique_ptr<PdfDocument> doc = load(readFile(path));
    if (!doc) return 1;
    const std::size_t n = work(*doc);
    std::printf("%d pages, %zu %s\n", doc->pageCount(), n, what);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--scan") return command(argv[2], scanAll, "items");
    if (argc == 3 && std::string(argv[1]) == "--lines") return command(argv[2], linesOfAll, "lines");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
