// Reading a Word document of about 300 pages (paragraphs with mixed formatting, headings,
// lists and a table per page) into the document model. When pandoc is installed, the
// same file is also read with "pandoc -f docx -t native" and the ratio printed.
//   bench_DocxReaderBench --generate PAGES FILE   writes the generated document
//   bench_DocxReaderBench --read FILE             reads FILE into the model, as a command, for
//                                                 comparing whole processes (bench/run-peers)

#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

QByteArray document(int pages) {
    const QString ns = QStringLiteral(
        " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
    const QString sentence =
        QStringLiteral("The quick brown fox jumps over the lazy dog, 日本語の文章も少し混ぜます。 ");
    QString body;
    for (int page = 0; page < pages; ++page) {
        body +=
            QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Chapter %1</w:t></w:r></w:p>")
                .arg(page + 1);
        for (int p = 0; p < 8; ++p) {
            body += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">") + sentence.repeated(3) +
                    QStringLiteral(
                        "</w:t></w:r><w:r><w:rPr><w:b/><w:color w:val=\"C00000\"/></w:rPr><w:t>bold part</w:t>"
                        "</w:r><w:r><w:t xml:space=\"preserve\"> and </w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
                        "<w:t>italic</w:t></w:r></w:p>");
        }
        for (int i = 0; i < 3; ++i) {
            body += QStringLiteral(
                "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                "<w:r><w:t>list entry</w:t></w:r></w:p>");
        }
        body += QStringLiteral("<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>");
        for (int row = 0; row < 3; ++row) {
            body += QStringLiteral(
                "<w:tr><w:tc><w:p><w:r><w:t>cell a</w:t></w:r></w:p></w:tc>"
                "<w:tc><w:p><w:r><w:t>cell b</w:t></w:r></w:p></w:tc></w:tr>");
        }
        body += QStringLiteral("</w:tbl><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
    }
    zelk::ZipWriter zip(QDateTime::currentDateTime());
    zip.addText(QStringLiteral("_rels/.rels"),
                QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"),
                true);
    zip.addText(QStringLiteral("[Content_Types].xml"),
                QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                               "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                               "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd."
                               "openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"),
                true);
    zip.addText(
        QStringLiteral("word/styles.xml"),
        QStringLiteral("<w:styles%1><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                       "<w:name w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
                       "<w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/>"
                       "</w:pPr></w:style></w:styles>")
            .arg(ns),
        true);
    zip.addText(QStringLiteral("word/numbering.xml"),
                QStringLiteral("<w:numbering%1><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt "
                               "w:val=\"decimal\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId "
                               "w:val=\"0\"/></w:num></w:numbering>")
                    .arg(ns),
                true);
    zip.addText(QStringLiteral("word/document.xml"),
                QStringLiteral("<w:document%1><w:body>%2</w:body></w:document>").arg(ns, body), true);
    return zip.finalize();
}

const QByteArray& pages300() {
    static const QByteArray data = document(300);
    return data;
}

void BM_DocxRead300Pages(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zelk::DocxReader::modelFromData(pages300()));
    state.SetBytesProcessed(state.iterations() * pages300().size());
}
BENCHMARK(BM_DocxRead300Pages)->Unit(benchmark::kMillisecond);

void comparePandoc() {
    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (pandoc.isEmpty()) {
        std::printf("pandoc not installed: no comparison\n");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("300.docx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(pages300());
    file.close();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(pandoc,
                  {QStringLiteral("-f"), QStringLiteral("docx"), QStringLiteral("-t"), QStringLiteral("native"), path});
    process.waitForFinished(-1);
    const double pandocMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    benchmark::DoNotOptimize(zelk::DocxReader::model(path));
    const double ourMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("pandoc %.1f ms, ours %.1f ms, ratio %.1f\n", pandocMs, ourMs, pandocMs / ourMs);
}

int generate(int pages, const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    const QByteArray bytes = document(pages);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// What a conversion's first step does with a Word file: open, unpack and read it into the
// model. The block count goes to standard output so that the work cannot be skipped.
int read(const char* path) {
    try {
        const zelk::DocModel model = zelk::DocxReader::model(QString::fromLocal8Bit(path));
        std::printf("%zu blocks\n", model.blocks.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--generate") return generate(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--read") return read(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    comparePandoc();
    return 0;
}
