// Word documents opened for editing: the body as an editable text document whose formats
// remember the XML they came from, from hand-built parts.

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkOffice/DocxEdit/DocxDisplayFonts.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "support/PictureBombs.h"
#include "support/Pictures.h"
#include "support/WordPackage.h"

#include <QFile>
#include <QFontInfo>
#include <QTextFragment>
#include <QUrl>
#include <QTextFrame>
#include <QTextTable>
#include <QTextTableCell>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace zelk {
namespace {

using namespace AttributedText;
using test::para;
using test::run;
using test::WordPackage;

// One line per paragraph, table and cell: list labels and other text the reader added in
// <>, pictures as [picture WxH] (points), placeholders as [kept], invisible kept XML as ·.
QString blockText(const QTextBlock& block) {
    QString out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            for (qsizetype i = 0; i < fragment.length(); ++i) {
                if (image.hasProperty(kDocxRunXML))
                    out += QStringLiteral("[picture %1x%2]")
                               .arg(qRound(pointsFrom(image.width())))
                               .arg(qRound(pointsFrom(image.height())));
                else
                    out += QStringLiteral("[kept]");
            }
            continue;
        }
        const QString text = fragment.text();
        if (format.hasProperty(kDocxSynthetic))
            out += QLatin1Char('<') + text + QLatin1Char('>');
        else if (format.hasProperty(kDocxRaw) && text == QString(QChar(0x200B)).repeated(text.size()))
            out += QString(QChar(0xB7)).repeated(text.size());
        else
            out += text;
    }
    return out;
}

void dumpFrame(const QTextFrame* frame, QStringList& lines, const QString& indent) {
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (const auto* table = qobject_cast<const QTextTable*>(it.currentFrame())) {
            lines << indent + QStringLiteral("table %1x%2").arg(table->rows()).arg(table->columns());
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    if (cell.row() != r || cell.column() != c) continue;
                    QStringList texts;
                    for (auto in = cell.begin(); !in.atEnd(); ++in)
                        if (in.currentBlock().isValid()) texts << blockText(in.currentBlock());
                    QString span;
                    if (cell.rowSpan() > 1 || cell.columnSpan() > 1)
                        span = QStringLiteral(" %1x%2").arg(cell.rowSpan()).arg(cell.columnSpan());
                    lines << indent + QStringLiteral("  cell %1,%2%3: ").arg(r).arg(c).arg(span) +
                                 texts.join(QStringLiteral(" ¶ "));
                }
            }
        } else if (it.currentBlock().isValid()) {
            lines << indent + blockText(it.currentBlock());
        }
    }
}

QString dumpText(const QTextDocument& doc) {
    QStringList lines;
    dumpFrame(doc.rootFrame(), lines, {});
    return lines.join(QLatin1Char('\n'));
}

// As UTF-8, so that failures print it as text.
std::string dump(const QTextDocument& doc) { return dumpText(doc).toStdString(); }

DocxDocument open(const WordPackage& package) { return DocxDocument(package.build()); }

std::string body(const QString& xml) {
    WordPackage package;
    package.body = xml;
    return dump(*open(package).attributed());
}

// The formats of the first fragment whose text contains `text`.
QTextCharFormat formatOf(const QTextDocument& doc, const QString& text) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text)) return it.fragment().charFormat();
    ADD_FAILURE() << "no fragment holds " << text.toStdString();
    return {};
}

// The raw XML of every kept piece in reading order.
QStringList rawPieces(const QTextDocument& doc) {
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(kDocxRaw))
                out << it.fragment().charFormat().property(kDocxRaw).toString();
    return out;
}

// ---- opening

TEST(DocxEditOpenTest, FailuresOfTheMainPart) {
    struct Case {
        const char* name;
        QByteArray document;
        OfficeError::Kind kind;
        const char* detail;
    };
    const QByteArray ns = test::kWordNamespaces;
    const Case cases[] = {
        {"empty body element", "<w:document" + ns + "><w:body/></w:document>", OfficeError::Kind::invalidDocument,
         "no body"},
        {"no body at all", "<w:document" + ns + "><w:bodyPr></w:bodyPr></w:document>",
         OfficeError::Kind::invalidDocument, "no body"},
        {"end tag with a blank", "<w:document" + ns + "><w:body><w:p/></w:body ></w:document>",
         OfficeError::Kind::invalidDocument, "no body"},
        {"document type", "<!DOCTYPE x><w:document" + ns + "><w:body/></w:document>",
         OfficeError::Kind::malformedXML, "DOCTYPE is not allowed"},
        {"not XML", "<w:document" + ns + "><w:body><w:p></w:body></w:document>", OfficeError::Kind::malformedXML,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordPackage package;
        package.rawDocument = c.document;
        try {
            open(package);
            ADD_FAILURE() << "opened";
        } catch (const OfficeError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            if (c.detail) {
                EXPECT_EQ(e.detail(), QString::fromLatin1(c.detail));
            }
        }
    }
    // A package relationship to a missing part falls back on word/document.xml; without it
    // the open fails naming that part.
    const auto package = [](bool withFallback) {
        ZipWriter zip(QDateTime::currentDateTime());
        zip.addText(QStringLiteral("_rels/.rels"),
                    QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                   "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                   "2006/relationships/officeDocument\" Target=\"word/main.xml\"/></Relationships>"),
                    false);
        if (withFallback)
            zip.add(QStringLiteral("word/document.xml"), WordPackage{.body = para(run("fallback"))}.documentXML(), false);
        return zip.finalize();
    };
    EXPECT_EQ(dump(*DocxDocument(package(true)).attributed()), "fallback");
    try {
        DocxDocument document(package(false));
        ADD_FAILURE() << "opened";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::missingPart);
        EXPECT_EQ(e.part(), QStringLiteral("word/document.xml"));
    }
}

TEST(DocxEditOpenTest, BodyAndRootAreFoundByTheirLocalNames) {
    // A default namespace, an end tag of a shape's bodyPr after the body, a root declaring
    // one namespace in double and one in single quotes.
    WordPackage package;
    package.rawDocument =
        "<?xml version=\"1.0\"?><document xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><body><p><r><t>plain</t></r></p>"
        "</body><!-- </x:bodyPr> --></document>";
    const DocxDocument document = open(package);
    EXPECT_EQ(dump(*document.attributed()), "plain");
    EXPECT_FALSE(document.hasTrackedChanges());
    EXPECT_TRUE(document.lossyReasons().isEmpty());
}

// ---- runs and text

TEST(DocxEditReaderTest, RunTextIsReadOnce) {
    struct Case {
        const char* name;
        QString body;
        const char* text;
    };
    const Case cases[] = {
        {"text and a symbol in one run",
         para(R"(<w:r><w:rPr><w:b/></w:rPr><w:t>before</w:t><w:sym w:font="Wingdings" w:char="F0FC"/>)"
              R"(<w:t>after</w:t></w:r>)"),
         "before✓after"},
        {"text before a picture", para(R"(<w:r><w:t>caption </w:t>)" + test::inlinePicture("rIdPic", 254000, 127000) +
                                       "</w:r>"),
         "caption [picture 20x10]"},
        {"tab, breaks and hyphens", para(R"(<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t>)"
                                         R"(<w:noBreakHyphen/><w:softHyphen/><w:t>d</w:t></w:r>)"),
         "a\tb\u2028c\u2011\u00ADd"},
        {"text of blanks and tabs alone", para(R"(<w:r><w:t>x</w:t></w:r><w:r><w:t xml:space="preserve">	</w:t></w:r>)"
                                               R"(<w:r><w:t xml:space="preserve">  </w:t></w:r><w:r><w:t>y</w:t></w:r>)"),
         "x\t  y"},
        // The stand-ins of white space are not the reader's: a user's own glyph stays.
        {"private-use characters", para(run(QString(QChar(0xE000)) + QChar(0xE001) + " " + QChar(0xE010))),
         "\uE000\uE001 \uE010"},
        {"moved text is kept, not shown", para(R"(<w:moveFrom w:id="1" w:author="a"><w:r><w:t>gone</w:t></w:r>)"
                                               R"(</w:moveFrom><w:moveTo w:id="2"><w:r><w:t>here</w:t></w:r></w:moveTo>)"),
         "··"},
        {"inserted text is read, deleted text is not",
         para(R"(<w:ins w:id="1"><w:r><w:t>new</w:t></w:r></w:ins><w:del w:id="2"><w:r><w:delText>old</w:delText>)"
              R"(</w:r></w:del>)"),
         "new"},
        {"hidden text is kept, not shown", para(run("seen") + run("unseen", "<w:vanish/>")), "seen·"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordPackage package;
        package.body = c.body;
        package.rels = WordPackage::relationship("rIdPic", "image", "media/p.png");
        package.parts.emplace_back(QStringLiteral("word/media/p.png"),
                                   testpictures::encoded(testpictures::filled(8, 4, Qt::blue)));
        EXPECT_EQ(dump(*open(package).attributed()), c.text);
    }
}

TEST(DocxEditReaderTest, KeptPiecesAreTheRunWithThatElementAlone) {
    WordPackage package;
    package.body = para(R"(<w:r><w:rPr><w:b/></w:rPr><w:t>before</w:t><w:sym w:font="Wingdings" w:char="F0FC"/>)"
                        R"(<w:t>after</w:t></w:r><w:r><w:t>caption</w:t>)" +
                        test::inlinePicture("rIdPic", 254000, 127000) + "</w:r>");
    package.rels = WordPackage::relationship("rIdPic", "image", "media/p.png");
    package.parts.emplace_back(QStringLiteral("word/media/p.png"),
                               testpictures::encoded(testpictures::filled(8, 4, Qt::blue)));
    const DocxDocument document = open(package);
    const QStringList raw = rawPieces(*document.attributed());
    ASSERT_EQ(raw.size(), 2);
    EXPECT_EQ(raw[0], QStringLiteral("<w:r><w:rPr><w:b/></w:rPr><w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/></w:r>"));
    EXPECT_TRUE(raw[1].startsWith(QStringLiteral("<w:r><w:drawing>"))) << raw[1].toStdString();
    EXPECT_FALSE(raw[1].contains(QStringLiteral("caption")));
    // The text around them carries the run's properties as read.
    EXPECT_EQ(formatOf(*document.attributed(), "after").property(kDocxRPr).toString(),
              QStringLiteral("<w:rPr><w:b/></w:rPr>"));
}

// The placeholders of pieces the editor keeps (content controls, text boxes): each shows its
// text once, and whole, inside its box.
TEST(DocxEditReaderTest, PlaceholdersShowTheirTextOnceInABoxAsWideAsIt) {
    const QString box =
        R"(<w:txbxContent><w:p><w:r><w:t xml:space="preserve">Put your </w:t></w:r><w:r><w:t>LOGO here</w:t></w:r></w:p></w:txbxContent>)";
    WordPackage package;
    package.body =
        para(R"(<w:sdt><w:sdtPr><w:showingPlcHdr/><w:text/></w:sdtPr><w:sdtContent><w:r><w:t>Company Name</w:t>)"
             R"(</w:r></w:sdtContent></w:sdt>)") +
        para(R"(<w:sdt><w:sdtPr><w:text/></w:sdtPr><w:sdtContent><w:r><w:t>Put your LOGO here</w:t></w:r>)"
             R"(</w:sdtContent></w:sdt>)") +
        // A text box as LibreOffice writes it: the shape, then the same text again for older programs.
        para(R"(<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:anchor><wp:extent cx="900000" )"
             R"(cy="1000000"/><a:graphic><a:graphicData><wps:wsp><wps:txbx>)" +
             box +
             R"(</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>)"
             R"(<mc:Fallback><w:pict><v:rect xmlns:v="urn:schemas-microsoft-com:vml"><v:textbox>)" +
             box + R"(</v:textbox></v:rect></w:pict></mc:Fallback></mc:AlternateContent></w:r>)");
    const DocxDocument document = open(package);
    const QTextDocument& doc = *document.attributed();
    std::vector<QTextImageFormat> placeholders;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                placeholders.push_back(it.fragment().charFormat().toImageFormat());
    ASSERT_EQ(placeholders.size(), 3u) << dump(doc);
    // The text box's placeholder is the one of its text, shown once.
    EXPECT_EQ(placeholders[2].name(), placeholders[1].name());
    EXPECT_DOUBLE_EQ(placeholders[2].width(), placeholders[1].width());
    for (const QTextImageFormat& format : {placeholders[0], placeholders[1]}) {
        SCOPED_TRACE(format.name().toStdString());
        const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
        ASSERT_FALSE(image.isNull());
        // The label's pixels (its grey is far darker than the box's tint), in points of the box.
        const double scale = image.width() / pointsFrom(format.width());
        int first = image.width(), last = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 70) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_GE(last, 0);
        const double left = first / scale;
        const double right = (image.width() - 1 - last) / scale;
        // As much room after the text as before it: the text ends inside the box, not at its edge.
        EXPECT_GT(right, 3.0);
        EXPECT_NEAR(right, left, 3.0);
    }
}

TEST(DocxEditReaderTest, RunAttributes) {
    WordPackage package;
    package.body = para(run("bold", "<w:b/><w:sz w:val=\"32\"/>") + run("italic", "<w:i/><w:u w:val=\"single\"/>") +
                        run("red", "<w:color w:val=\"FF0000\"/><w:strike/>") +
                        run("marked", "<w:highlight w:val=\"yellow\"/>") +
                        run("up", "<w:vertAlign w:val=\"superscript\"/>") +
                        run("日本語", "<w:rFonts w:eastAsia=\"ＭＳ 明朝\"/>"));
    const DocxDocument document = open(package);
    const QTextDocument& doc = *document.attributed();
    const QTextCharFormat bold = formatOf(doc, "bold");
    EXPECT_TRUE(bold.font().bold());
    EXPECT_DOUBLE_EQ(bold.font().pointSizeF(), 16);
    EXPECT_TRUE(formatOf(doc, "italic").font().italic());
    EXPECT_EQ(formatOf(doc, "italic").underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(formatOf(doc, "red").foreground().color(), QColor(255, 0, 0));
    EXPECT_TRUE(formatOf(doc, "red").fontStrikeOut());
    EXPECT_EQ(formatOf(doc, "marked").background().color(), QColor(255, 255, 0));
    EXPECT_GT(formatOf(doc, "up").baselineOffset(), 0);
    EXPECT_LT(formatOf(doc, "up").font().pointSizeF(), 10.5);
    const QTextCharFormat japanese = formatOf(doc, "日本語");
    EXPECT_EQ(japanese.font().family(), DocxDisplayFonts::font(QStringLiteral("ＭＳ 明朝"), 10.5, false, false, true).family());
    EXPECT_DOUBLE_EQ(japanese.property(kDocxLineHeight).toDouble(), 10.5);
    EXPECT_EQ(bold.property(kDocxRPr).toString(), QStringLiteral("<w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr>"));
    EXPECT_EQ(bold.property(kDocxRSig).toString(), DocxDocument::runSignature(bold));
}

TEST(DocxEditReaderTest, HyperlinksKeepTheirIdAndOnlyOpenableTargetsLink) {
    WordPackage package;
    package.body = para(R"(<w:hyperlink r:id="rIdWeb" w:history="1"><w:r><w:t>web</w:t></w:r></w:hyperlink>)"
                        R"(<w:hyperlink r:id="rIdFile"><w:r><w:t>file</w:t></w:r></w:hyperlink>)"
                        R"(<w:hyperlink w:anchor="here"><w:r><w:t>anchor</w:t></w:r></w:hyperlink>)");
    package.rels = WordPackage::relationship("rIdWeb", "hyperlink", "https://example.com/", true) +
                   WordPackage::relationship("rIdFile", "hyperlink", "file:///etc/passwd", true);
    const DocxDocument document = open(package);
    const QTextDocument& doc = *document.attributed();
    const QTextCharFormat web = formatOf(doc, "web");
    EXPECT_EQ(web.property(kDocxLinkID).toString(), QStringLiteral("rIdWeb"));
    EXPECT_EQ(web.anchorHref(), QStringLiteral("https://example.com/"));
    EXPECT_EQ(web.property(kDocxWrappers).toStringList(),
              QStringList{QStringLiteral("<w:hyperlink r:id=\"rIdWeb\" w:history=\"1\">")});
    EXPECT_TRUE(formatOf(doc, "file").anchorHref().isEmpty());
    EXPECT_EQ(formatOf(doc, "anchor").property(kDocxWrappers).toStringList(),
              QStringList{QStringLiteral("<w:hyperlink w:anchor=\"here\">")});
}

TEST(DocxEditReaderTest, RelationshipsAreDecodedByTheirDeclaredEncoding) {
    const QString rels = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
        WordPackage::relationship("rIdWeb", "hyperlink", "https://example.com/ページ", true) +
        WordPackage::relationship("rIdPic", "image", "media/p.png") + QStringLiteral("</Relationships>");
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : rels) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    WordPackage package;
    package.rawRels = utf16;
    package.parts.emplace_back(QStringLiteral("word/media/p.png"),
                               testpictures::encoded(testpictures::filled(8, 4, Qt::blue)));
    package.body = para(R"(<w:hyperlink r:id="rIdWeb"><w:r><w:t>web</w:t></w:r></w:hyperlink>)") +
                   para("<w:r>" + test::inlinePicture("rIdPic", 127000, 127000) + "</w:r>");
    const DocxDocument document = open(package);
    EXPECT_EQ(dump(*document.attributed()), "web\n[picture 10x10]");
    EXPECT_EQ(QUrl(formatOf(*document.attributed(), "web").anchorHref()), QUrl(QStringLiteral("https://example.com/ページ")));
}

TEST(DocxEditReaderTest, DocumentsBeyondTheBoundsAreRefused) {
    // One row of 2,000 cells each spanning 63 columns: 126,000 cells as laid out.
    QString row;
    for (int i = 0; i < 2000; ++i) row += QStringLiteral("<w:tc><w:tcPr><w:gridSpan w:val=\"63\"/></w:tcPr><w:p/></w:tc>");
    WordPackage wide;
    wide.body = QStringLiteral("<w:tbl><w:tr>") + row + QStringLiteral("</w:tr></w:tbl>");
    try {
        open(wide);
        ADD_FAILURE() << "opened";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::tooLarge);
    }
}

// ---- tracked changes

TEST(DocxEditReaderTest, TrackedChangesAreFoundByLocalName) {
    struct Case {
        const char* name;
        QByteArray document;
        bool tracked;
    };
    const QByteArray ns = test::kWordNamespaces;
    const auto doc = [&](const QByteArray& inner) { return "<w:document" + ns + "><w:body>" + inner + "</w:body></w:document>"; };
    const Case cases[] = {
        {"insertion without attributes", doc("<w:p><w:ins><w:r><w:t>a</w:t></w:r></w:ins></w:p>"), true},
        {"move from", doc("<w:p><w:moveFrom w:id=\"1\"><w:r><w:t>a</w:t></w:r></w:moveFrom></w:p>"), true},
        {"cell insertion", doc("<w:tbl><w:tr><w:tc><w:tcPr><w:cellIns w:id=\"1\"/></w:tcPr><w:p/></w:tc></w:tr></w:tbl>"),
         true},
        {"section change", doc("<w:sectPr><w:sectPrChange w:id=\"1\"><w:sectPr/></w:sectPrChange></w:sectPr>"), true},
        {"unprefixed", "<document xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><body><p>"
                       "<del><r><delText>a</delText></r></del></p></body></document>",
         true},
        {"the words typed as text", doc("<w:p><w:r><w:t>x:ins y:del rPrChange</w:t></w:r></w:p>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordPackage package;
        package.rawDocument = c.document;
        const DocxDocument document = open(package);
        EXPECT_EQ(document.hasTrackedChanges(), c.tracked);
        EXPECT_EQ(document.lossyReasons(), c.tracked ? QStringList{QStringLiteral("変更履歴")} : QStringList{});
    }
}

// ---- lists

QString level(int ilvl, const QString& fmt, const QString& text, int start = 1, const QString& extra = {}) {
    return QStringLiteral("<w:lvl w:ilvl=\"") + QString::number(ilvl) + "\"><w:start w:val=\"" + QString::number(start) +
           "\"/><w:numFmt w:val=\"" + fmt + "\"/><w:lvlText w:val=\"" + text + "\"/>" + extra + "</w:lvl>";
}

QString numbered(const QString& numId, int ilvl, const QString& text) {
    return para(run(text), QStringLiteral("<w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>")
                               .arg(ilvl)
                               .arg(numId));
}

TEST(DocxEditReaderTest, ListLabelsInEachNumberFormat) {
    struct Case {
        const char* fmt;
        int start;
        const char* labels;  // of the first three items
    };
    const Case cases[] = {
        {"decimal", 1, "1.|2.|3."},
        {"decimalZero", 8, "08.|09.|10."},
        {"upperRoman", 3, "III.|IV.|V."},
        {"lowerRoman", 1, "i.|ii.|iii."},
        {"upperLetter", 25, "Y.|Z.|AA."},
        {"lowerLetter", 1, "a.|b.|c."},
        {"decimalFullWidth", 9, "９.|１０.|１１."},
        {"decimalEnclosedCircle", 1, "①.|②.|③."},
        {"aiueoFullWidth", 1, "ア.|イ.|ウ."},
        {"iroha", 1, "イ.|ロ.|ハ."},
        {"japaneseCounting", 9, "九.|十.|十一."},
        {"ideographDigital", 20, "二十.|二十一.|二十二."},
        {"chineseCounting", 99, "九十九.|100.|101."},
        {"unknownFormat", 1, "1.|2.|3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        WordPackage package;
        package.numbering = QStringLiteral("<w:abstractNum w:abstractNumId=\"0\">") +
                            level(0, QString::fromLatin1(c.fmt), "%1.", c.start) +
                            QStringLiteral("</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
        package.body = numbered("1", 0, "a") + numbered("1", 0, "b") + numbered("1", 0, "c");
        QStringList labels;
        for (const QString& line : dumpText(*open(package).attributed()).split(QLatin1Char('\n')))
            labels << line.section(QLatin1Char('<'), 1, 1).section(QLatin1Char('\t'), 0, 0);
        EXPECT_EQ(labels.join(QLatin1Char('|')).toStdString(), c.labels);
    }
}

TEST(DocxEditReaderTest, ListLevelsRestartsOverridesBulletsAndStyles) {
    WordPackage package;
    package.numbering =
        QStringLiteral("<w:abstractNum w:abstractNumId=\"0\">") + level(0, "decimal", "%1.") +
        level(1, "lowerLetter", "%1.%2)", 1, "<w:suff w:val=\"space\"/>") +
        QStringLiteral("</w:abstractNum><w:abstractNum w:abstractNumId=\"1\">") +
        level(0, "bullet", QString(QChar(0xF0B7)), 1, "<w:rPr><w:rFonts w:ascii=\"Symbol\"/></w:rPr>") +
        QStringLiteral("</w:abstractNum>"
                       "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                       "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
                       "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/>"
                       "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>");
    package.styles = QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"ListStyled\"><w:name w:val=\"Listed\"/>"
                                    "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>");
    package.body = numbered("1", 0, "one") + numbered("1", 1, "one.a") + numbered("1", 1, "one.b") +
                   numbered("1", 0, "two") + numbered("1", 1, "two.a") + numbered("2", 0, "dot") +
                   numbered("3", 0, "five") + para(run("styled"), "<w:pStyle w:val=\"ListStyled\"/>") +
                   numbered("0", 0, "not numbered");
    const DocxDocument document = open(package);
    EXPECT_EQ(dump(*document.attributed()), "<1.\t>one\n<1.a) >one.a\n<1.b) >one.b\n<2.\t>two\n"
                                                           "<2.a) >two.a\n<•\t>dot\n<5.\t>five\n<3.\t>styled\n"
                                                           "not numbered");
    // How each paragraph was numbered: its own numPr, its style's, and a label put before it.
    QStringList how;
    for (QTextBlock b = document.attributed()->begin(); b.isValid(); b = b.next())
        how << QString::number(b.blockFormat().intProperty(kDocxNumbering));
    EXPECT_EQ(how.join(QLatin1Char(' ')), QStringLiteral("5 5 5 5 5 5 5 6 1"));
}

// ---- tables

TEST(DocxEditReaderTest, TablesWithMergedCells) {
    const QString tc = QStringLiteral("<w:tc>%1<w:p><w:r><w:t>%2</w:t></w:r></w:p></w:tc>");
    const auto cell = [&](const QString& text, const QString& tcPr = {}) {
        return tc.arg(tcPr.isEmpty() ? QString() : "<w:tcPr>" + tcPr + "</w:tcPr>", text);
    };
    const QString grid = QStringLiteral("<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/>"
                                        "<w:gridCol w:w=\"4000\"/></w:tblGrid>");
    const QString table =
        QStringLiteral("<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\"/></w:tblBorders></w:tblPr>") + grid +
        "<w:tr>" + cell("wide", "<w:gridSpan w:val=\"2\"/>") + cell("tall", "<w:vMerge w:val=\"restart\"/>") +
        "</w:tr><w:tr>" + cell("a") + cell("b") + cell("", "<w:vMerge/>") + "</w:tr><w:tr>" + cell("c") + cell("d") +
        cell("e") + "</w:tr></w:tbl>";
    WordPackage package;
    package.body = para(run("before")) + table + para(run("after"));
    const DocxDocument document = open(package);
    EXPECT_EQ(dump(*document.attributed()), "before\n"
                                                           "table 3x3\n"
                                                           "  cell 0,0 1x2: wide\n"
                                                           "  cell 0,2 2x1: tall\n"
                                                           "  cell 1,0: a\n"
                                                           "  cell 1,1: b\n"
                                                           "  cell 2,0: c\n"
                                                           "  cell 2,1: d\n"
                                                           "  cell 2,2: e\n"
                                                           "after");
    const auto* qtable = qobject_cast<QTextTable*>(document.attributed()->rootFrame()->childFrames().front());
    ASSERT_TRUE(qtable);
    const QTextTableFormat format = qtable->format();
    EXPECT_EQ(format.property(kDocxTblGrid).toString(), grid);
    EXPECT_TRUE(format.property(kDocxTblPr).toString().startsWith(QStringLiteral("<w:tblPr>")));
    EXPECT_GT(format.border(), 0);
    const QList<QTextLength> widths = format.columnWidthConstraints();
    ASSERT_EQ(widths.size(), 3);
    EXPECT_DOUBLE_EQ(pointsFrom(widths[2].rawValue()), 200);
    EXPECT_EQ(qtable->cellAt(0, 2).format().property(kDocxTcPr).toString(),
              QStringLiteral("<w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>"));
}

TEST(DocxEditReaderTest, NestedTablesAreReadAsTheCellsParagraphsOnce) {
    // A nested table whose cell holds a paragraph with a text box: the box's paragraphs
    // belong to its placeholder and are not read a second time as the cell's.
    const QString box = QStringLiteral(
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:extent cx=\"100\" "
        "cy=\"100\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r>"
        "</w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
        "</mc:Choice></mc:AlternateContent></w:r>");
    const QString inner = QStringLiteral("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>inner</w:t></w:r>") + box +
                          QStringLiteral("</w:p></w:tc></w:tr></w:tbl>");
    const QString outer = QStringLiteral("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>outer</w:t></w:r></w:p>") + inner +
                          QStringLiteral("<w:p/></w:tc></w:tr></w:tbl>");
    EXPECT_EQ(body(outer + para(run("end"))), "\ntable 1x1\n  cell 0,0: outer ¶ inner[kept] ¶ \nend");
}

// ---- pictures

TEST(DocxEditReaderTest, PicturesAtTheirSizeAndThroughThePixelGuard) {
    WordPackage package;
    package.rels = WordPackage::relationship("rIdPic", "image", "media/p.png") +
                   WordPackage::relationship("rIdHuge", "image", "media/huge.tif") +
                   WordPackage::relationship("rIdGone", "image", "media/none.png");
    package.parts.emplace_back(QStringLiteral("word/media/p.png"),
                               testpictures::encoded(testpictures::filled(40, 20, Qt::blue)));
    // 400 million pixels of one colour in a few hundred bytes: over the guard's limit.
    package.parts.emplace_back(QStringLiteral("word/media/huge.tif"), picturebombs::deflatedTiff(20000, 20000));
    package.body = para("<w:r>" + test::inlinePicture("rIdPic", 1270000, 635000) + "</w:r>") +
                   para("<w:r>" + test::inlinePicture("rIdHuge", 1270000, 635000) + "</w:r>") +
                   para("<w:r>" + test::inlinePicture("rIdGone", 1270000, 635000) + "</w:r>");
    const DocxDocument document = open(package);
    EXPECT_EQ(dump(*document.attributed()), "[picture 100x50]\n[kept]\n[kept]");
}

// ---- paragraphs, styles, sections

TEST(DocxEditReaderTest, ParagraphAttributesAndStyles) {
    WordPackage package;
    package.styles = QStringLiteral(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
        "<w:pPrDefault><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:name w:val=\"Base\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:pPr><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Derived\"><w:name w:val=\"Derived\"/><w:basedOn w:val=\"Base\"/>"
        "<w:pPr><w:ind w:left=\"720\"/></w:pPr><w:rPr><w:color w:val=\"0000FF\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Em\"><w:name w:val=\"Em\"/><w:rPr><w:i/></w:rPr></w:style>");
    package.body =
        para(run("derived") + run("em", "<w:rStyle w:val=\"Em\"/>"), "<w:pStyle w:val=\"Derived\"/>") +
        para(run("direct"), "<w:jc w:val=\"right\"/><w:ind w:left=\"1440\" w:right=\"720\" w:firstLine=\"360\"/>"
                            "<w:spacing w:before=\"240\" w:after=\"0\" w:line=\"360\" w:lineRule=\"auto\"/>") +
        para(run("exact"), "<w:spacing w:line=\"300\" w:lineRule=\"exact\"/><w:pBdr><w:bottom w:val=\"single\" "
                           "w:sz=\"8\" w:space=\"1\" w:color=\"FF0000\"/><w:top w:val=\"nil\"/></w:pBdr>") +
        para(run("after the break"), "<w:pageBreakBefore/>");
    const DocxDocument document = open(package);
    const QTextDocument& doc = *document.attributed();
    EXPECT_EQ(dump(doc), "derivedem\ndirect\nexact\n<\f>after the break");

    const QTextBlock derived = doc.begin();
    EXPECT_EQ(derived.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(pointsFrom(derived.blockFormat().leftMargin()), 36);
    EXPECT_DOUBLE_EQ(pointsFrom(derived.blockFormat().bottomMargin()), 6);
    const QTextCharFormat derivedRun = formatOf(doc, "derived");
    EXPECT_TRUE(derivedRun.font().bold());
    EXPECT_EQ(derivedRun.foreground().color(), QColor(0, 0, 255));
    EXPECT_DOUBLE_EQ(derivedRun.font().pointSizeF(), 12);
    EXPECT_TRUE(formatOf(doc, "em").font().italic());
    EXPECT_EQ(derived.blockFormat().property(kDocxPPr).toString(),
              QStringLiteral("<w:pPr><w:pStyle w:val=\"Derived\"/></w:pPr>"));

    const QTextBlockFormat direct = derived.next().blockFormat();
    EXPECT_EQ(direct.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_DOUBLE_EQ(pointsFrom(direct.leftMargin()), 72);
    EXPECT_DOUBLE_EQ(pointsFrom(direct.rightMargin()), 36);
    EXPECT_DOUBLE_EQ(pointsFrom(direct.textIndent()), 18);
    EXPECT_DOUBLE_EQ(pointsFrom(direct.topMargin()), 12);
    EXPECT_DOUBLE_EQ(pointsFrom(direct.bottomMargin()), 0);
    // One and a half lines of the paragraph's font, as a minimum height.
    EXPECT_EQ(direct.lineHeightType(), int(QTextBlockFormat::MinimumHeight));
    EXPECT_GE(pointsFrom(direct.lineHeight()), 1.5 * 12);

    const QTextBlockFormat exact = derived.next().next().blockFormat();
    EXPECT_EQ(exact.lineHeightType(), int(QTextBlockFormat::FixedHeight));
    EXPECT_DOUBLE_EQ(pointsFrom(exact.lineHeight()), 15);
    const std::optional<DocxParagraphBorders> borders = docxBorders(exact);
    ASSERT_TRUE(borders);
    EXPECT_FALSE(borders->top);
    ASSERT_TRUE(borders->bottom);
    EXPECT_DOUBLE_EQ(borders->bottom->width, 1);
    EXPECT_EQ(borders->bottom->color, QStringLiteral("FF0000"));
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat format = b.blockFormat();
        EXPECT_EQ(format.property(kDocxPSig).toString(), DocxDocument::paragraphSignature(&format));
    }
}

TEST(DocxEditReaderTest, ThemeFontsAndSectionValues) {
    WordPackage package;
    package.theme = QStringLiteral(
        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements><a:fontScheme>"
        "<a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/></a:majorFont>"
        "<a:minorFont><a:latin typeface=\"Century\"/><a:ea typeface=\"\"/><a:font script=\"Jpan\" "
        "typeface=\"ＭＳ ゴシック\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>");
    package.settings = QStringLiteral("<w:defaultTabStop w:val=\"840\"/>");
    package.body = para(run("themed", "<w:rFonts w:asciiTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\"/>")) +
                   QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\" w:orient=\"portrait\"/>"
                                  "<w:pgMar w:top=\"1985\" w:right=\"1701\" w:bottom=\"1701\" w:left=\"1701\" "
                                  "w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/>"
                                  "<w:docGrid w:type=\"lines\" w:linePitch=\"360\"/></w:sectPr>");
    const DocxDocument document = open(package);
    EXPECT_EQ(formatOf(*document.attributed(), "themed").font().family(),
              DocxDisplayFonts::font(QStringLiteral("Century"), 10.5, false, false, false).family());
    const DocxPageSetup& page = document.page();
    EXPECT_DOUBLE_EQ(page.width, 595.3);
    EXPECT_DOUBLE_EQ(page.height, 841.9);
    EXPECT_DOUBLE_EQ(page.marginTop, 99.25);
    EXPECT_DOUBLE_EQ(page.marginLeft, 85.05);
    EXPECT_DOUBLE_EQ(page.headerDistance, 42.55);
    EXPECT_DOUBLE_EQ(page.footerDistance, 49.6);
    EXPECT_EQ(page.linePitch, 18.0);
    EXPECT_DOUBLE_EQ(pointsFrom(document.attributed()->defaultTextOption().tabStopDistance()), 42);
    // A document that says nothing gets A4 with inch margins.
    WordPackage plain;
    plain.body = para(run("x"));
    EXPECT_EQ(open(plain).page(), DocxPageSetup{});
}

// ---- headers and footers

TEST(DocxEditReaderTest, HeadersAndFootersWithPageFields) {
    const QByteArray ns = test::kWordNamespaces;
    WordPackage package;
    package.rels = WordPackage::relationship("rIdH", "header", "header1.xml") +
                   WordPackage::relationship("rIdF", "footer", "footer1.xml") +
                   WordPackage::relationship("rIdFirst", "header", "header2.xml");
    package.parts.emplace_back(QStringLiteral("word/header1.xml"),
                               "<w:hdr" + ns + "><w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r><w:t>Title</w:t></w:r>"
                                               "</w:p></w:hdr>");
    package.parts.emplace_back(
        QStringLiteral("word/footer1.xml"),
        "<w:ftr" + ns +
            "><w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
            "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>9</w:t></w:r><w:r>"
            "<w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t xml:space=\"preserve\"> / </w:t></w:r>"
            "<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t>9</w:t></w:r></w:fldSimple></w:p></w:ftr>");
    package.parts.emplace_back(QStringLiteral("word/header2.xml"),
                               "<w:hdr" + ns + "><w:p><w:r><w:t>Cover</w:t></w:r></w:p></w:hdr>");
    package.body = para(run("body")) +
                   QStringLiteral("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
                                  "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/>"
                                  "<w:headerReference w:type=\"first\" r:id=\"rIdFirst\"/><w:titlePg/></w:sectPr>");
    const DocxDocument document = open(package);
    ASSERT_TRUE(document.headerFooter());
    const DocxHeaderFooter& hf = *document.headerFooter();
    EXPECT_TRUE(hf.differentFirstPage);
    EXPECT_EQ(hf.footer->toPlainText(), QString(QChar(kPageNumberField)) + " / " + QChar(kPageCountField));
    EXPECT_EQ(hf.footerFor(3, 12)->toPlainText(), QStringLiteral("3 / 12"));
    // The first page has its own header and, having no footer of its own, none.
    EXPECT_EQ(hf.headerFor(1, 12)->toPlainText(), QStringLiteral("Cover"));
    EXPECT_FALSE(hf.footerFor(1, 12));
    const std::unique_ptr<QTextDocument> second = hf.headerFor(2, 12);
    EXPECT_EQ(second->toPlainText(), QStringLiteral("Title"));
    EXPECT_EQ(second->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // The body does not hold them.
    EXPECT_EQ(dump(*document.attributed()), "body");
}

// ---- fingerprints

TEST(DocxEditSignatureTest, RunFingerprintChangesWithEachOfItsFields) {
    QTextCharFormat base;
    base.setFont(DocxDisplayFonts::font(QStringLiteral("Century"), 10.5, false, false, false));
    base.setForeground(QColor(Qt::black));
    const QString signature = DocxDocument::runSignature(base);
    EXPECT_EQ(signature.count(QLatin1Char('|')), 6);
    const std::vector<std::pair<const char*, std::function<void(QTextCharFormat&)>>> changes = {
        {"face", [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); }},
        {"size", [](QTextCharFormat& f) { f.setFontPointSize(12); }},
        {"colour", [](QTextCharFormat& f) { f.setForeground(QColor(Qt::red)); }},
        {"background", [](QTextCharFormat& f) { f.setBackground(QColor(Qt::yellow)); }},
        {"underline", [](QTextCharFormat& f) { f.setUnderlineStyle(QTextCharFormat::SingleUnderline); }},
        {"strike-through", [](QTextCharFormat& f) { f.setFontStrikeOut(true); }},
        {"raised", [](QTextCharFormat& f) { f.setBaselineOffset(30); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        QTextCharFormat changed = base;
        change(changed);
        EXPECT_NE(DocxDocument::runSignature(changed), signature);
    }
    // Properties the editor does not let the user change leave it as it is.
    QTextCharFormat kept = base;
    kept.setProperty(kDocxRPr, QStringLiteral("<w:rPr/>"));
    kept.setAnchorHref(QStringLiteral("https://example.com/"));
    EXPECT_EQ(DocxDocument::runSignature(kept), signature);
}

TEST(DocxEditSignatureTest, ParagraphFingerprintChangesWithEachOfItsFields) {
    QTextBlockFormat base;
    base.setAlignment(Qt::AlignLeft);
    const QString signature = DocxDocument::paragraphSignature(&base);
    EXPECT_EQ(signature.count(QLatin1Char('|')), 8);
    EXPECT_EQ(DocxDocument::paragraphSignature(nullptr), QStringLiteral("-"));
    const std::vector<std::pair<const char*, std::function<void(QTextBlockFormat&)>>> changes = {
        {"alignment", [](QTextBlockFormat& f) { f.setAlignment(Qt::AlignJustify); }},
        {"head indent", [](QTextBlockFormat& f) { f.setLeftMargin(formatLength(18)); }},
        {"first-line indent", [](QTextBlockFormat& f) { f.setTextIndent(formatLength(10)); }},
        {"tail indent", [](QTextBlockFormat& f) { f.setRightMargin(formatLength(9)); }},
        {"space before", [](QTextBlockFormat& f) { f.setTopMargin(formatLength(6)); }},
        {"space after", [](QTextBlockFormat& f) { f.setBottomMargin(formatLength(6)); }},
        {"line-height multiple",
         [](QTextBlockFormat& f) { f.setLineHeight(150, QTextBlockFormat::ProportionalHeight); }},
        {"minimum line height",
         [](QTextBlockFormat& f) { f.setLineHeight(formatLength(20), QTextBlockFormat::MinimumHeight); }},
        {"maximum line height",
         [](QTextBlockFormat& f) { f.setLineHeight(formatLength(20), QTextBlockFormat::FixedHeight); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        QTextBlockFormat changed = base;
        change(changed);
        EXPECT_NE(DocxDocument::paragraphSignature(&changed), signature);
    }
}

TEST(DocxEditSignatureTest, FingerprintsHoldAcrossClones) {
    WordPackage package;
    package.body = para(run("one", "<w:b/><w:color w:val=\"336699\"/>") + run(" two", "<w:i/><w:u/>"),
                        "<w:jc w:val=\"center\"/><w:spacing w:before=\"120\"/>") +
                   "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
    const DocxDocument document = open(package);
    const std::unique_ptr<QTextDocument> clone(document.attributed()->clone());
    for (QTextBlock a = document.attributed()->begin(), b = clone->begin(); a.isValid(); a = a.next(), b = b.next()) {
        ASSERT_TRUE(b.isValid());
        QTextBlockFormat fa = a.blockFormat(), fb = b.blockFormat();
        EXPECT_EQ(DocxDocument::paragraphSignature(&fb), fa.property(kDocxPSig).toString());
        EXPECT_EQ(DocxDocument::contentSignature(b), DocxDocument::contentSignature(a));
        for (auto ia = a.begin(), ib = b.begin(); !ia.atEnd(); ++ia, ++ib) {
            ASSERT_FALSE(ib.atEnd());
            const QTextCharFormat ca = ia.fragment().charFormat();
            if (!ca.hasProperty(kDocxRSig)) continue;
            EXPECT_EQ(DocxDocument::runSignature(ib.fragment().charFormat()), ca.property(kDocxRSig).toString());
        }
    }
}

// ---- display fonts

TEST(DocxDisplayFontsTest, WordNamesBecomeInstalledFacesWithWordsLineHeights) {
    struct Case {
        const char* name;
        double lineHeight;  // at 10 points; 0 for the font's own metrics
    };
    const Case cases[] = {{"游明朝", 17}, {"ＭＳ 明朝", 10}, {"Meiryo", 15}, {"Calibri", 12.2}, {"Century", 11.5},
                          {"Times New Roman", 11.5}, {"Arial", 11.5}, {"DejaVu Sans", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QFont font = DocxDisplayFonts::font(name, 10, false, false, true);
        EXPECT_TRUE(QFontInfo(font).exactMatch() || !QFontInfo(font).family().isEmpty());
        const double height = DocxDisplayFonts::wordLineHeight(name, font, true);
        if (c.lineHeight > 0)
            EXPECT_NEAR(height, c.lineHeight, 0.01);
        else
            EXPECT_EQ(height, std::ceil(height));
        const QFont bold = DocxDisplayFonts::font(name, 10, true, false, true);
        EXPECT_GE(bold.weight(), QFont::DemiBold);
        const QFont italic = DocxDisplayFonts::font(name, 10, false, true, true);
        EXPECT_TRUE(italic.italic() || italic.style() != QFont::StyleNormal);
    }
    EXPECT_EQ(DocxDisplayFonts::normalized(QStringLiteral("ＭＳ 明朝")), QStringLiteral("ｍｓ明朝"));
    // Without a name, a Mincho face for East Asian text.
    EXPECT_FALSE(DocxDisplayFonts::font(std::nullopt, 10, false, false, true).family().isEmpty());
}

}  // namespace
}  // namespace zelk
