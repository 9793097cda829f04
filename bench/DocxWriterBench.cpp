// Writing a long document model as a Word package: about 300 pages of Japanese and
// English paragraphs, headings, lists, links and a table every ten pages.
//   bench_DocxWriterBench --convert IN.md OUT.docx   one whole Markdown to Word conversion, as a
//                                                     command, for comparing whole processes
//                                                     (bench/run-peers; bench_markdown --generate
//                                                     writes the input)
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkDoc/PlainText/PlainTextReader.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <string>

namespace {

// Builds the model in memory. The content depends only on the page count, so results of different
// runs can be compared.
zelk::DocModel longModel(int pages) {
    using namespace zelk;
    DocModel model;
    model.title = QStringLiteral("長い文書");
    for (int page = 0; page < pages; ++page) {
        model.blocks.push_back(
            DocBlock::heading(2, DocParagraph::fromText(QStringLiteral("第%1章 Chapter").arg(page + 1))));
        for (int i = 0; i < 6; ++i) {
            // The plain run is used twice in the paragraph, around the bold run and the link, so
            // each paragraph has four runs.
            DocRun plain(QStringLiteral("これは本文の段落です。The quick brown fox jumps over the lazy dog. "));
            DocRun bold(QStringLiteral("強調された語 "));
            bold.bold = true;
            bold.fontName = QStringLiteral("HiraginoSans-W6");
            DocRun link(QStringLiteral("リンク"));
            // The modulo leaves 20 different addresses. For 300 pages there are 1800 links, so
            // each address comes up 90 times.
            link.link = QStringLiteral("https://example.org/page/%1").arg(page % 20);
            model.blocks.push_back(DocBlock::paragraph(DocParagraph({plain, bold, link, plain})));
        }
        for (int i = 0; i < 4; ++i) {
            // The first two fields alternate: i = 0 gives true and 0, i = 1 gives false and 1.
            // Neighbouring entries therefore differ in both.
            model.blocks.push_back(DocBlock::listItem(
                DocListItem{i % 2 == 0, i % 2, std::nullopt, DocParagraph::fromText(QStringLiteral("項目 item"))}));
        }
        // True for page indexes 9, 19, 29 and so on: 300 pages give 30 tables, and fewer than 10
        // give none.
        if (page % 10 == 9) {
            DocTable table;
            table.headerRows = 1;
            for (int r = 0; r < 12; ++r) {
                std::vector<DocTableCell> row;
                for (int c = 0; c < 5; ++c)
                    row.push_back(DocTableCell::fromText(QStringLiteral("セル %1-%2").arg(r).arg(c)));
                table.rows.push_back(row);
            }
            model.blocks.push_back(DocBlock::table(table));
        }
        model.blocks.push_back(DocBlock::pageBreak());
    }
    return model;
}

// The model is built before the loop, so only writing is timed. The bytes are released within each
// iteration, so freeing them counts too.
void BM_DocxWriter300Pages(benchmark::State& state) {
    const zelk::DocModel model = longModel(300);
    for (auto _ : state) {
        const QByteArray bytes = zelk::DocxWriter::data(model);
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_DocxWriter300Pages)->Unit(benchmark::kMillisecond);

// What converting a Markdown file to Word does: read, decode, parse, write the package.
int convert(const char* from, const char* to) {
    // Returns the exit code of the process: 1 with a message on stderr when the source cannot be
    // opened or the writer throws, otherwise 0.
    const QString path = QString::fromLocal8Bit(from);
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", from);
        return 1;
    }
    const QString text = zelk::PlainTextReader::decode(source.readAll());
    const zelk::DocModel model = zelk::MarkdownReader::model(text, QFileInfo(path).absolutePath());
    // The writer reports failure by throwing, so the exception is turned into a message and an
    // exit code here.
    try {
        zelk::DocxWriter::write(model, QString::fromLocal8Bit(to));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot write %s: %s\n", to, e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Handled before the benchmark library sees the arguments, so that a conversion runs no
    // benchmarks. Any other argument count goes on to the benchmarks.
    if (argc == 4 && std::string(argv[1]) == "--convert") return convert(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
