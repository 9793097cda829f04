// Spreadsheets: the XLSX reader and writer and the CSV codec on a generated sheet of ROWS
// rows and 10 columns of Japanese text and numbers (a header row, names, places, notes,
// amounts, codes), in process, and whole conversions as commands for bench/run-peers.
//   bench_sheets --generate-xlsx ROWS FILE   writes the sheet as a workbook
//   bench_sheets --generate-csv ROWS FILE    writes the same cells as UTF-8 CSV
//   bench_sheets --run ACTION FILE           runs ACTION ("to.csv", "to.xlsx") on FILE
//                                            through the engine, as the application does
//   bench_sheets --read FILE                 reads the workbook FILE and nothing else
// Without a mode, the in-process timings of 200,000 rows: BM_XlsxRead (XlsxReader::readData),
// BM_XlsxWrite (XlsxWriter::data), BM_CsvRead (CSVCodec::read of the bytes), BM_CsvEncode.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkOffice/Csv/CSVCodec.h"
#include "ZelkOffice/Csv/Internal/CSVFiles.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Xlsx/Internal/XlsxFiles.h"
#include "ZelkOffice/Xlsx/Internal/XmlScan.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"
#include "bench/EngineRun.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using namespace zelk;

constexpr int defaultRows = 200'000;

Sheet japaneseSheet(int rows) {
    static const char* const families[] = {"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村"};
    static const char* const given[] = {"太郎", "花子", "一郎", "陽子", "健二", "美咲", "翔太", "結衣", "大輔"};
    static const char* const places[] = {"東京都", "大阪府", "北海道", "福岡県", "愛知県", "京都府", "沖縄県"};
    static const char* const notes[] = {"至急対応", "確認済み", "保留中です", "担当者に連絡してください", "問題なし"};
    Sheet sheet{QStringLiteral("売上一覧"), {}};
    sheet.rows.reserve(std::size_t(rows) + 1);
    sheet.rows.push_back({CellValue::text("番号"), CellValue::text("氏名"), CellValue::text("都道府県"),
                          CellValue::text("住所"), CellValue::text("金額"), CellValue::text("数量"),
                          CellValue::text("比率"), CellValue::text("コード"), CellValue::text("メモ"),
                          CellValue::text("担当")});
    for (int i = 0; i < rows; ++i) {
        const auto u = unsigned(i);
        const QString name = QString::fromUtf8(families[u % 8]) + QString::fromUtf8(given[(u / 8) % 9]);
        sheet.rows.push_back({
            CellValue::number(i + 1),
            CellValue::text(name),
            CellValue::text(QString::fromUtf8(places[u % 7])),
            CellValue::text(QString::fromUtf8(places[(u / 7) % 7]) +
                            QStringLiteral("中央区%1丁目%2番").arg(u % 9 + 1).arg(u % 97 + 1)),
            CellValue::number(double(u % 100'000) * 1.25),
            CellValue::number(u % 50),
            CellValue::number(double(u % 1000) / 1000.0),
            CellValue::text(QStringLiteral("A-%1").arg(u, 6, 10, QLatin1Char('0'))),
            CellValue::text(QString::fromUtf8(notes[u % 5])),
            CellValue::text(QString::fromUtf8(families[(u / 3) % 8])),
        });
    }
    return sheet;
}

const Sheet& sheet() {
    static const Sheet s = japaneseSheet(defaultRows);
    return s;
}
const QByteArray& xlsx() {
    static const QByteArray bytes = XlsxWriter::data(Workbook{{sheet()}});
    return bytes;
}
const QByteArray& csv() {
    static const QByteArray bytes = CSVCodec::encode(sheet(), U',', true);
    return bytes;
}

int generate(bool asXlsx, int rows, const char* path) {
    try {
        const Sheet s = japaneseSheet(rows);
        if (asXlsx)
            XlsxWriter::write(Workbook{{s}}, QString::fromLocal8Bit(path));
        else
            CSVCodec::write(s, QString::fromLocal8Bit(path), U',', true);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, e.what());
        return 1;
    }
}

void BM_XlsxRead(benchmark::State& state) {
    xlsx();
    for (auto _ : state) benchmark::DoNotOptimize(XlsxReader::readData(xlsx()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * xlsx().size());
}
BENCHMARK(BM_XlsxRead)->Unit(benchmark::kMillisecond);

// The stages of reading the worksheet part: inflating it piece by piece, and inflating and
// tokenizing it without acting on the events.
void BM_XlsxInflateSheet(benchmark::State& state) {
    const ZipReader zip(xlsx());
    const ZipEntry entry = *zip.entry(QStringLiteral("xl/worksheets/sheet1.xml"));
    for (auto _ : state) {
        std::size_t total = 0;
        zip.read(entry, [&](const char*, std::size_t n) { total += n; });
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_XlsxInflateSheet)->Unit(benchmark::kMillisecond);

void BM_XlsxScanSheet(benchmark::State& state) {
    struct Nothing final : XmlScan::Handler {
        std::size_t events = 0;
        void start(XmlScan::Tag, const std::vector<XmlScan::Attribute>&) override { ++events; }
        void end(XmlScan::Tag) override { ++events; }
        void text(std::string_view) override { ++events; }
    };
    const ZipReader zip(xlsx());
    const ZipEntry entry = *zip.entry(QStringLiteral("xl/worksheets/sheet1.xml"));
    for (auto _ : state) {
        Nothing handler;
        XmlScan::Scanner scanner(handler);
        zip.read(entry, [&](const char* data, std::size_t n) { scanner.feed(data, n); });
        benchmark::DoNotOptimize(scanner.finish());
        benchmark::DoNotOptimize(handler.events);
    }
}
BENCHMARK(BM_XlsxScanSheet)->Unit(benchmark::kMillisecond);

void BM_XlsxWrite(benchmark::State& state) {
    const Workbook book{{sheet()}};
    for (auto _ : state) benchmark::DoNotOptimize(XlsxWriter::data(book));
}
BENCHMARK(BM_XlsxWrite)->Unit(benchmark::kMillisecond);

void BM_CsvRead(benchmark::State& state) {
    csv();
    for (auto _ : state) benchmark::DoNotOptimize(CSVCodec::read(csv(), std::nullopt, QStringLiteral("s")));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * csv().size());
}
BENCHMARK(BM_CsvRead)->Unit(benchmark::kMillisecond);

void BM_CsvEncode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CSVCodec::encode(sheet(), U',', true));
}
BENCHMARK(BM_CsvEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::string(argv[1]) == "--generate-xlsx" || std::string(argv[1]) == "--generate-csv"))
        return generate(std::string(argv[1]) == "--generate-xlsx", std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--run") return bench::runAction(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--read") {
        const Workbook book = XlsxReader::read(QString::fromLocal8Bit(argv[2]));
        std::printf("%zu rows\n", book.sheets.empty() ? std::size_t(0) : book.sheets.front().rows.size());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
