// Small packages that unfold into far more than they are: empty paragraphs, a slide listed
// many times, space elements that stand for a thousand spaces, cells far apart, one long
// shared string in many cells. Each reader counts while it reads and refuses them before
// the document is built, in a fraction of the time and memory that building would take.

#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/Pptx/PptxReader.h"
#include "ZelkOffice/RichText/RichTextIO.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"
#include "support/Cost.h"
#include "support/PictureBombs.h"
#include "support/PptxPackage.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QTextDocument>

#include <functional>
#include <optional>

namespace zelk {
namespace {

// A fixed time is given instead of the clock's, so the same parts are stamped alike on every run.
QByteArray package(const std::vector<std::pair<QString, QString>>& parts) {
    ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    for (const auto& [name, text] : parts) zip.addText(name, text, true);
    return zip.finalize();
}

// The trailing slash lets a relationship type be formed by appending its last word; where the bare
// namespace is needed, xlsx() chops the slash off.
const QString kRels = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

QString relationships(const QString& items) {
    return QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
           items + QStringLiteral("</Relationships>");
}

// The smallest package the reader gets here: a root relationship and the document part it points
// to. The body is inserted unescaped, so it must be well-formed markup using the w prefix.
QByteArray docx(const QString& body) {
    return package({
        {QStringLiteral("_rels/.rels"),
         relationships(
             QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1officeDocument\" Target=\"word/document.xml\"/>")
                 .arg(kRels))},
        {QStringLiteral("word/document.xml"),
         QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                        "<w:body>") +
             body + QStringLiteral("</w:body></w:document>")},
    });
}

// The text is inserted unescaped and may use the prefixes declared here. Each picture's name must
// equal the xlink:href of the frames that show it, as no other part links the two.
QByteArray odt(const QString& text, const std::vector<std::pair<QString, QByteArray>>& pictures = {}) {
    ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    zip.addText(QStringLiteral("content.xml"),
                QStringLiteral("<office:document-content "
                               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                               "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                               "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text>") +
                    text + QStringLiteral("</office:text></office:body></office:document-content>"),
                true);
    for (const auto& [name, data] : pictures) zip.add(name, data, true);
    return zip.finalize();
}

// A presentation whose slide list names its one slide `references` times.
QByteArray pptx(const QString& shapes, int references) {
    pptxtest::PptxPackage p;
    p.slides.push_back({.shapes = shapes});
    QString ids;
    // Each entry has its own id but the same relationship, so three references give ids 256, 257
    // and 258 that all lead to one slide part.
    for (int i = 0; i < references; ++i) ids += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId100\"/>").arg(256 + i);
    p.rawPresentation = QStringLiteral("<p:presentation%1><p:sldIdLst>%2</p:sldIdLst></p:presentation>")
                            .arg(pptxtest::kNamespaces, ids);
    return p.build();
}

// A workbook of one sheet of `rows` (the inside of sheetData) and, when given, a shared
// strings part of those strings.
QByteArray xlsx(const QString& rows, const std::vector<QString>& shared = {}) {
    // Kept open as a growing string, since the shared strings may add a second relationship; the
    // part holding it is therefore appended last.
    QString rels =
        QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1worksheet\" Target=\"worksheets/sheet1.xml\"/>").arg(kRels);
    std::vector<std::pair<QString, QString>> parts = {
        {QStringLiteral("_rels/.rels"),
         relationships(
             QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1officeDocument\" Target=\"xl/workbook.xml\"/>")
                 .arg(kRels))},
        {QStringLiteral("xl/workbook.xml"),
         QStringLiteral("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"%1\"><sheets><sheet name=\"s\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
             .arg(kRels.chopped(1))},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         QStringLiteral("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>") +
             rows + QStringLiteral("</sheetData></worksheet>")},
    };
    // Without strings the part and its relationship are both left out. Cells with t="s" refer to a
    // string by its position in the list, so a value of 0 means the first one.
    if (!shared.empty()) {
        rels += QStringLiteral("<Relationship Id=\"rId2\" Type=\"%1sharedStrings\" Target=\"sharedStrings.xml\"/>")
                    .arg(kRels);
        QString items;
        // The strings go in unescaped and must not hold characters that XML reserves.
        for (const QString& s : shared) items += QStringLiteral("<si><t>") + s + QStringLiteral("</t></si>");
        parts.emplace_back(QStringLiteral("xl/sharedStrings.xml"),
                           QStringLiteral("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">") +
                               items + QStringLiteral("</sst>"));
    }
    parts.emplace_back(QStringLiteral("xl/_rels/workbook.xml.rels"), relationships(rels));
    return package(parts);
}

// Whether the read was refused as too large, whatever error type its reader speaks.
bool refusedAsTooLarge(const std::function<void()>& read) {
    // A refusal for another reason counts as false, so a malformed test package cannot pass for a
    // bomb that was caught. Exceptions of other types are not caught here and reach the test
    // framework.
    try {
        read();
    } catch (const OfficeError& e) {
        return e.kind() == OfficeError::Kind::tooLarge;
    } catch (const DocIOError& e) {
        return e.kind() == DocIOError::Kind::tooLarge;
    }
    return false;
}

// One package with the reader to run on it. The name appears in failure messages; the file may
// stay empty when the read function opens something on disk by itself.
struct Bomb {
    const char* name;
    QByteArray file;
    std::function<void(const QByteArray&)> read;
};

void expectRefusedCheaply(const Bomb& bomb) {
    SCOPED_TRACE(bomb.name);
    bool refused = false;
    // The file was built before this point, so the cost measured is that of reading it and of
    // raising the refusal, not of making the package.
    const cost::Spent spent = cost::of([&] { refused = refusedAsTooLarge([&] { bomb.read(bomb.file); }); });
    EXPECT_TRUE(refused);
    EXPECT_LT(spent.memoryMB, 150);
    // Generous for a loaded machine: building these documents took minutes.
    EXPECT_LT(spent.seconds, 10);
}

// The readers drop their result, because only the exception and the cost are of interest.
const auto readDocx = [](const QByteArray& file) { (void)DocxReader::modelFromData(file); };
const auto readPptx = [](const QByteArray& file) { (void)PptxReader::readData(file, false); };
// Covers both steps, reading the file and turning the result into a model, so a refusal in either
// one counts.
const auto readOdt = [](const QByteArray& file) {
    (void)RichTextIO::model(*RichTextIO::readODT(file, QStringLiteral("bomb.odt")), QStringLiteral("bomb.odt"));
};
const auto readWorkbook = [](const QByteArray& file) { (void)XlsxReader::readData(file); };
// The same reader as above with another purpose. The sheet of scattered cells is read this way,
// because the cost lies in laying out the empty cells between them as a table.
const auto readAsDocument = [](const QByteArray& file) {
    (void)XlsxReader::readData(file, XlsxReader::Purpose::document);
};

// Every case a few hundred kilobytes at the most.
TEST(ReaderBombs, PackagesThatUnfoldBeyondTheDocumentsBoundsAreRefusedWhileRead) {
    // A thousand above the limit, so the package stays over the bound even if a few paragraphs
    // were counted differently.
    const int paragraphs = int(DocLimits::maxDocumentParagraphs) + 1000;
    // XFD is column 16,384, so 2,000 rows reaching that far span 32,768,000 positions, although
    // the file writes just one cell in each row.
    QString manyCells;
    // 2,000 rows of one cell in the last column: laid out, 32 million cells.
    for (int r = 1; r <= 2000; ++r)
        manyCells += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>1</v></c></row>").arg(r);
    // One string of a mebibyte in 200 cells: 200 million characters of output.
    QString sharedCells;
    // Each cell repeats the index 0, so the text of 1,048,576 characters stands once in the
    // package and 200 times in the result, 209,715,200 characters in all.
    for (int r = 1; r <= 200; ++r)
        sharedCells += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"s\"><v>0</v></c></row>").arg(r);
    const std::vector<QString> longString = {QString(1 << 20, u'x')};

    // The counts are chosen to multiply. The slide of 2,000 paragraphs listed 300 times makes
    // 600,000, and 150 rows spanning 1,000 columns make 150,000 cells. For the spaces, the
    // division rounds down and loses less than 1,000 characters, while the 10 further elements add
    // 10,000, so the total passes the limit whatever its value.
    const Bomb bombs[] = {
        {"a Word document of empty paragraphs", docx(QStringLiteral("<w:p/>").repeated(paragraphs)), readDocx},
        {"a presentation listing one slide 300 times",
         pptx(pptxtest::shape(std::nullopt, pptxtest::xfrm(10, 10), QStringLiteral("<a:p/>").repeated(2000)), 300),
         readPptx},
        {"an OpenDocument text of space elements of a thousand spaces",
         odt(QStringLiteral("<text:p>") +
             QStringLiteral("<text:s text:c=\"1000\"/>").repeated(int(DocLimits::maxDocumentCharacters / 1000) + 10) +
             QStringLiteral("</text:p>")),
         readOdt},
        {"an OpenDocument text of empty paragraphs", odt(QStringLiteral("<text:p/>").repeated(paragraphs)), readOdt},
        {"an OpenDocument table of rows of one cell spanning a thousand columns",
         odt(QStringLiteral("<table:table>") +
             QStringLiteral("<table:table-row><table:table-cell table:number-columns-spanned=\"1000\"/>"
                            "</table:table-row>")
                 .repeated(150) +
             QStringLiteral("</table:table>")),
         readOdt},
        {"a sheet whose cells lie far apart, read as a document", xlsx(manyCells), readAsDocument},
        {"a long shared string in 200 cells", xlsx(sharedCells, longString), readWorkbook},
    };
    for (const Bomb& bomb : bombs) {
        // Guards the premise of the test: a bomb that was large as a file would prove nothing
        // about unfolding. It is an EXPECT, so the remaining bombs still run after a failure.
        EXPECT_LT(bomb.file.size(), 400'000) << bomb.name;
        expectRefusedCheaply(bomb);
    }
}

// What stays within the bounds is read as before: each part is counted once for every time
// it is used, and the shared string once for every cell that shows it.
TEST(ReaderBombs, DocumentsWithinTheBoundsAreRead) {
    // Each paragraph holds a letter and must come back as a block of its own.
    const DocModel paragraphs =
        DocxReader::modelFromData(docx(QStringLiteral("<w:p><w:r><w:t>a</w:t></w:r></w:p>").repeated(5000)));
    EXPECT_EQ(paragraphs.blocks.size(), 5000u);

    // The same list of 300 references as in the bomb, but with one short paragraph on the slide,
    // so it is the total that decides and not the repetition.
    const DocModel slides = PptxReader::readData(
        pptx(pptxtest::shape(std::nullopt, pptxtest::xfrm(10, 10), pptxtest::para(QStringLiteral("t"))), 300), false);
    std::size_t texts = 0;
    // Horizontal rules are left out of the count, which leaves one text block for each listing of
    // the slide.
    for (const DocBlock& block : slides.blocks) texts += block.kind() != DocBlock::Kind::horizontalRule;
    EXPECT_EQ(texts, 300u);

    QString cells;
    for (int r = 1; r <= 50; ++r)
        cells += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"s\"><v>0</v></c></row>").arg(r);
    // The string is as long as in the bomb but shown in 50 cells, 52,428,800 characters, a quarter
    // of what was refused there.
    const Workbook book = XlsxReader::readData(xlsx(cells, {QString(1 << 20, u'x')}));
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].rows.size(), 50u);
}

// The pictures of a document, whatever reads it: a picture of 64 million pixels in some
// sixty kilobytes is kept as its bytes and decoded only when a writer lays it out, at the size
// it is drawn; one file shown many times is read once and its showings share its bytes; a
// document whose showings hold more picture data than a document may is refused.
std::vector<const DocImage*> imagesOf(const DocModel& model) {
    // The pointers lead into model.blocks, so they hold only while the model lives and its blocks
    // are not changed. Only top-level blocks are searched; a picture inside a table cell would not
    // be found.
    std::vector<const DocImage*> images;
    for (const DocBlock& block : model.blocks)
        if (const auto* image = block.as<DocImage>()) images.push_back(image);
    return images;
}

TEST(ReaderBombs, HugePicturesAreKeptAsTheirBytes) {
    // 64 million pixels at four bytes each would take 256 MB for a single decoded copy, more than
    // the 150 allowed below, so the memory check can reveal a reader that decodes.
    const QByteArray huge = picturebombs::blackPng(8000, 8000);
    ASSERT_LT(huge.size(), 100'000);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns nothing because ASSERT_TRUE needs a void function to return from; the file is
    // closed, and so flushed, when it goes out of scope.
    const auto put = [&](const QString& name, const QByteArray& data) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };

    // Eight of them in an OpenDocument text, each in a frame two inches wide.
    QString frames;
    std::vector<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("Pictures/%1.png").arg(i);
        frames += QStringLiteral(
                      "<text:p><draw:frame svg:width=\"2in\" svg:height=\"2in\">"
                      "<draw:image xlink:href=\"%1\"/></draw:frame></text:p>")
                      .arg(name);
        // The same bytes are stored under eight different names, so these are separate files to
        // the reader and no sharing is expected of them.
        files.emplace_back(name, huge);
    }
    const QByteArray text = odt(frames, files);
    // An RTF package naming one of them six times.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("six.rtfd")));
    // RTF measures in twentieths of a point: 2880 by 1440 gives the 144 by 72 points expected
    // below. The number -4 is a signed 16-bit code, 65536 - 4 = 0xFFFC, the object replacement
    // character that holds the picture's place.
    put(QStringLiteral("six.rtfd/TXT.rtf"),
        "{\\rtf1 " + QByteArray("{{\\NeXTGraphic p.png \\width2880 \\height1440}\\u-4?}\\par ").repeated(6) + "}");
    put(QStringLiteral("six.rtfd/p.png"), huge);
    // An RTF text holding four of them.
    const QByteArray pict = "{\\pict\\pngblip\\picw8000\\pich8000\\picwgoal2880\\pichgoal2880 " + huge.toHex() + "}";
    // Each pict group carries its own hexadecimal copy of the file, two digits for a byte, so four
    // pictures mean four copies to decode. Its goal size of 2880 is again 144 points.
    const QByteArray rtf = "{\\rtf1 " + (pict + "\\par ").repeated(4) + "}";

    // The shown size is in points, so the two-inch frames of the OpenDocument text become 144 by
    // 144.
    struct Case {
        const char* name;
        std::function<DocModel()> read;
        std::size_t pictures;
        QSizeF shown;
        bool shared;  // every showing shares one copy of the bytes
    };
    // The lambdas capture by reference, so the texts and the directory above must outlive this
    // array.
    const Case cases[] = {
        {"eight pictures of an OpenDocument text",
         [&] { return RichTextIO::model(*RichTextIO::readODT(text, QStringLiteral("p.odt")), QStringLiteral("p.odt")); },
         8,
         {144, 144},
         false},
        {"one file of an RTF package six times",
         [&] {
             return RichTextIO::model(*RichTextIO::readPackage(dir.filePath(QStringLiteral("six.rtfd"))),
                                      QStringLiteral("six.rtfd"));
         },
         6,
         {144, 72},
         true},
        {"four pictures of an RTF text",
         [&] { return RichTextIO::model(*RichTextIO::readRTF(rtf, QStringLiteral("p.rtf")), QStringLiteral("p.rtf")); },
         4,
         {144, 144},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the measured call, since the image pointers taken below lead into it.
        DocModel model;
        const cost::Spent spent = cost::of([&] { model = c.read(); });
        EXPECT_LT(spent.memoryMB, 150);
        EXPECT_LT(spent.seconds, 10);
        const std::vector<const DocImage*> images = imagesOf(model);
        // Fatal for this test, because with a wrong count, above all none, the loop below would
        // check too little and still pass.
        ASSERT_EQ(images.size(), c.pictures);
        for (const DocImage* image : images) {
            // Byte equality shows that the file was kept as it was and not encoded again, also
            // after the detour through hexadecimal.
            EXPECT_EQ(image->data, huge);
            EXPECT_EQ(image->format, DocImageFormat::png);
            EXPECT_EQ(QSize(int(image->pixelWidth), int(image->pixelHeight)), QSize(8000, 8000));
            EXPECT_EQ(QSizeF(image->displayWidth, image->displayHeight), c.shown);
            if (c.shared) {
                // Equal addresses mean one buffer held by several QByteArray values; equal content
                // alone was already checked above and would also hold for separate copies.
                EXPECT_EQ(image->data.constData(), images.front()->data.constData());
            }
        }
    }
}

TEST(ReaderBombs, OnePictureShownBeyondTheDocumentsPictureDataIsRefused) {
    const QByteArray picture = picturebombs::blackPng(8000, 8000);
    // Rounding down loses less than one picture and 10 are added, so the sum always passes the
    // limit. With a limit of 1,000 bytes and a picture of 60 this gives 16 + 10 = 26 showings, or
    // 1,560 bytes.
    const int showings = int(DocLimits::maxPictureBytes / picture.size()) + 10;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Within this test the name hides the package() function above, and stands for the directory.
    const QString package = dir.filePath(QStringLiteral("many.rtfd"));
    ASSERT_TRUE(QDir().mkdir(package));
    const auto put = [&](const QString& name, const QByteArray& data) {
        QFile file(package + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    // The text names the one file written below again and again, so the package on disk holds its
    // bytes once while the document would count them for each showing.
    put(QStringLiteral("TXT.rtf"),
        "{\\rtf1 " + QByteArray("{{\\NeXTGraphic p.png \\width720 \\height720}\\u-4?}").repeated(showings) + "}");
    put(QStringLiteral("p.png"), picture);

    QString frames;
    // Every frame refers to the same name, unlike the eight names of the test above, and the
    // archive therefore needs the picture only once.
    for (int i = 0; i < showings; ++i)
        frames += QStringLiteral(
            "<draw:frame svg:width=\"1in\" svg:height=\"1in\">"
            "<draw:image xlink:href=\"Pictures/p.png\"/></draw:frame>");

    // Built by hand instead of with pptx(), which has no way to pass the picture file and the
    // slide's relationship to it. The id rIdP ties the two together.
    pptxtest::PptxPackage slides;
    slides.slides.push_back(
        {.shapes = pptxtest::picture(QStringLiteral("rIdP"), pptxtest::xfrm(0, 0, 72, 72)),
         .rels = pptxtest::rel(QStringLiteral("rIdP"), QStringLiteral("image"), QStringLiteral("../media/p.png"))});
    slides.files = {{QStringLiteral("ppt/media/p.png"), picture}};
    QString ids;
    // As in pptx(), the ids differ and the relationship does not, so the single slide and its
    // picture are used once for every entry.
    for (int i = 0; i < showings; ++i) ids += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId100\"/>").arg(256 + i);
    slides.rawPresentation = QStringLiteral("<p:presentation%1><p:sldIdLst>%2</p:sldIdLst></p:presentation>")
                                 .arg(pptxtest::kNamespaces, ids);

    // The RTF package is read from its directory, so its file stays empty and its lambda ignores
    // the argument.
    const Bomb bombs[] = {
        {"an RTF package", {}, [&](const QByteArray&) { (void)RichTextIO::model(*RichTextIO::readPackage(package), package); }},
        {"an OpenDocument text",
         odt(QStringLiteral("<text:p>") + frames + QStringLiteral("</text:p>"),
             {{QStringLiteral("Pictures/p.png"), picture}}),
         readOdt},
        {"a presentation listing its slide of one picture many times", slides.build(), readPptx},
    };
    for (const Bomb& bomb : bombs) expectRefusedCheaply(bomb);
}

}  // namespace
}  // namespace zelk
