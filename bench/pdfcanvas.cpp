// The PDF editor's canvas on a long document: how soon the first page shows after opening,
// and what each page costs while scrolling through (drawn off the GUI thread, only pages in
// view and their neighbours).
//   bench_pdfcanvas [--pages N]          N pages of text (300 by default)
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "tests/support/PdfFixtures.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int gPages = 300;

const QByteArray& document() {
    static const QByteArray bytes = [] {
        std::vector<zelk::testing::PageSpec> pages;
        for (int i = 0; i < gPages; ++i) {
            std::string content = "BT /F1 11 Tf 72 760 Td 14 TL";
            for (int line = 0; line < 45; ++line)
                content += " (Page " + std::to_string(i + 1) + ", line " + std::to_string(line + 1) +
                           ": the quick brown fox jumps over the lazy dog) '";
            pages.push_back({"/MediaBox [0 0 612 792]", content + " ET"});
        }
        return zelk::testing::pdfOfPages(pages);
    }();
    return bytes;
}

struct Opened {
    std::unique_ptr<zelk::PDFEditorModel> model;
    std::unique_ptr<zelk::PdfCanvas> canvas;
};

Opened open() {
    Opened o;
    o.model = std::make_unique<zelk::PDFEditorModel>(QStringLiteral("bench.pdf"), zelk::PdfDocument::open(document()),
                                                     zelk::PDFEditorModel::Mode::view);
    o.canvas = std::make_unique<zelk::PdfCanvas>();
    o.canvas->resize(800, 1000);
    o.canvas->setModel(o.model.get());
    o.canvas->configure(zelk::PDFEditorModel::Mode::view);
    o.canvas->show();
    return o;
}

// From the bytes to the first page on screen.
void BM_CanvasFirstPage(benchmark::State& state) {
    for (auto _ : state) {
        Opened o = open();
        while (!o.canvas->hasDrawing(0)) {
            o.canvas->waitForDrawing();
            QCoreApplication::processEvents();
        }
    }
}
BENCHMARK(BM_CanvasFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page further down per iteration, until its drawings are in; the counter gives the
// time per page drawn.
void BM_CanvasScrollPerPage(benchmark::State& state) {
    Opened o = open();
    o.canvas->waitForDrawing();
    QScrollBar* bar = o.canvas->verticalScrollBar();
    const int step = std::max(1, bar->maximum() / std::max(1, gPages - 1));
    const int before = o.canvas->pagesDrawn();
    for (auto _ : state) {
        bar->setValue(bar->value() + step >= bar->maximum() ? 0 : bar->value() + step);
        o.canvas->waitForDrawing();
    }
    state.counters["pagesDrawn"] = o.canvas->pagesDrawn() - before;
    state.counters["perPage"] = benchmark::Counter(o.canvas->pagesDrawn() - before, benchmark::Counter::kIsRate |
                                                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_CanvasScrollPerPage)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--pages") == 0) gPages = std::max(1, std::atoi(argv[i + 1]));
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
