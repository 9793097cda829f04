// One engine action as the application runs it, for comparing whole processes with a peer
// tool (bench/run-peers), and the same action in process.
//   bench_engine --generate-docx PAGES FILE   writes a Japanese Word document of about PAGES
//                                             A4 pages (headings, paragraphs, lists, a table)
//   bench_engine --generate-rtf PAGES FILE    writes the same document as RTF, as our RTF
//                                             writer writes it
//   bench_engine --run ACTION FILE            runs ACTION on FILE through the engine; the
//                                             output lands beside FILE, named as the
//                                             application names it
// Without a mode, BM_EngineToPDF times "to.pdf" of the 20-page document in process, and
// BM_ReadRTF the reading of about 10 MB of that document as RTF into attributed text.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkDoc/RTF/RTFReader.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkOffice/RichText/RichTextIO.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "ZelkShared/Catalog/Act.h"
#include "bench/EngineRun.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using namespace zelk;

DocBlock para(const QString& text) { return DocBlock::paragraph(DocParagraph::fromText(text)); }

// One section is a little under one A4 page at the body size of the written document.
DocModel japaneseModel(int pages) {
    const QString body = QString::fromUtf8(
        "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
        "ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで"
        "聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。第%1節。");
    DocModel model;
    model.title = QString::fromUtf8("二十頁の報告書");
    for (int page = 1; page <= pages; ++page) {
        model.blocks.push_back(
            DocBlock::heading(1, DocParagraph::fromText(QString::fromUtf8("第%1章 概要").arg(page))));
        for (int i = 0; i < 3; ++i) {
            DocRun plain(body.arg(page));
            DocRun bold(QString::fromUtf8("重要な点。"));
            bold.bold = true;
            model.blocks.push_back(DocBlock::paragraph(DocParagraph({plain, bold})));
        }
        for (int i = 0; i < 4; ++i)
            model.blocks.push_back(
                DocBlock::listItem({i % 2 == 0, i % 2, std::nullopt,
                                    DocParagraph::fromText(QString::fromUtf8("箇条書きの項目 %1").arg(i + 1))}));
        DocTable table;
        table.headerRows = 1;
        for (int r = 0; r < 4; ++r) {
            std::vector<DocTableCell> row;
            for (int c = 0; c < 4; ++c)
                row.push_back(DocTableCell::fromText(QString::fromUtf8("セル %1-%2").arg(r + 1).arg(c + 1)));
            table.rows.push_back(row);
        }
        model.blocks.push_back(DocBlock::table(table));
        model.blocks.push_back(para(body.arg(page)));
        if (page < pages) model.blocks.push_back(DocBlock::pageBreak());
    }
    return model;
}

int generate(int pages, const char* path) {
    try {
        DocxWriter::write(japaneseModel(pages), QString::fromLocal8Bit(path));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, e.what());
        return 1;
    }
}

int generateRTF(int pages, const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(RichTextIO::richText(japaneseModel(pages)));
    return 0;
}

// The stages of "to.pdf": reading the package into the model, then laying out and writing
// the pages. The same content without its page breaks shows what each forced break costs
// the layout.
const QByteArray& twentyPages() {
    static const QByteArray bytes = DocxWriter::data(japaneseModel(20));
    return bytes;
}

void BM_ReadDocx(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DocxReader::modelFromData(twentyPages()));
}
BENCHMARK(BM_ReadDocx)->Unit(benchmark::kMillisecond);

void BM_RenderPDF(benchmark::State& state) {
    DocModel model = DocxReader::modelFromData(twentyPages());
    if (state.range(0) == 0)
        std::erase_if(model.blocks, [](const DocBlock& b) { return b.kind() == DocBlock::Kind::pageBreak; });
    for (auto _ : state) benchmark::DoNotOptimize(PDFRenderer::pdfData(model, std::nullopt, false, nullptr));
    state.SetLabel(state.range(0) ? "with page breaks" : "page breaks removed");
}
BENCHMARK(BM_RenderPDF)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_EngineToPDF(benchmark::State& state) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("報告書.docx"));
    DocxWriter::write(japaneseModel(int(state.range(0))), source);
    for (auto _ : state) {
        const EngineResult result = Engine().run(Act::toPDF, {source});
        state.PauseTiming();
        for (const QString& output : result.outputs) QFile::remove(output);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineToPDF)->Arg(20)->Unit(benchmark::kMillisecond);

// Reading RTF: the pages are repeated until the file holds about 10 MB.
void BM_ReadRTF(benchmark::State& state) {
    int pages = 20;
    QByteArray rtf = RichTextIO::richText(japaneseModel(pages));
    while (rtf.size() < 10'000'000) {
        pages *= 2;
        rtf = RichTextIO::richText(japaneseModel(pages));
    }
    for (auto _ : state) benchmark::DoNotOptimize(RTFReader::attributed(rtf, {}));
    state.counters["MB"] = static_cast<double>(rtf.size()) / 1e6;
}
BENCHMARK(BM_ReadRTF)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Pages are laid out with Qt's fonts; no display is needed for that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--generate-docx")
        return generate(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--generate-rtf")
        return generateRTF(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--run") return bench::runAction(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
