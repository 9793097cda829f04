// Opening a Word document of 400 pages for editing (paragraphs with mixed formatting,
// headings, lists, a table and a picture per page, a header and a footer), beside reading the
// same file into the conversion model.
//   bench_DocxEditBench                       timings, then the peak memory of each reader
//   bench_DocxEditBench --memory edit|convert FILE
//                                             one read in this process; prints how far it
//                                             raised the peak resident size (internal)

#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QBuffer>
#include <QFile>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kPages = 400;

QByteArray picture() {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray document(int pages) {
    const QString ns = QStringLiteral(
        " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
        " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
        " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
        " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"");
    const QString sentence =
        QStringLiteral("The quick brown fox jumps over the lazy dog, 日本語の文章も少し混ぜます。 ");
    const QString drawing = QStringLiteral(
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"2540000\" cy=\"1587500\"/><wp:docPr id=\"%1\" "
        "name=\"Picture\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic><pic:blipFill><a:blip r:embed=\"rIdPic\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
        "</wp:inline></w:drawing></w:r></w:p>");
    QString body;
    for (int page = 0; page < pages; ++page) {
        body +=
            QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Chapter %1</w:t></w:r></w:p>")
                .arg(page + 1);
        for (int p = 0; p < 8; ++p) {
            body += QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"120\"/><w:jc w:val=\"both\"/></w:pPr><w:r>"
                                   "<w:t xml:space=\"preserve\">") +
                    sentence.repeated(3) +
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
        body += QStringLiteral("</w:tbl>") + drawing.arg(page + 1) +
                QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
    }
    body += QStringLiteral("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
                           "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>");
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
                               "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                               "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd."
                               "openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"),
                true);
    const QString rel = QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/"
                                       "officeDocument/2006/relationships/%2\" Target=\"%3\"/>");
    zip.addText(QStringLiteral("word/_rels/document.xml.rels"),
                QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                    rel.arg(QStringLiteral("rIdPic"), QStringLiteral("image"), QStringLiteral("media/image1.png")) +
                    rel.arg(QStringLiteral("rIdH"), QStringLiteral("header"), QStringLiteral("header1.xml")) +
                    rel.arg(QStringLiteral("rIdF"), QStringLiteral("footer"), QStringLiteral("footer1.xml")) +
                    QStringLiteral("</Relationships>"),
                true);
    zip.add(QStringLiteral("word/media/image1.png"), picture(), false);
    zip.addText(QStringLiteral("word/header1.xml"),
                QStringLiteral("<w:hdr%1><w:p><w:r><w:t>Report</w:t></w:r></w:p></w:hdr>").arg(ns), true);
    zip.addText(QStringLiteral("word/footer1.xml"),
                QStringLiteral("<w:ftr%1><w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple>"
                               "</w:p></w:ftr>")
                    .arg(ns),
                true);
    zip.addText(
        QStringLiteral("word/styles.xml"),
        QStringLiteral("<w:styles%1><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                       "<w:name w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
                       "<w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/>"
                       "</w:pPr><w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style></w:styles>")
            .arg(ns),
        true);
    zip.addText(QStringLiteral("word/numbering.xml"),
                QStringLiteral("<w:numbering") + ns +
                    QStringLiteral("><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
                                   "w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
                                   "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                                   "</w:numbering>"),
                true);
    zip.addText(QStringLiteral("word/document.xml"),
                QStringLiteral("<w:document%1><w:body>%2</w:body></w:document>").arg(ns, body), true);
    return zip.finalize();
}

const QByteArray& pages400() {
    static const QByteArray data = document(kPages);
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
