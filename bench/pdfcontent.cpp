// PDF page content on a real file: the content-stream scan of every page on one thread.
//   bench_pdfcontent --scan FILE        scans every page once (with vectors), as a command
//   ZELK_BENCH_PDF=FILE bench_pdfcontent  Google Benchmark of the same, with the time per page
// bench/run-pdf-peers makes the input (a LibreOffice export) and compares with poppler's tools.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/Internal/ScanQpdf.h"

#include <benchmark/benchmark.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace zelk;

// The geometry of a page as the document layer makes it: crop box (or media box) moved to the
// origin and turned by the page's rotation.
PageGeometry geometry(QPDFPageObjectHelper page) {
    QPDFObjectHandle::Rectangle box = page.getCropBox(false, true).getArrayAsRectangle();
    const Rect crop(std::min(box.llx, box.urx), std::min(box.lly, box.ury), std::abs(box.urx - box.llx),
                    std::abs(box.ury - box.lly));
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    const long long turn = rotate.isInteger() ? ((rotate.getIntValue() % 360) + 360) % 360 : 0;
    const double x0 = crop.minX(), y0 = crop.minY(), w = crop.width(), h = crop.height();
    AffineTransform t{1, 0, 0, 1, -x0, -y0};
    if (turn == 90) t = {0, -1, 1, 0, -y0, w + x0};
    if (turn == 180) t = {-1, 0, 0, -1, w + x0, h + y0};
    if (turn == 270) t = {0, 1, -1, 0, h + y0, -x0};
    return PageGeometry::make(t, crop);
}

struct Loaded {
    std::unique_ptr<QPDF> qpdf;
    std::vector<QPDFPageObjectHelper> pages;
};

Loaded load(const char* path) {
    Loaded l;
    l.qpdf = std::make_unique<QPDF>();
    l.qpdf->setSuppressWarnings(true);
    l.qpdf->processFile(path);
    l.pages = QPDFPageDocumentHelper(*l.qpdf).getAllPages();
    return l;
}

std::size_t scanAll(Loaded& l) {
    std::size_t items = 0;
    for (QPDFPageObjectHelper& page : l.pages) {
        const PageGraphics g = GraphicsScannerQpdf::scan(page.getObjectHandle(), geometry(page), true);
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
    std::size_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Loaded l = load(path);
        pages = l.pages.size();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scanAll(l));
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanEveryPage)->Unit(benchmark::kMillisecond);

int scanCommand(const char* path) {
    Loaded l = load(path);
    const std::size_t items = scanAll(l);
    std::printf("%zu pages, %zu items\n", l.pages.size(), items);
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
