// One model with every block kind, written to a file and opened by other tools: the
// archive checker of the system and the Word library of Debian's own Python.
#include "ZelkOffice/Docx/DocxWriter.h"

#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace zelk {
namespace {

QByteArray encoded(int width, int height, const char* format) {
    return testpictures::encoded(testpictures::filled(width, height, Qt::yellow), format);
}

// Builds the model that the fixture writes and that the read-back test compares with. It takes no
// input and uses fixed values, so a second call gives an equal model to hold against the file made
// from the first. The order of the blocks matters: the two tables are neighbours so that a spacing
// paragraph is needed between them, and the page break stands before a picture, whose paragraph
// then carries it.
DocModel everyBlockKind() {
    const QString link = QStringLiteral("https://example.org/報告");
    DocRun linkA(QStringLiteral("リンク"));
    linkA.link = link;
    DocRun linkB(QStringLiteral("again"));
    linkB.link = link;
    linkB.bold = true;
    const auto item = [](bool ordered, std::int64_t level, const char* text, std::optional<std::int64_t> n = {}) {
        return DocBlock::listItem(DocListItem{ordered, level, n, DocParagraph::fromText(QString::fromUtf8(text))});
    };
    // 64 columns is one more than the 63 that a written table can have, so the last two texts of a
    // row must share a cell. The reading tests count on 63 columns here.
    DocTable wide;
    wide.headerRows = 1;
    for (int r = 0; r < 2; ++r) {
        std::vector<DocTableCell> row;
        for (int c = 1; c <= 64; ++c) row.push_back(DocTableCell::fromText(QStringLiteral("r%1c%2").arg(r).arg(c)));
        wide.rows.push_back(row);
    }
    DocTable small;
    small.headerRows = 1;
    // The link's cell spans the last two rows.
    DocTableCell continuation({}, 2);
    // The continuing cell repeats the span of 2 of the cell above it. With another span it would
    // be written as a cell of its own and the merge would be lost.
    continuation.continuesAbove = true;
    small.rows = {{DocTableCell::fromText(QStringLiteral("名前")), DocTableCell::fromText(QStringLiteral("値"))},
                  {DocTableCell({DocParagraph({linkA})}, 2)},
                  {continuation}};

    DocModel model;
    model.title = QStringLiteral("見本の文書");
    model.bodyFontName = QStringLiteral("HiraginoSans-W3");
    // The first list starts at 3, and the items at levels 1 and 2 are nested in it, so "two"
    // carries it on. The paragraph "between" ends that list, which makes "restarted" the start of
    // a new one.
    model.blocks = {
        DocBlock::heading(1, DocParagraph::fromText(QStringLiteral("見出し"))),
        DocBlock::paragraph(
            DocParagraph({DocRun(QStringLiteral("本文と ")), linkA, DocRun(QStringLiteral(" と ")), linkB})),
        item(true, 0, "one", 3),
        item(true, 1, "one.a"),
        item(false, 2, "bullet"),
        item(true, 0, "two"),
        DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("between"))),
        item(true, 0, "restarted"),
        DocBlock::quote(DocParagraph::fromText(QStringLiteral("引用"))),
        DocBlock::code(QStringLiteral("int main() {\n  return 0;\n}\n"), QStringLiteral("c")),
        DocBlock::table(wide),
        DocBlock::table(small),
        DocBlock::pageBreak(),
        DocBlock::image(DocImage::make(encoded(40, 20, "PNG"), DocImageFormat::png, 40, 20, std::nullopt, std::nullopt,
                                       QStringLiteral("図 1"))),
        DocBlock::image(DocImage::make(encoded(30, 30, "JPEG"), DocImageFormat::jpeg, 30, 30)),
        DocBlock::horizontalRule(),
        DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("終わり"))),
    };
    return model;
}

// Writes the model to a new temporary folder before each test. GoogleTest makes one fixture object
// per test, so the tests share no file, and the folder goes away with dir_ when the object is
// destroyed.
class DocxWriterInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // unusable path.
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("every-block.docx"));
        DocxWriter::write(everyBlockKind(), path_);
    }

    QTemporaryDir dir_;
    QString path_;
};

// Checks the package from the inside: first that the XML parts parse, then that the body holds the
// expected styles, tables, drawings and links in order.
TEST_F(DocxWriterInterop, PartsParseAndHoldTheBlocks) {
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ZipReader zip(file.readAll());
    for (const QString& name : zip.entryNames()) {
        // Pictures are entries of the package too but are not XML, so just the parts and the
        // relationship files go to the parser.
        if (!name.endsWith(QLatin1String(".xml")) && !name.endsWith(QLatin1String(".rels"))) continue;
        SCOPED_TRACE(name.toStdString());
        EXPECT_NO_THROW(XNode::parse(zip.data(*zip.entry(name)), name));
    }
    const QString docPart = QStringLiteral("word/document.xml");
    const XNode root = XNode::parse(zip.data(*zip.entry(docPart)), docPart);
    const XNode* body = root.child(QStringLiteral("w:body"));
    ASSERT_NE(body, nullptr);

    std::vector<QString> styles;
    // This looks at direct children of the body, so paragraphs inside table cells are not counted.
    // Paragraphs without a style, such as plain text, pictures and the rule, add nothing to the
    // list.
    for (const XNode* p : body->childrenNamed(QStringLiteral("w:p"))) {
        const XNode* style = p->firstDescendant(QStringLiteral("w:pStyle"));
        if (style) styles.push_back(*(*style)[QStringLiteral("w:val")]);
    }
    EXPECT_EQ(styles, (std::vector<QString>{"Heading1", "ListParagraph", "ListParagraph", "ListParagraph",
                                            "ListParagraph", "ListParagraph", "Quote", "SourceCode"}));
    const auto tables = body->childrenNamed(QStringLiteral("w:tbl"));
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0]->firstDescendant(QStringLiteral("w:tblGrid"))->children.size(), 63u);
    EXPECT_EQ(tables[1]->firstDescendant(QStringLiteral("w:tblGrid"))->children.size(), 2u);
    EXPECT_EQ(body->descendants(QStringLiteral("w:drawing")).size(), 2u);

    std::vector<QString> linkIds;
    for (const XNode* h : body->descendants(QStringLiteral("w:hyperlink")))
        linkIds.push_back(*(*h)[QStringLiteral("r:id")]);
    // The first three relationship ids belong to styles, numbering and settings, so the first link
    // gets rId4. Two runs in the paragraph and one in the small table share one target and
    // therefore one relationship. The two in the paragraph stay separate elements because plain
    // text stands between them.
    EXPECT_EQ(linkIds, (std::vector<QString>{"rId4", "rId4", "rId4"}));
    EXPECT_TRUE(zip.entry(QStringLiteral("word/media/image1.png")).has_value());
    EXPECT_TRUE(zip.entry(QStringLiteral("word/media/image2.jpeg")).has_value());
}

TEST_F(DocxWriterInterop, ReadsBackThroughOurWordReader) {
    // The fixture keeps no model, so it is built again. This works because the pictures are
    // encoded the same way both times, and their bytes are compared below.
    const DocModel written = everyBlockKind();
    const DocModel read = DocxReader::model(path_);
    EXPECT_EQ(read.title, written.title);
    // Every block comes back in order, as its kind, with its text. What the writer leaves
    // out is not expected back: a code block's language and its final line feeds, list
    // numbers after the first of a list, run formatting that the styles supply.
    ASSERT_EQ(read.blocks.size(), written.blocks.size());
    for (size_t i = 0; i < written.blocks.size(); ++i) {
        const DocBlock& w = written.blocks[i];
        const DocBlock& r = read.blocks[i];
        SCOPED_TRACE(testing::Message() << "block " << i);
        // This must be fatal: the branches below dereference the result of as<> on the block that
        // was read, which is only valid when both blocks are of the same kind.
        ASSERT_EQ(r.kind(), w.kind());
        if (const auto* heading = w.as<DocBlock::Heading>()) {
            EXPECT_EQ(r.as<DocBlock::Heading>()->level, heading->level);
            EXPECT_EQ(r.as<DocBlock::Heading>()->paragraph.plainText(), heading->paragraph.plainText());
        } else if (const auto* paragraph = w.as<DocBlock::Paragraph>()) {
            const DocParagraph& back = r.as<DocBlock::Paragraph>()->paragraph;
            EXPECT_EQ(back.plainText(), paragraph->paragraph.plainText());
            EXPECT_EQ(back.alignment, paragraph->paragraph.alignment);
            EXPECT_EQ(back.indent, paragraph->paragraph.indent);
        } else if (const auto* item = w.as<DocListItem>()) {
            const DocListItem& back = *r.as<DocListItem>();
            EXPECT_EQ(back.ordered, item->ordered);
            EXPECT_EQ(back.level, item->level);
            // A number is compared just where the model gives one. In this model that is the first
            // item, with 3; the others have none to compare with.
            if (item->number) {
                EXPECT_EQ(back.number, item->number);
            }
            EXPECT_EQ(back.paragraph.plainText(), item->paragraph.plainText());
        } else if (const auto* quote = w.as<DocBlock::Quote>()) {
            const DocParagraph& back = r.as<DocBlock::Quote>()->paragraph;
            EXPECT_EQ(back.plainText(), quote->paragraph.plainText());
            EXPECT_EQ(back.alignment, quote->paragraph.alignment);
            EXPECT_EQ(back.indent, quote->paragraph.indent);
        } else if (const auto* code = w.as<DocBlock::Code>()) {
            // The same trimming that the writer applies: "}\n" at the end of the code comes back
            // as "}". Inner line feeds must survive.
            QString text = code->text;
            while (text.endsWith(u'\n')) text.chop(1);
            EXPECT_EQ(r.as<DocBlock::Code>()->text, text);
            EXPECT_EQ(r.as<DocBlock::Code>()->language, std::nullopt);
        } else if (const auto* table = w.as<DocTable>()) {
            const DocTable& back = *r.as<DocTable>();
            EXPECT_EQ(back.columnCount(), std::min<std::int64_t>(table->columnCount(), 63));
            EXPECT_EQ(back.headerRows, table->headerRows);
            ASSERT_EQ(back.rows.size(), table->rows.size());
            // In the 64-column table the last cell of a row holds two texts, so cells no longer
            // match one to one. The loop goes on with the next block after the column and row
            // counts have been checked.
            if (table->columnCount() > 63) continue;
            for (size_t row = 0; row < table->rows.size(); ++row) {
                // Fatal, because the inner loop indexes both rows with the length of the written
                // one.
                ASSERT_EQ(back.rows[row].size(), table->rows[row].size());
                for (size_t cell = 0; cell < table->rows[row].size(); ++cell) {
                    EXPECT_EQ(back.rows[row][cell].text(), table->rows[row][cell].text());
                    EXPECT_EQ(back.rows[row][cell].colSpan, table->rows[row][cell].colSpan);
                    EXPECT_EQ(back.rows[row][cell].continuesAbove, table->rows[row][cell].continuesAbove);
                }
            }
        } else if (const auto* image = w.as<DocImage>()) {
            const DocImage& back = *r.as<DocImage>();
            // The encoded bytes must come back unchanged, which shows that the picture was stored
            // as it is and not encoded again.
            EXPECT_EQ(back.data, image->data);
            EXPECT_EQ(back.format, image->format);
            EXPECT_EQ(back.displayWidth, image->displayWidth);
            EXPECT_EQ(back.displayHeight, image->displayHeight);
            EXPECT_EQ(back.altText, image->altText);
        }
        // Page breaks and rules have nothing beyond their kind.
    }
}

// Lets the system's unzip test the archive, which unpacks the entries and compares their checksums
// without writing files. The test is skipped where the tool is not installed.
TEST_F(DocxWriterInterop, ArchiveCheckerFindsNoErrors) {
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) GTEST_SKIP() << "unzip is not installed";
    QProcess process;
    process.start(unzip, {QStringLiteral("-t"), path_});
    ASSERT_TRUE(process.waitForFinished(30000));
    // The streamed message is evaluated only when the check fails. On success the output is still
    // unread and the next line can search it.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().contains("No errors detected"));
}

TEST_F(DocxWriterInterop, OpensInTheWordLibraryOfDebiansPython) {
    // Debian's own interpreter: the python3 first on PATH may not see Debian's packages.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import docx")});
    // A failed import gives a non-zero exit code, so a missing module skips the test instead of
    // failing it.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        GTEST_SKIP() << "python3-docx is not installed";
    }
    // The script prints seven lines, and the checks below read them by index, so a new print must
    // go at the end or the indexes must move. The "is" comparisons ask whether two grid positions
    // resolve to the same cell element, which is how a merge shows itself in this library.
    const QString script = QStringLiteral(
        "import sys, docx\n"
        "d = docx.Document(sys.argv[1])\n"
        "print(len(d.paragraphs))\n"
        "print(len(d.tables), len(d.tables[0].columns), len(d.tables[1].columns))\n"
        "t = d.tables[1]\n"
        "print(len(t.rows), t.cell(1, 0)._tc is t.cell(2, 1)._tc, t.cell(0, 0)._tc is t.cell(1, 0)._tc)\n"
        "print(len(d.inline_shapes))\n"
        "print(d.paragraphs[0].style.name)\n"
        "print(d.core_properties.title)\n"
        "s = d.sections[0]\n"
        "print(s.page_width, s.page_height)\n");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script, path_});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    // Seven printed lines and the empty string that split leaves after the last line feed make 8.
    ASSERT_GE(lines.size(), 8);
    // Heading, two body paragraphs, five list items, quote, code, the spacing paragraph
    // between the tables, two pictures, the rule and the closing paragraph.
    EXPECT_EQ(lines[0], QStringLiteral("15"));
    EXPECT_EQ(lines[1], QStringLiteral("2 63 2"));
    // The library sees the merged cell as one at each place it covers.
    EXPECT_EQ(lines[2], QStringLiteral("3 True False"));
    EXPECT_EQ(lines[3], QStringLiteral("2"));
    EXPECT_EQ(lines[4], QStringLiteral("Heading 1"));  // the library shows built-in names capitalised
    EXPECT_EQ(lines[5], QStringLiteral("見本の文書"));
    // A4 in EMU: 11906 and 16838 twips.
    EXPECT_EQ(lines[6], QStringLiteral("7560310 10692130"));
}

}  // namespace
}  // namespace zelk
