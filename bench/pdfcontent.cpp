// PDF page content on a real file: the content-stream scan of every page on one thread.
//   bench_pdfcontent --scan FILE        scans every page once (with vectors), as a command
//   bench_pdfcontent --lines FILE       the text lines of every page (scan, glyphs, segments,
//                                       ruby, lines), as a command
//   bench_pdfcontent --generate-text PAGES FILE.fodt      a text document of about PAGES pages
//   bench_pdfcontent --generate-pictures PAGES FILE.fodt  PAGES pages of distinct pictures
//   ZELK_BENCH_PDF=FILE bench_pdfcontent  Google Benchmark of scan and lines, time per page
// bench/run-pdfcontent turns the generated documents into PDFs with LibreOffice and compares
// with poppler's tools.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace zelk;

// Times the reading of PDF page content and makes documents for it. scanAll and linesOfAll take an
// open document and return a count; that shared signature lets the commands and the benchmarks
// pass either one as the work to do. Bytes go from readFile, which gives an empty array for a file
// it cannot open, through load to that work. The generators join kHead, a body and kTail into one
// string and write it at the end, with fixed random seeds so that equal page counts give equal
// text and pixels.
QByteArray readFile(const char* path) {
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::unique_ptr<PdfDocument> load(const QByteArray& bytes) {
    std::unique_ptr<PdfDocument> doc = PdfDocument::open(bytes);
    if (!doc) std::fprintf(stderr, "not a PDF\n");
    return doc;
}

std::size_t scanAll(const PdfDocument& doc) {
    std::size_t items = 0;
    for (int i = 0; i < doc.pageCount(); ++i) {
        const PdfPage page = *doc.page(i);
        const PageGraphics g = GraphicsScanner::scan(page, PageGeometry::of(page), true);
        items += g.textRuns.size() + g.rules.size() + g.fills.size() + g.shapes.size() + g.images.size();
    }
    return items;
}

// What the layout analysis does for the text of each page.
std::size_t linesOfAll(const PdfDocument& doc) {
    // One table is passed to every step on every page, so styles are shared across the document
    // instead of starting afresh with each page.
    StyleTable styles;
    std::size_t lines = 0;
    for (int i = 0; i < doc.pageCount(); ++i) {
        const PdfPage page = *doc.page(i);
        const PageGeometry geo = PageGeometry::of(page);
        const PageGraphics g = GraphicsScanner::scan(page, geo, true);
        const std::vector<Glyph> glyphs = TextExtractor::glyphsWithScan(page, geo, styles, g);
        // Not const, because removeRuby edits the segments in place. It has to run before lines,
        // or the lines would be built with the ruby still among them.
        std::vector<Segment> segments = TextExtractor::segments(glyphs, styles, 1.2);
        TextExtractor::removeRuby(segments, styles);
        lines += TextExtractor::lines(segments, i, styles).size();
    }
    return lines;
}

void perPage(benchmark::State& state, std::size_t (*work)(const PdfDocument&)) {
    const char* path = std::getenv("ZELK_BENCH_PDF");
    if (!path) {
        state.SkipWithError("set ZELK_BENCH_PDF to a PDF file");
        return;
    }
    // A document freshly opened for each iteration: the first scan of a page also reads its
    // objects from the file, as a conversion does.
    const QByteArray bytes = readFile(path);
    std::size_t pages = 0;
    for (auto _ : state) {
        // Opening stays off the clock, and the file was read once before the loop. The unique_ptr
        // dies at the end of the body, after timing resumes, so closing the document is part of
        // the measured time.
        state.PauseTiming();
        std::unique_ptr<PdfDocument> doc = load(bytes);
        if (!doc) {
            // SkipWithError does not leave the loop by itself; without the return the code would
            // go on to dereference null.
            state.SkipWithError("not a PDF");
            return;
        }
        pages = static_cast<std::size_t>(doc->pageCount());
        state.ResumeTiming();
        benchmark::DoNotOptimize(work(*doc));
    }
    state.counters["pages"] = static_cast<double>(pages);
    // The rate is pages per second, and kInvert turns it into seconds per page. With 100 pages, 5
    // iterations and 2 seconds, 500 / 2 = 250 a second, which inverts to 0.004.
    state.counters["per_page"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_ScanEveryPage(benchmark::State& state) { perPage(state, scanAll); }
BENCHMARK(BM_ScanEveryPage)->Unit(benchmark::kMillisecond);
void BM_TextLinesEveryPage(benchmark::State& state) { perPage(state, linesOfAll); }
BENCHMARK(BM_TextLinesEveryPage)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// Inputs: flat OpenDocument text, for LibreOffice to lay out and export.

const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
    "office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
    "<office:automatic-styles><style:style style:name=\"B\" style:family=\"text\"><style:text-properties "
    "fo:font-weight=\"bold\"/></style:style><style:style style:name=\"P\" style:family=\"paragraph\">"
    "<style:paragraph-properties fo:break-before=\"page\"/></style:style></office:automatic-styles>\n"
    "<office:body><office:text>\n";
// Closes the three elements that kHead leaves open, innermost first, so a body goes between the
// two and must close whatever it opens itself.
const char* kTail = "</office:text></office:body></office:document>\n";

bool writeFile(const char* path, const QByteArray& bytes) {
    QFile f(QString::fromLocal8Bit(path));
    // flush belongs to the result because QFile buffers: write can accept all the bytes and the
    // disk still refuse them.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

int generateText(int pages, const char* path) {
    static const char* words[] = {"the",    "quick",  "brown",  "fox",      "jumps", "over",   "lazy",
                                  "dog",    "office", "report", "page",     "table", "figure", "section",
                                  "result", "method", "data",   "analysis", "value", "system"};
    QRandomGenerator random(1);
    QByteArray doc = kHead;
    // Reckons 1.36 sections to a page. Multiplying first keeps the fraction in integer arithmetic:
    // 10 pages give 1360 / 100 = 13 sections, where dividing first would give 10.
    const int sections = pages * 136 / 100;
    for (int n = 0; n < sections; ++n) {
        doc += "<text:h text:outline-level=\"2\">Section " + QByteArray::number(n + 1) + "</text:h>\n";
        for (int p = 0; p < 6; ++p) {
            QByteArray para = "<text:p>";
            // The bound is the length of words and has to change with it; bounded leaves out its
            // upper limit, so indexes run from 0 to 19.
            for (int w = 0; w < 70; ++w) para += QByteArray(words[random.bounded(20)]) + ' ';
            para += "<text:span text:style-name=\"B\">bold " + QByteArray::number(p) + "</text:span> " +
                    QString::fromUtf8("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。").toUtf8() +
                    "</text:p>\n";
            doc += para;
        }
    }
    doc += kTail;
    return writeFile(path, doc) ? 0 : 1;
}

// Distinct pictures: two photographs a page (JPEG) and a small diagram (a four-colour GIF).
QByteArray photo(int seed, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // A ramp across the width, shifted by the seed and wrapped at 256. Halfway along 1200
            // pixels it is 127; seed 5 adds 185, and 312 & 255 is 56.
            row[3 * x] = static_cast<uchar>((x * 255 / width + seed * 37) & 255);
            row[3 * x + 1] = static_cast<uchar>((y * 255 / height + seed * 11) & 255);
            // Noise over the whole byte range gives JPEG little to compress, so the files stay
            // large for their size in pixels.
            row[3 * x + 2] = static_cast<uchar>(random.bounded(256));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

QByteArray diagram(int seed) {
    QImage image(240, 160, QImage::Format_Indexed8);
    // The colours have to be set before the pixels, because in this format setPixel takes an index
    // into this table.
    image.setColorTable({qRgb(255, 255, 255), qRgb(200, 30, 30), qRgb(30, 120, 200), qRgb(20, 20, 20)});
    // Stepped blocks, 8 to 14 pixels wide and 10 high. Seed 3 gives width 11, so x = 25, y = 30
    // has index (2 + 3) % 4 = 1, the red. The loop after this one overwrites the start of the
    // first row with 16 bits of the seed, lowest at the left: seed 5 darkens pixels 0 and 2. That
    // tells 65536 diagrams apart.
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) image.setPixel(x, y, static_cast<uint>(((x / (8 + seed % 7)) + (y / 10)) % 4));
    // The page number in the first row, so that no two diagrams are alike.
    for (int bit = 0; bit < 16; ++bit) image.setPixel(bit, 0, (seed >> bit) & 1 ? 3u : 0u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "GIF");
    // Where Qt has no handler that writes GIF, save fails and bytes stays empty; PNG then takes
    // its place, so the frame still gets a picture.
    if (bytes.isEmpty()) image.save(&buffer, "PNG");
    return bytes;
}

// The picture sits in the XML as Base64, so the document needs no other files. Anchored as a
// character, it flows with the text of its paragraph.
QByteArray frame(const QByteArray& data, const char* name, int seed, double widthCm, double heightCm) {
    return "<draw:frame draw:name=\"" + QByteArray(name) + QByteArray::number(seed) +
           "\" text:anchor-type=\"as-char\" svg:width=\"" + QByteArray::number(widthCm) + "cm\" svg:height=\"" +
           QByteArray::number(heightCm) + "cm\"><draw:image><office:binary-data>" + data.toBase64() +
           "</office:binary-data></draw:image></draw:frame>";
}

int generatePictures(int pages, const char* path) {
    QByteArray doc = kHead;
    for (int p = 0; p < pages; ++p) {
        // Style P, declared in kHead, breaks the page before its paragraph; the first page needs
        // no break.
        doc += p == 0 ? "<text:p>" : "<text:p text:style-name=\"P\">";
        doc += "Page " + QByteArray::number(p + 1) + "</text:p>\n<text:p>";
        // Seeds 2p and 2p + 1 do not repeat between pages: the third page has photographs 4 and 5.
        // The frames keep the pictures' 3:2 shape, here 1200 by 800 pixels on 15 by 10 cm.
        doc += frame(photo(2 * p, 1200, 800), "photo", 2 * p, 15, 10) + "</text:p>\n<text:p>";
        doc += frame(photo(2 * p + 1, 900, 600), "photo", 2 * p + 1, 12, 8) + " ";
        doc += frame(diagram(p), "diagram", p, 4, 2.67) + "</text:p>\n";
    }
    doc += kTail;
    return writeFile(path, doc) ? 0 : 1;
}

int command(const char* path, std::size_t (*work)(const PdfDocument&), const char* what) {
    std::unique_ptr<PdfDocument> doc = load(readFile(path));
    if (!doc) return 1;
    const std::size_t n = work(*doc);
    std::printf("%d pages, %zu %s\n", doc->pageCount(), n, what);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--generate-text")
        return generateText(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--generate-pictures") {
        QGuiApplication app(argc, argv);
        return generatePictures(std::max(1, std::atoi(argv[2])), argv[3]);
    }
    if (argc == 3 && std::string(argv[1]) == "--scan") return command(argv[2], scanAll, "items");
    if (argc == 3 && std::string(argv[1]) == "--lines") return command(argv[2], linesOfAll, "lines");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
