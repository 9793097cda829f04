/*
 * Builds a complete Word package in memory: the body grows as one string page by page, then each
 * part goes through a single ZipWriter, whose final bytes are returned. The kind is reduced to one
 * flag, and that flag has to act alike in several places, since the pictures and page texts need
 * namespaces, body elements, relationships and parts that refer to each other by id. No state is
 * kept between calls, so a caller that needs the same bytes again should hold on to them.
 */
#pragma once
// The Word document of the Word benchmarks, generated: on each page a heading, eight
// paragraphs of mixed formatting (Latin and Japanese), three numbered entries and a table of
// three rows. The editing benchmark's document also sets each paragraph's spacing and
// justification, puts a picture on each page and has a header and a footer with the page
// number.

#include "ZelkOffice/Package/ZipWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

namespace zelk::bench {

enum class DocxSample { plain, withPicturesAndPageTexts };

// The page count is not checked: zero or less gives a package whose body has no pages. The time
// and memory needed rise with the count, as the whole body is held as one string before it is
// packed.
inline QByteArray docxSample(int pages, DocxSample kind = DocxSample::plain) {
    const bool full = kind == DocxSample::withPicturesAndPageTexts;
    // Starts with a space because it is placed directly after an element name. The same text
    // serves the body, styles, numbering, header and footer.
    QString ns = QStringLiteral(
        " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
    // The drawing markup uses these prefixes, and an XML parser that handles namespaces rejects a
    // prefix that is not declared.
    if (full)
        ns += QStringLiteral(
            " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
            " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
            " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"");
    // The space at the end separates the copies when the sentence is repeated.
    const QString sentence =
        QStringLiteral("The quick brown fox jumps over the lazy dog, 日本語の文章も少し混ぜます。 ");
    // %1 takes the page number, so each drawing has its own id, while all of them show the one
    // image behind rIdPic. The extent is in EMU at 12700 to the point: 200 by 125 pt, the same 1.6
    // ratio as the 320 by 200 pixel image.
    const QString drawing = QStringLiteral(
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"2540000\" cy=\"1587500\"/><wp:docPr id=\"%1\" "
        "name=\"Picture\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic><pic:blipFill><a:blip r:embed=\"rIdPic\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
        "</wp:inline></w:drawing></w:r></w:p>");
    // Ends inside an open w:t element. The code that appends a paragraph must add the text and
    // then close the text, the run and the paragraph.
    const QString paragraphStart = full ? QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"120\"/><w:jc w:val=\"both\"/>"
                                                         "</w:pPr><w:r><w:t xml:space=\"preserve\">")
                                        : QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">");
    QString body;
    for (int page = 0; page < pages; ++page) {
        body +=
            QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Chapter %1</w:t></w:r></w:p>")
                .arg(page + 1);
        for (int p = 0; p < 8; ++p) {
            // Closes what paragraphStart opened, then adds a bold coloured run, a plain one and an
            // italic one, so each paragraph has four runs with three kinds of formatting.
            body += paragraphStart + sentence.repeated(3) +
                    QStringLiteral(
                        "</w:t></w:r><w:r><w:rPr><w:b/><w:color w:val=\"C00000\"/></w:rPr><w:t>bold part</w:t>"
                        "</w:r><w:r><w:t xml:space=\"preserve\"> and </w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
                        "<w:t>italic</w:t></w:r></w:p>");
        }
        // The entries on all pages share numbering 1, so the count runs on: the second page starts
        // at 4.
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
        body += QStringLiteral("</w:tbl>");
        if (full) body += drawing.arg(page + 1);
        // Each page ends with a forced break, the last one included, so one page's content does
        // not run on into the next.
        body += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
    }
    // Section properties come last in the body. The ids rIdH and rIdF must match the relationships
    // written below.
    if (full)
        body += QStringLiteral("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
                               "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>");
    // The current time is passed on, so the bytes of two calls need not be equal.
    ZipWriter zip(QDateTime::currentDateTime());
    zip.addText(QStringLiteral("_rels/.rels"),
                QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"),
                true);
    zip.addText(QStringLiteral("[Content_Types].xml"),
                QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                               "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>") +
                    (full ? QStringLiteral("<Default Extension=\"png\" ContentType=\"image/png\"/>") : QString()) +
                    QStringLiteral("<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd."
                                   "openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"),
                true);
    // Everything the extra body markup refers to is written here: the relationships first, then
    // the image, the header and the footer. The targets are relative to the word folder.
    if (full) {
        const QString rel = QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/"
                                           "officeDocument/2006/relationships/%2\" Target=\"%3\"/>");
        zip.addText(
            QStringLiteral("word/_rels/document.xml.rels"),
            QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                rel.arg(QStringLiteral("rIdPic"), QStringLiteral("image"), QStringLiteral("media/image1.png")) +
                rel.arg(QStringLiteral("rIdH"), QStringLiteral("header"), QStringLiteral("header1.xml")) +
                rel.arg(QStringLiteral("rIdF"), QStringLiteral("footer"), QStringLiteral("footer1.xml")) +
                QStringLiteral("</Relationships>"),
            true);
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        QByteArray png;
        // The buffer writes into png, so the array holds the encoded image once save() returns.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        zip.add(QStringLiteral("word/media/image1.png"), png, false);
        zip.addText(QStringLiteral("word/header1.xml"),
                    QStringLiteral("<w:hdr%1><w:p><w:r><w:t>Report</w:t></w:r></w:p></w:hdr>").arg(ns), true);
        // The field computes the page number; the 1 inside it is only the stored result that a
        // reader shows if it does not evaluate fields.
        zip.addText(QStringLiteral("word/footer1.xml"),
                    QStringLiteral("<w:ftr%1><w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple>"
                                   "</w:p></w:ftr>")
                        .arg(ns),
                    true);
    }
    // The outline level 0 marks Heading1 as a top-level heading. The full kind also makes it bold
    // at 16 pt, as size 32 is in half-points.
    zip.addText(QStringLiteral("word/styles.xml"),
                QStringLiteral("<w:styles%1><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                               "<w:name w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
                               "<w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/>"
                               "</w:pPr>%2</w:style></w:styles>")
                    .arg(ns, full ? QStringLiteral("<w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr>") : QString()),
                true);
    // This part is joined with + and not filled with arg, because the "%1." in w:lvlText has to
    // reach the file: there it is Word's own place for the number of the level. A call to arg on
    // the whole text would replace it with the namespaces.
    zip.addText(QStringLiteral("word/numbering.xml"),
                QStringLiteral("<w:numbering") + ns +
                    QStringLiteral("><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\">") +
                    (full ? QStringLiteral("<w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>")
                          : QStringLiteral("<w:numFmt w:val=\"decimal\"/>")) +
                    QStringLiteral("</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                                   "</w:numbering>"),
                true);
    // Both values are filled in one pass, so the body is not searched for place markers.
    zip.addText(QStringLiteral("word/document.xml"),
                QStringLiteral("<w:document%1><w:body>%2</w:body></w:document>").arg(ns, body), true);
    return zip.finalize();
}

}  // namespace zelk::bench
