// Small files that ask for a lot, each run through the engine as the application runs it,
// one child process per file so that each peak is its own. Prints, per file, the outcome, the
// wall time and the peak resident size (VmHWM); the bound is 1 GB and 10 s.
//   bench_bombs                  every file, each in a child process
//   bench_bombs --one NAME DIR   builds one file in DIR and runs its action (the child)
// Build with the benchmarks (bench/README.md); no peer tool is involved.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "tests/support/PictureBombs.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zelk;

// Most significant byte first, as PNG stores its integers: 300 becomes 00 00 01 2C.
QByteArray be32(quint32 v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return out;
}

// The length counts the data alone, while the checksum covers the type and the data. A chunk
// without data, such as IEND, still carries a checksum of its type.
QByteArray chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    const auto crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size())));
    return be32(static_cast<quint32>(data.size())) + body + be32(crc);
}

// A PNG of width × height, all zero, at `depth` bits of colour type `type`; with a private
// ancillary chunk of `padding` zero bytes before the pixels.
QByteArray png(quint32 width, quint32 height, int depth, int type, qsizetype padding = 0) {
    const int channels = type == 6 ? 4 : type == 2 ? 3 : 1;
    // Rounded up to whole bytes: 17000 pixels of 1 bit take 2125 bytes, of RGBA at 8 bits 68000.
    // The width is widened first so that the product is not computed in 32 bits.
    const qsizetype rowBytes = (qsizetype(width) * channels * depth + 7) / 8;
    // The extra leading byte is the row's filter type, 0 for none.
    const QByteArray row(rowBytes + 1, '\0');
    z_stream zs{};
    deflateInit(&zs, 9);
    QByteArray compressed;
    std::vector<unsigned char> out(1 << 20);
    // The same row is fed height times, so the raw picture is never held in memory: at 17000 x
    // 17000 RGBA it would be about 1.16 GB. The additional pass, with no input, finishes the
    // stream.
    for (quint32 y = 0; y <= height; ++y) {
        const bool last = y == height;
        zs.next_in = last ? nullptr : reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        zs.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            // A completely filled buffer may mean that more output is waiting, so deflate is
            // called again until it leaves room. Stopping earlier would cut the stream short on
            // the final pass.
            compressed.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    QByteArray header = be32(width) + be32(height);
    header += char(depth);
    header += char(type);
    // Compression method, filter method and no interlacing, which bring the header to its required
    // 13 bytes.
    header += QByteArray(3, '\0');
    QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
    // The lower-case first letter marks the chunk as one a decoder may skip, so the padding
    // enlarges the file without changing the picture.
    if (padding > 0) file += chunk("paDd", QByteArray(padding, '\0'));
    return file + chunk("IDAT", compressed) + chunk("IEND", {});
}

// A Word document whose body shows the one picture `references` times.
QByteArray docxWithPicture(const QByteArray& picture, int references,
                           const QString& media = QStringLiteral("image1.png")) {
    // A fixed time keeps the date of the build out of the archive.
    ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    zip.addText(QStringLiteral("[Content_Types].xml"),
                QStringLiteral("<?xml version=\"1.0\"?><Types "
                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                               "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>"),
                true);
    zip.addText(QStringLiteral("_rels/.rels"),
                QStringLiteral("<?xml version=\"1.0\"?><Relationships "
                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"),
                true);
    zip.addText(QStringLiteral("word/_rels/document.xml.rels"),
                QStringLiteral("<?xml version=\"1.0\"?><Relationships "
                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rIdPic\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/relationships/image\" Target=\"media/%1\"/></Relationships>")
                    .arg(media),
                true);
    QString body;
    // Every copy names the same relationship, rIdPic, and so the same media part. The extent is in
    // EMU, 12700 to a point, so each picture is shown 200 points square whatever its pixel size.
    const QString drawing = QStringLiteral(
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"2540000\" cy=\"2540000\"/><wp:docPr id=\"1\" name=\"p\"/>"
        "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rIdPic\"/></pic:blipFill></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>");
    for (int i = 0; i < references; ++i) body += drawing;
    zip.addText(QStringLiteral("word/document.xml"),
                QStringLiteral("<?xml version=\"1.0\"?><w:document "
                               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                               "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                               "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>") +
                    body + QStringLiteral("</w:body></w:document>"),
                true);
    // The picture is stored once however often the body shows it. With 300 references to a 16 MiB
    // picture, a reader that kept a copy for each would need about 5 GB.
    zip.add(QStringLiteral("word/media/") + media, picture, true);
    return zip.finalize();
}

// Only the header and delimiter rows are written out in full; each later row gives one cell and
// leaves the rest implied. At 3000 x 3000 about 21 KB of text stands for 9 million body cells.
QByteArray markdownTable(int columns, int rows) {
    QByteArray text = "|";
    for (int c = 0; c < columns; ++c) text += "h|";
    text += "\n|";
    for (int c = 0; c < columns; ++c) text += "-|";
    text += "\n";
    for (int r = 0; r < rows; ++r) text += "|x\n";
    return text;
}

// Closing cell and row tags may be left out in HTML. The first row sets the column count and the
// others give one cell each, so 1000 x 1000 takes about 14 KB.
QByteArray htmlTable(int columns, int rows) {
    QByteArray text = "<table><tr>";
    for (int c = 0; c < columns; ++c) text += "<td>h";
    for (int r = 0; r < rows; ++r) text += "<tr><td>x";
    return text + "</table>";
}

// A Markdown page showing its one local picture `references` times.
QByteArray markdownWithPicture(int references) {
    // The name has to match the besideName of the entry that uses this page. The blank line puts
    // each picture in its own paragraph.
    QByteArray text;
    for (int i = 0; i < references; ++i) text += "![p](big.png)\n\n";
    return text;
}

// file is both the name on disk and the key that --one looks up, so it must be unique in the list.
// The contents are functions so that listing the entries builds nothing; the bytes are made in the
// child that needs them.
struct Bomb {
    const char* name;
    const char* file;
    const char* action;
    std::function<QByteArray()> build;
    // A file written beside it, by name.
    const char* besideName = nullptr;
    // Called when besideName is set, so the two must be given together.
    std::function<QByteArray()> beside;
};

// Parent and child walk this same list, which is how the child finds the entry whose file name it
// was passed.
const std::vector<Bomb>& bombs() {
    static const std::vector<Bomb> list = {
        {"docx: 1x1 PNG padded to 16 MiB, 300 references", "padded.docx", "to.pdf",
         [] { return docxWithPicture(png(1, 1, 8, 6, (16 << 20) - 4096), 300); }},
        {"docx: the same, to HTML", "padded-html.docx", "to.html",
         [] { return docxWithPicture(png(1, 1, 8, 6, (16 << 20) - 4096), 300); }},
        {"docx: 17000x17000 1-bit PNG, 12 references", "wide1.docx", "to.pdf",
         [] { return docxWithPicture(png(17000, 17000, 1, 0), 12); }},
        {"docx: 17000x17000 RGBA PNG, 12 references", "wide32.docx", "to.pdf",
         [] { return docxWithPicture(png(17000, 17000, 8, 6), 12); }},
        {"docx: 17000x17000 deflated TIFF, 12 references", "tiff.docx", "to.pdf",
         [] { return docxWithPicture(picturebombs::deflatedTiff(17000, 17000), 12, QStringLiteral("image1.tif")); }},
        {"md: 4000x4000 PNG beside it, 200 references", "pictures.md", "to.pdf",
         [] { return markdownWithPicture(200); }, "big.png", [] { return png(4000, 4000, 8, 2); }},
        {"md: 3000x3000 table, copy text", "table.md", "util.copytext", [] { return markdownTable(3000, 3000); }},
        {"md: 3000x3000 table, to PDF", "table-pdf.md", "to.pdf", [] { return markdownTable(3000, 3000); }},
        {"html: 1000x1000 table, to PDF", "table.html", "to.pdf", [] { return htmlTable(1000, 1000); }},
        {"txt: 2 MB line without blanks, to PDF", "line.txt", "to.pdf",
         [] { return QByteArray(2'000'000, 'a') + '\n'; }},
    };
    return list;
}

// The high-water mark of this process in KiB, or -1 where /proc has no such figure. It covers
// everything since the process started and does not fall when memory is freed.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Returns 0 once the action has run, even if the engine refused the file, since a refusal is a
// result to print. 2 means that no entry has that name or that a file could not be written.
int one(const std::string& name, const QString& dir) {
    for (const Bomb& bomb : bombs()) {
        if (name != bomb.file) continue;
        const QString path = dir + QLatin1Char('/') + QLatin1String(bomb.file);
        const QByteArray bytes = bomb.build();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 2;
        // Closing flushes the buffered bytes, so the engine reads a complete file.
        file.close();
        if (bomb.besideName) {
            const QByteArray beside = bomb.beside();
            QFile other(dir + QLatin1Char('/') + QLatin1String(bomb.besideName));
            if (!other.open(QIODevice::WriteOnly) || other.write(beside) != beside.size()) return 2;
        }
        // Building the file raises the peak too. If the two printed figures are equal, the action
        // needed no more than the building did, and the peak says little about the engine.
        const long before = peakKiB();
        QElapsedTimer timer;
        timer.start();
        QString outcome;
        try {
            const EngineResult result = Engine().run(bomb.action, {path});
            outcome = QStringLiteral("converted: ") + result.message;
        } catch (const std::exception& e) {
            outcome = QStringLiteral("refused: ") + ErrorText::describe(e);
        }
        // The size is that of the main file; a picture written beside it is not counted.
        std::printf("%-48s %7.0f KB file  %6.2f s  peak %6ld MB (%ld MB before)  %s\n", bomb.name,
                    double(bytes.size()) / 1024, double(timer.nsecsElapsed()) / 1e9, peakKiB() / 1024, before / 1024,
                    qPrintable(outcome));
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // No window is shown, so no display is needed. The children inherit the setting.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Without exactly these arguments the program acts as the parent and runs the whole list.
    if (argc == 4 && std::string(argv[1]) == "--one") return one(argv[2], QString::fromLocal8Bit(argv[3]));
    for (const Bomb& bomb : bombs()) {
        // Declared before the child, so it is destroyed after it; the directory goes with the
        // input and whatever the action wrote there.
        QTemporaryDir dir;
        QProcess child;
        // The child prints its own result line, which passes straight through to this process's
        // output.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--one"), QString::fromLatin1(bomb.file), dir.path()});
        // Far past the bound, so that a regression shows as a figure instead of a hang.
        if (!child.waitForFinished(300'000)) {
            child.kill();
            // Waits for the killed child to end before its directory is removed and the next file
            // starts.
            child.waitForFinished();
            std::printf("%-48s did not finish within 300 s\n", bomb.name);
        }
    }
    return 0;
}
