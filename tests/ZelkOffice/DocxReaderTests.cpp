// Word documents into the document model: packages built here from a few XML strings,
// read back and compared as model dumps.

#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "support/DocDump.h"
#include "support/PictureBombs.h"
#include "support/Pictures.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zelk {
namespace {

// Each declaration starts with a space, so the whole text can be pasted straight after an element
// name, as in "<w:styles%1>". A fragment in a test may use these prefixes without declaring them.
// A prefix outside this list has to be declared in the fragment itself, as the math fragment of
// the run formatting test does with its "m".
const char* const kNamespaces = R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                                R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                                R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                                R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                                R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
                                R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
                                R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
                                R"( xmlns:v="urn:schemas-microsoft-com:vml")";

// A Word package from its parts; empty parts are left out.
struct DocxPackage {
    // Pasted as it stands, so it must be well-formed XML. A test that needs page settings puts the
    // document's last w:sectPr at the end of this text.
    QString body;       // inside w:body
    QString styles;     // inside w:styles
    QString numbering;  // inside w:numbering
    QString theme;      // the whole theme part
    QString rels;       // extra Relationship elements of the main part
    QString coreTitle;
    // The folder and file name are cut out of this path. They decide where styles, numbering,
    // theme and the relationships part go, so changing the path moves all of them together.
    QString mainPart = QStringLiteral("word/document.xml");
    // Paths here are whole package paths such as "word/media/image1.png", while the relationship
    // naming a picture uses the path from the main part's folder, "media/image1.png". The bytes
    // are written unchanged, so a test can put in a file that is only a picture header.
    std::vector<std::pair<QString, QByteArray>> media;
    // Package path and complete XML of each part, root element and namespace declarations
    // included. Nothing links these parts to the document by itself: a header or footnotes part
    // also needs a Relationship element in rels, and a part with pictures of its own needs its own
    // .rels entry here.
    std::vector<std::pair<QString, QString>> parts;  // further parts, whole
    // When this is not empty, body is ignored. The error tests use it for main parts that are
    // malformed, have no body or have a foreign root element.
    QString rawDocument;                             // replaces the generated main part when set

    // Writes the parts in a fixed order, with the main part last, and returns the bytes of the
    // finished archive. Each call makes its own writer and changes no field, so a test can alter a
    // field and build again, as the title test does.
    QByteArray build() const {
        // A fixed time is handed to the writer, so the package does not depend on the clock.
        ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        zip.addText(QStringLiteral("[Content_Types].xml"),
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"),
                    true);
        // The Relationships element is left open here, because the core properties may still add a
        // second relationship. The closing tag is appended when the part is written to
        // _rels/.rels.
        QString packageRels =
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"%1\"/>")
                .arg(mainPart);
        // The title needs both a relationship of the package and the part it points to. With an
        // empty title neither is written, and the reader has to fall back on the body. The title
        // goes into the XML unescaped, so it must not hold markup characters.
        if (!coreTitle.isEmpty()) {
            packageRels += QStringLiteral(
                "<Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                "Target=\"docProps/core.xml\"/>");
            zip.addText(QStringLiteral("docProps/core.xml"),
                        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
                                       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                                       "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                                       "<dc:title>%1</dc:title></cp:coreProperties>")
                            .arg(coreTitle),
                        true);
        }
        zip.addText(QStringLiteral("_rels/.rels"), packageRels + QStringLiteral("</Relationships>"), true);

        // For "word/document.xml" this gives "word/". A main part at the root has no slash and
        // needs the empty folder: adding the slash regardless would turn its neighbours into
        // "/styles.xml".
        const QString folder =
            mainPart.contains(QLatin1Char('/')) ? mainPart.section(QLatin1Char('/'), 0, -2) + "/" : QString();
        // The relationships part is named after the file it belongs to: "word/document.xml" gets
        // "word/_rels/document.xml.rels", and "document.xml" at the root gets
        // "_rels/document.xml.rels".
        const QString name = mainPart.section(QLatin1Char('/'), -1);
        QString mainRels = rels;
        // The theme is reached through a relationship whose target is relative to the main part's
        // folder, so the same "theme/theme1.xml" serves any main part path. The relationship is
        // added before the check for empty relationships below, so a theme alone is enough to get
        // a .rels part written.
        if (!theme.isEmpty()) {
            mainRels += QStringLiteral(
                "<Relationship Id=\"rIdTheme\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
                "Target=\"theme/theme1.xml\"/>");
            zip.addText(folder + "theme/theme1.xml", theme, true);
        }
        if (!mainRels.isEmpty()) {
            zip.addText(folder + "_rels/" + name + ".rels",
                        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                            mainRels + QStringLiteral("</Relationships>"),
                        true);
        }
        // No relationship is written for the styles or the numbering. The tests that set them
        // depend on the reader finding styles.xml and numbering.xml beside the main part.
        if (!styles.isEmpty()) {
            zip.addText(folder + "styles.xml",
                        QStringLiteral("<w:styles%1>%2</w:styles>").arg(QLatin1String(kNamespaces), styles), true);
        }
        if (!numbering.isEmpty()) {
            // Both texts go in through one arg call. The numbering holds label patterns such as
            // "%1." of its own, and a single call does not look for markers in what it has just
            // inserted. Chained as .arg(a).arg(b), the label patterns could be replaced as well.
            zip.addText(folder + "numbering.xml",
                        QStringLiteral("<w:numbering%1>%2</w:numbering>").arg(QLatin1String(kNamespaces), numbering),
                        true);
        }
        for (const auto& [path, data] : media) zip.add(path, data, false);
        for (const auto& [path, xml] : parts) zip.addText(path, xml, true);
        // The generated document declares the namespaces on its root, so body fragments need none.
        // A raw document is written exactly as given and must bring its own declarations.
        zip.addText(mainPart,
                    rawDocument.isEmpty() ? QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document%1>"
                                                           "<w:body>%2</w:body></w:document>")
                                                .arg(QLatin1String(kNamespaces), body)
                                          : rawDocument,
                    true);
        return zip.finalize();
    }
};

// One line per block, joined without a final line break, so expected texts end without one too.
// Title, page size, header texts and notes are not blocks and do not show here; tests check those
// on the model or with docdump::model.
QString dump(const DocModel& model) {
    QStringList lines;
    for (const DocBlock& block : model.blocks) lines << docdump::block(block);
    return lines.join(QLatin1Char('\n'));
}

// Builds the package in memory and reads it back in one step. An OfficeError from the reader
// passes through, which the table bound test relies on.
DocModel read(const DocxPackage& package) { return DocxReader::modelFromData(package.build()); }

// The inner text may be runs, drawings, hyperlinks or any other XML a paragraph can hold. The
// properties element comes before the content and is left out when pPr is empty, so a plain
// paragraph has no w:pPr at all. Nothing is escaped.
QString para(const QString& inner, const QString& pPr = {}) {
    return QStringLiteral("<w:p>") + (pPr.isEmpty() ? QString() : "<w:pPr>" + pPr + "</w:pPr>") + inner +
           QStringLiteral("</w:p>");
}
// The xml:space attribute keeps blanks at the ends of the text. Without it a reader may drop them,
// and expectations such as "before " or " inserted" would no longer test anything. The text is
// pasted in unescaped.
QString run(const QString& text, const QString& rPr = {}) {
    return QStringLiteral("<w:r>") + (rPr.isEmpty() ? QString() : "<w:rPr>" + rPr + "</w:rPr>") +
           QStringLiteral("<w:t xml:space=\"preserve\">") + text + QStringLiteral("</w:t></w:r>");
}
// Takes the style's id, not its displayed name: the style named "heading 2" is asked for as "a5".
// With an empty text the paragraph still holds one run with an empty w:t, unlike para(QString()),
// which holds no run.
QString styled(const QString& styleId, const QString& text) {
    return para(run(text), QStringLiteral("<w:pStyle w:val=\"%1\"/>").arg(styleId));
}

QByteArray png(int width, int height) { return testpictures::encoded(testpictures::filled(width, height, Qt::red)); }

// The checksum PNG puts behind each chunk, worked out bit by bit. The term 0u - (crc & 1u) is all
// ones when the lowest bit is set and zero otherwise, so the constant is mixed in just for set
// bits, without a branch. The register starts as all ones and is inverted at the end.
quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims width x height pixels, with no image data behind it.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    // PNG stores its numbers with the highest byte first. The shifts run 24, 16, 8, 0, so 13
    // becomes the bytes 00 00 00 0D whatever the byte order of the machine.
    const auto be32 = [](quint32 v) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return out;
    };
    // The chunk's type followed by its data: four bytes of width, four of height and five more
    // make the 13 bytes announced as its length. The explicit size 5 is needed, since a QByteArray
    // made from a plain literal ends at the first zero byte and would keep just two of them.
    QByteArray chunk = QByteArray("IHDR") + be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // The length field counts the data alone, while the checksum covers the type and the data.
    // That is why the type is part of the chunk variable but not of the 13. A correct checksum
    // lets a reader accept the header and get as far as the claimed size.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(crc32(chunk));
}

// Placement is the element's name, "inline" or "anchor", and is used for both the opening and the
// closing tag. The extent is a whole wp:extent element or nothing, in which case the picture's own
// size has to serve. The arguments are reordered for the markers: relId is %3 although it comes
// second here.
QString drawing(const QString& placement, const QString& relId, const QString& extent, const QString& descr) {
    return QStringLiteral(
               "<w:r><w:drawing><wp:%1>%2<wp:docPr id=\"1\" name=\"Picture 1\" descr=\"%4\"/>"
               "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"%3\"/>"
               "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:%1></w:drawing></w:r>")
        .arg(placement, extent, relId, descr);
}

// The target is resolved from the folder of the part that owns the relationship:
// "media/image1.png" named by word/document.xml is the entry "word/media/image1.png". The same
// helper therefore also serves a header's own relationships part.
QString imageRel(const QString& id, const QString& target) {
    return QStringLiteral(
               "<Relationship Id=\"%1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
               "Target=\"%2\"/>")
        .arg(id, target);
}

// External mode marks the target as an address and not a part of the package, so no entry of that
// name has to exist.
QString linkRel(const QString& id, const QString& target) {
    return QStringLiteral(
               "<Relationship Id=\"%1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
               "Target=\"%2\" TargetMode=\"External\"/>")
        .arg(id, target);
}

// Sizes are in half points: the default 21 is 10.5 points and Heading1's 32 is 16. Three ways to a
// heading are covered: Heading1 has an outline level, "a5" has just the built-in name "heading 2",
// and MyHeading has neither and must inherit through basedOn. Strong is a character style for the
// run tests.
const char* const kHeadingStyles =
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="a5"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="MyHeading"><w:name w:val="My Heading"/><w:basedOn w:val="a5"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/></w:style>)"
    R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/></w:rPr></w:style>)";

// Outline levels count from zero, so value 2 gives heading 3. Value 7 would be heading 8 and is
// held at 6, the deepest level. Value 9 means body text and beats the paragraph's heading style,
// though the style's bold and 16 points stay. A Title paragraph reads as heading 1.
TEST(DocxReaderTest, HeadingsComeFromOutlineLevelsAndHeadingStyles) {
    DocxPackage package;
    package.styles = kHeadingStyles;
    package.body = styled("Title", "Report") + styled("Heading1", "One") + styled("a5", "Two") +
                   styled("MyHeading", "Two again") + para(run("Outline three"), R"(<w:outlineLvl w:val="2"/>)") +
                   para(run("Outline eight"), R"(<w:outlineLvl w:val="7"/>)") +
                   para(run("Body text"), R"(<w:pStyle w:val="Heading1"/><w:outlineLvl w:val="9"/>)") +
                   para(run("Plain"));
    const DocModel model = read(package);
    EXPECT_EQ(dump(model).toStdString(),
              "heading 1: \"Report\"\n"
              "heading 1: [b size=16]\"One\"\n"
              "heading 2: \"Two\"\n"
              "heading 2: \"Two again\"\n"
              "heading 3: \"Outline three\"\n"
              "heading 6: \"Outline eight\"\n"
              "paragraph: [b size=16]\"Body text\"\n"
              "paragraph: \"Plain\"");
    // With no core properties in this package, the model's title is taken from the paragraph in
    // the Title style.
    EXPECT_EQ(model.title, QStringLiteral("Report"));
    EXPECT_EQ(model.bodyFontSize, 10.5);
}

// The package is built twice from one description: first with a title in the core properties, then
// without. The second reading shows how the body is searched.
TEST(DocxReaderTest, TitleOfTheCorePropertiesWinsOverTheTitleParagraph) {
    DocxPackage package;
    package.styles = kHeadingStyles;
    package.coreTitle = QStringLiteral("From properties");
    package.body = para(run("   ")) + styled("Title", "From body");
    EXPECT_EQ(read(package).title, QStringLiteral("From properties"));
    package.coreTitle.clear();
    package.body = styled("Title", " ") + styled("Title", "Second") + styled("Title", "Third");
    // The first Title paragraph holds just a blank and is passed over; of the two with text, the
    // earlier one gives the title.
    EXPECT_EQ(read(package).title, QStringLiteral("Second"));
}

// Lists 1 and 2 share one definition, but list 2 starts at 5. List 3 has bullets on its first
// level and no label on its second. List 4 starts at zero and names no number format, which reads
// as an ordered list. List 9 points to definition 77, which is not defined here.
const char* const kNumbering =
    R"(<w:abstractNum w:abstractNumId="0">)"
    R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>)"
    R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%2."/></w:lvl>)"
    R"(</w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/>)"
    R"(<w:lvlText w:val="&#xF0B7;"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="none"/></w:lvl></w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="2"><w:lvl w:ilvl="0"><w:start w:val="0"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
    R"(<w:num w:numId="2"><w:abstractNumId w:val="0"/>)"
    R"(<w:lvlOverride w:ilvl="0"><w:startOverride w:val="5"/></w:lvlOverride></w:num>)"
    R"(<w:num w:numId="3"><w:abstractNumId w:val="1"/></w:num>)"
    R"(<w:num w:numId="4"><w:abstractNumId w:val="2"/></w:num>)"
    R"(<w:num w:numId="9"><w:abstractNumId w:val="77"/></w:num>)";

// The level fills the first marker and the list id the second, the reverse of the parameter order.
// Chaining the arg calls does no harm here, because the inserted values are plain numbers.
QString item(const QString& text, int numId, int level) {
    return para(
        run(text),
        QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>").arg(level).arg(numId));
}

// Counters belong to a list and a level. After "a" (1), "a.a" (1) and "a.b" (2), the item "b"
// takes 2 and resets the level below, so "b.a restarts" is 1 again. List 2 runs 5, 6 on its own,
// and list 1 then goes on with 3 although both use the same definition.
TEST(DocxReaderTest, ListItemsAreNumberedPerListWithRestartsAndOverrides) {
    DocxPackage package;
    package.numbering = kNumbering;
    package.styles =
        R"(<w:style w:type="paragraph" w:styleId="ListStyle"><w:pPr><w:numPr><w:numId w:val="3"/></w:numPr></w:pPr></w:style>)";
    package.body =
        item("a", 1, 0) + item("a.a", 1, 1) + item("a.b", 1, 1) + item("b", 1, 0) + item("b.a restarts", 1, 1) +
        item("override", 2, 0) + item("override next", 2, 0) + item("c continues its own list", 1, 0) +
        item("bullet", 3, 0) + item("no label", 3, 1) + item("from zero", 4, 0) + item("zero plus one", 4, 0) +
        styled("ListStyle", "bullet from style") +
        para(run("numbering off"), R"(<w:pStyle w:val="ListStyle"/><w:numPr><w:numId w:val="0"/></w:numPr>)") +
        item("unknown abstract", 9, 0) + item("level 12 is level 8", 1, 12);
    // Where no label can be worked out, the item becomes a plain paragraph: format "none", the
    // undefined definition 77, and list id 0, which switches off the list the style brings. Level
    // 12 is limited to 8, and as the definition describes just levels 0 and 1, that item is a
    // plain paragraph too.
    EXPECT_EQ(dump(read(package)).toStdString(),
              "listItem ordered level=0 number=1: \"a\"\n"
              "listItem ordered level=1 number=1: \"a.a\"\n"
              "listItem ordered level=1 number=2: \"a.b\"\n"
              "listItem ordered level=0 number=2: \"b\"\n"
              "listItem ordered level=1 number=1: \"b.a restarts\"\n"
              "listItem ordered level=0 number=5: \"override\"\n"
              "listItem ordered level=0 number=6: \"override next\"\n"
              "listItem ordered level=0 number=3: \"c continues its own list\"\n"
              "listItem bullet level=0: \"bullet\"\n"
              "paragraph: \"no label\"\n"
              "listItem ordered level=0 number=0: \"from zero\"\n"
              "listItem ordered level=0 number=1: \"zero plus one\"\n"
              "listItem bullet level=0: \"bullet from style\"\n"
              "paragraph: \"numbering off\"\n"
              "paragraph: \"unknown abstract\"\n"
              "paragraph: \"level 12 is level 8\"");
}

// One table combines column spans, a merge down two rows, a header row, a row marked as deleted
// and a nested table, so the reader has to keep the cells in step while it drops or flattens parts
// of them.
TEST(DocxReaderTest, TablesKeepSpansMergesHeaderRowsAndNestedText) {
    DocxPackage package;
    // The nested table is placed between a paragraph and an empty one in the third cell of the
    // second row. Its cells come out as further paragraphs of that cell, and the empty paragraph
    // leaves nothing.
    const QString nested = QStringLiteral("<w:tbl><w:tr><w:tc>%1</w:tc><w:tc>%2</w:tc></w:tr></w:tbl>")
                               .arg(para(run("inner 1")), para(run("inner 2")));
    package.body = QStringLiteral(
                       "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"4000\"/>"
                       "</w:tblGrid>"
                       "<w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>%1</w:tc>"
                       "<w:tc>%2</w:tc></w:tr>"
                       "<w:tr><w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>%3</w:tc><w:tc>%4</w:tc>"
                       "<w:tc>%5%6%7</w:tc></w:tr>"
                       "<w:tr><w:trPr><w:del w:id=\"1\" w:author=\"x\"/></w:trPr><w:tc>%8</w:tc></w:tr>"
                       "<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr>%9</w:tc><w:tc><w:tcPr/></w:tc>"
                       "<w:tc><w:tcPr><w:gridSpan w:val=\"100\"/></w:tcPr>%10</w:tc></w:tr></w:tbl>")
                       .arg(para(run("A")), para(run("B")), para(run("C")), para(run("D")), para(run("E")), nested,
                            para(QString()))
                       .arg(para(run("deleted row")), para(QString()), para(run("F")));
    const DocModel model = read(package);
    // Word repeats rows marked as headers at the top of every page the table runs on.
    ASSERT_FALSE(model.blocks.empty());
    ASSERT_NE(model.blocks.front().as<DocTable>(), nullptr);
    EXPECT_TRUE(model.blocks.front().as<DocTable>()->repeatHeader);
    // Grid widths are in twentieths of a point, so 2000 and 4000 give 100 and 200. The deleted row
    // is gone, and the merge goes on across it: the "^" stands directly below "C". The span of 100
    // columns is cut to 63.
    EXPECT_EQ(dump(model).toStdString(),
              "table headerRows=1 widths=[100,100,200]: | span=2 \"A\" | \"B\" || \"C\" | \"D\" | \"E\" ¶ "
              "\"inner 1\" ¶ \"inner 2\" || ^ |  | span=63 \"F\" |");
}

// A merge down one column and one over two columns and two rows: the continuations hold
// nothing of their own (Word does not show what they contain) and make one cell with the
// cell they continue.
TEST(DocxReaderTest, VerticalMergesContinueTheCellAbove) {
    // Writes one paragraph even for an empty text, because a table cell has to contain one. The
    // properties element is also written when it holds nothing.
    const auto tc = [](const QString& tcPr, const QString& text) {
        return QStringLiteral("<w:tc><w:tcPr>") + tcPr + QStringLiteral("</w:tcPr>") +
               para(text.isEmpty() ? QString() : run(text)) + QStringLiteral("</w:tc>");
    };
    const QString restart = QStringLiteral("<w:vMerge w:val=\"restart\"/>");
    // A w:vMerge without a value means the same as the value "continue", which the last row of the
    // test spells out. Both forms have to continue the cell above.
    const QString next = QStringLiteral("<w:vMerge/>");
    const QString two = QStringLiteral("<w:gridSpan w:val=\"2\"/>");
    DocxPackage package;
    package.body = QStringLiteral("<w:tbl><w:tr>") + tc(restart, "V") + tc({}, "a") + tc(two + restart, "Both") +
                   QStringLiteral("</w:tr><w:tr>") + tc(next, "hidden") + tc({}, "b") + tc(two + next, {}) +
                   QStringLiteral("</w:tr><w:tr>") + tc({}, "c") + tc({}, "d") +
                   tc(two + QStringLiteral("<w:vMerge w:val=\"continue\"/>"), {}) + QStringLiteral("</w:tr></w:tbl>");
    const DocModel model = read(package);
    // A continued cell is shown as "^" with its span kept, and the text "hidden" inside it appears
    // nowhere. The two-column merge runs through three rows, so it continues in both lower ones.
    EXPECT_EQ(
        dump(model).toStdString(),
        "table headerRows=0: | \"V\" | \"a\" | span=2 \"Both\" || ^ | \"b\" | span=2 ^ || \"c\" | \"d\" | span=2 ^ |");
    ASSERT_EQ(model.blocks.size(), 1u);
    // Row spans are listed per cell, not per grid column: each row has three entries although the
    // grid is four columns wide. The first cell of a merge holds the number of rows it covers, 2
    // for "V" and 3 for "Both", and its continuations hold 0.
    const std::vector<std::vector<std::int64_t>> spans = model.blocks[0].as<DocTable>()->rowSpans();
    EXPECT_EQ(spans, (std::vector<std::vector<std::int64_t>>{{2, 1, 3}, {0, 1, 0}, {1, 1, 0}}));
}

// Covers a picture with a usable extent, one with an extent that cannot be right, one with none,
// one whose header claims 400 million pixels, one whose target is not in the package and one whose
// relationship does not exist. The last three leave no block and do not stop the reading.
TEST(DocxReaderTest, PicturesAreSizedByTheirExtentAndGuarded) {
    DocxPackage package;
    package.rels = imageRel("rIdPic", "media/image1.png") + imageRel("rIdBig", "media/big.png") +
                   imageRel("rIdGone", "media/missing.png");
    package.media = {{"word/media/image1.png", png(40, 20)}, {"word/media/big.png", pngHeaderOnly(20000, 20000)}};
    package.body =
        para(run("before ") + drawing("inline", "rIdPic", R"(<wp:extent cx="914400" cy="457200"/>)", "chart") +
             run("after")) +
        para(drawing("anchor", "rIdPic", R"(<wp:extent cx="-5" cy="1000000000000000"/>)", "")) +
        para(drawing("inline", "rIdPic", QString(), "  ")) + para(drawing("inline", "rIdBig", QString(), "big")) +
        para(drawing("inline", "rIdGone", QString(), "gone")) + para(drawing("inline", "rIdNone", QString(), "x"));
    // An inch is 914400 units, so the first picture is 72 by 36 points. With a bad or absent
    // extent, 40 by 20 pixels at 96 to the inch give 30 by 15 points. A picture splits its
    // paragraph in two, and a paragraph holding nothing else disappears. A blank description gives
    // no alt text. The byte counts come from the encoder, since they depend on it.
    EXPECT_EQ(dump(read(package)).toStdString(),
              "paragraph: \"before \"\n"
              "image png 40x20 display=72x36 bytes=" +
                  std::to_string(png(40, 20).size()) +
                  " alt=\"chart\"\n"
                  "paragraph: \"after\"\n"
                  "image png 40x20 display=30x15 bytes=" +
                  std::to_string(png(40, 20).size()) +
                  "\n"
                  "image png 40x20 display=30x15 bytes=" +
                  std::to_string(png(40, 20).size()));
}

TEST(DocxReaderTest, TextBoxesFollowTheParagraphThatAnchorsThem) {
    const QString boxText = para(run("in the box")) + para(run("second box line"));
    // The same box stands twice, as a drawing for newer programs and as VML for older ones; the
    // marker %1 occurs twice and one argument fills both places. A reader that took both branches
    // would give the text double.
    const QString box =
        QStringLiteral(
            "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:extent cx=\"1\" cy=\"1\"/>"
            "<a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>%1</w:txbxContent></wps:txbx></wps:wsp>"
            "</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape>"
            "<v:textbox><w:txbxContent>%1</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>"
            "</mc:AlternateContent></w:r>")
            .arg(boxText);
    // A box with no newer form beside it. Skipping VML altogether would lose this text, so the
    // reader cannot simply ignore w:pict.
    const QString vmlOnly = QStringLiteral(
                                "<w:r><w:pict><v:shape><v:textbox><w:txbxContent>%1</w:txbxContent>"
                                "</v:textbox></v:shape></w:pict></w:r>")
                                .arg(para(run("old style box")));
    DocxPackage package;
    package.body = para(run("anchor ") + box + run("text")) + para(run("next")) + para(vmlOnly) +
                   QStringLiteral("<w:tbl><w:tr><w:tc>%1</w:tc></w:tr></w:tbl>").arg(para(run("cell") + box));
    // The box interrupts its anchoring paragraph in the XML, yet "anchor " and "text" stay one
    // paragraph and the box's two lines follow it. A paragraph holding just a box leaves no empty
    // one behind. In a table cell the box's lines become further paragraphs of the same cell.
    EXPECT_EQ(dump(read(package)).toStdString(),
              "paragraph: \"anchor text\"\n"
              "paragraph: \"in the box\"\n"
              "paragraph: \"second box line\"\n"
              "paragraph: \"next\"\n"
              "paragraph: \"old style box\"\n"
              "table headerRows=0: | \"cell\" ¶ \"in the box\" ¶ \"second box line\" |");
}

// A text box's shape gives its paragraphs their box: the fill, the outline (a line without a
// width is the thinnest), the width and the place across the text area, for DrawingML shapes
// and VML ones; a shape that draws neither fill nor line gives none.
TEST(DocxReaderTest, TextBoxesKeepTheFillOutlineAndPlaceOfTheirShapes) {
    // The extent is fixed at 1270000 by 635000 units; at 12700 units a point the box is 100 points
    // wide. The position fills %2, which stands before %1 in the text, as a w:positionH comes
    // before the shape.
    const auto wps = [](const QString& spPr, const QString& positionH) {
        return QStringLiteral(
                   "<w:r><w:drawing><wp:anchor>%2<wp:extent cx=\"1270000\" cy=\"635000\"/><a:graphic><a:graphicData>"
                   "<wps:wsp><wps:spPr>%1</wps:spPr><wps:txbx><w:txbxContent>%3</w:txbxContent></wps:txbx>"
                   "</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>")
            .arg(spPr, positionH, para(run("LOGO", R"(<w:color w:val="FFFFFF"/>)")));
    };
    // VML puts colour and line into attributes and the place into a style text with units: 1in is
    // 72 points, and 20pt stays 20. With stroked set to "f" there is no outline.
    const QString vml = QStringLiteral(
                            "<w:r><w:pict><v:shape fillcolor=\"#336699\" stroked=\"f\" "
                            "style=\"position:absolute;margin-left:20pt;width:1in\"><v:textbox><w:txbxContent>%1"
                            "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>")
                            .arg(para(run("LOGO")));
    // An empty box means that the paragraph inside the shape must carry none. The numbers of a
    // filled box are the fill, the outline's colour and width, the box's width and its left edge,
    // counted from the left of the text area.
    struct Case {
        const char* name;
        QString drawing;
        std::optional<DocTextBox> box;
    };
    const QString filled = R"(<a:solidFill><a:srgbClr val="83CAFF"/></a:solidFill>)";
    const QString line = R"(<a:ln w="0"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln>)";
    // Letter paper with inch margins: a text area 468 points wide, from 72 points.
    const Case cases[] = {
        {"offset from the column",
         wps(filled + line,
             R"(<wp:positionH relativeFrom="column"><wp:posOffset>5191760</wp:posOffset></wp:positionH>)"),
         DocTextBox{DocColor{0x83 / 255.0, 0xCA / 255.0, 1, 1}, DocColor::black(), 0.25, 100, 408.8}},
        {"aligned right",
         wps(filled, R"(<wp:positionH relativeFrom="margin"><wp:align>right</wp:align></wp:positionH>)"),
         DocTextBox{DocColor{0x83 / 255.0, 0xCA / 255.0, 1, 1}, std::nullopt, 0.75, 100, 368}},
        {"offset from the page",
         wps(filled, R"(<wp:positionH relativeFrom="page"><wp:posOffset>1270000</wp:posOffset></wp:positionH>)"),
         DocTextBox{DocColor{0x83 / 255.0, 0xCA / 255.0, 1, 1}, std::nullopt, 0.75, 100, 28}},
        {"vml", vml, DocTextBox{DocColor{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}, std::nullopt, 0.75, 72, 20}},
        {"no fill, no line", wps("<a:noFill/><a:ln><a:noFill/></a:ln>", QString()), std::nullopt},
    };
    // The left edges follow from the page: 5191760 units are 408.8 points from the column; a box
    // 100 wide aligned right starts at 468 - 100 = 368; 100 points from the page's edge are 100 -
    // 72 = 28 from the margin. A line width of zero is read as 0.25, and 0.75 stands where there
    // is no outline.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocxPackage package;
        package.body =
            para(run("anchor") + c.drawing) + para(run("after")) +
            R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:left="1440" w:bottom="1440" w:right="1440"/></w:sectPr>)";
        const DocModel model = read(package);
        // The number of blocks is asserted before blocks 1 and 2 are used by index. The dump in
        // the message shows what was read if it differs.
        ASSERT_EQ(model.blocks.size(), 3u) << dump(model).toStdString();
        const DocParagraph& boxed = model.blocks[1].as<DocBlock::Paragraph>()->paragraph;
        EXPECT_EQ(boxed.plainText(), "LOGO");
        // Asserted because the comparisons below read through the optional. If just one side had a
        // box, they would read an empty value.
        ASSERT_EQ(boxed.box.has_value(), c.box.has_value());
        if (c.box) {
            ASSERT_TRUE(boxed.box->fill);
            // Colours are compared as six hex digits, so tiny differences in the fractions, such
            // as 0x83 / 255.0, do not matter.
            EXPECT_EQ(boxed.box->fill->hex(), c.box->fill->hex());
            EXPECT_EQ(boxed.box->outline.has_value(), c.box->outline.has_value());
            EXPECT_NEAR(boxed.box->outlineWidth, c.box->outlineWidth, 0.01);
            EXPECT_NEAR(boxed.box->width.value_or(0), *c.box->width, 0.1);
            EXPECT_NEAR(boxed.box->left, c.box->left, 0.1);
        }
        // The box belongs to the text inside the shape; the anchoring paragraph and the one after
        // it must stay without one.
        EXPECT_FALSE(model.blocks[0].as<DocBlock::Paragraph>()->paragraph.box);
        EXPECT_FALSE(model.blocks[2].as<DocBlock::Paragraph>()->paragraph.box);
    }
}

// A framed paragraph (w:framePr) stands in a box of the frame's width at its place, on its
// shading; a dropped capital is no box.
TEST(DocxReaderTest, FramedParagraphsStandInBoxes) {
    // The three paragraphs differ in their frame: one aligned to the right margin with shading,
    // one placed by an offset from the page's edge, and one that is a dropped capital. The page is
    // the same letter paper with inch margins, which leaves 468 points for the text.
    DocxPackage package;
    package.body =
        para(
            run("Sender"),
            R"(<w:framePr w:w="2880" w:xAlign="right" w:hAnchor="margin"/><w:shd w:val="clear" w:fill="1F3864"/><w:jc w:val="right"/>)") +
        para(run("At"), R"(<w:framePr w:w="1440" w:x="2880" w:hAnchor="page"/>)") +
        para(run("D"), R"(<w:framePr w:dropCap="drop" w:lines="3"/>)") +
        R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:left="1440" w:bottom="1440" w:right="1440"/></w:sectPr>)";
    const DocModel model = read(package);
    ASSERT_EQ(model.blocks.size(), 3u) << dump(model).toStdString();
    const DocParagraph& sender = model.blocks[0].as<DocBlock::Paragraph>()->paragraph;
    EXPECT_EQ(sender.alignment, DocAlignment::right);
    ASSERT_TRUE(sender.box && sender.box->fill);
    EXPECT_EQ(sender.box->fill->hex(), "1F3864");
    // Frame measures are in twentieths of a point: 2880 is 144 points. Aligned to the right
    // margin, the box starts at 468 - 144 = 324.
    EXPECT_NEAR(sender.box->width.value_or(0), 144, 0.01);
    EXPECT_NEAR(sender.box->left, 468 - 144, 0.01);
    const DocParagraph& at = model.blocks[1].as<DocBlock::Paragraph>()->paragraph;
    ASSERT_TRUE(at.box);
    EXPECT_FALSE(at.box->fill);
    // The offset of 2880 is 144 points from the page's edge; less the margin of 72, the box starts
    // 72 points into the text area. Without shading the box exists but has no fill.
    EXPECT_NEAR(at.box->left, 144 - 72, 0.01);
    EXPECT_FALSE(model.blocks[2].as<DocBlock::Paragraph>()->paragraph.box);
}

// Tab stops come from the paragraph's style and its own properties, by position; a stop
// cleared in the paragraph takes away the style's stop at that place.
TEST(DocxReaderTest, TabStopsOfStylesAndParagraphs) {
    // The style lists its stop at 7850 before the one at 1000, while the model has them by
    // position. The second paragraph clears the stop at 7850 and adds one at 4000; the style's
    // stop at 1000 must survive, since a paragraph's own list is merged with the style's and does
    // not replace it.
    DocxPackage package;
    package.styles =
        R"(<w:style w:type="paragraph" w:styleId="Sender"><w:name w:val="Sender"/><w:pPr><w:tabs>)"
        R"(<w:tab w:val="right" w:pos="7850"/><w:tab w:val="left" w:pos="1000"/></w:tabs></w:pPr></w:style>)";
    package.body =
        para("<w:r><w:tab/><w:t>Sender</w:t></w:r>", R"(<w:pStyle w:val="Sender"/>)") +
        para(
            "<w:r><w:tab/><w:t>x</w:t></w:r>",
            R"(<w:pStyle w:val="Sender"/><w:tabs><w:tab w:val="clear" w:pos="7850"/><w:tab w:val="center" w:pos="4000"/></w:tabs>)");
    const DocModel model = read(package);
    ASSERT_EQ(model.blocks.size(), 2u);
    // Positions are twentieths of a point: 1000 is 50, 4000 is 200 and 7850 is 392.5.
    const std::vector<DocTabStop> styleStops = {{50, DocTabStop::Kind::left}, {392.5, DocTabStop::Kind::right}};
    const std::vector<DocTabStop> ownStops = {{50, DocTabStop::Kind::left}, {200, DocTabStop::Kind::center}};
    EXPECT_EQ(model.blocks[0].as<DocBlock::Paragraph>()->paragraph.tabs, styleStops);
    EXPECT_EQ(model.blocks[1].as<DocBlock::Paragraph>()->paragraph.tabs, ownStops);
}

TEST(DocxReaderTest, PageBreaksComeFromRunsPropertiesAndSections) {
    DocxPackage package;
    package.styles = kHeadingStyles;
    // With no w:type, a section starts on a new page. It carries the page size that the model is
    // expected to report.
    const QString nextPage = R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr>)";
    // This stands in the last paragraph of section 2, so "continuous" describes how section 2
    // itself begins, not what comes after it.
    const QString continuous = R"(<w:sectPr><w:type w:val="continuous"/></w:sectPr>)";
    package.body = para(run("first"), "<w:pageBreakBefore/>") +
                   para(R"(<w:r><w:t>A</w:t><w:br w:type="page"/><w:t>B</w:t><w:br/><w:t>C</w:t></w:r>)") +
                   para(run("new page"), "<w:pageBreakBefore/>") +
                   para(run("ends section 1"), nextPage) +                    // section 2 is continuous
                   para(run("ends section 2"), continuous) +                  // section 3 starts a page
                   para(run("after the break"), R"(<w:pageBreakBefore/>)") +  // no second break
                   para(R"(<w:r><w:br w:type="page"/></w:r>)") + styled("Heading1", "Chapter") +
                   "<w:sectPr><w:pgSz w:w=\"800\" w:h=\"800\"/></w:sectPr>";
    // A section's type says how that section starts: the break after a section follows
    // the type of the next one.
    const DocModel model = read(package);
    // The first paragraph's break before it gives nothing, as nothing precedes it. A page break
    // inside a run splits the paragraph, while the plain line break stays as "\n" in the text. The
    // paragraph that holds just a page break leaves the break alone. "after the break" asks for a
    // break where the section has already made one, so there is a single one.
    EXPECT_EQ(dump(model).toStdString(),
              "paragraph: \"first\"\n"
              "paragraph: \"A\"\n"
              "pageBreak\n"
              "paragraph: \"B\\nC\"\n"
              "pageBreak\n"
              "paragraph: \"new page\"\n"
              "paragraph: \"ends section 1\"\n"
              "paragraph: \"ends section 2\"\n"
              "pageBreak\n"
              "paragraph: \"after the break\"\n"
              "pageBreak\n"
              "heading 1: [b size=16]\"Chapter\"");
    // The size comes from the first section: 11906 and 16838 twentieths are 595.3 and 841.9
    // points. The last section's 800 by 800 must not replace it.
    ASSERT_TRUE(model.pageSize);
    EXPECT_NEAR(model.pageSize->width, 595.3, 1e-9);
    EXPECT_NEAR(model.pageSize->height, 841.9, 1e-9);
}

// Quote and code styles as our writer and Word name them, and the writer's rule.
const char* const kBlockStyles =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:pBdr><w:left w:val="single" w:sz="18" w:space="8" w:color="BFBFBF"/></w:pBdr>)"
    R"(<w:ind w:left="567" w:right="284"/></w:pPr></w:style>)"
    // Word in Japanese keeps the English names behind ids of its own.
    R"(<w:style w:type="paragraph" w:styleId="a7"><w:name w:val="Intense Quote"/><w:basedOn w:val="Normal"/>)"
    R"(<w:pPr><w:jc w:val="center"/><w:ind w:left="864" w:right="864"/></w:pPr><w:rPr><w:i/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Cite"><w:name w:val="Cite"/><w:basedOn w:val="a7"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="SourceCode"><w:name w:val="Source Code"/>)"
    R"(<w:basedOn w:val="Normal"/><w:pPr><w:pBdr><w:top w:val="single" w:sz="4"/><w:left w:val="single" w:sz="4"/>)"
    R"(<w:bottom w:val="single" w:sz="4"/><w:right w:val="single" w:sz="4"/></w:pBdr></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="HTML"><w:name w:val="HTML Preformatted"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Underlined"><w:name w:val="Underlined"/>)"
    R"(<w:pPr><w:pBdr><w:bottom w:val="single" w:sz="6"/></w:pBdr></w:pPr></w:style>)";

// Quote and code styles are recognised by their names and through basedOn: "Cite" is a quote
// because it is based on "a7", whose name is "Intense Quote". A rule is an empty paragraph with a
// line along its bottom and on no other side, whether the line comes from the paragraph or its
// style.
TEST(DocxReaderTest, QuoteAndCodeStylesAndBottomRulesBecomeTheirBlocks) {
    // Spacing and a small font size go with the border here, so the paragraph must still count as
    // a rule when it carries other properties.
    const QString rule = R"(<w:pBdr><w:bottom w:val="single" w:sz="6" w:space="1" w:color="A6A6A6"/></w:pBdr>)"
                         R"(<w:spacing w:before="120" w:after="240"/><w:rPr><w:sz w:val="8"/></w:rPr>)";
    const QString code = "SourceCode";
    struct Case {
        const char* name;
        QString body;
        const char* expected;
    };
    // Code paragraphs are joined with "\n". In the HTML case the first ends in a line break, then
    // come two separators and a paragraph of one blank, which gives "a\n\tb\n\n\n "; the final
    // empty paragraph is dropped, the blank one is not. An empty plain paragraph leaves no block,
    // yet it still ends the code block before it.
    const Case cases[] = {
        {"quote styles by id, by name and through the chain",
         styled("Quote", "ours") + styled("Quote", "next") + styled("a7", "Word's") + styled("Cite", "derived"),
         "quote: \"ours\"\n"
         "quote: \"next\"\n"
         "quote center: [i]\"Word's\"\n"
         "quote center: [i]\"derived\""},
        {"a quote keeps its own alignment and page break",
         para(run("q"), R"(<w:pStyle w:val="Quote"/><w:pageBreakBefore/><w:jc w:val="right"/>)") + para(run("after")),
         "quote right: \"q\"\n"
         "paragraph: \"after\""},
        {"consecutive code paragraphs are one block",
         styled(code, "int f() {") + styled(code, "") + styled(code, "  return 1;") + styled(code, "}"),
         "code: \"int f() {\\n\\n  return 1;\\n}\""},
        {"line breaks and tabs inside a code paragraph; final blank lines dropped",
         para(R"(<w:r><w:t>a</w:t><w:br/><w:tab/><w:t>b</w:t><w:br/></w:r>)", R"(<w:pStyle w:val="HTML"/>)") +
             styled("HTML", "") + styled("HTML", " ") + styled("HTML", ""),
         "code: \"a\\n\\tb\\n\\n\\n \""},
        {"code blocks end at other paragraphs, tables and page breaks",
         styled(code, "one") + styled(code, "") + para(QString()) + styled(code, "two") +
             para(run("three"), R"(<w:pStyle w:val="SourceCode"/><w:pageBreakBefore/>)") +
             "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>" + styled(code, "four") + styled(code, "") +
             styled(code, ""),
         "code: \"one\"\n"
         "code: \"two\"\n"
         "pageBreak\n"
         "code: \"three\"\n"
         "table headerRows=0: |  |\n"
         "code: \"four\""},
        {"an empty code paragraph is an empty code block", styled(code, "") + para(run("x")),
         "code: \"\"\n"
         "paragraph: \"x\""},
        {"empty paragraphs with only a bottom border are rules",
         para(QString(), rule) + para(run(" "), R"(<w:pBdr><w:bottom w:val="single"/></w:pBdr>)") +
             para(QString(), R"(<w:pStyle w:val="Underlined"/>)"),
         "horizontalRule\n"
         "horizontalRule\n"
         "horizontalRule"},
        {"borders with text, on other sides or switched off are no rules",
         para(run("bordered"), rule) + para(run("styled"), R"(<w:pStyle w:val="Underlined"/>)") +
             para(QString(), R"(<w:pBdr><w:top w:val="single"/><w:bottom w:val="single"/></w:pBdr>)") +
             para(QString(), R"(<w:pBdr><w:bottom w:val="nil"/></w:pBdr>)") +
             para(QString(), R"(<w:pStyle w:val="Underlined"/><w:pBdr><w:bottom w:val="none"/></w:pBdr>)") +
             para(QString(), R"(<w:pStyle w:val="Quote"/><w:pBdr><w:left w:val="nil"/><w:bottom/></w:pBdr>)"),
         "paragraph: \"bordered\"\n"
         "paragraph: \"styled\""},
        {"inside table cells quotes and code stay paragraphs",
         "<w:tbl><w:tr><w:tc>" + styled("Quote", "q") + styled(code, "c") + para(QString(), rule) +
             "</w:tc></w:tr></w:tbl>",
         "table headerRows=0: | {indent=28.35} \"q\" ¶ \"c\" |"},
    };
    // Each case gets its own package over the same styles. The trace adds the case's name to a
    // failure, since all cases fail at the same statement.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocxPackage package;
        package.styles = kBlockStyles;
        package.body = c.body;
        EXPECT_EQ(dump(read(package)).toStdString(), c.expected);
    }
}

// Each paragraph covers one group: simple properties, character styles with special characters,
// links, tracked changes, and fields with a formula.
TEST(DocxReaderTest, RunFormattingResolvesThroughStylesAndDirectProperties) {
    DocxPackage package;
    package.styles = kHeadingStyles;
    package.rels = linkRel("rIdWeb", "https://example.com/a") + linkRel("rIdFile", "file:///etc/passwd") +
                   linkRel("rIdJs", "javascript:alert(1)");
    // A character style that makes text bold. With <w:b w:val="0"/> after it, the direct property
    // must win and switch bold off again.
    const QString strong = R"(<w:rStyle w:val="Strong"/>)";
    package.body =
        para(run("b", "<w:b/>") + run("i", "<w:i/>") + run("u", R"(<w:u w:val="double"/>)") +
             run("no u", R"(<w:u w:val="none"/>)") + run("s", "<w:dstrike/>") +
             run("red", R"(<w:color w:val="FF0000"/>)") + run("auto", R"(<w:color w:val="auto"/>)") +
             run("yellow", R"(<w:highlight w:val="yellow"/>)") + run("shaded", R"(<w:shd w:fill="D9D9D9"/>)") +
             run("big", R"(<w:sz w:val="28"/>)") + run("font", R"(<w:rFonts w:ascii="Arial"/>)")) +
        para(run("strong", strong) + run("upright", strong + "<w:b w:val=\"0\"/>") + run("hidden", "<w:vanish/>") +
             R"(<w:r><w:t>x</w:t><w:tab/><w:noBreakHyphen/>)" +
             R"(<w:sym w:font="Symbol" w:char="F0B7"/><w:sym w:char="F041"/><w:sym w:char="zz"/></w:r>)") +
        para(R"(<w:hyperlink r:id="rIdWeb">)" + run("web") + R"(</w:hyperlink><w:hyperlink r:id="rIdFile">)" +
             run("file") + R"(</w:hyperlink><w:hyperlink r:id="rIdJs">)" + run("script") +
             R"(</w:hyperlink><w:hyperlink w:anchor="_Toc1">)" + run("anchor") + "</w:hyperlink>" +
             R"(<w:hyperlink r:id="rIdWeb"><w:ins w:id="3">)" + run(" inserted") + "</w:ins></w:hyperlink>") +
        para(run("kept ") + R"(<w:del w:id="1"><w:r><w:delText>gone</w:delText></w:r></w:del>)" +
             R"(<w:ins w:id="2">)" + run("new") + "</w:ins>" + R"(<w:moveFrom w:id="4">)" + run("moved away") +
             R"(</w:moveFrom><w:moveTo w:id="5">)" + run(" moved here") + "</w:moveTo>") +
        para(R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>PAGE \* ROMAN</w:instrText></w:r>)"
             R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r>)" +
             run("3") + R"(<w:r><w:fldChar w:fldCharType="end"/></w:r><w:fldSimple w:instr=" DATE ">)" + run(" 2024") +
             "</w:fldSimple>" +
             R"(<m:oMath xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math">)"
             R"(<m:r><m:t>x=1</m:t></m:r></m:oMath>)");
    // Neighbouring runs that end up with the same format are joined, so "upright" runs on into
    // "x". Of the links, the web address is kept; the file, script and bookmark ones leave plain
    // text. Symbol F041 reads as "A", and the unreadable code "zz" gives nothing. Hidden, deleted
    // and moved-away text is dropped, fields leave their stored result and the formula leaves
    // nothing.
    EXPECT_EQ(dump(read(package)).toStdString(),
              "paragraph: [b]\"b\" [i]\"i\" [u]\"u\" \"no u\" [s]\"s\" [color=FF0000]\"red\" \"auto\" "
              "[highlight=FFFF00]\"yellow\" [highlight=D9D9D9]\"shaded\" [size=14]\"big\" [font=\"Arial\"]\"font\"\n"
              "paragraph: [b]\"strong\" \"uprightx\\t\u2011\u2022A\"\n"
              "paragraph: [link=\"https://example.com/a\"]\"web\" \"filescriptanchor\" "
              "[link=\"https://example.com/a\"]\" inserted\"\n"
              "paragraph: \"kept new moved here\"\n"
              "paragraph: \"3 2024\"");
}

// The theme's East Asian typefaces are empty, so the font must come from the entry for the
// Japanese script. The Korean entry stands before it in the minor fonts and must not be taken just
// because it comes first.
TEST(DocxReaderTest, JapaneseTextTakesTheEastAsianThemeFonts) {
    DocxPackage package;
    package.theme = QStringLiteral(
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
        "<a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/>"
        "<a:font script=\"Jpan\" typeface=\"ＭＳ ゴシック\"/></a:majorFont><a:minorFont><a:latin typeface=\"Century\"/>"
        "<a:ea typeface=\"\"/><a:font script=\"Hang\" typeface=\"Batang\"/><a:font script=\"Jpan\" "
        "typeface=\"ＭＳ 明朝\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>");
    package.styles =
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme="minorHAnsi" w:eastAsiaTheme="minorEastAsia" )"
        R"(w:hAnsiTheme="minorHAnsi"/><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>)"
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="1"><w:name w:val="heading 1"/><w:basedOn w:val="a"/>)"
        R"(<w:pPr><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:rFonts w:asciiTheme="majorHAnsi" )"
        R"(w:eastAsiaTheme="majorEastAsia"/><w:sz w:val="24"/></w:rPr></w:style>)";
    package.body = styled("1", "見出し") +
                   para(run("日本語の本文") + run("Latin") + run("明朝体", R"(<w:rFonts w:eastAsia="游明朝"/>)"));
    const DocModel model = read(package);
    // The heading takes the major font and the body text the minor one. "Latin" shows no font
    // because it has the body font, Century. The last run names an East Asian font directly, which
    // beats the theme.
    EXPECT_EQ(dump(model).toStdString(),
              "heading 1: [size=12 font=\"ＭＳ ゴシック\"]\"見出し\"\n"
              "paragraph: [font=\"ＭＳ 明朝\"]\"日本語の本文\" \"Latin\" [font=\"游明朝\"]\"明朝体\"");
    EXPECT_EQ(model.bodyFontName, QStringLiteral("Century"));
    EXPECT_EQ(model.bodyFontSize, 10.5);
}

// A run holding both scripts: the Latin letters keep the Latin font (and with it its bold or
// italic face), only the East Asian characters take the East Asian font.
TEST(DocxReaderTest, EachScriptOfARunKeepsItsFont) {
    // The defaults name one font for Latin and another for East Asian text, so the first run has
    // to be split. The second run names Carlito for both.
    DocxPackage package;
    package.styles =
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif" )"
        R"(w:eastAsia="MS Mincho"/><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>)";
    package.body = para(run("日本語の italic text と「引用」。", "<w:i/>") +
                        run("Same font 同じ", R"(<w:rFonts w:ascii="Carlito" w:eastAsia="Carlito"/>)"));
    // A blank goes with the script before it: the one after "の" keeps the East Asian font, and the
    // one after "text" stays Latin. Italic is kept on all three pieces. Where both fonts are the
    // same the run is not split, although it holds both scripts.
    EXPECT_EQ(
        dump(read(package)).toStdString(),
        "paragraph: [i font=\"MS Mincho\"]\"日本語の \" [i]\"italic text \" [i font=\"MS Mincho\"]\"と「引用」。\" "
        "[font=\"Carlito\"]\"Same font 同じ\"");
}

// Footnotes and endnotes: a mark where the text refers to them, and the notes in the order of
// their first reference, one sequence for both kinds.
TEST(DocxReaderTest, FootnotesAndEndnotesBecomeNotes) {
    // Builds a notes part with the two separator entries Word writes before the real notes. They
    // have the ids -1 and 0 and a type, and must not be taken for notes. The markers are root,
    // namespaces, element and notes in this order; the element's name fills several places.
    const auto notesPart = [](const char* root, const char* element, const QString& notes) {
        return QStringLiteral(
                   "<w:%1%2><w:%3 w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:%3>"
                   "<w:%3 w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/>"
                   "</w:r></w:p></w:%3>%4</w:%1>")
            .arg(QLatin1String(root), QLatin1String(kNamespaces), QLatin1String(element), notes);
    };
    // The mark a note repeats at its own beginning. It must leave no text, and the blank after it
    // goes too: " First note." is expected as "First note.".
    const QString ownMark =
        QStringLiteral("<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteRef/></w:r>");
    DocxPackage package;
    package.rels = QStringLiteral(
        "<Relationship Id=\"rIdF\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" "
        "Target=\"footnotes.xml\"/>"
        "<Relationship Id=\"rIdE\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes\" "
        "Target=\"endnotes.xml\"/>");
    package.parts = {
        {QStringLiteral("word/footnotes.xml"),
         notesPart(
             "footnotes", "footnote",
             QStringLiteral("<w:footnote w:id=\"1\">%1</w:footnote><w:footnote w:id=\"2\">%2</w:footnote>")
                 .arg(para(ownMark + run(" First note.")), para(ownMark + run(" Second, ") + run("bold", "<w:b/>")) +
                                                               para(run("and its second paragraph."))))},
        {QStringLiteral("word/endnotes.xml"),
         notesPart("endnotes", "endnote",
                   QStringLiteral("<w:endnote w:id=\"1\">%1</w:endnote>").arg(para(run("The endnote."))))}};
    // The marker is left open and each use fills in an id. Id 9 has no note, and that reference
    // must disappear from the text.
    const QString footnote = QStringLiteral("<w:r><w:footnoteReference w:id=\"%1\"/></w:r>");
    package.body =
        para(run("Text") + footnote.arg(2) + run(" and") +
             QStringLiteral("<w:r><w:endnoteReference w:id=\"1\"/></w:r>") + run(" again") + footnote.arg(2) +
             footnote.arg(9)) +
        QStringLiteral("<w:tbl><w:tr><w:tc>%1</w:tc></w:tr></w:tbl>")
            .arg(para(run("cell") + QStringLiteral("<w:r><w:footnoteReference w:customMarkFollows=\"1\" w:id=\"1\"/>"
                                                   "<w:t>*</w:t></w:r>")));
    // Footnote 2 is referred to first and becomes note 0, shown as "[1]"; its second reference
    // uses the same number. The endnote with id 1 becomes note 1, and the footnote that also has
    // id 1 is a different one, note 2. The custom "*" mark gives way to "[3]". The dump of the
    // whole model is used, as notes are not blocks.
    EXPECT_EQ(docdump::model(read(package)).toStdString(),
              "model bodySize=10.5\n"
              "paragraph: \"Text\" [note=0]\"[1]\" \" and\" [note=1]\"[2]\" \" again\" [note=0]\"[1]\"\n"
              "table headerRows=0: | \"cell\" [note=2]\"[3]\" |\n"
              "note 0: \"Second, \" [b]\"bold\" ¶ \"and its second paragraph.\"\n"
              "note 1: \"The endnote.\"\n"
              "note 2: \"First note.\"\n");
}

// Without a usable grid, the cells' own widths give the columns.
TEST(DocxReaderTest, CellWidthsStandInForAMissingGrid) {
    // The width is in twentieths of a point. The span element is written just for spans above one,
    // so single cells look as they do in ordinary files.
    const auto tc = [](int twips, int span, const char* text) {
        return QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"%1\" w:type=\"dxa\"/>%2</w:tcPr>%3</w:tc>")
            .arg(twips)
            .arg(span > 1 ? QStringLiteral("<w:gridSpan w:val=\"%1\"/>").arg(span) : QString())
            .arg(para(run(QString::fromUtf8(text))));
    };
    DocxPackage package;
    package.body = QStringLiteral("<w:tbl><w:tr>%1%2</w:tr><w:tr>%3%4%5</w:tr></w:tbl>")
                       .arg(tc(4000, 2, "wide"),
                            QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"50\" w:type=\"pct\"/></w:tcPr>%1</w:tc>")
                                .arg(para(run("pct"))),
                            tc(1000, 1, "a"), tc(3000, 1, "b"), tc(2000, 1, "c"));
    // The second row settles the columns: 1000, 3000 and 2000 are 50, 150 and 100 points. The
    // spanning cell's 4000 is 200, which agrees with the first two together. The width given in
    // percent is no length and is not used.
    EXPECT_EQ(dump(read(package)).toStdString(),
              "table headerRows=0 widths=[50,150,100]: | span=2 \"wide\" | \"pct\" || \"a\" | \"b\" | \"c\" |");
}

// "distribute" is read as justified and "end" as right. An indent of 200 hundredths of a character
// is two characters of 10.5 points, 21, and wins over the 720 twentieths beside it. A negative
// indent is left out. A paragraph with no text and one of just blanks and a tab leave no block.
TEST(DocxReaderTest, AlignmentIndentAndEmptyParagraphs) {
    DocxPackage package;
    package.body = para(run("c"), R"(<w:jc w:val="center"/>)") + para(run("r"), R"(<w:jc w:val="end"/>)") +
                   para(run("j"), R"(<w:jc w:val="distribute"/><w:ind w:left="720"/>)") +
                   para(run("chars"), R"(<w:ind w:leftChars="200" w:left="720"/>)") +
                   para(run("negative"), R"(<w:ind w:start="-360"/>)") + para(QString()) + para(run(" \t "));
    EXPECT_EQ(dump(read(package)).toStdString(),
              "paragraph center: \"c\"\n"
              "paragraph right: \"r\"\n"
              "paragraph justify indent=36: \"j\"\n"
              "paragraph indent=21: \"chars\"\n"
              "paragraph: \"negative\"");
}

TEST(DocxReaderTest, MainPartIsFoundThroughThePackageRelationship) {
    // Macro-enabled documents and templates name their main part the same way; a main
    // part at the root finds its styles beside it.
    DocxPackage package;
    package.mainPart = QStringLiteral("document.xml");
    package.styles = kHeadingStyles;
    package.body = styled("Heading1", "Root");
    // Bold and 16 points come from styles.xml, so this result also proves that the styles were
    // found at the root and not looked for under "word/".
    EXPECT_EQ(dump(read(package)).toStdString(), "heading 1: [b size=16]\"Root\"");
}

// The styles are not well-formed and the theme has a document type declaration, which the reader
// refuses. For the main part such faults are errors; here the reading goes on without the damaged
// part.
TEST(DocxReaderTest, DamagedAuxiliaryPartsAreSkipped) {
    DocxPackage package;
    package.styles = QStringLiteral("<w:style w:styleId=\"Heading1\"><unclosed>");
    package.numbering = kNumbering;
    package.theme = QStringLiteral("<!DOCTYPE x><a:theme/>");
    package.body = styled("Heading1", "Plain now") + item("still numbered", 1, 0);
    // With the styles gone, "Heading1" is an unknown id and the text becomes a plain paragraph.
    // The numbering is intact and works on its own.
    EXPECT_EQ(dump(read(package)).toStdString(),
              "paragraph: \"Plain now\"\n"
              "listItem ordered level=0 number=1: \"still numbered\"");
}

TEST(DocxReaderTest, BadInputGivesItsOfficeError) {
    // Gives a complete package in which just the main part is replaced, so an error can come from
    // that part alone.
    const auto withMain = [](const QString& xml) {
        DocxPackage package;
        package.rawDocument = xml;
        return package.build();
    };
    // An archive without package relationships and without a main part. The error is expected to
    // name the usual path, word/document.xml, as the part it looked for.
    ZipWriter noMain(QDateTime::currentDateTime());
    noMain.addText(QStringLiteral("word/other.xml"), QStringLiteral("<x/>"), false);
    // The eight signature bytes and 504 zeros make 512 bytes, the size of the header of a compound
    // file. Protected documents use the same container as the old binary ones, so both share one
    // kind of error.
    const QByteArray ole2 = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0');
    struct Case {
        const char* name;
        QByteArray data;
        OfficeError::Kind kind;
        // Left empty where just the kind of error is fixed; the comparison is then skipped.
        QString detail;
    };
    const Case cases[] = {
        {"plain text", QByteArray("just some text, not a package"), OfficeError::Kind::notAZip, {}},
        {"legacy word file", ole2, OfficeError::Kind::encryptedOrLegacyOffice, {}},
        {"no main part", noMain.finalize(), OfficeError::Kind::missingPart, QStringLiteral("word/document.xml")},
        {"malformed main part", withMain(QStringLiteral("<w:document><w:body>")), OfficeError::Kind::malformedXML, {}},
        {"document type declaration", withMain(QStringLiteral("<!DOCTYPE d [<!ENTITY e \"x\">]><d>&e;</d>")),
         OfficeError::Kind::malformedXML, QStringLiteral("DOCTYPE is not allowed")},
        {"no body", withMain(QStringLiteral("<w:document %1/>").arg(QLatin1String(kNamespaces))),
         OfficeError::Kind::invalidDocument, QStringLiteral("no body")},
        {"not a Word main part",
         withMain(QStringLiteral("<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/"
                                 "main\"><w:body xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
                                 "main\"/></p:presentation>")),
         OfficeError::Kind::invalidDocument, QStringLiteral("word/document.xml is not a Word document")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure is reported inside the try block, directly after the call, so it is reached
        // just when nothing was thrown. An exception of another type is not caught here and fails
        // the test.
        try {
            DocxReader::modelFromData(c.data);
            ADD_FAILURE() << "no error";
        } catch (const OfficeError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            if (!c.detail.isEmpty()) {
                EXPECT_EQ(error.detail(), c.detail);
            }
        }
    }
}

TEST(DocxReaderTest, ReadsFilesAndReportsUnreadableOnes) {
    // The folder and the files in it are removed when this object goes out of scope, also when an
    // assertion leaves the test early.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DocxPackage package;
    package.body = para(run("from a file"));
    const QString path = dir.filePath(QStringLiteral("doc.docx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(package.build());
    // Closing writes out what QFile still holds in its buffer. Read before that, the archive could
    // be incomplete.
    file.close();
    EXPECT_EQ(dump(DocxReader::model(path)).toStdString(), "paragraph: \"from a file\"");
    try {
        DocxReader::model(dir.filePath(QStringLiteral("missing.docx")));
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& error) {
        EXPECT_EQ(error.kind(), OfficeError::Kind::io);
        // The detail starts with the bare file name, without the folder. What follows comes from
        // the system and differs between platforms, so just the start is compared.
        EXPECT_TRUE(error.detail().startsWith(QStringLiteral("missing.docx: "))) << error.what();
    }
}

// The entries cover what has to be left out: the folder's own entry, a file that is no picture, a
// picture under another folder and a file outside media. Folder and extension are matched without
// regard to case, as "PPT/media/a.jpeg" and "b.PNG" show.
TEST(DocxReaderTest, MediaImagesListsThePicturesOfAFolderInArchiveOrder) {
    ZipWriter writer(QDateTime::currentDateTime());
    writer.add(QStringLiteral("ppt/media/"), QByteArray(), false);
    writer.add(QStringLiteral("ppt/media/b.PNG"), QByteArray("B"), false);
    writer.add(QStringLiteral("ppt/media/notes.txt"), QByteArray("T"), false);
    writer.add(QStringLiteral("word/media/a.png"), QByteArray("W"), false);
    writer.add(QStringLiteral("PPT/media/a.jpeg"), QByteArray("A"), false);
    writer.add(QStringLiteral("ppt/noext"), QByteArray("N"), false);
    const ZipReader zip(writer.finalize());
    // The names come without their folder. "b.PNG" stands before "a.jpeg" because it was added
    // first; sorting by name would turn them round.
    const std::vector<std::pair<QString, QByteArray>> expected = {{"b.PNG", "B"}, {"a.jpeg", "A"}};
    EXPECT_EQ(DocxReader::mediaImages(zip, QStringLiteral("ppt/")), expected);
}

// A PNG of one pixel with a private ancillary chunk of `padding` zero bytes before its pixels.
QByteArray paddedPng(qsizetype padding) {
    // A real picture of one pixel, so that the result can still be decoded once the extra chunk is
    // put in.
    const QByteArray plain = png(1, 1);
    const auto be32 = [](quint32 v) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return out;
    };
    // Type and data together, as the checksum covers both, while the length written before them
    // counts the padding alone. The small first letter of the type tells PNG readers that they may
    // skip the chunk.
    const QByteArray body = QByteArray("paDd") + QByteArray(padding, '\0');
    const QByteArray chunk = be32(quint32(padding)) + body + be32(crc32(body));
    // After the signature (8 bytes) and the header chunk (25 bytes).
    return plain.left(33) + chunk + plain.mid(33);
}

// One picture entry shown many times: it is inflated once and every reference shares its
// bytes, but each reference counts against the document's picture budget, since every
// output copies the picture once per reference. 300 references of 16 MiB are refused at
// once instead of taking gigabytes.
TEST(DocxReaderTest, APictureIsReadOnceButEveryReferenceCountsAgainstTheBudget) {
    // The padding stops 4096 bytes short of 16 MiB, which leaves room for the chunk's frame and
    // the small picture around it.
    const QByteArray picture = paddedPng((16 << 20) - 4096);
    struct Case {
        const char* name;
        int references;
        bool refused;
    };
    // Ten references count as about 160 MiB and are accepted. Three hundred count as about 4.7 GiB
    // and are refused, although the archive holds the same single entry in both cases.
    const Case cases[] = {{"ten references share one copy", 10, false},
                          {"three hundred references are refused", 300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocxPackage package;
        package.rels = imageRel("rIdPic", "media/padded.png");
        package.media = {{"word/media/padded.png", picture}};
        // Every reference uses the same relationship and stands in a paragraph of its own, so each
        // gives an image block of its own.
        for (int i = 0; i < c.references; ++i) package.body += para(drawing("inline", "rIdPic", QString(), "p"));
        const QByteArray docx = package.build();
        if (c.refused) {
            try {
                (void)DocxReader::modelFromData(docx);
                ADD_FAILURE() << "read";
            } catch (const OfficeError& e) {
                EXPECT_EQ(e.kind(), OfficeError::Kind::tooLarge);
            }
            continue;
        }
        const DocModel model = DocxReader::modelFromData(docx);
        // The pointers lead into the model's blocks, so the model has to stay alive and unchanged
        // while they are used.
        std::vector<const DocImage*> images;
        for (const DocBlock& block : model.blocks)
            if (const auto* image = block.as<DocImage>()) images.push_back(image);
        ASSERT_EQ(images.size(), static_cast<std::size_t>(c.references));
        EXPECT_EQ(images.front()->data, picture);
        // Equal addresses prove that the references share one buffer; equal contents would also
        // hold for copies. The const access matters, since the non-const data() of a QByteArray
        // would detach it and give each image its own buffer.
        for (const DocImage* image : images) EXPECT_EQ(image->data.constData(), images.front()->data.constData());
    }
}

// Pictures neither PNG nor JPEG become PNG when read: at no more than 300 pixels an inch of
// the size they are drawn, so that a small file declaring a huge picture costs what its page
// shows; each size they are drawn at is converted once.
TEST(DocxReaderTest, PicturesOfOtherFormatsAreConvertedAtTheSizeTheyAreDrawn) {
    // A size small enough to be kept as it is: its 40 by 20 pixels are the size expected after
    // conversion.
    const QByteArray smallTiff = testpictures::encoded(testpictures::filled(40, 20, Qt::red), "TIFF");
    const QString inch = R"(<wp:extent cx="914400" cy="914400"/>)";
    const QString twoInches = R"(<wp:extent cx="1828800" cy="1828800"/>)";

    // One extent makes one reference. The pixel and display sizes list the pictures expected in
    // the result, in order, so they are empty where the picture is left out.
    struct Case {
        const char* name;
        QByteArray picture;
        std::vector<QString> extents;  // one reference each
        std::vector<QSize> pixels;     // of each picture read
        std::vector<QSize> display;
    };
    // At 300 pixels an inch, one inch gives 300 pixels and two inches 600. The small TIFF has no
    // extent and is shown at 96 pixels an inch, 30 by 15 points, without being enlarged. The BMP
    // gives no picture, and the document is still read.
    const Case cases[] = {
        {"a small TIFF is converted whole", smallTiff, {QString()}, {{40, 20}}, {{30, 15}}},
        {"a deflated TIFF of 4000 × 4000 drawn an inch wide",
         picturebombs::deflatedTiff(4000, 4000),
         {inch, twoInches, inch},
         {{300, 300}, {600, 600}, {300, 300}},
         {{72, 72}, {144, 144}, {72, 72}}},
        // Qt would make all of its 81 million pixels before reading the data.
        {"a BMP that can only be decoded whole, beyond the bound",
         picturebombs::runLengthBmp(9000, 9000),
         {inch},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocxPackage package;
        package.rels = imageRel("rIdPic", "media/picture.bin");
        package.media = {{"word/media/picture.bin", c.picture}};
        for (const QString& extent : c.extents) package.body += para(drawing("inline", "rIdPic", extent, "p"));
        const DocModel model = read(package);
        std::vector<const DocImage*> images;
        for (const DocBlock& block : model.blocks)
            if (const auto* image = block.as<DocImage>()) images.push_back(image);
        // Asserted before the loop, which uses one index for the images and for the expected
        // sizes.
        ASSERT_EQ(images.size(), c.pixels.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i]->format, DocImageFormat::png);
            EXPECT_EQ(QSize(int(images[i]->pixelWidth), int(images[i]->pixelHeight)), c.pixels[i]);
            EXPECT_EQ(QSizeF(images[i]->displayWidth, images[i]->displayHeight), QSizeF(c.display[i]));
            // The size stated in the model could be right while the bytes are not, so the
            // converted data is decoded again and measured.
            EXPECT_EQ(QImage::fromData(images[i]->data).size(), c.pixels[i]);
        }
        // This is the case with the sizes one inch, two inches, one inch. The first and third
        // share one converted buffer, and the second has its own because it is drawn larger.
        if (images.size() == 3) {
            EXPECT_EQ(images[0]->data.constData(), images[2]->data.constData());
            EXPECT_NE(images[0]->data.constData(), images[1]->data.constData());
        }
    }
}

// An SVG picture naming a picture file of the user's by its path is converted without it.
TEST(DocxReaderTest, SvgPicturesDrawNoFileTheyName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is really there and holds plain red. A converter that followed the path would
    // therefore paint red, and the test could not pass merely because the path leads nowhere.
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testpictures::encoded(testpictures::filled(40, 40, Qt::red)));
    file.close();
    // The white rectangle gives the picture visible content without the file. The named image
    // would cover the same 40 by 40 area completely.
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"40\" height=\"40\"><rect width=\"40\" height=\"40\" fill=\"white\"/>"
        "<image width=\"40\" height=\"40\" xlink:href=\"" +
        QFile::encodeName(secret) + "\"/></svg>";
    DocxPackage package;
    package.rels = imageRel("rIdPic", "media/picture.svg");
    package.media = {{"word/media/picture.svg", svg}};
    package.body = para(drawing("inline", "rIdPic", R"(<wp:extent cx="381000" cy="381000"/>)", "p"));
    const DocModel model = read(package);
    ASSERT_EQ(model.blocks.size(), 1u);
    const DocImage* image = model.blocks[0].as<DocImage>();
    ASSERT_NE(image, nullptr);
    // A fixed format with opaque colours makes each pixel comparable with qRgb. The picture must
    // also decode, since a null image has no pixels and the loop below would check nothing.
    const QImage drawn = QImage::fromData(image->data).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(drawn.isNull());
    // An assertion and not an expectation: the first red pixel ends the test, instead of giving
    // one message for each of them.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) ASSERT_NE(drawn.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
}

// A wide first row over many one-cell rows is laid out as the full grid: beyond the bound on
// a table's cells the document is refused before anything is laid out.
TEST(DocxReaderTest, TablesBeyondTheCellBoundsAreRefused) {
    // The count of rows includes the wide one, so the loop over the short rows starts at 1. The
    // XML stays small: 1000 cells and 100 rows need 1099 cell elements for a grid of 100,000.
    const auto table = [](int firstRow, int rows) {
        QString xml = QStringLiteral("<w:tbl><w:tr>");
        for (int c = 0; c < firstRow; ++c) xml += QStringLiteral("<w:tc><w:p/></w:tc>");
        xml += QStringLiteral("</w:tr>");
        for (int r = 1; r < rows; ++r) xml += QStringLiteral("<w:tr><w:tc><w:p/></w:tc></w:tr>");
        return xml + QStringLiteral("</w:tbl>");
    };
    struct Case {
        const char* name;
        QString body;
        bool refused;
    };
    // Counted as full grids, 1000 by 100 is 100,000 cells and accepted, while 101 rows make
    // 101,000 and are refused. Twelve tables of 90,000 make 1,080,000 and go beyond the document's
    // bound; ten make 900,000 and stay within it.
    const Case cases[] = {
        {"a wide row over short ones, within the bound", table(1000, 100), false},
        {"one row more is beyond the bound of a table", table(1000, 101), true},
        {"twelve tables within the bound of one, beyond that of the document", table(1000, 90).repeated(12), true},
        {"ten tables within both bounds", table(1000, 90).repeated(10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocxPackage package;
        package.body = c.body;
        // Stays empty when nothing is thrown, so one comparison covers both outcomes and also
        // checks the kind of the error.
        std::optional<OfficeError::Kind> failure;
        try {
            (void)read(package);
        } catch (const OfficeError& e) {
            failure = e.kind();
        }
        EXPECT_EQ(failure, c.refused ? std::optional(OfficeError::Kind::tooLarge) : std::nullopt);
    }
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// Page fields of headers and footers read as the page tokens, whatever result the file stored
// and however the field is written; other fields keep their stored result, stray field marks
// are ignored, and references to parts that are not there give empty texts.
TEST(DocxReaderTest, HeaderAndFooterFieldsBecomePageTokens) {
    // One part of a field written as separate runs: begin, the instruction, separate, the stored
    // result, end. The tests leave parts out or put them in the wrong place on purpose.
    const auto fieldChar = [](const char* type) {
        return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"%1\"/></w:r>").arg(QLatin1String(type));
    };
    const auto instr = [](const char* text) {
        return QStringLiteral("<w:r><w:instrText xml:space=\"preserve\">%1</w:instrText></w:r>").arg(QLatin1String(text));
    };
    // It starts with an end and a separate mark that belong to no field. Then come a page field in
    // small letters without a result, a page count written as one element with a format switch, a
    // date, and a page field with the stored result 99.
    const QString header =
        para(fieldChar("end") + fieldChar("separate") + run("P") + fieldChar("begin") + instr(" page ") +
             fieldChar("end") + run(" of ") +
             "<w:fldSimple w:instr=\" NUMPAGES \\* Arabic \"><w:r><w:t>12</w:t></w:r></w:fldSimple>" + run(" ") +
             fieldChar("begin") + instr(" DATE ") + fieldChar("separate") + run("2024") + fieldChar("end") +
             fieldChar("begin") + instr(" PAGE ") + fieldChar("separate") + run("99") + fieldChar("end"));
    DocxPackage package;
    package.rels =
        "<Relationship Id=\"rIdH\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" "
        "Target=\"header1.xml\"/><Relationship Id=\"rIdM\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" Target=\"missing.xml\"/>";
    package.parts.emplace_back("word/header1.xml",
                               QStringLiteral("<w:hdr%1>%2</w:hdr>").arg(QLatin1String(kNamespaces), header));
    // The header exists, the default footer's relationship leads to a part that is not in the
    // package, and the first-page footer's id has no relationship at all. Both sections use these
    // references, but just the second turns on a separate first page.
    const QString refs = "<w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
                         "<w:footerReference w:type=\"default\" r:id=\"rIdM\"/>"
                         "<w:footerReference w:type=\"first\" r:id=\"rIdNone\"/>";
    package.body = para(run("one"), "<w:sectPr>" + refs + "</w:sectPr>") + para(run("two")) +
                   "<w:sectPr>" + refs + "<w:titlePg/></w:sectPr>";
    const DocModel model = read(package);
    ASSERT_EQ(model.pageTexts.size(), 2u);
    // The stored 12 and 99 must not appear, as tokens take their place. The date keeps its 2024.
    const QString expected = QStringLiteral("P") + DocPageTexts::kPageNumber + QStringLiteral(" of ") +
                             DocPageTexts::kPageCount + QStringLiteral(" 2024") + DocPageTexts::kPageNumber;
    for (const DocPageTexts& texts : model.pageTexts) {
        ASSERT_EQ(texts.header.size(), 1u);
        EXPECT_EQ(texts.header.front().plainText(), expected);
        EXPECT_TRUE(texts.footer.empty());
    }
    // The blocks are "one", the page break and "two", so the second section starts at index 2.
    EXPECT_EQ(model.pageTexts[0].firstBlock, 0u);
    EXPECT_EQ(model.pageTexts[1].firstBlock, 2u);  // after the page break that ends the first section
    // The first section also names a first-page footer, but without w:titlePg it is not used. In
    // the second it is present and empty, which is different from having none: the first page then
    // shows no footer.
    EXPECT_FALSE(model.pageTexts[0].firstFooter);
    ASSERT_TRUE(model.pageTexts[1].firstFooter);
    EXPECT_TRUE(model.pageTexts[1].firstFooter->empty());
    // Page 3 of 10 gives "P3 of 10 2024" and then the last page field's 3 directly behind the
    // year.
    EXPECT_EQ(DocPageTexts::filled(model.pageTexts[0].header, 3, 10).front().plainText(), "P3 of 10 20243");
    // Text without pages has no page numbers, so the tokens vanish and the two blanks left around
    // the page count become one. Both sections have the same header, and it is written once.
    EXPECT_EQ(model.plainText(), "P of 2024\n\none\n\ntwo");
}

// A header's pictures stand in its paragraphs: inline, and in a text box as LibreOffice
// writes a logo (its shape, then the same box again for older programs); the header's own
// relationships name them. Outputs without pages keep the text alone.
TEST(DocxReaderTest, HeaderPicturesStandInTheirParagraphs) {
    // At 12700 units a point, the picture is 100 by 30 points. This content is used twice below,
    // in the drawing and in its VML fallback.
    const QString inBox = "<w:txbxContent>" + para(drawing("inline", "rIdLogo", "<wp:extent cx=\"1270000\" cy=\"381000\"/>", "Logo")) +
                          "</w:txbxContent>";
    // The first paragraph has text and a picture of 254000 units, 20 points. The second has just
    // the text box, whose own extent is larger than the picture inside it, so the two sizes cannot
    // be confused.
    const QString header =
        para(run("Company") + drawing("inline", "rIdLogo", "<wp:extent cx=\"254000\" cy=\"254000\"/>", ""), "<w:jc w:val=\"right\"/>") +
        para("<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:extent cx=\"1945005\" "
             "cy=\"1076325\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx>" + inBox +
             "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback>"
             "<w:pict><v:rect><v:textbox>" + inBox + "</v:textbox></v:rect></w:pict></mc:Fallback></mc:AlternateContent></w:r>");
    DocxPackage package;
    package.rels =
        "<Relationship Id=\"rIdH\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" "
        "Target=\"header1.xml\"/>";
    package.parts.emplace_back("word/header1.xml",
                               QStringLiteral("<w:hdr%1>%2</w:hdr>").arg(QLatin1String(kNamespaces), header));
    package.parts.emplace_back("word/_rels/header1.xml.rels",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                                   imageRel("rIdLogo", "media/logo.png") + "</Relationships>");
    package.media.emplace_back("word/media/logo.png", png(40, 12));
    package.body = para(run("Body")) + "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
    // The id "rIdLogo" is defined in the header's relationships part and not in the main part's.
    // Looked up in the wrong one, the pictures would be lost.
    const DocModel model = read(package);
    ASSERT_EQ(model.pageTexts.size(), 1u);
    const std::vector<DocParagraph>& paragraphs = model.pageTexts.front().header;
    // The paragraph that anchors the box leaves none of its own; the second one here is the
    // paragraph from inside the box.
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0].plainText(), "Company");
    EXPECT_EQ(paragraphs[0].alignment, DocAlignment::right);
    ASSERT_EQ(paragraphs[0].pictures.size(), 1u);
    EXPECT_DOUBLE_EQ(paragraphs[0].pictures[0].displayWidth, 20);
    // The box's paragraph holds its picture once.
    EXPECT_TRUE(paragraphs[1].isEmpty());
    // One picture, although the box stands in both branches. The measures are those of the
    // picture, 100 by 30, and not those of the box around it.
    ASSERT_EQ(paragraphs[1].pictures.size(), 1u);
    EXPECT_DOUBLE_EQ(paragraphs[1].pictures[0].displayWidth, 100);
    EXPECT_DOUBLE_EQ(paragraphs[1].pictures[0].displayHeight, 30);
    EXPECT_EQ(paragraphs[1].pictures[0].altText, "Logo");
    // The second paragraph has no text, so nothing of it remains here, and the first loses its
    // picture.
    const std::vector<DocParagraph> text = model.headerText();
    ASSERT_EQ(text.size(), 1u);
    EXPECT_TRUE(text[0].pictures.empty());
    EXPECT_EQ(model.plainText(), "Company\n\nBody");
}

// The element without a value means on, and the value 0 means off. The last paragraph switches it
// on directly over a style that turns it off.
TEST(DocxReaderTest, WidowControlIsOnUnlessTurnedOff) {
    DocxPackage package;
    package.styles = QStringLiteral(
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Loose"><w:name w:val="Loose"/><w:basedOn w:val="Normal"/>)"
        R"(<w:pPr><w:widowControl w:val="0"/></w:pPr></w:style>)");
    package.body = QStringLiteral(
        R"(<w:p><w:r><w:t>default</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:widowControl w:val="0"/></w:pPr><w:r><w:t>off</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Loose"/></w:pPr><w:r><w:t>style off</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Loose"/><w:widowControl/></w:pPr><w:r><w:t>on over the style</w:t></w:r></w:p>)");
    const DocModel model = read(package);
    ASSERT_EQ(model.blocks.size(), 4u);
    const bool expected[] = {true, false, false, true};
    for (std::size_t i = 0; i < 4; ++i) {
        const DocParagraph& p = model.blocks[i].as<DocBlock::Paragraph>()->paragraph;
        // The spacing is optional, so its presence is asserted before it is read.
        ASSERT_TRUE(p.spacing) << i;
        EXPECT_EQ(p.spacing->widowControl, expected[i]) << p.plainText().toStdString();
    }
}

// The two properties are inherited separately: the paragraph that switches keepNext off still
// keeps its lines together through the style.
TEST(DocxReaderTest, KeepWithNextAndKeepTogetherComeFromTheParagraphOrItsStyle) {
    DocxPackage package;
    package.styles = QStringLiteral(
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>)"
        R"(<w:pPr><w:keepNext/><w:keepLines/><w:outlineLvl w:val="0"/></w:pPr></w:style>)");
    package.body = QStringLiteral(
        R"(<w:p><w:r><w:t>plain</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>heading</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:keepNext w:val="0"/></w:pPr><w:r><w:t>off</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:keepLines/></w:pPr><w:r><w:t>together</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:keepNext/></w:pPr><w:r><w:t>with next</w:t></w:r></w:p>)");
    const DocModel model = read(package);
    ASSERT_EQ(model.blocks.size(), 5u);
    // First whether the paragraph stays with the next one, then whether its lines stay together.
    const std::pair<bool, bool> expected[] = {
        {false, false}, {true, true}, {false, true}, {false, true}, {true, false}};
    for (std::size_t i = 0; i < 5; ++i) {
        // The style has an outline level, so two of the blocks are headings and the others
        // paragraphs. These are different block types, and the paragraph is taken from whichever
        // is there.
        const auto* heading = model.blocks[i].as<DocBlock::Heading>();
        const auto* paragraph = model.blocks[i].as<DocBlock::Paragraph>();
        const DocParagraph* p = heading ? &heading->paragraph : paragraph ? &paragraph->paragraph : nullptr;
        ASSERT_TRUE(p && p->spacing) << i;
        EXPECT_EQ(p->spacing->keepWithNext, expected[i].first) << p->plainText().toStdString();
        EXPECT_EQ(p->spacing->keepTogether, expected[i].second) << p->plainText().toStdString();
    }
}

// One document holds the whole chain for spacing and margins: document defaults, paragraph and
// table styles, the table's and the cell's own values, and the page margins at the end.
TEST(DocxReaderTest, SpacingMarginsAndCellPaddingReachTheModel) {
    DocxPackage package;
    package.styles = QStringLiteral(
        R"(<w:docDefaults><w:pPrDefault><w:pPr><w:spacing w:after="200" w:line="276" w:lineRule="auto"/>)"
        R"(</w:pPr></w:pPrDefault></w:docDefaults>)"
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Spaced"><w:name w:val="Spaced"/><w:basedOn w:val="Normal"/>)"
        R"(<w:pPr><w:spacing w:before="240"/></w:pPr></w:style>)"
        R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/>)"
        R"(<w:tblPr><w:tblCellMar><w:left w:w="108" w:type="dxa"/><w:right w:w="108" w:type="dxa"/>)"
        R"(</w:tblCellMar></w:tblPr></w:style>)"
        R"(<w:style w:type="table" w:styleId="Grid"><w:name w:val="Grid"/><w:basedOn w:val="TableNormal"/>)"
        R"(<w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr></w:style>)");
    package.body = QStringLiteral(
        R"(<w:p><w:r><w:t>defaults</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Spaced"/></w:pPr><w:r><w:t>style</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:spacing w:beforeAutospacing="1" w:after="100" w:afterLines="50" w:line="280")"
        R"( w:lineRule="exact"/></w:pPr><w:r><w:t>direct</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:spacing w:line="-5" w:lineRule="atLeast"/></w:pPr><w:r><w:t>unreadable</w:t></w:r></w:p>)"
        R"(<w:tbl><w:tblPr><w:tblStyle w:val="Grid"/><w:tblCellMar><w:top w:w="100" w:type="dxa"/>)"
        R"(<w:start w:w="0" w:type="nil"/></w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/>)"
        R"(<w:gridCol w:w="2000"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc>)"
        R"(<w:tc><w:tcPr><w:tcMar><w:bottom w:w="200" w:type="dxa"/><w:right w:w="5" w:type="pct"/>)"
        R"(</w:tcMar></w:tcPr><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
        R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="-1440" w:left="-720" w:bottom="1134")"
        R"( w:end="900"/></w:sectPr>)");
    const DocModel model = read(package);
    ASSERT_EQ(model.blocks.size(), 5u);
    using Rule = DocSpacing::LineRule;
    // Distances are twentieths of a point: 200 is 10 and 240 is 12. An automatic line height
    // counts in 240ths of a line, so 276 is 1.15. In the third, the automatic space before is 14
    // points and 50 hundredths of a line are 6, which beats the 100 twentieths; the exact 280 is
    // 14 points. Widow control is not compared here.
    const std::vector<DocSpacing> expected = {
        {0, 10, Rule::multiple, 1.15},  // the document defaults
        {12, 10, Rule::multiple, 1.15},  // the style over them
        {14, 6, Rule::exact, 14},        // automatic before; lines win over points after
        {0, 10, Rule::multiple, 1},      // an unreadable height is a single line
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DocParagraph& p = model.blocks[i].as<DocBlock::Paragraph>()->paragraph;
        ASSERT_TRUE(p.spacing) << i;
        EXPECT_NEAR(p.spacing->before, expected[i].before, 1e-9) << i;
        EXPECT_NEAR(p.spacing->after, expected[i].after, 1e-9) << i;
        EXPECT_EQ(p.spacing->lineRule, expected[i].lineRule) << i;
        EXPECT_NEAR(p.spacing->line, expected[i].line, 1e-9) << i;
    }
    const DocTable* table = model.blocks[4].as<DocTable>();
    ASSERT_TRUE(table);
    // The table's margins over its style's; a nil side is none, a side in percent is passed over.
    EXPECT_EQ(table->cellPadding, (DocInsets{5, 0, 0, 5.4}));
    EXPECT_FALSE(table->rows[0][0].padding);
    // The sides are top, left, bottom and right. The cell sets a bottom of 200 twentieths, 10
    // points, and takes the rest from the table; its right side in percent leaves the 5.4 that
    // comes from the table style's 108.
    EXPECT_EQ(table->rows[0][1].padding, (DocInsets{5, 0, 10, 5.4}));
    // The table style's spacing wins over the defaults in its cells; widows are kept off the
    // page, as Word does unless told not to.
    EXPECT_EQ(table->rows[0][0].paragraphs.at(0).spacing, (DocSpacing{0, 0, Rule::multiple, 1, true}));
    // A negative top margin is read by its size, 72, while the negative left margin keeps its
    // sign, -36. The right margin is given as "end", 900 twentieths, 45 points.
    EXPECT_EQ(model.pageMargins, (DocInsets{72, -36, 56.7, 45}));
}

}  // namespace
}  // namespace zelk
