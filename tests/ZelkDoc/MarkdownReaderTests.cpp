/*
 * Feeds Markdown to MarkdownReader and checks the DocModel that comes back. The broad cases go
 * through shape(), which turns the flat block list into one string per block, so a whole document
 * compares as a list; titles, table cells, runs and links are checked on the model itself. Picture
 * cases need real files, so a fixture builds a temporary folder and its docs folder is passed to
 * the reader as base. The last test starts from a model, writes it with MarkdownWriter and reads
 * the text back, so it holds only while writer and reader agree.
 */
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkDoc/Markdown/MarkdownWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

namespace {

using namespace zelk;

// One line per block: "H2:text", "P:text", "L0o3:text", "L1u:text", "Q:text", "C[lang]:text",
// "T<rows>x<header rows>", "I<format>", "HR".
QStringList shape(const DocModel& model) {
    QStringList out;
    // as<>() gives null for a block of another kind, so the chain falls through to the matching
    // branch. A block that matches none, such as a page break, becomes "PB". The block's text is
    // the last arg() in its chain: a "%1" inside it is then not taken for a placeholder.
    for (const DocBlock& b : model.blocks) {
        if (const auto* h = b.as<DocBlock::Heading>())
            out << QStringLiteral("H%1:%2").arg(h->level).arg(h->paragraph.plainText());
        else if (const auto* p = b.as<DocBlock::Paragraph>())
            out << QStringLiteral("P:") + p->paragraph.plainText();
        else if (const auto* li = b.as<DocListItem>())
            out << QStringLiteral("L%1%2%3:%4")
                       .arg(li->level)
                       .arg(li->ordered ? QStringLiteral("o") : QStringLiteral("u"))
                       .arg(li->number ? QString::number(*li->number) : QString())
                       .arg(li->paragraph.plainText());
        else if (const auto* q = b.as<DocBlock::Quote>())
            out << QStringLiteral("Q:") + q->paragraph.plainText();
        else if (const auto* c = b.as<DocBlock::Code>())
            out << QStringLiteral("C") + (c->language ? u'[' + *c->language + u']' : QString()) + u':' + c->text;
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

// Without a base no relative picture can be loaded, which suits the tests that are about text.
DocModel read(const QString& text, std::optional<QString> base = std::nullopt) {
    return MarkdownReader::model(text, base);
}

// The model has no containers, so these cases also fix how nesting is flattened. A quote in a list
// item becomes the item, and a heading in a quote stays a heading.
TEST(MarkdownReader, Blocks) {
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // An item's second paragraph becomes another item with the same level and number: "1. a", a
    // blank line and an indented "b" give L0o1:a and L0o1:b, and the next item is still 2. Table
    // rows count the header, so a header and one body row are T2x1. A picture that cannot be
    // loaded yields no block but still cuts its paragraph in two, and the blanks at the cut stay:
    // "P:a " and "P: b".
    const Case cases[] = {
        {"empty", QString(), {}},
        {"empty heading", QStringLiteral("#\n\npara"), {"H1:", "P:para"}},
        {"paragraph of spaces", QStringLiteral("   \n"), {}},
        {"soft break is a space", QStringLiteral("a\nb"), {"P:a b"}},
        {"hard break is a line feed", QStringLiteral("a  \nb"), {"P:a\nb"}},
        {"ordered in unordered", QStringLiteral("- a\n  1. b\n  2. c\n- d"), {"L0u:a", "L1o1:b", "L1o2:c", "L0u:d"}},
        {"ordered list from 3", QStringLiteral("3. a\n4. b"), {"L0o3:a", "L0o4:b"}},
        {"item of two paragraphs", QStringLiteral("1. a\n\n   b\n2. c"), {"L0o1:a", "L0o1:b", "L0o2:c"}},
        {"quote inside a list item", QStringLiteral("- > q"), {"L0u:q"}},
        {"empty list item", QStringLiteral("- a\n-\n- b"), {"L0u:a", "L0u:", "L0u:b"}},
        {"fenced code with a hint", QStringLiteral("```json\n{\"a\": 1}\n```"), {"C[json]:{\"a\": 1}"}},
        {"fenced code without a hint", QStringLiteral("```\nx\n\ny\n```"), {"C:x\n\ny"}},
        {"indented code", QStringLiteral("    x\n"), {"C:x"}},
        {"quote", QStringLiteral("> q\n> r"), {"Q:q r"}},
        {"heading in a quote", QStringLiteral("> # h"), {"H1:h"}},
        {"rule", QStringLiteral("a\n\n---\n\nb"), {"P:a", "HR", "P:b"}},
        {"two tables and a paragraph",
         QStringLiteral("p\n\n| a |\n|---|\n| b |\n\nmid\n\n| c |\n|---|\n| d |"),
         {"P:p", "T2x1", "P:mid", "T2x1"}},
        {"inline html stays text", QStringLiteral("a <b>x</b>"), {"P:a <b>x</b>"}},
        {"html block stays text", QStringLiteral("<div>\nx\n</div>"), {"P:<div>\nx\n</div>"}},
        {"picture without base still splits", QStringLiteral("a ![x](p.png) b"), {"P:a ", "P: b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel model = read(c.text);
        EXPECT_EQ(shape(model), c.expected);
        // The body size is expected even for the empty text, where no block could supply it.
        EXPECT_EQ(model.bodyFontSize, 11);
    }
}

// A heading of level 2 serves as the title when it comes first, with its emphasis marks removed. A
// heading after other text does not, and the title is then unset rather than empty.
TEST(MarkdownReader, Title) {
    EXPECT_EQ(read(QStringLiteral("## Sub *x*\n\ntext")).title, QStringLiteral("Sub x"));
    EXPECT_FALSE(read(QStringLiteral("text\n\n# Later")).title);
}

TEST(MarkdownReader, TableRowsArePadded) {
    const DocModel model = read(QStringLiteral("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 |\n| | x | |"));
    // Stops the test before blocks[0] is read from an empty list.
    ASSERT_EQ(model.blocks.size(), 1u);
    const DocTable* table = model.blocks[0].as<DocTable>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->headerRows, 1);
    ASSERT_EQ(table->rows.size(), 4u);
    // The line "| 4 |" has one cell and must be filled up to the three columns of the header.
    for (const auto& row : table->rows) EXPECT_EQ(row.size(), 3u);
    EXPECT_EQ(table->rows[2][0].text(), QStringLiteral("4"));
    // rows[0] is the header, so rows[2] is the short line. A filled-in cell holds one empty
    // paragraph and spans one column; a cell with no paragraphs at all would not compare equal.
    EXPECT_EQ(table->rows[2][1], DocTableCell({DocParagraph()}, 1));
    EXPECT_EQ(table->rows[3][1].text(), QStringLiteral("x"));
}

TEST(MarkdownReader, InlineFormattingAndLinks) {
    const DocModel model =
        read(QStringLiteral("*i* **b** `c` ~~s~~ [rel](docs/a%20b.md) [abs](https://e.org) [frag](#top)"));
    ASSERT_EQ(model.blocks.size(), 1u);
    // This reference points into model, which therefore has to stay alive as long as runs and the
    // pointers from find() are used.
    const auto& runs = model.blocks[0].as<DocBlock::Paragraph>()->paragraph.runs;
    // Matches the whole text of a run, so it also proves that the styled word was split from the
    // blanks around it. The result is null when no run fits.
    auto find = [&](const QString& text) -> const DocRun* {
        for (const DocRun& r : runs)
            if (r.text == text) return &r;
        return nullptr;
    };
    // Checked first because the lines below dereference the results of find() directly.
    ASSERT_TRUE(find(QStringLiteral("i")) && find(QStringLiteral("b")) && find(QStringLiteral("c")) &&
                find(QStringLiteral("s")));
    EXPECT_TRUE(find(QStringLiteral("i"))->italic);
    EXPECT_TRUE(find(QStringLiteral("b"))->bold);
    EXPECT_TRUE(find(QStringLiteral("c"))->code);
    EXPECT_TRUE(find(QStringLiteral("s"))->strikethrough);
    // Links stay as written: a relative one never turns into a file URL naming the user's folders.
    ASSERT_TRUE(find(QStringLiteral("rel")));
    // The %20 must stay encoded too: the target is copied, not decoded and rebuilt.
    EXPECT_EQ(find(QStringLiteral("rel"))->link, QStringLiteral("docs/a%20b.md"));
    EXPECT_EQ(find(QStringLiteral("abs"))->link, QStringLiteral("https://e.org"));
    EXPECT_EQ(find(QStringLiteral("frag"))->link, QStringLiteral("#top"));
}

// The base folder serves to find pictures. A link target is not joined with it, even when one is
// given.
TEST(MarkdownReader, RelativeLinksStayRelativeWithABaseFolder) {
    const DocModel model = read(QStringLiteral("[x](img/y.md)"), QStringLiteral("/home/someone/docs"));
    ASSERT_EQ(model.blocks.size(), 1u);
    EXPECT_EQ(model.blocks[0].as<DocBlock::Paragraph>()->paragraph.runs[0].link, QStringLiteral("img/y.md"));
}

// Coming back at all is the main check, since a reader that recursed once per level could exhaust
// the call stack. How the text is cut at depth is left open; it must just not vanish.
TEST(MarkdownReader, DeepNestingIsBounded) {
    struct Case {
        const char* name;
        QString text;
    };
    // Quotes and lists nest blocks, brackets and emphasis nest inline text, so both kinds of depth
    // are covered.
    const Case cases[] = {
        {"quotes", QString(200'000, u'>') + QStringLiteral(" x")},
        {"lists", QStringLiteral("- ").repeated(50'000) + u'x'},
        {"brackets", QString(200'000, u'[') + u'x' + QString(200'000, u']')},
        {"emphasis", QString(100'000, u'*') + u'x' + QString(100'000, u'*')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel model = read(c.text);
        EXPECT_FALSE(model.blocks.empty());
    }
}

// Gives each test a fresh temporary folder with two pictures inside docs and one beside it. Tests
// pass docs to read() as the base folder.
class MarkdownPictures : public ::testing::Test {
protected:
    // A fatal failure here, also one inside save(), makes GoogleTest skip the test body, so no
    // test runs on a half-built folder.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        docs = root_.filePath(QStringLiteral("docs"));
        ASSERT_TRUE(QDir().mkpath(docs));
        save(docs + QStringLiteral("/opaque.png"), false);
        save(docs + QStringLiteral("/alpha.png"), true);
        // This file really exists, so when "../outside.png" yields nothing, the reason is its
        // place and not a missing file.
        save(root_.filePath(QStringLiteral("outside.png")), false);
    }
    static void save(const QString& path, bool alpha) {
        QImage image(40, 20, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(alpha ? QColor(0, 0, 255, 100) : QColor(0, 0, 255));
        // ASSERT_TRUE returns from the function it stands in, which is why save() returns void;
        // SetUp() itself goes on to its next line.
        ASSERT_TRUE(image.save(path, "PNG"));
    }
    // Deletes the folder and its pictures when the fixture is destroyed, after each test.
    QTemporaryDir root_;
    QString docs;
};

TEST_F(MarkdownPictures, OnlyFromTheBaseFolder) {
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // The block's format is the stored one, not the file's: the opaque PNG turns into JPEG, while
    // the translucent one stays PNG because JPEG has no alpha channel. A refused picture leaves no
    // block, not even its alt text.
    const Case cases[] = {
        {"opaque becomes jpeg", QStringLiteral("![alt](opaque.png)"), {"Ijpeg"}},
        {"alpha stays png", QStringLiteral("![](alpha.png)"), {"Ipng"}},
        {"outside the folder", QStringLiteral("![x](../outside.png)"), {}},
        {"remote", QStringLiteral("![x](https://e.org/a.png)"), {}},
        {"splits a paragraph", QStringLiteral("a ![x](opaque.png) b"), {"P:a ", "Ijpeg", "P: b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shape(read(c.text, docs)), c.expected);
    }
    const DocModel model = read(QStringLiteral("![a *b*](opaque.png)"), docs);
    ASSERT_EQ(model.blocks.size(), 1u);
    const DocImage* image = model.blocks[0].as<DocImage>();
    EXPECT_EQ(image->altText, QStringLiteral("a b"));
    EXPECT_EQ(image->pixelWidth, 40);
    // The display size is half the pixel size on both sides, 40 to 20 and 20 to 10, which keeps
    // the proportions.
    EXPECT_DOUBLE_EQ(image->displayWidth, 20);
    EXPECT_DOUBLE_EQ(image->displayHeight, 10);
}

// Equality needs a model in the form the reader produces: bullets without a number, ordered items
// with one, and runs split where the style changes.
TEST(MarkdownRoundTrip, WrittenMarkdownReadsBackToTheSameBlocks) {
    auto styled = [](const QString& text, auto change) {
        DocRun r(text);
        change(r);
        return r;
    };
    auto para = [](std::vector<DocRun> runs) { return DocParagraph(std::move(runs)); };
    DocTable table;
    // The reader reports one header row for a pipe table, so the model has to say the same to
    // compare equal.
    table.headerRows = 1;
    table.rows = {{DocTableCell::fromText(QStringLiteral("h1")), DocTableCell::fromText(QStringLiteral("h|2"))},
                  {DocTableCell::fromText(QStringLiteral("a*b")), DocTableCell::fromText(QStringLiteral("c"))}};

    DocModel model;
    // The texts are chosen to break if escaping fails: a pipe in a cell, line starts that look
    // like a heading or a list, an entity, and a code block holding a line of three backticks,
    // which needs a longer fence. The rule has blocks after it because the writer drops one at the
    // very end.
    model.blocks = {
        DocBlock::heading(2, DocParagraph::fromText(QStringLiteral("Title #1"))),
        DocBlock::paragraph(para(
            {DocRun(QStringLiteral("plain ")), styled(QStringLiteral("bold"), [](DocRun& r) { r.bold = true; }),
             DocRun(QStringLiteral(" ")), styled(QStringLiteral("it"), [](DocRun& r) { r.italic = true; }),
             DocRun(QStringLiteral(" ")), styled(QStringLiteral("co`de"), [](DocRun& r) { r.code = true; }),
             DocRun(QStringLiteral(" ")), styled(QStringLiteral("gone"), [](DocRun& r) { r.strikethrough = true; }),
             DocRun(QStringLiteral(" ")),
             styled(QStringLiteral("link"), [](DocRun& r) { r.link = QStringLiteral("https://e.org/a?b=1&c"); }),
             DocRun(QStringLiteral(" 1 * 2 [x] <y> _z_ \\ ~ & &amp;"))})),
        DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("# not a heading\n- not a list\n2024. not either"))),
        DocBlock::listItem({false, 0, std::nullopt, DocParagraph::fromText(QStringLiteral("one"))}),
        DocBlock::listItem({true, 1, 1, DocParagraph::fromText(QStringLiteral("nested"))}),
        DocBlock::listItem({true, 1, 2, DocParagraph::fromText(QStringLiteral("nested two"))}),
        DocBlock::listItem({false, 0, std::nullopt, DocParagraph::fromText(QStringLiteral("two"))}),
        DocBlock::quote(DocParagraph::fromText(QStringLiteral("quoted"))),
        DocBlock::code(QStringLiteral("let x = 1\n```\n"), QStringLiteral("swift")),
        DocBlock::table(table),
        DocBlock::horizontalRule(),
        DocBlock::listItem({true, 0, 7, DocParagraph::fromText(QStringLiteral("seven"))}),
        DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("end"))),
    };
    const QString text = MarkdownWriter::string(model, std::nullopt).text;
    const DocModel back = MarkdownReader::model(text, std::nullopt);
    // Must be fatal, as the loop indexes both lists by i. The written text is added to the message
    // to show which side went wrong.
    ASSERT_EQ(back.blocks.size(), model.blocks.size()) << text.toStdString();
    for (std::size_t i = 0; i < model.blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.blocks[i], model.blocks[i]) << text.toStdString();
    }
}

}  // namespace
