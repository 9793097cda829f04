// The PDF operations as the application runs them, for whole-process comparisons with peer
// tools (bench/run-pdf-peers), and in process.
//   bench_pdf --generate PAGES FILE      writes a PDF of PAGES A4 pages of text, headings,
//                                        lists and tables, drawn by our own PDF writer
//   bench_pdf --generate-photos KIND PAGES FILE
//                                        writes a PDF heavy with photographs: KIND "scan" is
//                                        one 300 dpi JPEG page picture a page, "office" is
//                                        text with JPEG and lossless (Flate) pictures
//   bench_pdf --run ACTION [--dpi N] [--text T] [--password P] FILE...
//                                        runs ACTION on the files through the engine (the
//                                        whole selection for combining); outputs land beside
//                                        the first file
// Without a mode, the Google Benchmark cases time combining and page pictures in process.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "ZelkShared/Catalog/Act.h"
#include "tests/support/PdfFixtures.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zelk;

// Makes PDFs to measure with, runs engine actions on files and times two of those actions. Input
// comes by two routes: a document model laid out by the PDF writer, and raw PDF objects assembled
// around generated pictures. The page count and, for pictures, a fixed seed decide the content, so
// runs can be compared. main picks one mode from the arguments, and that mode's return value
// becomes the exit code. The benchmarks build their input before the timed loop and delete outputs
// with the clock stopped.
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
    // The empty check comes first because opening with WriteOnly empties an existing file: when
    // the layout yields nothing, the file at path stays as it was. A write that takes fewer bytes
    // than asked counts as failure.
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// Smooth colour ramps with fine grain, like a photograph; the same every run.
QImage photo(int width, int height, std::uint32_t seed) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // One step of a linear congruential generator, wrapping at 2^32. The grain uses the
            // bits from 16 up, as the low bits of such a generator repeat quickly. Seed 17 gives
            // 1579902326, upper half 24107, so the grain is 24107 % 12 = 11 and the first pixel
            // becomes 131, 211, 111.
            seed = seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((seed >> 16) % 12);
            const double fx = double(x) / width, fy = double(y) / height;
            // The same grain goes into all three channels, so it shows as brightness. The sums
            // already fit a byte (red peaks at 120 + 100 + 11 = 231); the clamp matters once the
            // amplitudes are changed.
            row[3 * x] = static_cast<uchar>(std::clamp(int(120 + 100 * std::sin(6 * fx + 3 * fy)) + grain, 0, 255));
            row[3 * x + 1] = static_cast<uchar>(std::clamp(int(110 + 90 * std::cos(5 * fy - 2 * fx)) + grain, 0, 255));
            row[3 * x + 2] = static_cast<uchar>(std::clamp(int(100 + 80 * std::sin(9 * fx * fy)) + grain, 0, 255));
        }
    }
    return image;
}

std::string jpegOf(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes.toStdString();
}

// Expects three bytes a pixel, as photo makes them. Taking width * 3 bytes of each row leaves out
// QImage's row padding, which the samples of a PDF image must not contain.
std::string flateOf(const QImage& image) {
    QByteArray samples;
    for (int y = 0; y < image.height(); ++y)
        samples.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    const QByteArray z = qCompress(samples, 6);
    // qCompress puts the uncompressed length in four bytes before the zlib stream. FlateDecode
    // expects the bare stream, so those four are dropped.
    return std::string(z.constData() + 4, static_cast<size_t>(z.size() - 4));
}

int generatePhotos(const std::string& kind, int pages, const char* path) {
    using zelk::testing::RawPdf;
    RawPdf pdf;
    // Pages name the tree as their parent and the tree lists the pages, so its number has to exist
    // before its content does. Both numbers are reserved here and filled in with set after the
    // loop.
    const int catalog = pdf.reserve(), tree = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        std::string xobjects, content;
        // Adds one picture and returns its object number for the page's resources. The filter name
        // must match the encoder chosen by the same flag.
        const auto image = [&](const QImage& picture, bool jpeg) {
            const std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(picture.width()) +
                                     " /Height " + std::to_string(picture.height()) +
                                     " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter " +
                                     (jpeg ? "/DCTDecode" : "/FlateDecode");
            return pdf.add(RawPdf::stream(dict, jpeg ? jpegOf(picture, 92) : flateOf(picture)));
        };
        if (kind == "scan") {
            // A4 at 300 dpi.
            const int scan = image(photo(2480, 3508, 17u + std::uint32_t(p)), true);
            xobjects = "/S " + std::to_string(scan) + " 0 R";
            content = "q 595.28 0 0 841.89 0 0 cm /S Do Q";
        } else {
            // This layout serves any kind other than "scan". Both pictures come out at 4 pixels a
            // point, 288 dpi: 1800 by 1200 on 450 by 300 points, and 1200 by 900 on 300 by 225.
            const int a = image(photo(1800, 1200, 31u + std::uint32_t(p)), true);
            const int b = image(photo(1200, 900, 77u + std::uint32_t(p)), false);
            xobjects = "/A " + std::to_string(a) + " 0 R /B " + std::to_string(b) + " 0 R";
            content = "BT /F1 20 Tf 72 780 Td (Photographs of page " + std::to_string(p + 1) +
                      ") Tj ET q 450 0 0 300 72 440 cm /A Do Q q 300 0 0 225 72 180 cm /B Do Q "
                      "BT /F1 11 Tf 72 150 Td (The text of the page stays as it is.) Tj ET";
        }
        const int c = pdf.add(RawPdf::stream("", content));
        kids += std::to_string(pdf.add("<< /Type /Page /Parent " + std::to_string(tree) +
                                       " 0 R /MediaBox [0 0 595.28 841.89] /Contents " + std::to_string(c) +
                                       " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                                       " 0 R >> /XObject << " + xobjects + " >> >> >>")) +
                " 0 R ";
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    const QByteArray bytes = pdf.bytes(catalog);
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
    return 0;
}

int run(int argc, char** argv) {
    const char* action = argv[2];
    EngineOptions options;
    std::vector<QString> files;
    for (int i = 3; i < argc; ++i) {
        // A flag needs an argument after it, which ++i consumes so that it is not taken for a
        // file. What matches no flag is a file, kept in the order given.
        if (std::string(argv[i]) == "--dpi" && i + 1 < argc) {
            options.imageDPI = std::atoi(argv[++i]);
            continue;
        }
        if (std::string(argv[i]) == "--text" && i + 1 < argc) {
            options.watermarkText = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (std::string(argv[i]) == "--password" && i + 1 < argc) {
            options.password = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        files.push_back(QString::fromLocal8Bit(argv[i]));
    }
    try {
        // Failures arrive as exceptions and become exit code 1 here, since main has no handler.
        // Paths go to stdout and errors to stderr, so a script can read the paths alone.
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
        // Deleting the outputs stays off the clock, and doing it each time lets every merge start
        // from the same folder contents.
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
    // f lives until the function returns, so it is closed here; otherwise buffered bytes could be
    // missing when the engine opens the source.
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
    if (argc >= 4 && std::string(argv[1]) == "--run" && std::string(argv[2]) != "pdf.watermark" &&
        std::string(argv[2]) != "pdf.flatten") {
        QCoreApplication app(argc, argv);
        return run(argc, argv);
    }
    // Must come before the application object, which reads the variable when constructed. A value
    // already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--generate") return generate(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 5 && std::string(argv[1]) == "--generate-photos")
        return generatePhotos(argv[2], std::max(1, std::atoi(argv[3])), argv[4]);
    // Reached by pdf.watermark and pdf.flatten; other actions have returned above.
    if (argc >= 4 && std::string(argv[1]) == "--run") return run(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
