// The PDF operations as the application runs them, for whole-process comparisons with peer
// tools (bench/run-pdf-peers), and in process.
//   bench_pdf --generate PAGES FILE      writes a PDF of PAGES A4 pages of text, headings,
//                                        lists and tables, drawn by our own PDF writer
//   bench_pdf --run ACTION [--dpi N] FILE...
//                                        runs ACTION on the files through the engine (the
//                                        whole selection for combining); outputs land beside
//                                        the first file
// Without a mode, the Google Benchmark cases time combining and page pictures in process.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "ZelkShared/Catalog/Act.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zelk;

DocModel model(int pages) {
    const QString body = QString::fromUtf8(
        "The quarterly report sets out what the team built, what it measured and what is left. "
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
        "ニャーニャー泣いていた事だけは記憶している。Section %1 closes with the figures below.");
    DocModel m;
    m.title = QStringLiteral("Benchmark");
    for (int page = 1; page <= pages; ++page) {
        m.blocks.push_back(DocBlock::heading(1, DocParagraph::fromText(QStringLiteral("Chapter %1").arg(page))));
        for (int i = 0; i < 4; ++i) m.blocks.push_back(DocBlock::paragraph(DocParagraph::fromText(body.arg(page))));
        for (int i = 0; i < 3; ++i)
            m.blocks.push_back(DocBlock::listItem(
                {true, 0, std::nullopt, DocParagraph::fromText(QStringLiteral("Item %1 of the list").arg(i + 1))}));
        DocTable table;
        table.headerRows = 1;
        for (int r = 0; r < 4; ++r) {
            std::vector<DocTableCell> row;
            for (int c = 0; c < 4; ++c) row.push_back(DocTableCell::fromText(QStringLiteral("%1.%2").arg(r).arg(c)));
            table.rows.push_back(row);
        }
        m.blocks.push_back(DocBlock::table(table));
        if (page < pages) m.blocks.push_back(DocBlock::pageBreak());
    }
    return m;
}

QByteArray generated(int pages) { return PDFRenderer::pdfData(model(pages), std::nullopt, true); }

int generate(int pages, const char* path) {
    const QByteArray bytes = generated(pages);
    QFile file(QString::fromLocal8Bit(path));
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int run(int argc, char** argv) {
    const char* action = argv[2];
    EngineOptions options;
    std::vector<QString> files;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--dpi" && i + 1 < argc) {
            options.imageDPI = std::atoi(argv[++i]);
            continue;
        }
        files.push_back(QString::fromLocal8Bit(argv[i]));
    }
    try {
        const EngineResult result = Engine(options).run(action, files);
        for (const QString& output : result.outputs) std::printf("%s\n", qPrintable(output));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s failed: %s\n", action, e.what());
        return 1;
    }
}

void BM_Merge(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray bytes = generated(static_cast<int>(state.range(0)));
    const QString a = dir.filePath(QStringLiteral("a.pdf")), b = dir.filePath(QStringLiteral("b.pdf"));
    for (const QString& p : {a, b}) {
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    for (auto _ : state) {
        const EngineResult result = Engine().run(Act::pdfMerge, {a, b});
        state.PauseTiming();
        for (const QString& output : result.outputs) Files::removeAll(output);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Merge)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PagesToPNG(benchmark::State& state) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("doc.pdf"));
    QFile f(source);
    f.open(QIODevice::WriteOnly);
    f.write(generated(static_cast<int>(state.range(0))));
    f.close();
    for (auto _ : state) {
        const EngineResult result = Engine().run(Act::toPNG, {source});
        state.PauseTiming();
        for (const QString& output : result.outputs) Files::removeAll(output);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PagesToPNG)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The PDF operations need no GUI (pages render through poppler's own rasteriser), so a
    // run starts as the bare process a command-line peer is; laying out a document needs
    // Qt's fonts.
    if (argc >= 4 && std::string(argv[1]) == "--run") {
        QCoreApplication app(argc, argv);
        return run(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--generate") return generate(std::max(1, std::atoi(argv[2])), argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
