// PDF reconstruction: a born-digital document rebuilt from its PDF, in process and as the
// application runs it (bench/run-reconstruction compares whole processes with pdftotext
// and pdftohtml -xml).
//   bench_reconstruction --generate-docx PAGES FILE   writes a Word document of about PAGES
//                           A4 pages: numbered headings, Japanese and English prose, bulleted
//                           and numbered lists, a table and a picture on every page; made into
//                           a PDF by LibreOffice, it is the input of the comparison
//   bench_reconstruction --run ACTION FILE            runs ACTION on FILE through the engine
// Without a mode and with ZELK_RECONSTRUCTION_PDF naming such a PDF, BM_Analyze times the
// document analysis, BM_Model the whole reconstruction and BM_Workbook the workbook of it.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkPDF/Reconstruction/PDFReconstructor.h"
#include "ZelkPDF/Reconstruction/PDFTableExtractor.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "bench/EngineRun.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

using namespace zelk;

DocBlock para(const QString& text) { return DocBlock::paragraph(DocParagraph::fromText(text)); }

// A chart-like picture, different on every page.
DocImage picture(int page) {
    // Bars start at x = 20 and step by 42, so the eighth spans 314 to 344 and stays inside the 360
    // pixel width.
    QImage image(360, 180, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < 8; ++i) {
        // The remainder keeps h between 20 and 159, so a bar standing on y = 170 never reaches
        // above y = 11. On page 1 the first two bars are 20 + 37 = 57 and 20 + 90 = 110 high.
        const int h = 20 + (page * 37 + i * 53) % 140;
        // fromHsv takes hues from 0 to 359, hence the remainder by 360.
        painter.fillRect(20 + i * 42, 170 - h, 30, h, QColor::fromHsv((page * 29 + i * 40) % 360, 160, 200));
    }
    // Painting must be finished before the image is encoded, as the painter still holds the image
    // until then.
    painter.end();
    const std::optional<QByteArray> png = ImageCodec::encode(image, DocImageFormat::png, 1);
    // The last two sizes are three quarters of the pixel sizes, which keeps the 2:1 shape.
    return DocImage::make(png.value_or(QByteArray()), DocImageFormat::png, 360, 180, 270.0, 135.0);
}

// Appends 13 blocks per page plus a break between pages, so 10 pages give 139 blocks. Everything
// derives from the page number, so the same count always builds the same text and pictures.
DocModel document(int pages) {
    const QString japanese = QString::fromUtf8(
        "本章では第%1四半期の結果を述べる。各部門の数字をまとめ、前年と比べた動きを示したうえで、"
        "次の期に向けた課題を整理する。数字はすべて速報値であり、確定値とは多少異なることがある。");
    const QString english = QStringLiteral(
        "The figures for section %1 were collected from every office and checked against the ledger. "
        "Where an office reported late, the previous month was carried forward and marked as an estimate.");
    DocModel model;
    model.title = QStringLiteral("Quarterly report");
    for (int page = 1; page <= pages; ++page) {
        // arg replaces both %1 markers at once: page 3 reads "3. 第3章の報告". The number is part of
        // the heading's text.
        model.blocks.push_back(
            DocBlock::heading(1, DocParagraph::fromText(QString::fromUtf8("%1. 第%1章の報告").arg(page))));
        model.blocks.push_back(para(japanese.arg(page)));
        model.blocks.push_back(para(english.arg(page)));
        model.blocks.push_back(
            DocBlock::heading(2, DocParagraph::fromText(QStringLiteral("%1.1 Highlights").arg(page))));
        for (int i = 0; i < 3; ++i)
            model.blocks.push_back(DocBlock::listItem(
                {false, 0, std::nullopt,
                 DocParagraph::fromText(QString::fromUtf8("要点 %1: 売上は前年を上回った").arg(i + 1))}));
        // The number passed restarts at 1 on every page, where the bullets above pass none.
        for (int i = 0; i < 3; ++i)
            model.blocks.push_back(DocBlock::listItem(
                {true, 0, i + 1,
                 DocParagraph::fromText(QStringLiteral("Step %1 of the plan for next quarter").arg(i + 1))}));
        DocTable table;
        table.headerRows = 1;
        const char* header[] = {"部門", "Sales", "Change", "備考"};
        std::vector<DocTableCell> top;
        for (const char* h : header) top.push_back(DocTableCell::fromText(QString::fromUtf8(h)));
        table.rows.push_back(top);
        // Four body rows under the header. Page 1, row 1 gets 1000 + 17 + 131 = 1148 and 95 + 2 =
        // 97%; the percentage stays within 95 to 109. The last % in "%1%" has no digit after it,
        // so arg leaves it as text.
        for (int r = 1; r < 5; ++r)
            table.rows.push_back({DocTableCell::fromText(QString::fromUtf8("営業%1部").arg(r)),
                                  DocTableCell::fromText(QString::number(1000 + page * 17 + r * 131)),
                                  DocTableCell::fromText(QStringLiteral("%1%").arg(95 + (page + r) % 15)),
                                  DocTableCell::fromText(QString::fromUtf8("見込み"))});
        model.blocks.push_back(DocBlock::table(table));
        model.blocks.push_back(DocBlock::image(picture(page)));
        model.blocks.push_back(para(english.arg(page)));
        // No break follows the last page, which would otherwise end the document with an empty
        // one.
        if (page < pages) model.blocks.push_back(DocBlock::pageBreak());
    }
    return model;
}

// The result is the process's exit code; an exception from building or writing the document
// becomes a message and 1.
int generate(int pages, const char* path) {
    try {
        DocxWriter::write(document(pages), QString::fromLocal8Bit(path));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, e.what());
        return 1;
    }
}

// Returns null once the state is marked as skipped, so a caller must return before its timing
// loop. Reading and opening happen here, outside the measured time.
std::unique_ptr<PdfDocument> input(benchmark::State& state) {
    const char* path = std::getenv("ZELK_RECONSTRUCTION_PDF");
    QFile file(QString::fromLocal8Bit(path ? path : ""));
    if (!path || !file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("ZELK_RECONSTRUCTION_PDF names no readable PDF");
        return nullptr;
    }
    std::unique_ptr<PdfDocument> doc = PdfDocument::open(file.readAll());
    if (!doc) state.SkipWithError("not a PDF");
    return doc;
}

// Shared by BM_Analyze and BM_Model, so that the difference between their times is not one of
// options.
PDFReconstructionOptions engineOptions() {
    return PDFReconstructionOptions(true, true, true, false, {QStringLiteral("ja-JP"), QStringLiteral("en-US")}, true);
}

void perPage(benchmark::State& state, int pages) {
    state.counters["pages"] = pages;
    // The invariant rate is pages times iterations over time, and kInvert turns it into seconds
    // per page: 20 pages run 10 times in 4 s are 50 pages per second, shown as 0.02 s.
    state.counters["per_page"] = benchmark::Counter(
        static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Analyze(benchmark::State& state) {
    const std::unique_ptr<PdfDocument> doc = input(state);
    if (!doc) return;
    for (auto _ : state) {
        // A new analyzer for each iteration keeps one run's pages out of the next; only the opened
        // document is shared.
        DocumentAnalyzer analyzer(engineOptions());
        analyzer.analyze(*doc);
        benchmark::DoNotOptimize(analyzer.pages.data());
    }
    perPage(state, doc->pageCount());
}
BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond);

void BM_Model(benchmark::State& state) {
    const std::unique_ptr<PdfDocument> doc = input(state);
    if (!doc) return;
    for (auto _ : state) benchmark::DoNotOptimize(PDFReconstructor::model(*doc, engineOptions()));
    perPage(state, doc->pageCount());
}
BENCHMARK(BM_Model)->Unit(benchmark::kMillisecond);

void BM_Workbook(benchmark::State& state) {
    const std::unique_ptr<PdfDocument> doc = input(state);
    if (!doc) return;
    for (auto _ : state) benchmark::DoNotOptimize(PDFTableExtractor::workbook(*doc, false, {}));
    perPage(state, doc->pageCount());
}
BENCHMARK(BM_Workbook)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin when constructed. A
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt removes the options it knows from argc and argv here, so the counts tested below are of
    // what remains.
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number, and max raises that or a negative count to one
    // page.
    if (argc == 4 && std::string(argv[1]) == "--generate-docx")
        return generate(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--run") return bench::runAction(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
