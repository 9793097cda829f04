// Opening a Word document of 400 pages for editing (paragraphs with mixed formatting,
// headings, lists, a table and a picture per page, a header and a footer), beside reading the
// same file into the conversion model.
//   bench_DocxEditBench                       timings, then the peak memory of each reader
//   bench_DocxEditBench --memory edit|convert FILE
//                                             one read in this process; prints how far it
//                                             raised the peak resident size (internal)

#include "DocxSample.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"

#include <QFile>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kPages = 400;

const QByteArray& pages400() {
    static const QByteArray data = zelk::bench::docxSample(kPages, zelk::bench::DocxSample::withPicturesAndPageTexts);
    return data;
}

void BM_DocxOpenForEditing400Pages(benchmark::State& state) {
    for (auto _ : state) {
        zelk::DocxDocument document(pages400());
        benchmark::DoNotOptimize(document.attributed()->blockCount());
    }
    state.SetBytesProcessed(state.iterations() * pages400().size());
}
BENCHMARK(BM_DocxOpenForEditing400Pages)->Unit(benchmark::kMillisecond);

void BM_DocxConvertingRead400Pages(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(zelk::DocxReader::modelFromData(pages400()));
    state.SetBytesProcessed(state.iterations() * pages400().size());
}
BENCHMARK(BM_DocxConvertingRead400Pages)->Unit(benchmark::kMillisecond);

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One read in this process of the file at `path`: how far it raised the peak resident size
// above the peak with the file's bytes in memory.
int memory(const std::string& which, const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QByteArray bytes = file.readAll();
    const long before = peakKiB();
    if (which == "edit") {
        zelk::DocxDocument document(bytes);
        benchmark::DoNotOptimize(document.attributed()->blockCount());
    } else {
        benchmark::DoNotOptimize(zelk::DocxReader::modelFromData(bytes));
    }
    std::printf("%ld\n", peakKiB() - before);
    return 0;
}

void compareMemory(const char* self) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("400.docx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pages400()) != pages400().size()) return;
    file.close();
    long figures[2] = {0, 0};
    const char* kinds[2] = {"edit", "convert"};
    for (int i = 0; i < 2; ++i) {
        QProcess process;
        process.start(QString::fromLocal8Bit(self), {QStringLiteral("--memory"), QString::fromLatin1(kinds[i]), path});
        process.waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            std::fprintf(stderr, "the %s read failed: %s\n", kinds[i], process.readAllStandardError().constData());
        figures[i] = process.readAllStandardOutput().trimmed().toLong();
    }
    std::printf("peak memory of one read, %d pages (%.0f KB file): editing %.1f MB, converting %.1f MB\n", kPages,
                double(pages400().size()) / 1e3, double(figures[0]) / 1024.0, double(figures[1]) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Fonts and pictures need a GUI application; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--memory") return memory(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    compareMemory(argv[0]);
    return 0;
}
