// Reading a Word document of about 300 pages (paragraphs with mixed formatting, headings,
// lists and a table per page) into the document model. When pandoc is installed, the
// same file is also read with "pandoc -f docx -t native" and the ratio printed.
//   bench_DocxReaderBench --generate PAGES FILE   writes the generated document
//   bench_DocxReaderBench --read FILE             reads FILE into the model, as a command, for
//                                                 comparing whole processes (bench/run-peers)

#include "DocxSample.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"

#include <QCoreApplication>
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

const QByteArray& pages300() {
    static const QByteArray data = zelk::bench::docxSample(300);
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
    const QByteArray bytes = zelk::bench::docxSample(pages);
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
