/*
 * Feeds small HTML pages to the reader and compares the document model that comes out, mostly
 * through short text forms: shape() gives one line per block and docdump::blocks() shows the cells
 * of tables. Further tests take the steps before parsing on their own, that is, finding the
 * character set and removing an XML declaration. The LocalImages fixture builds a real folder tree
 * with links and a FIFO to check which picture files a page may reach. The last test measures
 * memory for a large picture and the limit on picture data for a whole document.
 */
#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "support/Cost.h"
#include "support/DocDump.h"
#include "support/PictureBombs.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zelk;

QString describe(const DocParagraph& p) { return p.plainText(); }

// One line per block: "H2:text", "P:text", "L0o3:text" (level, ordered, number), "L1u:text",
// "Q:text", "C:text", "T<rows>x<header rows>", "I<format>", "HR", "PB".
QStringList shape(const DocModel& model) {
    // Tables show their row counts and pictures their format, so tests that care about cells or
    // sizes look into the model itself.
    QStringList out;
    for (const DocBlock& b : model.blocks) {
        // The text goes in as the last argument here and for list items, so a percent sign
        // followed by a digit inside it is not taken for a place marker.
        if (const auto* h = b.as<DocBlock::Heading>())
            out << QStringLiteral("H%1:%2").arg(h->level).arg(describe(h->paragraph));
        else if (const auto* p = b.as<DocBlock::Paragraph>())
            out << QStringLiteral("P:") + describe(p->paragraph);
        else if (const auto* li = b.as<DocListItem>())
            out << QStringLiteral("L%1%2%3:%4")
                       .arg(li->level)
                       .arg(li->ordered ? QStringLiteral("o") : QStringLiteral("u"))
                       .arg(li->number ? QString::number(*li->number) : QString())
                       .arg(describe(li->paragraph));
        else if (const auto* q = b.as<DocBlock::Quote>())
            out << QStringLiteral("Q:") + describe(q->paragraph);
        else if (const auto* c = b.as<DocBlock::Code>())
            out << QStringLiteral("C:") + c->text;
        else if (const auto* t = b.as<DocTable>())
            out << QStringLiteral("T%1x%2").arg(t->rows.size()).arg(t->headerRows);
        else if (const auto* i = b.as<DocImage>())
            out << QStringLiteral("I") + rawValue(i->format);
        else if (b.kind() == DocBlock::Kind::horizontalRule)
            out << QStringLiteral("HR");
        else
            out << QStringLiteral("PB");
    }
    return out;
}

// Without a base folder, pictures named by a file path are left out; tests that want them pass the
// folder.
DocModel read(const QString& html, std::optional<QString> base = std::nullopt) {
    return HTMLReader::model(html.toUtf8(), base);
}

// The alpha flag decides what the reader makes of the picture: the half transparent one stays PNG,
// the opaque one becomes JPEG.
QByteArray pngBytes(int width, int height, bool alpha) {
    return testpictures::encoded(
        alpha ? testpictures::filled(width, height, QColor(10, 200, 30, 128), QImage::Format_ARGB32)
              : testpictures::filled(width, height, QColor(10, 200, 30)));
}

QString dataURI(const QByteArray& bytes) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Compares the sequence of blocks for small pages. A wrong split, a lost block or a wrong list
// number all show as a differing line.
TEST(HTMLReader, BlockStructure) {
    struct Case {
        const char* name;
        QString html;
        QStringList expected;
    };
    // List numbers run on per list: the nested ul does not disturb the ol, so "two" gets 2, and a
    // second paragraph in an item takes a number of its own. A start of 5000000 is clamped to
    // 1000000, and one that is no number counts as 1. An empty pre still gives a block, while
    // paragraphs and headings of blanks and breaks give none. A pre loses the line feed after its
    // opening tag and the one before its closing tag but keeps its indentation.
    const Case cases[] = {
        {"white space between blocks", QStringLiteral("<body>\n  <p>a</p>\n  <p>b</p>\n</body>"), {"P:a", "P:b"}},
        {"ideographic space collapses", QStringLiteral("<p>a\u3000\u3000b</p>"), {"P:a b"}},
        {"line break inside a paragraph", QStringLiteral("<p>a<br>b</p>"), {"P:a\nb"}},
        {"paragraph of line breaks only", QStringLiteral("<p><br><br></p>"), {}},
        {"ol start 3", QStringLiteral("<ol start=\"3\"><li>a</li><li>b</li></ol>"), {"L0o3:a", "L0o4:b"}},
        {"ol start 0", QStringLiteral("<ol start=\"0\"><li>a</li><li>b</li></ol>"), {"L0o0:a", "L0o1:b"}},
        {"ol start not a number", QStringLiteral("<ol start=\"x\"><li>a</li><li>b</li></ol>"), {"L0o1:a", "L0o2:b"}},
        {"ol start clamped", QStringLiteral("<ol start=\"5000000\"><li>a</li></ol>"), {"L0o1000000:a"}},
        {"ol start negative clamped", QStringLiteral("<ol start=\"-9000000\"><li>a</li></ol>"), {"L0o-1000000:a"}},
        {"ul nested in the first li of an ol",
         QStringLiteral("<ol><li>one<ul><li>x</li><li>y</li></ul></li><li>two</li></ol>"),
         {"L0o1:one", "L1u:x", "L1u:y", "L0o2:two"}},
        {"li with two paragraphs", QStringLiteral("<ol><li><p>a</p><p>b</p></li></ol>"), {"L0o1:a", "L0o2:b"}},
        {"text directly in a list", QStringLiteral("<ul>loose<li>a</li></ul>"), {"L0u:loose", "L0u:a"}},
        {"heading of blanks and breaks", QStringLiteral("<h1> <br> </h1><p>x</p>"), {"P:x"}},
        {"h4 level", QStringLiteral("<h4>four</h4>"), {"H4:four"}},
        {"heading text inside a div", QStringLiteral("<h2><div>x</div></h2>"), {"P:x"}},
        {"pre keeps inner blanks", QStringLiteral("<pre>\n  code\n</pre>"), {"C:  code"}},
        {"empty pre", QStringLiteral("<pre></pre>"), {"C:"}},
        {"pre ignores markup", QStringLiteral("<pre><b>a</b> b</pre>"), {"C:a b"}},
        {"blockquote with paragraphs and a list",
         QStringLiteral("<blockquote><p>a</p><p>b</p><ul><li>c</li></ul></blockquote>"),
         {"Q:a", "Q:b", "L0u:c"}},
        {"rule", QStringLiteral("<p>a</p><hr><p>b</p>"), {"P:a", "HR", "P:b"}},
        {"skipped subtrees and comments",
         QStringLiteral("<head><style>p{}</style></head><body><script>x()</script><svg><text>s</text></svg>"
                        "<!-- c --><p>kept</p><form>f</form></body>"),
         {"P:kept"}},
        {"table without rows", QStringLiteral("<table><caption>c</caption></table>"), {}},
        {"empty bytes", QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel model = read(c.html);
        EXPECT_EQ(shape(model), c.expected);
        // The body size is the same for each case, also for empty input, which gives a model
        // without blocks and no error.
        EXPECT_EQ(model.bodyFontSize, 11);
    }
}

TEST(HTMLReader, CollapsesWhiteSpaceAcrossRuns) {
    const DocModel model = read(QStringLiteral("<p>  Hello   <b>big</b>  world </p>"));
    ASSERT_EQ(model.blocks.size(), 1u);
    // The blank between two runs stays with the run it was written in: "Hello   " ends in one
    // space, and " world" keeps its leading one because "big" ends without a blank. The blanks at
    // both ends of the paragraph are gone.
    DocRun hello(QStringLiteral("Hello "));
    DocRun big(QStringLiteral("big"));
    big.bold = true;
    DocRun world(QStringLiteral(" world"));
    EXPECT_EQ(model.blocks[0], DocBlock::paragraph(DocParagraph({hello, big, world})));

    // One space after a run ending in a space is dropped; a text that starts with one keeps it.
    const DocModel spaced = read(QStringLiteral("<p><i>a </i> <b> b</b></p>"));
    ASSERT_EQ(spaced.blocks.size(), 1u);
    // A reference into `spaced`, which must stay alive as long as the runs are looked at.
    const auto& runs = spaced.blocks[0].as<DocBlock::Paragraph>()->paragraph.runs;
    // The blank between the closing i and the opening b follows a space, so it is dropped and
    // makes no third run.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, QStringLiteral("a "));
    EXPECT_EQ(runs[1].text, QStringLiteral(" b"));
}

TEST(HTMLReader, InlineStylesAndLinks) {
    const DocModel model =
        read(QStringLiteral("<p><strong><em>x</em></strong><u>u</u><del>s</del><kbd>k</kbd>"
                            "<a href=\"https://e.org\"><b>l</b></a><a href=\"docs/a.html\">r</a><a href=\"#top\">f</a>"
                            "<a href=\"mailto:a@b.c\">m</a><a href=\"javascript:x\">j</a></p>"));
    ASSERT_EQ(model.blocks.size(), 1u);
    const auto& runs = model.blocks[0].as<DocBlock::Paragraph>()->paragraph.runs;
    // Nine pieces of text give eight runs. "r" and "f" lose their links, are then styled alike and
    // join into one run; "j" is plain as well but stands behind the mailto run.
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_TRUE(runs[0].bold && runs[0].italic);
    EXPECT_TRUE(runs[1].underline);
    EXPECT_TRUE(runs[2].strikethrough);
    EXPECT_TRUE(runs[3].code);
    EXPECT_EQ(runs[4].link, QStringLiteral("https://e.org"));
    EXPECT_TRUE(runs[4].bold);
    EXPECT_EQ(runs[5].text, QStringLiteral("rf"));  // relative and fragment links carry none
    EXPECT_FALSE(runs[5].link);
    EXPECT_EQ(runs[6].link, QStringLiteral("mailto:a@b.c"));
    // A link with a refused scheme loses its target, while its text stays in the paragraph.
    EXPECT_EQ(runs[7].text, QStringLiteral("j"));
    EXPECT_FALSE(runs[7].link);
}

TEST(HTMLReader, Title) {
    struct Case {
        const char* name;
        QString html;
        // No value means that the model has no title at all, which differs from an empty one.
        std::optional<QString> title;
    };
    // The title element wins when something is left after trimming. Otherwise a heading of any
    // level serves, provided it is the first block: in the last case a paragraph comes before the
    // h1, so there is no title.
    const Case cases[] = {
        {"title element trimmed", QStringLiteral("<title>\n A \n</title><h1>H</h1>"), QStringLiteral("A")},
        {"first heading without title", QStringLiteral("<h2>Sub</h2><p>x</p>"), QStringLiteral("Sub")},
        {"blank title falls back", QStringLiteral("<title>  </title><h2>Sub</h2>"), QStringLiteral("Sub")},
        {"paragraph first", QStringLiteral("<p>x</p><h1>H</h1>"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.html).title, c.title);
    }
}

TEST(HTMLReader, Tables) {
    struct Case {
        const char* name;
        QString html;
        std::size_t rows;
        // Counted from the top of the table. A row of th cells below a td row does not count.
        std::int64_t headerRows;
    };
    // A row is a header row when it stands in thead, whatever its cells are, or when it leads the
    // table and has th cells throughout. One td in the first row is enough to give 0. The last
    // case has two tr elements, but the empty one leaves no row, so a single row remains.
    const Case cases[] = {
        {"th row then td row", QStringLiteral("<table><tr><th>a</th></tr><tr><td>b</td></tr></table>"), 2, 1},
        {"mixed first row in tbody",
         QStringLiteral("<table><tbody><tr><th>a</th><td>b</td></tr><tr><td>c</td></tr></tbody></table>"), 2, 0},
        {"th row after a td row", QStringLiteral("<table><tr><td>a</td></tr><tr><th>b</th></tr></table>"), 2, 0},
        {"thead row with td cells",
         QStringLiteral("<table><thead><tr><td>a</td></tr></thead><tr><td>b</td></tr></table>"), 2, 1},
        {"row without cells dropped", QStringLiteral("<table><tr></tr><tr><td>a</td></tr></table>"), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel model = read(c.html);
        // Must hold before the first block is looked at; an empty model would otherwise be indexed
        // out of range.
        ASSERT_EQ(model.blocks.size(), 1u);
        const DocTable* table = model.blocks[0].as<DocTable>();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->rows.size(), c.rows);
        EXPECT_EQ(table->headerRows, c.headerRows);
        // None of these tables states widths, so the field stays unset.
        EXPECT_FALSE(table->columnWidths);
    }
}

// A cell spanning rows leaves, in each row below that it takes, a continuation at its place.
TEST(HTMLReader, CellsSpanningRows) {
    struct Case {
        const char* name;
        // The rows alone; the loop puts the table element around them.
        QString rows;
        const char* table;
    };
    // In the dump "||" parts rows, "^" is a continuation and "span=2" a column span. A short row
    // is filled up to reach a continuation: in the fourth case "d" stands in column 0, an empty
    // cell takes column 1, and "^" lands in column 2. A rowspan of 5 in a table of two rows leaves
    // one continuation, and 0 or "x" counts as 1. A span that starts in thead ends there. An empty
    // tr is kept when a span from above runs through it, unlike the empty row in the Tables test.
    const Case cases[] = {
        {"down one column", "<tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr>",
         "table headerRows=0: | \"a\" | \"b\" || ^ | \"c\" |\n"},
        {"down and across", "<tr><td rowspan=2 colspan=2>a</td><td>b</td></tr><tr><td>c</td></tr>",
         "table headerRows=0: | span=2 \"a\" | \"b\" || span=2 ^ | \"c\" |\n"},
        {"two side by side", "<tr><td rowspan=2>a</td><td rowspan=2>b</td><td>c</td></tr><tr><td>d</td></tr>",
         "table headerRows=0: | \"a\" | \"b\" | \"c\" || ^ | ^ | \"d\" |\n"},
        {"last column, short row completed", "<tr><td>a</td><td>b</td><td rowspan=2>c</td></tr><tr><td>d</td></tr>",
         "table headerRows=0: | \"a\" | \"b\" | \"c\" || \"d\" | \"\" | ^ |\n"},
        {"a row of continuations only", "<tr><td rowspan=3>a</td></tr><tr></tr><tr><td>b</td></tr>",
         "table headerRows=0: | \"a\" || ^ || ^ | \"b\" |\n"},
        {"beyond the last row", "<tr><td rowspan=5>a</td></tr><tr><td>b</td></tr>",
         "table headerRows=0: | \"a\" || ^ | \"b\" |\n"},
        {"no span", "<tr><td rowspan=0>a</td><td rowspan=x>b</td><td rowspan=1>c</td></tr><tr><td>d</td></tr>",
         "table headerRows=0: | \"a\" | \"b\" | \"c\" || \"d\" |\n"},
        {"inside the head only", "<thead><tr><th rowspan=3>h</th></tr></thead><tbody><tr><td>a</td></tr></tbody>",
         "table headerRows=1: | \"h\" || \"a\" |\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            docdump::blocks(read(QStringLiteral("<table>") + c.rows + QStringLiteral("</table>")).blocks).toStdString(),
            c.table);
    }
}

// What the HTML writer writes of cells spanning rows reads back as the same table.
TEST(HTMLReader, SpannedCellsOfTheWriterReadBack) {
    // A continuation cell carries no content of its own; the flag ties it to the cell above.
    DocTableCell continuation;
    continuation.continuesAbove = true;
    // The continuation of a cell two columns wide must be two columns wide itself, or the rows
    // would no longer line up.
    DocTableCell wideContinuation({}, 2);
    wideContinuation.continuesAbove = true;
    DocTable table;
    table.headerRows = 1;
    // Three columns in four rows. "v" runs from the second row to the last and "z" over the last
    // two. The last row holds nothing but continuations, so the writer gives it as an empty tr,
    // which the reader has to keep.
    table.rows = {{DocTableCell::fromText(QStringLiteral("h")), DocTableCell({DocParagraph::fromText("w")}, 2)},
                  {DocTableCell::fromText(QStringLiteral("v")), DocTableCell::fromText(QStringLiteral("x")),
                   DocTableCell::fromText(QStringLiteral("y"))},
                  {continuation, DocTableCell({DocParagraph::fromText("z")}, 2)},
                  {continuation, wideContinuation}};
    DocModel model;
    model.blocks = {DocBlock::table(table)};
    // Goes through the bytes of a complete page, so the writer's frame and style sheet are read as
    // well and must add no blocks.
    const DocModel back = HTMLReader::model(HTMLWriter::string(model).toUtf8(), std::nullopt);
    EXPECT_EQ(docdump::blocks(back.blocks).toStdString(), docdump::blocks(model.blocks).toStdString());
}

TEST(HTMLReader, TableCells) {
    const DocModel model = read(QStringLiteral(
        "<b><table><tr><td colspan=\"0\">a</td><td colspan=\"100\"></td><td colspan=\"x\"><h1>h</h1><p>p</p></td>"
        "<td colspan=\"3\"><img src=\"x.png\"><table><tr><td>n</td></tr></table><pre>c</pre></td></tr></table></b>"));
    ASSERT_EQ(model.blocks.size(), 1u);
    const DocTable* table = model.blocks[0].as<DocTable>();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rows.size(), 1u);
    const auto& cells = table->rows[0];
    ASSERT_EQ(cells.size(), 4u);
    // A column span of 0 or of no number falls back to 1, and 100 is cut to 60.
    EXPECT_EQ(cells[0].colSpan, 1);
    EXPECT_FALSE(cells[0].paragraphs[0].runs[0].bold);  // formatting outside does not reach in
    EXPECT_EQ(cells[1].colSpan, 60);
    // An empty cell still holds one empty paragraph, so a cell read from HTML can be asked for its
    // first paragraph.
    EXPECT_EQ(cells[1].paragraphs, std::vector<DocParagraph>{DocParagraph::fromText(QString())});
    EXPECT_EQ(cells[2].colSpan, 1);
    // text() joins the paragraphs with line feeds. The h1 becomes an ordinary paragraph of the
    // cell.
    EXPECT_EQ(cells[2].text(), QStringLiteral("h\np"));
    EXPECT_EQ(cells[3].colSpan, 3);
    // The picture is left out; the nested table's text and the preformatted line stay.
    EXPECT_EQ(cells[3].text(), QStringLiteral("n\nc"));
    ASSERT_EQ(cells[3].paragraphs.size(), 2u);
    EXPECT_TRUE(cells[3].paragraphs[1].runs[0].code);
}

// Pages laid out in tables (navigation in one cell, the text in a table of another) keep
// their text: a nested table's cells become the outer cell's paragraphs, row by row.
TEST(HTMLReader, TablesNestedInCellsKeepTheirText) {
    // Three tables inside one another. The empty cell of the innermost one adds no paragraph, so
    // the expected text has no blank line between "Body one" and "Body two".
    const DocModel model = read(QStringLiteral(
        "<table><tr><td>menu</td><td><table><tr><td><table><tr><td><h2>Title</h2><p>Body one</p></td></tr>"
        "<tr><td></td><td>Body two</td></tr></table></td></tr></table></td></tr></table><p>after</p>"));
    // The nested tables give no blocks of their own: the outer table and the paragraph after it
    // are the whole model.
    ASSERT_EQ(shape(model), (QStringList{QStringLiteral("T1x0"), QStringLiteral("P:after")}));
    const DocTable* table = model.blocks[0].as<DocTable>();
    ASSERT_EQ(table->rows[0].size(), 2u);
    EXPECT_EQ(table->rows[0][0].text(), QStringLiteral("menu"));
    EXPECT_EQ(table->rows[0][1].text(), QStringLiteral("Title\nBody one\nBody two"));
}

TEST(HTMLReader, DataURIPictures) {
    const QByteArray opaque = pngBytes(400, 300, false);
    const QByteArray alpha = pngBytes(4, 2, true);
    QString withBreak = dataURI(opaque);
    // The prefix up to the comma is 22 characters long, so position 40 lies inside the base 64
    // text. Such a picture is left out, not decoded around the break.
    withBreak.insert(40, u'\n');
    struct Case {
        const char* name;
        QString img;
        // No value means that no picture is expected; the sizes in that case are not looked at.
        std::optional<DocImageFormat> format;
        double width;
        double height;
        // A missing alt attribute gives no value, an empty one an empty string, and blanks in it
        // are kept.
        std::optional<QString> alt;
    };
    // Without a usable width attribute a picture is shown at half its pixels: 400 by 300 becomes
    // 200 by 150. A width in CSS pixels is taken times 0.75, so 200 becomes 150, and the height
    // follows from the picture's proportions: 150 * 300 / 400 = 112.5. A width of "200px" is not a
    // plain number and is ignored, which leads back to 200 by 150.
    const Case cases[] = {
        {"opaque png becomes jpeg", QStringLiteral("<img src=\"%1\">").arg(dataURI(opaque)), DocImageFormat::jpeg, 200,
         150, std::nullopt},
        {"width attribute in css pixels",
         QStringLiteral("<img src=\"%1\" width=\"200\" alt=\"\">").arg(dataURI(opaque)), DocImageFormat::jpeg, 150,
         112.5, QString()},
        {"width with a unit ignored",
         QStringLiteral("<img src=\"%1\" width=\"200px\" alt=\" a \">").arg(dataURI(opaque)), DocImageFormat::jpeg, 200,
         150, QStringLiteral(" a ")},
        {"transparency stays png", QStringLiteral("<img src=\"%1\">").arg(dataURI(alpha)), DocImageFormat::png, 2, 1,
         std::nullopt},
        {"line feed inside base 64", QStringLiteral("<img src=\"%1\">").arg(withBreak), std::nullopt, 0, 0,
         std::nullopt},
        {"not an image", QStringLiteral("<img src=\"data:image/png;base64,AAAA\">"), std::nullopt, 0, 0, std::nullopt},
        {"no src", QStringLiteral("<img alt=\"x\">"), std::nullopt, 0, 0, std::nullopt},
        {"file without base folder", QStringLiteral("<img src=\"pic.png\">"), std::nullopt, 0, 0, std::nullopt},
        {"remote", QStringLiteral("<img src=\"https://e.org/p.png\">"), std::nullopt, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel model = read(QStringLiteral("<p>") + c.img + QStringLiteral("</p>"));
        if (!c.format) {
            // A paragraph whose only content was a picture that is left out disappears too.
            EXPECT_TRUE(model.blocks.empty());
            continue;
        }
        ASSERT_EQ(model.blocks.size(), 1u);
        const DocImage* image = model.blocks[0].as<DocImage>();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format, *c.format);
        EXPECT_DOUBLE_EQ(image->displayWidth, c.width);
        EXPECT_DOUBLE_EQ(image->displayHeight, c.height);
        EXPECT_EQ(image->altText, c.alt);
        EXPECT_FALSE(image->data.isEmpty());
    }
}

TEST(HTMLReader, PictureSplitsTheTextAroundIt) {
    // The text before the picture is closed off as a plain paragraph, and the heading level goes
    // to the text that is left when the h1 ends. The blanks next to the picture are dropped on
    // both sides.
    const QString html = QStringLiteral("<h1>one <img src=\"%1\"> two</h1>").arg(dataURI(pngBytes(2, 2, false)));
    EXPECT_EQ(shape(read(html)), (QStringList{"P:one", "Ijpeg", "H1:two"}));
}

TEST(HTMLReader, PictureFilesOnlyFromTheDocumentFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The base folder is one level below the temporary root, so that "../out.png" names a real
    // file outside it.
    const QString docs = root.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(docs));
    QFile inside(docs + QStringLiteral("/pic.png"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write(pngBytes(8, 6, false));
    // Closing writes out QFile's buffer. The reader opens the file by its path and would otherwise
    // miss bytes still held here.
    inside.close();
    QFile outside(root.filePath(QStringLiteral("out.png")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // The same valid picture as inside the folder, so its place is the one reason for it to be
    // missing from the model.
    outside.write(pngBytes(8, 6, false));
    outside.close();

    const QString html = QStringLiteral("<img src=\"pic.png\"><img src=\"../out.png\">");
    const DocModel model = read(html, docs);
    ASSERT_EQ(shape(model), (QStringList{"Ijpeg"}));
    const DocImage* image = model.blocks[0].as<DocImage>();
    // A small picture file keeps its pixel count even though its format changes to JPEG.
    EXPECT_EQ(image->pixelWidth, 8);
    EXPECT_EQ(image->pixelHeight, 6);
}

TEST(HTMLDecode, CharacterSets) {
    // 日本 in Shift-JIS and EUC-JP.
    const QByteArray sjis("\x93\xFA\x96\x7B");
    // The same two characters in both encodings, so a wrong choice of character set shows as
    // different text.
    const QByteArray eucjp("\xC6\xFC\xCB\xDC");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    // The declaration is found as text, also outside a meta tag, and stays in the decoded result.
    // An unknown name counts as no declaration, and the bytes are then tried as plain text. The
    // UTF-16 case needs its length given, since its zero bytes would otherwise end the string
    // early; its mark is not part of the result.
    const Case cases[] = {
        {"declared Shift_JIS", "<meta charset=\"Shift_JIS\">" + sjis,
         QStringLiteral("<meta charset=\"Shift_JIS\">日本")},
        {"declared in a content attribute", "<meta content=\"text/html; charset=euc-jp\">" + eucjp,
         QStringLiteral("<meta content=\"text/html; charset=euc-jp\">日本")},
        // EUC-JP bytes that Shift-JIS refuses end in the plain-text chain, which finds EUC-JP.
        {"declared but undecodable", "charset=shift_jis " + eucjp, QStringLiteral("charset=shift_jis 日本")},
        {"unknown name", "charset=foo " + sjis, QStringLiteral("charset=foo 日本")},
        {"no declaration", sjis, QStringLiteral("日本")},
        {"utf-16 with a mark", QByteArray("\xFF\xFE<\0p\0>\0", 8), QStringLiteral("<p>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTMLReader::decode(c.bytes), c.expected);
    }

    // A declaration past the first 2,048 bytes is not seen: the bytes are EUC-JP, which
    // the plain-text chain tries only after Shift-JIS.
    const QByteArray late = QByteArray(2048, ' ') + "charset=euc-jp" + QByteArray("\xA4\xA2");
    // The bytes A4 A2 are one kana in EUC-JP but also two valid half-width characters in
    // Shift-JIS, so the earlier try succeeds with other text.
    EXPECT_FALSE(HTMLReader::decode(late).endsWith(QStringLiteral("あ")));
    // With 2,000 blanks the 14 characters of the declaration end at byte 2,014, inside the part
    // that is searched.
    const QByteArray early = QByteArray(2000, ' ') + "charset=euc-jp" + QByteArray("\xA4\xA2");
    EXPECT_TRUE(HTMLReader::decode(early).endsWith(QStringLiteral("あ")));
}

TEST(HTMLDecode, DeclaredCharsetReachesTheModel) {
    // Checks that model() goes through the same decoding as decode(), here with the name in lower
    // case.
    const QByteArray page = "<html><head><meta charset=\"shift_jis\"></head><body><p>" +
                            QByteArray("\x93\xFA\x96\x7B") + "</p></body></html>";
    EXPECT_EQ(shape(HTMLReader::model(page, std::nullopt)), QStringList{QStringLiteral("P:日本")});
}

TEST(HTMLDecode, StripXMLDeclaration) {
    struct Case {
        const char* name;
        QString input;
        QString expected;
    };
    // The declaration goes together with a mark and blanks before it, but the line feed after it
    // stays. Without a closing "?>" or without a declaration the text comes back unchanged, blanks
    // included. The name is matched in lower case, so "<?XML" is left alone.
    const Case cases[] = {
        {"declaration after a line feed", QStringLiteral("\n<?xml version=\"1.0\"?>\n<html>"),
         QStringLiteral("\n<html>")},
        {"mark and blanks go with it", QStringLiteral("\uFEFF <?xml?><p>"), QStringLiteral("<p>")},
        {"no closing", QStringLiteral("<?xml version=\"1.0\"<html>"), QStringLiteral("<?xml version=\"1.0\"<html>")},
        {"blanks without declaration", QStringLiteral("  <html>"), QStringLiteral("  <html>")},
        {"upper case", QStringLiteral("<?XML version=\"1.0\"?><p>"), QStringLiteral("<?XML version=\"1.0\"?><p>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTMLReader::stripXMLDeclaration(c.input), c.expected);
    }
}

// Lays out a fresh folder tree for each test: "docs" with two files, two links and a FIFO, and
// beside it a file outside the folder and a link "via" to it. The contents are short and
// different, so a test can tell which file was read.
class LocalImages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The reader answers with resolved paths. `docs` must be resolved too, since the temporary
        // folder may itself be reached through a link and the comparisons would then fail.
        docs = canonical(root_.filePath(QStringLiteral("docs")));
        ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/img")));
        write(docs + QStringLiteral("/pic.png"), "p");
        write(docs + QStringLiteral("/img/a b.png"), "ab");
        write(root_.filePath(QStringLiteral("outside.png")), "o");
        // Link and target are both inside the folder, so this one may be followed.
        ASSERT_EQ(::symlink((docs + QStringLiteral("/pic.png")).toUtf8().constData(),
                            (docs + QStringLiteral("/inlink.png")).toUtf8().constData()),
                  0);
        // The link has a place inside the folder, but its target has not; the target decides.
        ASSERT_EQ(::symlink(root_.filePath(QStringLiteral("outside.png")).toUtf8().constData(),
                            (docs + QStringLiteral("/outlink.png")).toUtf8().constData()),
                  0);
        ASSERT_EQ(::symlink(docs.toUtf8().constData(), root_.filePath(QStringLiteral("via")).toUtf8().constData()), 0);
        // Opening a FIFO for reading waits for a writer, and there is none here. A reader that
        // opened it like a file would hang the test.
        ASSERT_EQ(::mkfifo((docs + QStringLiteral("/fifo.png")).toUtf8().constData(), 0600), 0);
    }

    static QString canonical(const QString& path) {
        // canonicalFilePath() gives an empty string for a path that does not exist, so the folder
        // is made first.
        QDir().mkpath(path);
        return QFileInfo(path).canonicalFilePath();
    }
    // ASSERT_TRUE needs a function that returns void. A failure leaves this helper but not the
    // SetUp that called it.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Removes the whole tree when the fixture is destroyed at the end of each test.
    QTemporaryDir root_;
    QString docs;
};

TEST_F(LocalImages, ConfinedToTheDocumentFolder) {
    struct Case {
        const char* name;
        // "%1" stands for the absolute path of `docs`, which is known only once SetUp has run.
        QString reference;
        std::optional<QString> expected;  // relative to docs
    };
    // Refusal covers more than leaving the folder: folders, the FIFO, missing files, blank
    // references, other schemes and a name with an escaped NUL have no path either. The query and
    // fragment are cut off before the file is looked up. "img/../pic.png" is judged by where it
    // ends, and "inlink.png" is answered with its target, pic.png.
    const Case cases[] = {
        {"plain name", QStringLiteral("pic.png"), QStringLiteral("pic.png")},
        {"percent escape", QStringLiteral("img/a%20b.png"), QStringLiteral("img/a b.png")},
        {"query", QStringLiteral("pic.png?v=2"), QStringLiteral("pic.png")},
        {"fragment", QStringLiteral("pic.png#x"), QStringLiteral("pic.png")},
        {"blanks around", QStringLiteral("  pic.png\n"), QStringLiteral("pic.png")},
        {"dot dot out", QStringLiteral("../outside.png"), std::nullopt},
        {"dot dot back in", QStringLiteral("img/../pic.png"), QStringLiteral("pic.png")},
        {"absolute elsewhere", QStringLiteral("/etc/passwd"), std::nullopt},
        {"absolute inside", QStringLiteral("%1/pic.png"), QStringLiteral("pic.png")},
        {"file url inside", QStringLiteral("file://%1/pic.png"), QStringLiteral("pic.png")},
        {"file url outside", QStringLiteral("FILE:///etc/passwd"), std::nullopt},
        {"subfolder", QStringLiteral("img"), std::nullopt},
        {"the folder itself", QStringLiteral("."), std::nullopt},
        {"link inside", QStringLiteral("inlink.png"), QStringLiteral("pic.png")},
        {"link outside", QStringLiteral("outlink.png"), std::nullopt},
        {"fifo", QStringLiteral("fifo.png"), std::nullopt},
        {"missing", QStringLiteral("nothing.png"), std::nullopt},
        {"https", QStringLiteral("https://e.org/pic.png"), std::nullopt},
        {"data", QStringLiteral("data:image/png;base64,AAAA"), std::nullopt},
        {"drive letter", QStringLiteral("c:pic.png"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"blank", QStringLiteral(" \n "), std::nullopt},
        {"NUL", QStringLiteral("pic.png%00"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // arg() must not run on the other references: it would take the "%20" in "img/a%20b.png"
        // for a place marker and put the folder's path there.
        const QString reference = c.reference.contains(QStringLiteral("%1")) ? c.reference.arg(docs) : c.reference;
        const auto expected = c.expected ? std::optional<QString>(docs + u'/' + *c.expected) : std::nullopt;
        EXPECT_EQ(HTMLReader::localImageURL(reference, docs), expected);
        // The read goes exactly as far as the check.
        EXPECT_EQ(HTMLReader::readLocalImage(reference, docs).has_value(), expected.has_value());
    }
}

TEST_F(LocalImages, BaseFolderThroughALink) {
    // The base folder itself may be a link. It is resolved as the picture's path is, so the two
    // still match and the answer names the real folder.
    const QString via = root_.filePath(QStringLiteral("via"));
    EXPECT_EQ(HTMLReader::localImageURL(QStringLiteral("pic.png"), via), docs + QStringLiteral("/pic.png"));
    // Reading through the link gives the content of pic.png.
    EXPECT_EQ(HTMLReader::readLocalImage(QStringLiteral("inlink.png"), via), QByteArray("p"));
    EXPECT_EQ(HTMLReader::readLocalImage(QStringLiteral("img/a%20b.png"), docs), QByteArray("ab"));
}

TEST_F(LocalImages, SizeLimitIsInclusive) {
    // Both passes use the same file name, and the one at the limit comes first.
    for (const auto& [name, size, accepted] : {std::tuple{"at the limit", HTMLReader::maxImageFileBytes, true},
                                               std::tuple{"one byte more", HTMLReader::maxImageFileBytes + 1, false}}) {
        SCOPED_TRACE(name);
        const QString path = docs + QStringLiteral("/big.png");
        // Empties the file left by the pass before. On the first pass there is no file and
        // truncate() fails, which the second half of the condition accepts.
        ASSERT_EQ(::truncate(path.toUtf8().constData(), 0) == 0 || !QFile::exists(path), true);
        write(path, QByteArray());
        ASSERT_EQ(::truncate(path.toUtf8().constData(), size), 0);  // sparse: no real disk use
        // Asks for the path alone, so the huge file is never read into memory.
        EXPECT_EQ(HTMLReader::localImageURL(QStringLiteral("big.png"), docs).has_value(), accepted);
    }
}

}  // namespace

// A page's picture larger than any page shows is averaged down as it is read, and keeps the
// size it is shown at; one picture shown more often than the document's picture data allows
// refuses the page.
TEST(HTMLReader, LargePicturesAreReadSmallerAndEveryShowingCounts) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("large.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 48 million pixels, which take 192 MB once decoded at four bytes each.
    file.write(picturebombs::blackRgbPng(8000, 6000));
    file.close();

    // Declared outside the lambda because the picture is examined after the measurement.
    DocModel model;
    const cost::Spent spent =
        cost::of([&] { model = read(QStringLiteral("<p><img src=\"large.png\"></p>"), dir.path()); });
    // Less than the decoded picture would need at four bytes a pixel, so it cannot have been held
    // whole in that form.
    EXPECT_LT(spent.memoryMB, 150);
    ASSERT_EQ(model.blocks.size(), 1u);
    const DocImage* image = model.blocks[0].as<DocImage>();
    ASSERT_TRUE(image);
    EXPECT_LE(image->pixelWidth * image->pixelHeight, HTMLReader::maxPagePicturePixels);
    // The lower bound keeps the reduction from going much further than the pixel limit asks.
    EXPECT_GT(image->pixelWidth, 3000);
    EXPECT_EQ(image->format, DocImageFormat::jpeg);
    // Half of the original 8,000 pixels and not of the reduced width: the shown size is taken from
    // the file's own size.
    EXPECT_DOUBLE_EQ(image->displayWidth, 4000);
    EXPECT_DOUBLE_EQ(image->displayHeight, 3000);

    // The division gives how many showings fit into the allowance, and ten more go past it for
    // certain, whatever size the JPEG came out at.
    const qsizetype showings = qsizetype(DocLimits::maxPictureBytes / image->data.size()) + 10;
    const QString page = QStringLiteral("<p><img src=\"large.png\"></p>").repeated(showings);
    // The read has to throw. A DocIOError of another kind fails the comparison, and an exception
    // of another type leaves the test and fails it.
    try {
        (void)read(page, dir.path());
        ADD_FAILURE() << "read";
    } catch (const DocIOError& e) {
        EXPECT_EQ(e.kind(), DocIOError::Kind::tooLarge);
    }
}
