// Office package foundation against the libraries beneath it:
//   - inflating one ZIP entry with ZipReader against zlib's inflate of the same raw DEFLATE bytes;
//   - a streaming parse of a generated SpreadsheetML sheet with OOXMLSAX against a bare
//     libxml2 SAX2 push parse of the same bytes, fed in the same chunks;
//   - the memory a streaming parse adds on top of its input, at two part sizes.
// Inputs are generated here. After the timings the ratios are printed; the targets are
// inflate <= 1.2 and streaming parse <= 1.5.
//
//   bench_office                      timings, ratios, memory
//   bench_office --memory MB          memory of one parse of an MB-sized sheet (used by the above)
//   bench_office --sheet-mb 50        size of the timed sheet (default 50)
//   bench_office --skip-memory        timings and ratios only (for profiling)

#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- generated inputs ---------------------------------------------------------------

void appendNumber(QByteArray& out, long long value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr - buf);
}

void appendColumn(QByteArray& out, int column) {
    char buf[4];
    int n = 0;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) buf[n++] = char('A' + (c - 1) % 26);
    while (n > 0) out.append(buf[--n]);
}

// A worksheet part as a spreadsheet program writes it: rows of shared-string, number,
// formula and inline-string cells with styles, in the Transitional namespaces. Grows
// until it has at least `bytes` bytes; the buffer is reserved once so that its own
// growth does not show in memory figures.
QByteArray sheetXml(qsizetype bytes) {
    QByteArray out;
    out.reserve(bytes + (64 << 10));
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac\" "
        "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
        "<dimension ref=\"A1:H1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/><sheetData>");
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    for (long long row = 1; out.size() < bytes; ++row) {
        out.append("<row r=\"");
        appendNumber(out, row);
        out.append("\" spans=\"1:8\" x14ac:dyDescent=\"0.25\">");
        for (int col = 0; col < 8; ++col) {
            out.append("<c r=\"");
            appendColumn(out, col);
            appendNumber(out, row);
            out.append('"');
            switch (col % 4) {
                case 0:
                    out.append(" t=\"s\"><v>");
                    appendNumber(out, next() % 5000);
                    out.append("</v></c>");
                    break;
                case 1:
                    out.append(" s=\"2\"><v>");
                    appendNumber(out, next() % 100000);
                    out.append('.');
                    appendNumber(out, next() % 100);
                    out.append("</v></c>");
                    break;
                case 2:
                    out.append("><f>SUM(B");
                    appendNumber(out, row);
                    out.append(":B");
                    appendNumber(out, row + 3);
                    out.append(")</f><v>");
                    appendNumber(out, next() % 1000000);
                    out.append("</v></c>");
                    break;
                default:
                    out.append(" t=\"inlineStr\"><is><t xml:space=\"preserve\">Item ");
                    appendNumber(out, next() % 10000);
                    out.append(" &amp; note</t></is></c>");
                    break;
            }
        }
        out.append("</row>");
    }
    out.append(
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
        "header=\"0.3\" footer=\"0.3\"/></worksheet>");
    return out;
}

// ---- ZIP inflate ---------------------------------------------------------------------

struct ZipFixture {
    QByteArray archive;
    zelk::ZipEntry entry;
    QByteArray raw;  // the entry's DEFLATE bytes as stored
    qsizetype size = 0;
};

const ZipFixture& zipFixture() {
    static const ZipFixture fixture = [] {
        ZipFixture f;
        // 16 MB of sheet XML deflates about 12:1, well inside the reader's ratio bound.
        const QByteArray part = sheetXml(16 << 20);
        zelk::ZipWriter writer(QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
        writer.add(QStringLiteral("xl/worksheets/sheet1.xml"), part, true);
        f.archive = writer.finalize();
        const zelk::ZipReader reader(f.archive);
        f.entry = *reader.entry(QStringLiteral("xl/worksheets/sheet1.xml"));
        if (f.entry.method != 8) throw std::runtime_error("entry not deflated");
        const auto* p = reinterpret_cast<const unsigned char*>(f.archive.constData()) + f.entry.localHeaderOffset;
        const qsizetype start = qsizetype(f.entry.localHeaderOffset) + 30 + (p[26] | p[27] << 8) + (p[28] | p[29] << 8);
        f.raw = f.archive.mid(start, qsizetype(f.entry.compressedSize));
        f.size = part.size();
        return f;
    }();
    return fixture;
}

void BM_ZipReaderInflate(benchmark::State& state) {
    const ZipFixture& f = zipFixture();
    const zelk::ZipReader reader(f.archive);
    for (auto _ : state) {
        QByteArray out = reader.data(f.entry);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * f.size);
}

// One inflate call into a buffer of the known size: the least any reader can do.
void BM_ZlibInflate(benchmark::State& state) {
    const ZipFixture& f = zipFixture();
    for (auto _ : state) {
        QByteArray out(f.size, Qt::Uninitialized);
        z_stream zs{};
        if (inflateInit2(&zs, -15) != Z_OK) throw std::runtime_error("inflateInit2");
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.raw.constData()));
        zs.avail_in = uInt(f.raw.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        if (rc != Z_STREAM_END || qsizetype(zs.total_out) != f.size) throw std::runtime_error("inflate");
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * f.size);
}

// The same plus the CRC-32 check every ZIP reader owes its caller.
void BM_ZlibInflateCrc(benchmark::State& state) {
    const ZipFixture& f = zipFixture();
    for (auto _ : state) {
        QByteArray out(f.size, Qt::Uninitialized);
        z_stream zs{};
        if (inflateInit2(&zs, -15) != Z_OK) throw std::runtime_error("inflateInit2");
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.raw.constData()));
        zs.avail_in = uInt(f.raw.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) throw std::runtime_error("inflate");
        const auto crc = std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(out.constData()), size_t(out.size())));
        if (crc != f.entry.crc) throw std::runtime_error("crc");
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * f.size);
}

BENCHMARK(BM_ZipReaderInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateCrc)->Unit(benchmark::kMillisecond);

// ---- streaming parse -----------------------------------------------------------------

int sheetMegabytes = 50;

const QByteArray& sheet() {
    static const QByteArray data = sheetXml(qsizetype(sheetMegabytes) << 20);
    return data;
}

struct Counts {
    long long starts = 0;
    long long ends = 0;
    long long attributes = 0;
    long long textBytes = 0;
};

// What a sheet reader does with the events: look at each element, its attributes and text.
void ooxmlParse(const QByteArray& data, Counts& counts, bool withText) {
    zelk::OOXMLSAX sax;
    sax.onStart = [&](const QString& name, const zelk::XAttributes& attrs) {
        counts.starts += name.size() > 0;
        counts.attributes += qsizetype(attrs.size());
    };
    sax.onEnd = [&](const QString& name) { counts.ends += name.size() > 0; };
    if (withText) sax.onText = [&](const QString& text) { counts.textBytes += text.size(); };
    sax.parse(data, QStringLiteral("xl/worksheets/sheet1.xml"));
}

void bareStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
               int nbAttributes, int, const xmlChar**) {
    auto* c = static_cast<Counts*>(ctx);
    c->starts += localname != nullptr;
    c->attributes += nbAttributes;
}
void bareEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { ++static_cast<Counts*>(ctx)->ends; }
void bareCharacters(void* ctx, const xmlChar*, int len) { static_cast<Counts*>(ctx)->textBytes += len; }

// libxml2's SAX2 push parser with callbacks that only count, fed in 256 KiB chunks.
void bareParse(const QByteArray& data, Counts& counts) {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = bareStart;
    handler.endElementNs = bareEnd;
    handler.characters = bareCharacters;
    handler.ignorableWhitespace = bareCharacters;
    handler.cdataBlock = bareCharacters;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, &counts, nullptr, 0, nullptr);
    if (!ctxt) throw std::runtime_error("xmlCreatePushParserCtxt");
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    constexpr qsizetype chunk = 256 * 1024;
    int rc = 0;
    for (qsizetype at = 0; rc == 0 && at < data.size(); at += chunk) {
        rc = xmlParseChunk(ctxt, data.constData() + at, int(std::min(chunk, data.size() - at)), 0);
    }
    if (rc == 0) rc = xmlParseChunk(ctxt, nullptr, 0, 1);
    const bool ok = rc == 0 && ctxt->wellFormed;
    xmlFreeParserCtxt(ctxt);
    if (!ok) throw std::runtime_error("bare parse failed");
}

void BM_OOXMLSAXParse(benchmark::State& state) {
    const QByteArray& data = sheet();
    Counts counts;
    for (auto _ : state) ooxmlParse(data, counts, true);
    benchmark::DoNotOptimize(counts);
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_OOXMLSAXParseNoText(benchmark::State& state) {
    const QByteArray& data = sheet();
    Counts counts;
    for (auto _ : state) ooxmlParse(data, counts, false);
    benchmark::DoNotOptimize(counts);
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_BareLibxml2SAX(benchmark::State& state) {
    const QByteArray& data = sheet();
    Counts counts;
    for (auto _ : state) bareParse(data, counts);
    benchmark::DoNotOptimize(counts);
    state.SetBytesProcessed(state.iterations() * data.size());
}

// The DOCTYPE pre-scan alone, a share of the streaming parse's time.
void BM_ContainsDoctype(benchmark::State& state) {
    const QByteArray& data = sheet();
    for (auto _ : state) benchmark::DoNotOptimize(zelk::OOXMLSAX::containsDoctype(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}

BENCHMARK(BM_OOXMLSAXParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OOXMLSAXParseNoText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareLibxml2SAX)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ContainsDoctype)->Unit(benchmark::kMillisecond);

// ---- memory --------------------------------------------------------------------------

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
    }
    return -1;
}

// Resets the peak resident size to the current one.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// In this process: generate the sheet, then report how far one streaming parse raises the
// peak resident size above the size with the input in memory.
int memoryChild(int megabytes) {
    const QByteArray data = sheetXml(qsizetype(megabytes) << 20);
    // Warm the parser's one-time set-up so it is not charged to the part.
    Counts warm;
    ooxmlParse(QByteArrayLiteral("<a xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"), warm,
               true);
    if (!resetPeak()) {
        std::fprintf(stderr, "cannot reset the peak resident size\n");
        return 1;
    }
    const long before = statusKb("VmRSS:");
    Counts counts;
    ooxmlParse(data, counts, true);
    const long peak = statusKb("VmHWM:");
    std::printf("%d %ld %ld %lld\n", megabytes, before, peak, counts.starts);
    return 0;
}

struct Memory {
    long inputKb = 0;
    long addedKb = 0;
};

bool measureMemory(const char* self, int megabytes, Memory& memory) {
    const std::string command = std::string(self) + " --memory " + std::to_string(megabytes);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    int mb = 0;
    long before = 0, peak = 0;
    long long starts = 0;
    const int fields = std::fscanf(pipe, "%d %ld %ld %lld", &mb, &before, &peak, &starts);
    const int status = pclose(pipe);
    if (fields != 4 || status != 0) return false;
    memory.inputKb = before;
    memory.addedKb = peak - before;
    return true;
}

// ---- report --------------------------------------------------------------------------

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> realTime;  // per iteration, in the run's time unit

    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
                realTime[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                realTime[name] = run.GetAdjustedRealTime();
                medians_.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::set<std::string> medians_;
};

void printRatio(const RecordingReporter& r, const char* ours, const char* peer, double target) {
    const auto a = r.realTime.find(ours);
    const auto b = r.realTime.find(peer);
    if (a == r.realTime.end() || b == r.realTime.end() || b->second <= 0) return;
    const double ratio = a->second / b->second;
    std::printf("%-26s / %-20s = %.2f  (target <= %.1f: %s)\n", ours, peer, ratio, target,
                ratio <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    bool memory = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--memory" && i + 1 < argc) return memoryChild(std::atoi(argv[i + 1]));
        if (arg == "--sheet-mb" && i + 1 < argc) {
            sheetMegabytes = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        if (arg == "--skip-memory") {
            memory = false;
            continue;
        }
        rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios (real time per run):\n");
    printRatio(reporter, "BM_ZipReaderInflate", "BM_ZlibInflate", 1.2);
    printRatio(reporter, "BM_ZipReaderInflate", "BM_ZlibInflateCrc", 1.2);
    printRatio(reporter, "BM_OOXMLSAXParse", "BM_BareLibxml2SAX", 1.5);
    printRatio(reporter, "BM_OOXMLSAXParseNoText", "BM_BareLibxml2SAX", 1.5);

    if (!memory) return 0;
    std::printf("\nMemory of one streaming parse above its input (peak resident size):\n");
    for (int mb : {10, 50}) {
        Memory m;
        if (!measureMemory(argv[0], mb, m)) {
            std::printf("  %3d MB sheet: not measured\n", mb);
            continue;
        }
        std::printf("  %3d MB sheet: input resident %ld KiB, parse adds %ld KiB\n", mb, m.inputKb, m.addedKb);
    }
    return 0;
}
