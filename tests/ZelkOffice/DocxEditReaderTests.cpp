// Word documents opened for editing: the body as an editable text document whose formats
// remember the XML they came from, from hand-built parts.

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkOffice/DocxEdit/DocxDisplayFonts.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "support/Pictures.h"
#include "support/WordPackage.h"

#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QTextTableCell>

#include <gtest/gtest.h>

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

QString dump(const QTextDocument& doc) {
    QStringList lines;
    dumpFrame(doc.rootFrame(), lines, {});
    return lines.join(QLatin1Char('\n'));
}

DocxDocument open(const WordPackage& package) { return DocxDocument(package.build()); }

[[maybe_unused]] QString body(const QString& xml) {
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
    EXPECT_EQ(dump(*DocxDocument(package(true)).attributed()), QStringLiteral("fallback"));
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
    EXPECT_EQ(dump(*document.attributed()), QStringLiteral("plain"));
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
        EXPECT_EQ(dump(*open(package).attributed()), QString::fromUtf8(c.text));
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

}  // namespace
}  // namespace zelk
