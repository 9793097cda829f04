// Saving Word documents opened for editing: an untouched document comes back byte for byte
// outside its body and element for element inside it; edits rewrite only what changed.

#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/DocxEdit/Internal/DocxMainPart.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "support/Pictures.h"
#include "support/WordPackage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace zelk {
namespace {

using namespace AttributedText;
using test::para;
using test::run;
using test::WordPackage;

// An element tree as text: canonical names, attributes sorted, text; white space between
// elements left out (text elements keep theirs).
void canonical(const XNode& node, QString& out) {
    out += QLatin1Char('<') + node.tag;
    QStringList attrs;
    for (const auto& [name, value] : node.attrs) attrs << name + QLatin1Char('=') + value;
    attrs.sort();
    out += QLatin1Char(' ') + attrs.join(QLatin1Char(' ')) + QLatin1Char('>');
    const bool keeps = node.tag == QLatin1String("w:t") || node.tag == QLatin1String("w:instrText");
    out += keeps ? node.text : node.text.trimmed();
    for (const XNode& child : node.children) canonical(child, out);
    out += QStringLiteral("</>");
}

std::string canonicalBody(const QByteArray& documentXML) {
    const XNode root = XNode::parse(documentXML, QStringLiteral("main"));
    const XNode* body = root.child(QStringLiteral("w:body"));
    if (!body) return "(no body)";
    QString out;
    canonical(*body, out);
    return out.toStdString();
}

struct Parts {
    QStringList names;
    QHash<QString, QByteArray> data;
};

Parts partsOf(const QByteArray& package) {
    const ZipReader zip(package);
    Parts parts;
    for (const QString& name : zip.entryNames()) {
        parts.names << name;
        parts.data.insert(name, zip.data(*zip.entry(name)));
    }
    return parts;
}

// Checks that `saved` is the opened package with its body element for element the same.
void expectRoundTrip(const QByteArray& opened, const QByteArray& saved) {
    const Parts before = partsOf(opened);
    const Parts after = partsOf(saved);
    const DocxDocument document(opened);
    const QString main = document.mainPart();
    EXPECT_EQ(after.names.size(), before.names.size());
    for (const QString& name : before.names) {
        if (name.compare(main, Qt::CaseInsensitive) == 0) continue;
        EXPECT_TRUE(after.data.value(name) == before.data.value(name)) << "part " << name.toStdString();
    }
    const QByteArray was = before.data.value(main);
    const QByteArray now = after.data.value(main);
    const std::optional<DocxMainPart::Body> a = DocxMainPart::findBody(was);
    const std::optional<DocxMainPart::Body> b = DocxMainPart::findBody(now);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(now.left(b->contentStart), was.left(a->contentStart));
    EXPECT_EQ(now.mid(b->contentEnd), was.mid(a->contentEnd));
    EXPECT_EQ(canonicalBody(now), canonicalBody(was));
}

QByteArray mainPartOf(const QByteArray& package) {
    const ZipReader zip(package);
    return zip.data(*zip.entry(OPC::mainPart(zip, QStringLiteral("word/document.xml"))));
}

// The body's content as saved.
std::string savedBody(const QByteArray& package) {
    const QByteArray xml = mainPartOf(package);
    const std::optional<DocxMainPart::Body> body = DocxMainPart::findBody(xml);
    return body ? xml.mid(body->contentStart, body->contentEnd - body->contentStart).toStdString() : "(no body)";
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
    return file.readAll();
}

// Structure the editor does not show, all of it kept through an untouched save.
WordPackage structures() {
    WordPackage package;
    package.body =
        QStringLiteral("<w:bookmarkStart w:id=\"0\" w:name=\"top\"/>") + para(run("first")) +
        QStringLiteral("<w:bookmarkEnd w:id=\"0\"/><w:commentRangeStart w:id=\"1\"/>") +
        QStringLiteral("<w:sdt><w:sdtPr><w:alias w:val=\"block\"/></w:sdtPr><w:sdtContent>") + para(run("in control")) +
        QStringLiteral("</w:sdtContent></w:sdt><w:customXml w:element=\"note\">") + para(run("custom")) +
        QStringLiteral("</w:customXml><w:commentRangeEnd w:id=\"1\"/>") +
        para(QStringLiteral("<w:smartTag w:uri=\"urn:x\" w:element=\"place\"><w:r><w:t>Tokyo</w:t></w:r></w:smartTag>"
                            "<w:customXml w:element=\"inline\"><w:r><w:t> inline</w:t></w:r></w:customXml>"
                            "<w:hyperlink w:anchor=\"top\" w:tooltip=\"up\"><w:r><w:t> up</w:t></w:r></w:hyperlink>"
                            "<w:r><w:t>col</w:t><w:br w:type=\"column\"/><w:t>umn</w:t></w:r>")) +
        QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/>"
                       "</w:tblGrid><w:tr><w:tblPrEx><w:tblBorders><w:top w:val=\"single\"/></w:tblBorders></w:tblPrEx>"
                       "<w:tc><w:p><w:r><w:t>outer</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>nested</w:t>"
                       "</w:r></w:p></w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr>"
                       "<w:sdt><w:sdtContent><w:tr><w:tc><w:p><w:r><w:t>row in control</w:t></w:r></w:p></w:tc></w:tr>"
                       "</w:sdtContent></w:sdt></w:tbl>") +
        para(run("last")) + QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>");
    return package;
}

TEST(DocxEditSaveTest, UntouchedDocumentsComeBackAsTheyWere) {
    std::vector<std::pair<std::string, QByteArray>> files;
    files.emplace_back("structures", structures().build());
    WordPackage pretty;
    pretty.rawDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<w:document" + QByteArray(test::kWordNamespaces) +
                         " >\r\n  <w:body>\r\n    <w:p>\r\n      <w:r><w:t xml:space=\"preserve\"> </w:t></w:r>\r\n"
                         "    </w:p>\r\n    <w:p><w:r><w:t>x</w:t><w:tab/></w:r></w:p>\r\n  </w:body>\r\n"
                         "  <!-- after the body -->\r\n</w:document>\r\n";
    files.emplace_back("pretty printed", pretty.build());
    WordPackage unprefixed;
    unprefixed.rawDocument =
        "<document xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><body><p><pPr><jc val=\"center\"/>"
        "</pPr><r><t>plain</t></r></p></body></document>";
    files.emplace_back("unprefixed", unprefixed.build());
    for (const char* name : {"docx/structure.docx", "docx/notes-table.docx", "docx/picture-textbox.docx",
                             "docxedit/lists-table-fields.docx"})
        files.emplace_back(name, readFile(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/") + QLatin1String(name)));
    const QString word = QStringLiteral("/usr/lib/python3/dist-packages/docx/templates/default.docx");
    if (QFileInfo::exists(word)) files.emplace_back("Word template", readFile(word));

    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const DocxDocument document(bytes);
        const DocxSaveResult saved = document.save(*document.attributed());
        EXPECT_TRUE(saved.inPlace()) << saved.lossyReasons.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(saved.addedPictures, 0);
        expectRoundTrip(bytes, saved.bytes);
        // Saving again from the same document gives the same parts.
        EXPECT_EQ(savedBody(document.save(*document.attributed()).bytes), savedBody(saved.bytes));
    }
}

// ---- edits

// The document opened, edited through `edit`, saved; the saved body.
std::string edited(const WordPackage& package, const std::function<void(QTextDocument&)>& edit,
                   DocxSaveResult* result = nullptr) {
    const DocxDocument document(package.build());
    edit(*document.attributed());
    DocxSaveResult saved = document.save(*document.attributed());
    const std::string out = savedBody(saved.bytes);
    if (result) *result = std::move(saved);
    return out;
}

QTextBlock blockWith(QTextDocument& doc, const QString& text) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.text().contains(text)) return b;
    ADD_FAILURE() << "no block holds " << text.toStdString();
    return {};
}

QTextCursor select(QTextDocument& doc, const QString& text) {
    QTextCursor cursor = doc.find(text);
    EXPECT_FALSE(cursor.isNull()) << text.toStdString();
    return cursor;
}

TEST(DocxEditSaveTest, ParagraphEditsRewriteOnlyWhatChanged) {
    WordPackage package;
    package.body = para(run("aligned"), "<w:pStyle w:val=\"Body\"/><w:spacing w:beforeLines=\"50\" w:after=\"120\" "
                                        "w:line=\"300\" w:lineRule=\"auto\"/><w:ind w:leftChars=\"200\"/>") +
                   para(run("other"));
    struct Case {
        const char* name;
        std::function<void(QTextDocument&)> edit;
        const char* expected;
    };
    const Case cases[] = {
        {"alignment",
         [](QTextDocument& doc) {
             QTextCursor c(blockWith(doc, "aligned"));
             QTextBlockFormat f = c.blockFormat();
             f.setAlignment(Qt::AlignHCenter);
             c.setBlockFormat(f);
         },
         "<w:p><w:pPr><w:pStyle w:val=\"Body\"/><w:spacing w:beforeLines=\"50\" w:after=\"120\" w:line=\"300\" "
         "w:lineRule=\"auto\"/><w:ind w:leftChars=\"200\"/><w:jc w:val=\"center\"/></w:pPr><w:r><w:t "
         "xml:space=\"preserve\">aligned</w:t></w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">other</w:t></w:r></w:p>"},
        {"space before",
         [](QTextDocument& doc) {
             QTextCursor c(blockWith(doc, "aligned"));
             QTextBlockFormat f = c.blockFormat();
             f.setTopMargin(formatLength(9));
             c.setBlockFormat(f);
         },
         "<w:p><w:pPr><w:pStyle w:val=\"Body\"/><w:spacing w:after=\"120\" w:line=\"300\" w:lineRule=\"auto\" "
         "w:before=\"180\"/><w:ind w:leftChars=\"200\"/></w:pPr><w:r><w:t xml:space=\"preserve\">aligned</w:t></w:r>"
         "</w:p><w:p><w:r><w:t xml:space=\"preserve\">other</w:t></w:r></w:p>"},
        {"text typed",
         [](QTextDocument& doc) { QTextCursor(blockWith(doc, "other")).insertText(QStringLiteral("an")); },
         "<w:p><w:pPr><w:pStyle w:val=\"Body\"/><w:spacing w:beforeLines=\"50\" w:after=\"120\" w:line=\"300\" "
         "w:lineRule=\"auto\"/><w:ind w:leftChars=\"200\"/></w:pPr><w:r><w:t xml:space=\"preserve\">aligned</w:t>"
         "</w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">another</w:t></w:r></w:p>"},
        {"new paragraph",
         [](QTextDocument& doc) {
             QTextCursor c(blockWith(doc, "other"));
             c.movePosition(QTextCursor::EndOfBlock);
             c.insertBlock(QTextBlockFormat(), QTextCharFormat());
             c.insertText(QStringLiteral("new\tline"));
         },
         "<w:p><w:pPr><w:pStyle w:val=\"Body\"/><w:spacing w:beforeLines=\"50\" w:after=\"120\" w:line=\"300\" "
         "w:lineRule=\"auto\"/><w:ind w:leftChars=\"200\"/></w:pPr><w:r><w:t xml:space=\"preserve\">aligned</w:t>"
         "</w:r></w:p><w:p><w:r><w:t xml:space=\"preserve\">other</w:t></w:r></w:p><w:p><w:pPr><w:spacing "
         "w:before=\"0\" w:after=\"0\"/><w:ind w:firstLine=\"0\" w:left=\"0\" w:right=\"0\"/><w:jc w:val=\"left\"/>"
         "</w:pPr><w:r><w:t xml:space=\"preserve\">new</w:t><w:tab/><w:t xml:space=\"preserve\">line</w:t></w:r></w:p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edited(package, c.edit), c.expected);
    }
}

TEST(DocxEditSaveTest, RunEditsRewriteOnlyWhatChanged) {
    WordPackage package;
    package.body = para(run("plain ") + run("bold", "<w:b/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/>") +
                        R"(<w:hyperlink r:id="rIdWeb" w:history="1"><w:r><w:t>link</w:t></w:r></w:hyperlink>)" +
                        R"(<w:r><w:sym w:font="Wingdings" w:char="F0FC"/></w:r>)");
    package.rels = WordPackage::relationship("rIdWeb", "hyperlink", "https://example.com/", true);
    struct Case {
        const char* name;
        std::function<void(QTextDocument&)> edit;
        const char* expected;
    };
    const Case cases[] = {
        {"bold made regular and larger",
         [](QTextDocument& doc) {
             QTextCursor c = select(doc, "bold");
             QTextCharFormat f;
             f.setFontWeight(QFont::Normal);
             f.setFontPointSize(12);
             c.mergeCharFormat(f);
         },
         "<w:p><w:r><w:t xml:space=\"preserve\">plain </w:t></w:r><w:r><w:rPr><w:b w:val=\"0\"/><w:sz w:val=\"24\"/>"
         "<w:szCs w:val=\"21\"/></w:rPr><w:t xml:space=\"preserve\">bold</w:t></w:r><w:hyperlink r:id=\"rIdWeb\" "
         "w:history=\"1\"><w:r><w:t xml:space=\"preserve\">link</w:t></w:r></w:hyperlink><w:r><w:sym w:font=\"Wingdings\" "
         "w:char=\"F0FC\"/></w:r></w:p>"},
        {"plain text coloured and underlined",
         [](QTextDocument& doc) {
             QTextCursor c = select(doc, "plain");
             QTextCharFormat f;
             f.setForeground(QColor(255, 0, 0));
             f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
             c.mergeCharFormat(f);
         },
         "<w:p><w:r><w:rPr><w:color w:val=\"FF0000\"/><w:u w:val=\"single\"/></w:rPr><w:t xml:space=\"preserve\">plain"
         "</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r><w:r><w:rPr><w:b/><w:sz w:val=\"21\"/><w:szCs "
         "w:val=\"21\"/></w:rPr><w:t xml:space=\"preserve\">bold</w:t></w:r><w:hyperlink r:id=\"rIdWeb\" "
         "w:history=\"1\"><w:r><w:t xml:space=\"preserve\">link</w:t></w:r></w:hyperlink><w:r><w:sym w:font=\"Wingdings\" "
         "w:char=\"F0FC\"/></w:r></w:p>"},
        {"text typed into the link",
         [](QTextDocument& doc) {
             QTextCursor c = select(doc, "link");
             c.setPosition(c.selectionStart() + 2);
             c.insertText(QStringLiteral("-"));
         },
         "<w:p><w:r><w:t xml:space=\"preserve\">plain </w:t></w:r><w:r><w:rPr><w:b/><w:sz w:val=\"21\"/><w:szCs "
         "w:val=\"21\"/></w:rPr><w:t xml:space=\"preserve\">bold</w:t></w:r><w:hyperlink r:id=\"rIdWeb\" "
         "w:history=\"1\"><w:r><w:t xml:space=\"preserve\">li-nk</w:t></w:r></w:hyperlink><w:r><w:sym "
         "w:font=\"Wingdings\" w:char=\"F0FC\"/></w:r></w:p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edited(package, c.edit), c.expected);
    }
}

TEST(DocxEditSaveTest, ListLabelsDeletedDropTheNumbering) {
    WordPackage package;
    package.numbering = QStringLiteral(
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
        "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
    package.styles = QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Listed\"><w:name w:val=\"Listed\"/>"
                                    "<w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>");
    package.body = para(run("own"), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr><w:jc w:val=\"left\"/>") +
                   para(run("styled"), "<w:pStyle w:val=\"Listed\"/>") + para(run("kept"), "<w:numPr><w:numId w:val=\"1\"/></w:numPr>");
    const auto removeLabel = [](QTextDocument& doc, const QString& text) {
        QTextCursor c(blockWith(doc, text));
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 3);
        c.removeSelectedText();
    };
    const std::string saved = edited(package, [&](QTextDocument& doc) {
        removeLabel(doc, "own");
        removeLabel(doc, "styled");
        QTextCursor(blockWith(doc, "kept")).block();
        QTextCursor c(blockWith(doc, "kept"));
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertText(QStringLiteral("!"));
    });
    EXPECT_EQ(saved,
              "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t xml:space=\"preserve\">own</w:t></w:r></w:p>"
              "<w:p><w:pPr><w:pStyle w:val=\"Listed\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr><w:r><w:t "
              "xml:space=\"preserve\">styled</w:t></w:r></w:p>"
              "<w:p><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t xml:space=\"preserve\">kept!"
              "</w:t></w:r></w:p>");
}

TEST(DocxEditSaveTest, TablesAndWrappersEdited) {
    WordPackage package = structures();
    struct Case {
        const char* name;
        const char* text;  // text typed at the start of the block holding it
        const char* lossy;
        const char* contains;
    };
    const Case cases[] = {
        {"paragraph in a content control", "in control", "",
         "<w:sdt><w:sdtPr><w:alias w:val=\"block\"/></w:sdtPr><w:sdtContent><w:p><w:r><w:t xml:space=\"preserve\">"
         "+in control</w:t></w:r></w:p></w:sdtContent></w:sdt>"},
        {"paragraph in custom XML", "custom", "",
         "<w:customXml w:element=\"note\"><w:p><w:r><w:t xml:space=\"preserve\">+custom</w:t></w:r></w:p></w:customXml>"},
        {"outer cell of a table with a nested one", "outer", "表の中のコンテンツ コントロール",
         "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>nested</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"},
        {"nested table", "nested", "表の中の表", "+nested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocxSaveResult result;
        const std::string saved = edited(
            package, [&](QTextDocument& doc) { QTextCursor(blockWith(doc, c.text)).insertText(QStringLiteral("+")); },
            &result);
        EXPECT_NE(saved.find(c.contains), std::string::npos) << saved;
        if (*c.lossy)
            EXPECT_TRUE(result.lossyReasons.contains(QString::fromUtf8(c.lossy)))
                << result.lossyReasons.join(QLatin1Char(',')).toStdString();
        else
            EXPECT_TRUE(result.inPlace());
        // The bookmarks and comment ranges between the blocks stay where they were.
        for (const char* kept : {"<w:bookmarkStart w:id=\"0\" w:name=\"top\"/>", "<w:bookmarkEnd w:id=\"0\"/>",
                                 "<w:commentRangeStart w:id=\"1\"/>", "<w:commentRangeEnd w:id=\"1\"/>",
                                 "<w:br w:type=\"column\"/>", "<w:tblPrEx>"})
            EXPECT_NE(saved.find(kept), std::string::npos) << kept;
        // The document is still one Word can read.
        const DocxDocument again(result.bytes);
        EXPECT_NE(again.attributed()->toPlainText().indexOf(QStringLiteral("+")), -1);
    }
}

TEST(DocxEditSaveTest, TextTypedBesideKeptPiecesIsText) {
    WordPackage package;
    package.body = para(R"(<w:r><w:sym w:font="Wingdings" w:char="F0FC"/></w:r>)") +
                   para("<w:r>" + test::inlinePicture("rIdPic", 127000, 127000) + "</w:r>");
    package.rels = WordPackage::relationship("rIdPic", "image", "media/p.png");
    package.parts.emplace_back(QStringLiteral("word/media/p.png"),
                               testpictures::encoded(testpictures::filled(4, 4, Qt::red)));
    const std::string saved = edited(package, [](QTextDocument& doc) {
        // After the symbol, in its format; after the picture, a new paragraph in its format.
        QTextCursor c(doc.begin());
        c.movePosition(QTextCursor::EndOfBlock);
        c.insertText(QStringLiteral("ok"));
        QTextCursor end(&doc);
        end.movePosition(QTextCursor::End);
        end.insertBlock();
        end.insertText(QStringLiteral("next"));
    });
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 0);
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = saved.find(what); at != std::string::npos; at = saved.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<w:sym "), 1u) << saved;
    EXPECT_EQ(count("<w:drawing>"), 1u) << saved;
    EXPECT_NE(saved.find(">ok</w:t>"), std::string::npos) << saved;
    EXPECT_NE(saved.find(">next</w:t>"), std::string::npos) << saved;
    EXPECT_EQ(count("<w:p>"), 3u) << saved;
}

TEST(DocxEditSaveTest, KeptPropertiesSurviveEditsInAnyDocumentShape) {
    const QByteArray w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    const auto centre = [](QTextDocument& doc) {
        QTextCursor c(doc.begin());
        QTextBlockFormat f = c.blockFormat();
        f.setAlignment(Qt::AlignHCenter);
        c.setBlockFormat(f);
    };
    struct Case {
        const char* name;
        QByteArray document;
        const char* expected;
    };
    const Case cases[] = {
        // The root declares w in single quotes: kept properties still parse and are edited.
        {"single-quoted root", "<w:document xmlns:w='" + w + "'><w:body><w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr>"
                               "<w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>",
         "<w:p><w:pPr><w:spacing w:after=\"0\"/><w:jc w:val=\"center\"/></w:pPr><w:r><w:t xml:space=\"preserve\">x</w:t>"
         "</w:r></w:p>"},
        // No prefix at all.
        {"unprefixed", "<document xmlns=\"" + w + "\"><body><p><pPr><ind left=\"720\"/></pPr><r><t>x</t></r></p></body>"
                       "</document>",
         "<p><pPr><ind left=\"720\"/><jc val=\"center\"/></pPr><r><t xml:space=\"preserve\">x</t></r></p>"},
        // A prefix the root does not declare, bound on the body: it stays bound there, and
        // the kept properties are edited all the same.
        {"prefix bound on the body", "<w:document xmlns:w=\"" + w + "\"><w:body xmlns:v=\"urn:vendor\"><w:p><w:pPr>"
                                     "<v:extra/><w:spacing w:after=\"0\"/></w:pPr><w:r><w:t>x</w:t></w:r></w:p></w:body>"
                                     "</w:document>",
         "<w:p><w:pPr><v:extra/><w:spacing w:after=\"0\"/><w:jc w:val=\"center\"/></w:pPr><w:r><w:t "
         "xml:space=\"preserve\">x</w:t></w:r></w:p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordPackage package;
        package.rawDocument = c.document;
        EXPECT_EQ(edited(package, centre), c.expected);
    }

    // A list label deleted in a document without prefixes drops its numbering.
    WordPackage unprefixed;
    unprefixed.numbering = QStringLiteral(
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/><w:lvlText "
        "w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
    unprefixed.rawDocument = "<document xmlns=\"" + w + "\"><body><p><pPr><numPr><ilvl val=\"0\"/><numId val=\"1\"/>"
                                                        "</numPr></pPr><r><t>item</t></r></p></body></document>";
    EXPECT_EQ(edited(unprefixed,
                     [](QTextDocument& doc) {
                         QTextCursor c(doc.begin());
                         c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 3);
                         c.removeSelectedText();
                     }),
              "<p><r><t xml:space=\"preserve\">item</t></r></p>");
}

TEST(DocxEditSaveTest, EditedTablesKeepRowAndCellProperties) {
    const QString tc = QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/>%1</w:tcPr>%2</w:tc>");
    const auto cell = [&](const QString& extra, const QString& text) {
        return tc.arg(extra, text.isEmpty() ? QStringLiteral("<w:p/>") : para(run(text)));
    };
    WordPackage package;
    package.body = QStringLiteral("<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
                                  "<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:trPr><w:cantSplit/>"
                                  "</w:trPr>") +
                   cell("<w:gridSpan w:val=\"2\"/>", "wide") + cell("<w:vMerge w:val=\"restart\"/>", "tall") +
                   QStringLiteral("</w:tr><w:tr>") + cell({}, "a") + cell({}, "b") + cell("<w:vMerge/>", {}) +
                   QStringLiteral("</w:tr></w:tbl>") + para(run("after"));
    const std::string saved = edited(package, [](QTextDocument& doc) {
        QTextCursor(blockWith(doc, "b")).insertText(QStringLiteral("+"));
    });
    EXPECT_EQ(saved,
              "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol "
              "w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:trPr><w:cantSplit/></w:trPr><w:tc><w:tcPr><w:tcW "
              "w:w=\"2000\" w:type=\"dxa\"/><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t xml:space=\"preserve\">wide</w:t>"
              "</w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:vMerge w:val=\"restart\"/></w:tcPr><w:p>"
              "<w:r><w:t xml:space=\"preserve\">tall</w:t></w:r></w:p></w:tc></w:tr><w:tr><w:tc><w:tcPr><w:tcW w:w=\"2000\" "
              "w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t xml:space=\"preserve\">a</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW "
              "w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t xml:space=\"preserve\">+b</w:t></w:r></w:p></w:tc><w:tc>"
              "<w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr></w:tbl><w:p><w:r><w:t "
              "xml:space=\"preserve\">after</w:t></w:r></w:p>");
}

TEST(DocxEditSaveTest, RunAndLineEditsFollowTheFingerprintFields) {
    WordPackage package;
    package.body = para(run("marked", "<w:highlight w:val=\"yellow\"/><w:u w:val=\"double\"/>") +
                        run("up", "<w:vertAlign w:val=\"superscript\"/>"));
    struct Case {
        const char* name;
        std::function<void(QTextDocument&)> edit;
        const char* expected;
    };
    const auto change = [](const char* text, const std::function<void(QTextCharFormat&)>& f) {
        return [=](QTextDocument& doc) {
            QTextCursor c = select(doc, QString::fromUtf8(text));
            QTextCharFormat format = c.charFormat();
            f(format);
            c.setCharFormat(format);
        };
    };
    const Case cases[] = {
        {"background changed, underline removed",
         change("marked",
                [](QTextCharFormat& f) {
                    f.setBackground(QColor(0, 255, 0));
                    f.setUnderlineStyle(QTextCharFormat::NoUnderline);
                }),
         "<w:p><w:r><w:rPr><w:u w:val=\"none\"/><w:shd w:color=\"auto\" w:fill=\"00FF00\" w:val=\"clear\"/></w:rPr><w:t "
         "xml:space=\"preserve\">marked</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t "
         "xml:space=\"preserve\">up</w:t></w:r></w:p>"},
        {"background removed",
         change("marked", [](QTextCharFormat& f) { f.clearBackground(); }),
         "<w:p><w:r><w:rPr><w:u w:val=\"double\"/></w:rPr><w:t xml:space=\"preserve\">marked</w:t></w:r><w:r><w:rPr>"
         "<w:vertAlign w:val=\"superscript\"/></w:rPr><w:t xml:space=\"preserve\">up</w:t></w:r></w:p>"},
        // Shown at 0.65 of its size, the raised run is written at the size it stands for.
        {"raised run made larger",
         change("up", [](QTextCharFormat& f) { f.setFontPointSize(6.5); }),
         "<w:p><w:r><w:rPr><w:highlight w:val=\"yellow\"/><w:u w:val=\"double\"/></w:rPr><w:t xml:space=\"preserve\">"
         "marked</w:t></w:r><w:r><w:rPr><w:sz w:val=\"20\"/><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t "
         "xml:space=\"preserve\">up</w:t></w:r></w:p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edited(package, c.edit), c.expected);
    }

    WordPackage lines;
    lines.body = para(run("x"), "<w:ind w:left=\"720\"/>");
    const struct {
        const char* name;
        std::function<void(QTextBlockFormat&)> edit;
        const char* pPr;
    } lineCases[] = {
        {"exact", [](QTextBlockFormat& f) { f.setLineHeight(formatLength(18), QTextBlockFormat::FixedHeight); },
         "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"exact\"/><w:ind w:left=\"720\"/></w:pPr>"},
        {"at least", [](QTextBlockFormat& f) { f.setLineHeight(formatLength(18), QTextBlockFormat::MinimumHeight); },
         "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"atLeast\"/><w:ind w:left=\"720\"/></w:pPr>"},
        {"multiple", [](QTextBlockFormat& f) { f.setLineHeight(150, QTextBlockFormat::ProportionalHeight); },
         "<w:pPr><w:spacing w:line=\"360\" w:lineRule=\"auto\"/><w:ind w:left=\"720\"/></w:pPr>"},
        {"hanging", [](QTextBlockFormat& f) { f.setTextIndent(formatLength(-12)); },
         "<w:pPr><w:ind w:hanging=\"240\" w:left=\"720\" w:right=\"0\"/></w:pPr>"},
    };
    for (const auto& c : lineCases) {
        SCOPED_TRACE(c.name);
        const std::string saved = edited(lines, [&](QTextDocument& doc) {
            QTextCursor cursor(doc.begin());
            QTextBlockFormat f = cursor.blockFormat();
            c.edit(f);
            cursor.setBlockFormat(f);
        });
        EXPECT_NE(saved.find(c.pPr), std::string::npos) << saved;
    }
}

TEST(DocxEditSaveTest, ATableTheUserMadeIsWrittenAndReadBack) {
    WordPackage package;
    package.body = para(run("before"));
    DocxSaveResult result;
    const std::string saved = edited(
        package,
        [](QTextDocument& doc) {
            QTextCursor c(doc.begin());
            c.movePosition(QTextCursor::EndOfBlock);
            QTextTable* table = c.insertTable(2, 3);
            table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("a"));
            table->cellAt(1, 2).firstCursorPosition().insertText(QStringLiteral("f"));
            table->mergeCells(0, 1, 1, 2);
        },
        &result);
    EXPECT_NE(saved.find("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>"), std::string::npos) << saved;
    const DocxDocument again(result.bytes);
    const auto* table = qobject_cast<QTextTable*>(again.attributed()->rootFrame()->childFrames().value(0));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 3);
    EXPECT_EQ(table->cellAt(0, 1).columnSpan(), 2);
    EXPECT_EQ(table->cellAt(1, 2).firstCursorPosition().block().text(), QStringLiteral("f"));
}

TEST(DocxEditSaveTest, AParagraphSplitInTwoKeepsWhatStoodAroundItOnce) {
    WordPackage package;
    package.body = QStringLiteral("<w:bookmarkStart w:id=\"0\" w:name=\"b\"/>") + para(run("firstsecond")) +
                   QStringLiteral("<w:bookmarkEnd w:id=\"0\"/>");
    const std::string saved = edited(package, [](QTextDocument& doc) {
        QTextCursor c(doc.begin());
        c.setPosition(5);
        c.insertBlock();
    });
    EXPECT_EQ(saved, "<w:bookmarkStart w:id=\"0\" w:name=\"b\"/><w:p><w:r><w:t xml:space=\"preserve\">first</w:t></w:r>"
                     "</w:p><w:p><w:r><w:t xml:space=\"preserve\">second</w:t></w:r></w:p><w:bookmarkEnd w:id=\"0\"/>");
}

TEST(DocxEditSaveTest, TrackedChangesSaveToACopy) {
    WordPackage package;
    package.body = para("<w:ins w:id=\"1\"><w:r><w:t>new</w:t></w:r></w:ins>");
    DocxSaveResult result;
    edited(package, [](QTextDocument&) {}, &result);
    EXPECT_FALSE(result.inPlace());
    EXPECT_EQ(result.lossyReasons, QStringList{QStringLiteral("変更履歴")});

    // Text moved away stays in the paragraph it was moved from, also once that is edited.
    WordPackage moved;
    moved.body = para(run("stays ") + "<w:moveFrom w:id=\"2\" w:author=\"a\"><w:r><w:t>moved text</w:t></w:r></w:moveFrom>");
    const std::string saved = edited(moved, [](QTextDocument& doc) { QTextCursor(doc.begin()).insertText(QStringLiteral("+")); },
                                     &result);
    EXPECT_EQ(saved, "<w:p><w:r><w:t xml:space=\"preserve\">+stays </w:t></w:r><w:moveFrom w:id=\"2\" w:author=\"a\"><w:r>"
                     "<w:t>moved text</w:t></w:r></w:moveFrom></w:p>");
    EXPECT_FALSE(result.inPlace());
}

TEST(DocxEditSaveTest, PicturesAddedBecomeNewParts) {
    WordPackage package;
    package.body = para(run("text")) + para("<w:r>" + test::inlinePicture("rIdVantrel1", 127000, 127000) + "</w:r>");
    package.rels = WordPackage::relationship("rIdVantrel1", "image", "media/vantrel_image1.png");
    package.parts.emplace_back(QStringLiteral("word/media/vantrel_image1.png"),
                               testpictures::encoded(testpictures::filled(4, 4, Qt::red)));
    const auto addTwo = [](QTextDocument& doc) {
        QTextCursor c(blockWith(doc, "text"));
        c.movePosition(QTextCursor::EndOfBlock);
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("added-%1").arg(i);
            doc.addResource(QTextDocument::ImageResource, QUrl(name), testpictures::filled(40, 20, Qt::green));
            QTextImageFormat image;
            image.setName(name);
            image.setWidth(formatLength(30));
            image.setHeight(formatLength(15));
            c.insertImage(image);
        }
    };
    DocxSaveResult result;
    const std::string body = edited(package, addTwo, &result);
    EXPECT_EQ(result.addedPictures, 2);
    EXPECT_TRUE(result.inPlace());
    const ZipReader zip(result.bytes);
    EXPECT_TRUE(zip.entry(QStringLiteral("word/media/vantrel_image2.png")));
    EXPECT_TRUE(zip.entry(QStringLiteral("word/media/vantrel_image3.png")));
    EXPECT_TRUE(zip.entry(QStringLiteral("word/media/vantrel_image1.png")));
    const QString rels = QString::fromUtf8(zip.data(*zip.entry(QStringLiteral("word/_rels/document.xml.rels"))));
    EXPECT_TRUE(rels.contains(QStringLiteral("Id=\"rIdVantrel2\"")));
    EXPECT_TRUE(rels.contains(QStringLiteral("Target=\"media/vantrel_image3.png\"")));
    const QString types = QString::fromUtf8(zip.data(*zip.entry(QStringLiteral("[Content_Types].xml"))));
    EXPECT_EQ(types.count(QStringLiteral("Extension=\"png\"")), 1);
    // 30 points wide, the drawing ids after the document's own, the relationship prefix bound.
    EXPECT_NE(body.find("<wp:extent cx=\"381000\" cy=\"190500\"/>"), std::string::npos);
    EXPECT_NE(body.find("<wp:docPr id=\"8\""), std::string::npos);
    EXPECT_NE(body.find("<wp:docPr id=\"9\""), std::string::npos);
    EXPECT_NE(body.find("xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                        "r:embed=\"rIdVantrel2\""),
              std::string::npos);
    // Read again, the pictures are there at their size.
    const DocxDocument again(result.bytes);
    EXPECT_EQ(again.attributed()->toPlainText().count(QChar(QChar::ObjectReplacementCharacter)), 3);
}

TEST(DocxEditSaveTest, PackagePartsThatCannotTakeAPictureFailTheSave) {
    const auto addPicture = [](QTextDocument& doc) {
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("p")), testpictures::filled(4, 4, Qt::green));
        QTextImageFormat image;
        image.setName(QStringLiteral("p"));
        QTextCursor(doc.begin()).insertImage(image);
    };
    WordPackage noEnd;
    noEnd.body = para(run("x"));
    noEnd.rawRels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                    "relationships\"/>";
    const DocxDocument document(noEnd.build());
    addPicture(*document.attributed());
    try {
        document.save(*document.attributed());
        ADD_FAILURE() << "saved";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::malformedXML);
        EXPECT_EQ(e.part(), QStringLiteral("word/_rels/document.xml.rels"));
        EXPECT_EQ(e.detail(), QStringLiteral("no </Relationships> to add to"));
    }
    // Content types written as one empty element cannot take the PNG type either.
    WordPackage noTypes;
    noTypes.body = para(run("x"));
    const QByteArray built = noTypes.build();
    ZipWriter rebuilt(QDateTime::currentDateTime());
    const ZipReader original(built);
    for (const QString& name : original.entryNames()) {
        if (name == QStringLiteral("[Content_Types].xml"))
            rebuilt.add(name, "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>", true);
        else
            rebuilt.add(name, original.data(*original.entry(name)), true);
    }
    const DocxDocument typeless(rebuilt.finalize());
    addPicture(*typeless.attributed());
    try {
        typeless.save(*typeless.attributed());
        ADD_FAILURE() << "saved";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.part(), QStringLiteral("[Content_Types].xml"));
        EXPECT_EQ(e.detail(), QStringLiteral("no </Types> to add to"));
    }
    // Relationships in UTF-16 take the picture and are written back as UTF-8.
    WordPackage utf16;
    utf16.body = para(run("x"));
    const QString rels = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Relationships "
                                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                        "</Relationships>");
    utf16.rawRels = QByteArray("\xFF\xFE", 2) +
                    QByteArray(reinterpret_cast<const char*>(rels.utf16()), rels.size() * 2);
    const DocxDocument wide(utf16.build());
    addPicture(*wide.attributed());
    const ZipReader zip(wide.save(*wide.attributed()).bytes);
    const QByteArray saved = zip.data(*zip.entry(QStringLiteral("word/_rels/document.xml.rels")));
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Id=\"rIdVantrel1\""));
}

}  // namespace
}  // namespace zelk
