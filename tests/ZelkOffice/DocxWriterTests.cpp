/*
 * Checks the Word writer by building small models, writing them in memory and looking at the
 * resulting package, either as raw XML text or as parsed nodes. Most tests go through Written,
 * which holds the bytes and an open archive over them, and through small builders for blocks,
 * runs, tables and pictures. Raw text is compared where the order of elements or the escaping
 * matters, and parsed nodes where a single value does. Tables of named cases cover the limits:
 * values that are out of range, not finite, empty or in conflict with each other. A few tests read
 * the bytes back with the reader, and one writes to disk to check what is left behind and how an
 * error is reported. Many expected numbers follow from the default A4 page, whose text width is
 * 11906 - 2 * 1134 = 9638 twips.
 */
#include "ZelkOffice/Docx/DocxWriter.h"

#include "ZelkOffice/Docx/DocxReader.h"

#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace zelk {
namespace {

// A written package, opened again for its parts.
struct Written {
    // Members are initialised in the order of their declaration, and zip is built from bytes, so
    // bytes has to stay first.
    QByteArray bytes;
    ZipReader zip;

    explicit Written(const DocModel& model) : bytes(DocxWriter::data(model)), zip(bytes) {}

    bool has(const QString& part) const { return zip.entry(part).has_value(); }
    // A part that is not in the package gives an empty string, so a check with contains simply
    // fails. In contrast, xml() dereferences the entry and needs a part that exists.
    QString text(const QString& part) const {
        const auto entry = zip.entry(part);
        return entry ? QString::fromUtf8(zip.data(*entry)) : QString();
    }
    XNode xml(const QString& part) const { return XNode::parse(zip.data(*zip.entry(part)), part); }
    // Returns the tree by value. The node pointers that lookups return point into it, so a caller
    // that keeps such a pointer must first keep the tree in a variable.
    XNode document() const { return xml(QStringLiteral("word/document.xml")); }
    // The body's content before the section properties, as written.
    QString bodyText() const {
        const QString doc = text(QStringLiteral("word/document.xml"));
        // The 8 is the length of "<w:body>", so the text starts right after the tag. The end is
        // the last "<w:sectPr>", which follows the last block.
        const qsizetype start = doc.indexOf(QLatin1String("<w:body>")) + 8;
        return doc.mid(start, doc.lastIndexOf(QLatin1String("<w:sectPr>")) - start);
    }
    std::vector<XNode> bodyChildren() const {
        const XNode doc = document();
        std::vector<XNode> out = doc.child(QStringLiteral("w:body"))->children;
        out.pop_back();  // w:sectPr
        return out;
    }
    // Lists the relationships of the document part in file order. The tests rely on that order:
    // indexes 0 to 2 are styles, numbering and settings, and links and pictures come from index 3
    // on, as rId4 and up. A relationship without TargetMode counts as internal.
    std::vector<OPCRelationship> rels() const {
        std::vector<OPCRelationship> out;
        const XNode root = xml(QStringLiteral("word/_rels/document.xml.rels"));
        for (const XNode& rel : root.children) {
            out.push_back({*rel[QStringLiteral("Id")], *rel[QStringLiteral("Type")], *rel[QStringLiteral("Target")],
                           rel[QStringLiteral("TargetMode")] == QStringLiteral("External")});
        }
        return out;
    }
};

QString val(const XNode* node, const char* attribute = "w:val") {
    if (!node) return QStringLiteral("<missing>");
    return node->attrs.value(QString::fromLatin1(attribute)).value_or(QStringLiteral("<none>"));
}

DocModel doc(std::vector<DocBlock> blocks) {
    DocModel model;
    model.blocks = std::move(blocks);
    return model;
}

DocBlock para(const QString& text) { return DocBlock::paragraph(DocParagraph::fromText(text)); }
DocBlock runsBlock(std::vector<DocRun> runs) { return DocBlock::paragraph(DocParagraph(std::move(runs))); }

// Makes a run with a link that is passed on as it is, blanks and capitals included, so that the
// tests can see what the writer makes of it.
DocRun linked(const QString& text, const QString& link) {
    DocRun run(text);
    run.link = link;
    return run;
}

DocListItem item(bool ordered, std::int64_t level, std::optional<std::int64_t> number = std::nullopt) {
    return DocListItem{ordered, level, number, DocParagraph::fromText(QStringLiteral("item"))};
}

// Makes a table with one row per inner list and one plain cell per text. Rows may differ in length
// or be empty, which the tests use to see how the writer completes or drops them. Header rows,
// widths and spans are left for the caller to set.
DocTable tableOf(std::vector<std::vector<QString>> texts) {
    DocTable table;
    for (const auto& row : texts) {
        std::vector<DocTableCell> cells;
        for (const QString& text : row) cells.push_back(DocTableCell::fromText(text));
        table.rows.push_back(std::move(cells));
    }
    return table;
}

QByteArray encodedImage(int width, int height, const char* format) {
    return testpictures::encoded(testpictures::filled(width, height, Qt::darkCyan), format);
}

// Encodes a real picture, so that the writer can decode it, in the encoding that its format names.
// Without display sizes DocImage::make decides them; the sizes expected further down show half a
// point per pixel.
DocImage picture(int width, int height, DocImageFormat format, std::optional<double> displayWidth = std::nullopt,
                 std::optional<double> displayHeight = std::nullopt) {
    return DocImage::make(encodedImage(width, height, format == DocImageFormat::png ? "PNG" : "JPEG"), format, width,
                          height, displayWidth, displayHeight);
}

const QString sectPrStart = QStringLiteral("<w:sectPr>");

// ---------------------------------------------------------------- package and body

TEST(DocxWriterPackage, PartsInOrderWithTheApplicationName) {
    DocModel model = doc({para(QStringLiteral("hello"))});
    model.title = QStringLiteral("  Report  ");
    const Written w(model);
    const QStringList expected = {
        QStringLiteral("[Content_Types].xml"),
        QStringLiteral("_rels/.rels"),
        QStringLiteral("docProps/core.xml"),
        QStringLiteral("docProps/app.xml"),
        QStringLiteral("word/document.xml"),
        QStringLiteral("word/styles.xml"),
        QStringLiteral("word/numbering.xml"),
        QStringLiteral("word/settings.xml"),
        QStringLiteral("word/_rels/document.xml.rels"),
    };
    EXPECT_EQ(w.zip.entryNames(), expected);
    EXPECT_TRUE(
        w.text(QStringLiteral("docProps/app.xml")).contains(QLatin1String("<Application>Vantrel</Application>")));
    EXPECT_TRUE(w.text(QStringLiteral("docProps/core.xml")).contains(QLatin1String("Report")));
    // Every part in this list is XML and must begin with the same declaration and line feed and
    // must parse.
    for (const QString& part : expected) {
        SCOPED_TRACE(part.toStdString());
        EXPECT_TRUE(
            w.text(part).startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n")));
        EXPECT_NO_THROW(w.xml(part));
    }
    const QString types = w.text(QStringLiteral("[Content_Types].xml"));
    EXPECT_TRUE(types.contains(QLatin1String(
        "PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"")));
    const XNode root = w.document();
    EXPECT_EQ(root.tag, QStringLiteral("w:document"));
}

// Fixes the smallest package. An empty model still gets one empty paragraph, three relationships
// and the bullet list definition, even though no list uses it. A page break is written with the
// block that follows it, so breaks at the end of the model have nothing to mark and leave no
// trace.
TEST(DocxWriterPackage, EmptyModelAndTrailingPageBreaks) {
    const Written empty(doc({}));
    EXPECT_EQ(empty.bodyText(), QStringLiteral("<w:p/>"));
    const auto rels = empty.rels();
    ASSERT_EQ(rels.size(), 3u);
    EXPECT_EQ(rels[0].id, QStringLiteral("rId1"));
    EXPECT_TRUE(rels[0].type.endsWith(QLatin1String("/styles")));
    EXPECT_EQ(rels[0].target, QStringLiteral("styles.xml"));
    EXPECT_TRUE(rels[1].type.endsWith(QLatin1String("/numbering")));
    EXPECT_TRUE(rels[2].type.endsWith(QLatin1String("/settings")));
    EXPECT_FALSE(empty.text(QStringLiteral("[Content_Types].xml")).contains(QLatin1String("image/")));
    const XNode numbering = empty.xml(QStringLiteral("word/numbering.xml"));
    ASSERT_EQ(numbering.childrenNamed(QStringLiteral("w:abstractNum")).size(), 1u);
    EXPECT_EQ(val(numbering.firstDescendant(QStringLiteral("w:nsid"))), QStringLiteral("2A6C0000"));
    ASSERT_EQ(numbering.childrenNamed(QStringLiteral("w:num")).size(), 1u);
    EXPECT_EQ(val(numbering.child(QStringLiteral("w:num")), "w:numId"), QStringLiteral("1"));

    const Written breaks(doc({DocBlock::pageBreak(), DocBlock::pageBreak()}));
    // A model made of nothing but page breaks must give the same document text as an empty one.
    EXPECT_EQ(breaks.text(QStringLiteral("word/document.xml")), empty.text(QStringLiteral("word/document.xml")));
    const Written trailing(doc({para(QStringLiteral("x")), DocBlock::pageBreak(), DocBlock::pageBreak()}));
    EXPECT_FALSE(trailing.bodyText().contains(QLatin1String("pageBreakBefore")));
    EXPECT_FALSE(trailing.bodyText().contains(QLatin1String("w:type=\"page\"")));
}

// Checks page size, orientation and margins. A size is given in points and written in twips, 20 to
// a point: 842 by 595 becomes 16840 by 11900. A size that is out of range or not a number is not
// cut to the limit; the whole page falls back to A4, even when the other side is usable. The
// narrow page of 4000 twips gets a margin of 666, a sixth of its width rounded down, in place of
// 1134.
TEST(DocxWriterPackage, PageGeometry) {
    struct Case {
        const char* name;
        std::optional<Size> page;
        std::int64_t w, h, margin;
        bool landscape;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"default A4", std::nullopt, 11906, 16838, 1134, false},
        {"bounds are strict", Size{36, 500}, 11906, 16838, 1134, false},
        {"not a number", Size{nan, 500}, 11906, 16838, 1134, false},
        {"too large", Size{20000, 500}, 11906, 16838, 1134, false},
        {"landscape", Size{842, 595}, 16840, 11900, 1134, true},
        {"small page", Size{200, 300}, 4000, 6000, 666, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocModel model;
        model.pageSize = c.page;
        const XNode root = Written(model).document();
        const XNode* size = root.firstDescendant(QStringLiteral("w:pgSz"));
        const XNode* margins = root.firstDescendant(QStringLiteral("w:pgMar"));
        EXPECT_EQ(val(size, "w:w").toLongLong(), c.w);
        EXPECT_EQ(val(size, "w:h").toLongLong(), c.h);
        EXPECT_EQ(val(size, "w:orient"), c.landscape ? QStringLiteral("landscape") : QStringLiteral("<none>"));
        for (const char* edge : {"w:top", "w:right", "w:bottom", "w:left"}) {
            EXPECT_EQ(val(margins, edge).toLongLong(), c.margin) << edge;
        }
        // The division is one of integers, so 1134 gives 567 and 666 gives 333.
        EXPECT_EQ(val(margins, "w:header").toLongLong(), c.margin / 2);
        EXPECT_EQ(val(margins, "w:footer").toLongLong(), c.margin / 2);
        EXPECT_EQ(val(margins, "w:gutter"), QStringLiteral("0"));
    }
}

// Font sizes are written in half points. The size is held between 6 and 72 points, so 5 gives 12
// and 100 gives 144. A size that is not finite cannot be placed in that range: infinity is not cut
// to 144 but, like the value that is not a number, replaced by 11 points, written as 22.
TEST(DocxWriterPackage, BodyFontSizeIsLimitedAndNeverUndefined) {
    struct Case {
        const char* name;
        double size;
        const char* halfPoints;
    };
    const Case cases[] = {
        {"below the range", 5, "12"},
        {"half point", 10.5, "21"},
        {"above the range", 100, "144"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "22"},
        {"infinite", std::numeric_limits<double>::infinity(), "22"},
        {"minus infinite", -std::numeric_limits<double>::infinity(), "22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocModel model;
        model.bodyFontSize = c.size;
        const XNode styles = Written(model).xml(QStringLiteral("word/styles.xml"));
        const XNode* defaults = styles.firstDescendant(QStringLiteral("w:rPrDefault"));
        EXPECT_EQ(val(defaults->firstDescendant(QStringLiteral("w:sz"))), QLatin1String(c.halfPoints));
        EXPECT_EQ(val(defaults->firstDescendant(QStringLiteral("w:szCs"))), QLatin1String(c.halfPoints));
    }
}

// Shows where a page break ends up. A paragraph takes it as a property, so the break needs no
// paragraph of its own there. With two breaks in a row the first has no block to mark and becomes
// an empty paragraph with the property. A table has no such property, so the break before one is a
// paragraph with a page break run.
TEST(DocxWriterBody, PageBreaksMarkTheFollowingBlock) {
    const QString pbPara = QStringLiteral("<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>");
    const QString pageRun = QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
    const QString spacing = QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr></w:p>");
    const DocTable t = tableOf({{QStringLiteral("c")}});

    {
        SCOPED_TRACE("break, break, paragraph");
        const QString body =
            Written(doc({DocBlock::pageBreak(), DocBlock::pageBreak(), para(QStringLiteral("x"))})).bodyText();
        // The first break gives the empty paragraph and the second marks the text, so the property
        // occurs twice.
        EXPECT_TRUE(body.startsWith(pbPara + QStringLiteral("<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r>")));
        EXPECT_EQ(body.count(QLatin1String("pageBreakBefore")), 2);
    }
    {
        SCOPED_TRACE("break before a table after a table");
        const QString body = Written(doc({DocBlock::table(t), DocBlock::pageBreak(), DocBlock::table(t)})).bodyText();
        EXPECT_TRUE(body.contains(QLatin1String("</w:tbl>") + pageRun + QLatin1String("<w:tbl>")));
        // The paragraph with the break already separates the tables, so the spacing paragraph is
        // not added as well.
        EXPECT_FALSE(body.contains(spacing));
        // A table at the end of the body is followed by an empty paragraph.
        EXPECT_TRUE(body.endsWith(QLatin1String("</w:tbl><w:p/>")));
    }
    {
        SCOPED_TRACE("two adjacent tables");
        const QString body = Written(doc({DocBlock::table(t), DocBlock::table(t)})).bodyText();
        // Word joins two tables that touch into one, so a paragraph without space after it is put
        // between them.
        EXPECT_TRUE(body.contains(QLatin1String("</w:tbl>") + spacing + QLatin1String("<w:tbl>")));
    }
    {
        SCOPED_TRACE("the break is not carried past its block");
        const QString body =
            Written(doc({DocBlock::pageBreak(), DocBlock::horizontalRule(), DocBlock::code(QStringLiteral("a")),
                         DocBlock::quote(DocParagraph::fromText(QStringLiteral("q")))}))
                .bodyText();
        // The rule takes the break, and the code and the quote after it must come out without one.
        // The writer therefore has to clear the pending break once a block has used it.
        EXPECT_EQ(body.count(QLatin1String("<w:pageBreakBefore/>")), 1);
        EXPECT_TRUE(body.startsWith(QLatin1String("<w:p><w:pPr><w:pageBreakBefore/><w:pBdr>")));
    }
}

// Compares the whole body for one block of each kind, so an extra property or element fails as
// surely as a missing one. Levels are limited rather than refused: heading 0 becomes 1, heading 9
// becomes 6, and list level 12 becomes 8, the deepest of the nine levels counted from 0. The
// indent of a quote and the language of a code block do not appear in the output. Code loses its
// closing line ends, CRLF included, while the inner ones become breaks; if no text is left, the
// paragraph has no run at all.
TEST(DocxWriterBody, BlockKindsAndTheirProperties) {
    DocParagraph centered = DocParagraph::fromText(QStringLiteral("t"), DocAlignment::center);
    struct Case {
        const char* name;
        DocBlock block;
        QString expected;
    };
    const QString run = QStringLiteral("<w:r><w:t xml:space=\"preserve\">t</w:t></w:r>");
    const Case cases[] = {
        {"heading level 0", DocBlock::heading(0, DocParagraph::fromText(QStringLiteral("t"))),
         QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>") + run + QStringLiteral("</w:p>")},
        {"heading level 9 centred", DocBlock::heading(9, centered),
         QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Heading6\"/><w:jc w:val=\"center\"/></w:pPr>") + run +
             QStringLiteral("</w:p>")},
        {"plain paragraph", para(QStringLiteral("t")), QStringLiteral("<w:p>") + run + QStringLiteral("</w:p>")},
        {"justified quote with its indent left to the style",
         DocBlock::quote(DocParagraph({DocRun(QStringLiteral("t"))}, DocAlignment::justify, 30)),
         QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Quote\"/><w:jc w:val=\"both\"/></w:pPr>") + run +
             QStringLiteral("</w:p>")},
        {"list item level 12",
         DocBlock::listItem(DocListItem{false, 12, std::nullopt, DocParagraph::fromText(QStringLiteral("t"))}),
         QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"8\"/>"
                        "<w:numId w:val=\"1\"/></w:numPr></w:pPr>") +
             run + QStringLiteral("</w:p>")},
        {"code with closing line feeds", DocBlock::code(QStringLiteral("a\n\n"), QStringLiteral("swift")),
         QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"SourceCode\"/></w:pPr><w:r><w:t xml:space=\"preserve\">a"
                        "</w:t></w:r></w:p>")},
        {"code with a closing CRLF and inner lines", DocBlock::code(QStringLiteral("a\nb\r\n")),
         QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"SourceCode\"/></w:pPr><w:r><w:t xml:space=\"preserve\">a"
                        "</w:t><w:br/><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>")},
        {"empty code", DocBlock::code(QStringLiteral("\n")),
         QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"SourceCode\"/></w:pPr></w:p>")},
        {"rule", DocBlock::horizontalRule(),
         QStringLiteral("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
                        "w:color=\"A6A6A6\"/></w:pBdr><w:spacing w:before=\"120\" w:after=\"240\"/><w:rPr>"
                        "<w:sz w:val=\"8\"/><w:szCs w:val=\"8\"/></w:rPr></w:pPr></w:p>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(doc({c.block})).bodyText(), c.expected);
    }
}

// An indent in points is written in twips, so 10 gives 200. It is limited to three quarters of the
// text width: 9638 * 3 / 4 = 7228.5, written as 7228. The value 1e300 does not fit an integer, so
// the limit has to be applied before the conversion. Zero, negative and non-finite indents write
// no element.
TEST(DocxWriterBody, ParagraphIndent) {
    struct Case {
        const char* name;
        double indent;
        const char* left;  // nullptr: no w:ind
    };
    const Case cases[] = {
        {"ten points", 10, "200"},
        {"beyond three quarters of the text width", 1e300, "7228"},
        {"zero", 0, nullptr},
        {"negative", -5, nullptr},
        {"infinite", std::numeric_limits<double>::infinity(), nullptr},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w(
            doc({DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("x"))}, DocAlignment::right, c.indent))}));
        // The tree is kept in a variable because ind points into it.
        const XNode root = w.document();
        const XNode* ind = root.firstDescendant(QStringLiteral("w:ind"));
        if (c.left)
            EXPECT_EQ(val(ind, "w:left"), QLatin1String(c.left));
        else
            EXPECT_EQ(ind, nullptr);
        // The alignment must be written whatever happens to the indent, and as the last property,
        // after w:ind.
        EXPECT_TRUE(w.bodyText().contains(QLatin1String("<w:jc w:val=\"right\"/></w:pPr>")));
    }
}

// Checks which list definition each item refers to. Bullets share number 1, and every ordered list
// gets the next free number, starting at 2. An ordered list lives on across deeper items, but it
// ends at a paragraph, at a page break, and at an item of the other kind on its own level.
TEST(DocxWriterBody, ListNumbering) {
    // Collects the list numbers in document order, one per list item, so a vector such as 2, 1, 2
    // shows at a glance which items belong together.
    const auto numIds = [](const Written& w) {
        std::vector<QString> out;
        const XNode root = w.document();
        for (const XNode* n : root.descendants(QStringLiteral("w:numId"))) out.push_back(val(n));
        return out;
    };
    {
        SCOPED_TRACE("ordered list continues across a deeper bullet");
        const Written w(doc({DocBlock::listItem(item(true, 0, 3)), DocBlock::listItem(item(false, 1)),
                             DocBlock::listItem(item(true, 0, 4))}));
        // The bullet at level 1 lies inside the ordered list, so the third item returns to list 2.
        // Its own number 4 starts no new list; it is simply what counting on from 3 gives.
        EXPECT_EQ(numIds(w), (std::vector<QString>{"2", "1", "2"}));
        const XNode numbering = w.xml(QStringLiteral("word/numbering.xml"));
        const auto abstracts = numbering.childrenNamed(QStringLiteral("w:abstractNum"));
        ASSERT_EQ(abstracts.size(), 2u);
        // The first w:start found belongs to level 0, the level of the item that opened the list
        // with 3.
        EXPECT_EQ(val(abstracts[1]->firstDescendant(QStringLiteral("w:start"))), QStringLiteral("3"));
    }
    {
        SCOPED_TRACE("a paragraph starts a new list");
        const Written w(
            doc({DocBlock::listItem(item(true, 0)), para(QStringLiteral("p")), DocBlock::listItem(item(true, 0)),
                 DocBlock::pageBreak(), DocBlock::listItem(item(true, 0, -4))}));
        // The paragraph ends the first list and the page break ends the second, so three items
        // make three lists, and none of them continues the numbers of another.
        EXPECT_EQ(numIds(w), (std::vector<QString>{"2", "3", "4"}));
        const XNode numbering = w.xml(QStringLiteral("word/numbering.xml"));
        std::vector<QString> abstractIds, nums, targets;
        for (const XNode* a : numbering.childrenNamed(QStringLiteral("w:abstractNum"))) {
            abstractIds.push_back(val(a, "w:abstractNumId"));
        }
        for (const XNode* n : numbering.childrenNamed(QStringLiteral("w:num"))) {
            nums.push_back(val(n, "w:numId"));
            targets.push_back(val(n->child(QStringLiteral("w:abstractNumId"))));
        }
        EXPECT_EQ(abstractIds, (std::vector<QString>{"0", "1", "2", "3"}));
        EXPECT_EQ(nums, (std::vector<QString>{"1", "2", "3", "4"}));
        // Each list has a definition of its own instead of sharing one. Definitions count from 0
        // and lists from 1, so list n points to definition n - 1.
        EXPECT_EQ(targets, (std::vector<QString>{"0", "1", "2", "3"}));
        // A negative number starts at 0.
        const XNode* last = numbering.childrenNamed(QStringLiteral("w:abstractNum")).back();
        EXPECT_EQ(val(last->firstDescendant(QStringLiteral("w:start"))), QStringLiteral("0"));
    }
    {
        SCOPED_TRACE("a change of kind at one level");
        const Written w(doc({DocBlock::listItem(item(true, 0)), DocBlock::listItem(item(false, 0)),
                             DocBlock::listItem(item(true, 0))}));
        // The bullet at the same level ends the ordered list, so the third item opens list 3 and
        // does not go back to 2.
        EXPECT_EQ(numIds(w), (std::vector<QString>{"2", "1", "3"}));
    }
}

// A single item at level 2 with number 5 is enough to look into both definitions: the shared
// bullets at index 0 and the ordered list at index 1. Both must describe all nine levels,
// whichever of them the document uses.
TEST(DocxWriterBody, NumberingLevels) {
    const Written w(doc({DocBlock::listItem(item(true, 2, 5))}));
    const XNode numbering = w.xml(QStringLiteral("word/numbering.xml"));
    const auto abstracts = numbering.childrenNamed(QStringLiteral("w:abstractNum"));
    ASSERT_EQ(abstracts.size(), 2u);

    const auto bullets = abstracts[0]->childrenNamed(QStringLiteral("w:lvl"));
    ASSERT_EQ(bullets.size(), 9u);
    EXPECT_EQ(val(bullets[8]->child(QStringLiteral("w:lvlText"))), QStringLiteral("\u25AA"));
    EXPECT_EQ(val(bullets[1]->child(QStringLiteral("w:lvlText"))), QStringLiteral("\u25E6"));
    // The indent grows by 720 twips a level, so level 8 has (8 + 1) * 720 = 6480.
    EXPECT_EQ(val(bullets[8]->firstDescendant(QStringLiteral("w:ind")), "w:left"), QStringLiteral("6480"));
    EXPECT_EQ(val(bullets[8]->firstDescendant(QStringLiteral("w:rFonts")), "w:hint"), QStringLiteral("default"));

    // The identifier goes up by one with each definition; the bullets have the same value ending
    // in 0000. Word uses it to tell list definitions apart.
    EXPECT_EQ(val(abstracts[1]->child(QStringLiteral("w:nsid"))), QStringLiteral("2A6C0001"));
    const auto levels = abstracts[1]->childrenNamed(QStringLiteral("w:lvl"));
    ASSERT_EQ(levels.size(), 9u);
    for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(i);
        // The start number belongs to the level of the item that opens the list. The other eight
        // levels keep 1, so lists nested in this one start normally.
        EXPECT_EQ(val(levels[i]->child(QStringLiteral("w:start"))), i == 2 ? QStringLiteral("5") : QStringLiteral("1"));
        EXPECT_EQ(val(levels[i]->firstDescendant(QStringLiteral("w:rFonts"))), QStringLiteral("<missing>"));
    }
    EXPECT_EQ(val(levels[2]->child(QStringLiteral("w:numFmt"))), QStringLiteral("lowerRoman"));
    // In this pattern %3 stands for the number of the third level. Word counts levels from 1 here,
    // while the index counts from 0.
    EXPECT_EQ(val(levels[2]->child(QStringLiteral("w:lvlText"))), QStringLiteral("%3."));
    // The formats repeat with depth, so a level below the third again uses letters or another of
    // the earlier formats.
    EXPECT_EQ(val(levels[4]->child(QStringLiteral("w:numFmt"))), QStringLiteral("lowerLetter"));
}

// Japanese text found anywhere in the written content sets the East Asian language and the tighter
// punctuation. The cases put it in one place at a time, a table cell, the title or a code block,
// so that a place the search skips is noticed. Hangul must not count, as it belongs to another
// language.
TEST(DocxWriterBody, JapaneseTextDecidesLanguageAndSpacing) {
    DocTable cellTable = tableOf({{QStringLiteral("x"), QStringLiteral("漢字")}});
    // The data cannot be decoded, so the alternative text is what the writer has left of the
    // picture. Even so, its Japanese does not count for the language.
    DocImage altImage =
        DocImage::make(QByteArray("not a picture"), DocImageFormat::png, 1, 1, 1, 1, QStringLiteral("日本語"));
    struct Case {
        const char* name;
        DocModel model;
        bool japanese;
    };
    DocModel titled = doc({para(QStringLiteral("x"))});
    titled.title = QStringLiteral("ｶﾀｶﾅ");
    const Case cases[] = {
        {"only in a table cell", doc({DocBlock::table(cellTable)}), true},
        {"only in a title of halfwidth katakana", titled, true},
        {"only in a code block", doc({DocBlock::code(QStringLiteral("// ひらがな"))}), true},
        {"only in a picture's alternative text", doc({DocBlock::image(altImage)}), false},
        {"Hangul is not Japanese", doc({para(QStringLiteral("한국어"))}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w(c.model);
        const XNode styles = w.xml(QStringLiteral("word/styles.xml"));
        const XNode* lang = styles.firstDescendant(QStringLiteral("w:lang"));
        EXPECT_EQ(val(lang, "w:eastAsia"), c.japanese ? QStringLiteral("ja-JP") : QStringLiteral("<none>"));
        EXPECT_EQ(val(lang), QStringLiteral("en-US"));
        // The temporary tree lives until the end of the whole expression, so the pointer is still
        // valid when val() reads it.
        EXPECT_EQ(val(w.xml(QStringLiteral("word/settings.xml"))
                          .firstDescendant(QStringLiteral("w:characterSpacingControl"))),
                  c.japanese ? QStringLiteral("compressPunctuation") : QStringLiteral("doNotCompress"));
    }
}

// ---------------------------------------------------------------- styles and settings

TEST(DocxWriterStyles, SizesFollowTheBodySize) {
    struct Case {
        double body;
        std::vector<QString> sizes;  // title, headings 1 to 6, code
    };
    const Case cases[] = {
        {10.5, {"48", "37", "30", "26", "23", "21", "21", "19"}},
        {12, {"55", "42", "35", "30", "26", "24", "24", "22"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        DocModel model;
        model.bodyFontSize = c.body;
        const XNode styles = Written(model).xml(QStringLiteral("word/styles.xml"));
        // The map holds pointers into styles, so it must not outlive that tree. An unknown id
        // gives a null pointer, which the lookups below dereference; the ids used there have to
        // exist.
        QHash<QString, const XNode*> byId;
        for (const XNode* s : styles.childrenNamed(QStringLiteral("w:style"))) byId.insert(val(s, "w:styleId"), s);
        ASSERT_EQ(byId.size(), 17);
        std::vector<QString> sizes;
        for (const char* id :
             {"Title", "Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6", "SourceCode"}) {
            sizes.push_back(val(byId.value(QLatin1String(id))->firstDescendant(QStringLiteral("w:sz"))));
        }
        EXPECT_EQ(sizes, c.sizes);
        // Code inside a line and code blocks must have the same size. Index 7 is the last of the
        // expected sizes, the one for SourceCode.
        EXPECT_EQ(val(byId.value(QStringLiteral("VerbatimChar"))->firstDescendant(QStringLiteral("w:sz"))), c.sizes[7]);
        EXPECT_EQ(byId.value(QStringLiteral("Heading1"))->child(QStringLiteral("w:unhideWhenUsed")), nullptr);
        EXPECT_NE(byId.value(QStringLiteral("Heading2"))->child(QStringLiteral("w:unhideWhenUsed")), nullptr);
        for (int n = 1; n <= 6; ++n) {
            const XNode* style = byId.value(QStringLiteral("Heading") + QString::number(n));
            // Heading6 has the same size as Heading5, and italics tell the two apart.
            EXPECT_EQ(style->firstDescendant(QStringLiteral("w:i")) != nullptr, n == 6) << n;
            // Outline levels count from 0, so Heading1 has level 0. Word builds its navigation and
            // tables of contents from them.
            EXPECT_EQ(val(style->firstDescendant(QStringLiteral("w:outlineLvl"))), QString::number(n - 1));
            EXPECT_EQ(val(style->firstDescendant(QStringLiteral("w:spacing")), "w:before"),
                      n <= 2 ? QStringLiteral("360") : QStringLiteral("240"));
        }
    }
}

// Shows how the body font of the model fills the two kinds of font slots. A Western name goes to
// the Latin slots and an East Asian one to the East Asian slot, and the slot that is not filled
// keeps its default, Arial or Yu Gothic. PostScript names are turned into family names, so
// TimesNewRomanPSMT becomes Times New Roman, and a Hiragino mincho is replaced by Yu Mincho. A
// name that begins with a dot is ignored.
TEST(DocxWriterStyles, DocumentDefaultFonts) {
    struct Case {
        const char* name;
        std::optional<QString> bodyFont;
        const char* latin;
        const char* eastAsia;
    };
    const Case cases[] = {
        {"none", std::nullopt, "Arial", "Yu Gothic"},
        {"Western family", QStringLiteral("TimesNewRomanPSMT"), "Times New Roman", "Yu Gothic"},
        {"East Asian mincho", QStringLiteral("HiraMinProN-W3"), "Arial", "Yu Mincho"},
        {"East Asian kept", QStringLiteral("SimSun"), "Arial", "SimSun"},
        {"escaped name", QStringLiteral("Foo & Bar"), "Foo & Bar", "Yu Gothic"},
        {"dot name", QStringLiteral(".SFNS"), "Arial", "Yu Gothic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocModel model;
        model.bodyFontName = c.bodyFont;
        const Written w(model);
        const XNode styles = w.xml(QStringLiteral("word/styles.xml"));
        const XNode* fonts =
            styles.firstDescendant(QStringLiteral("w:rPrDefault"))->firstDescendant(QStringLiteral("w:rFonts"));
        EXPECT_EQ(val(fonts, "w:ascii"), QString::fromUtf8(c.latin));
        EXPECT_EQ(val(fonts, "w:hAnsi"), QString::fromUtf8(c.latin));
        EXPECT_EQ(val(fonts, "w:cs"), QString::fromUtf8(c.latin));
        EXPECT_EQ(val(fonts, "w:eastAsia"), QString::fromUtf8(c.eastAsia));
    }
    DocModel model;
    model.bodyFontName = QStringLiteral("Foo & Bar");
    // The parsed attribute above is already unescaped, so the escaping of the ampersand can be
    // seen only in the raw text.
    EXPECT_TRUE(Written(model).text(QStringLiteral("word/styles.xml")).contains(QLatin1String("\"Foo &amp; Bar\"")));
}

// Checks the settings by value. The tab stop of 720 twips is half an inch, and without the
// compatibility setting Word would open the file in its compatibility mode.
TEST(DocxWriterStyles, SettingsPart) {
    const XNode settings = Written(doc({})).xml(QStringLiteral("word/settings.xml"));
    EXPECT_EQ(val(settings.child(QStringLiteral("w:zoom")), "w:percent"), QStringLiteral("100"));
    EXPECT_EQ(val(settings.child(QStringLiteral("w:defaultTabStop"))), QStringLiteral("720"));
    const XNode* compat = settings.firstDescendant(QStringLiteral("w:compatSetting"));
    EXPECT_EQ(val(compat, "w:name"), QStringLiteral("compatibilityMode"));
    EXPECT_EQ(val(compat), QStringLiteral("15"));
}

// ---------------------------------------------------------------- runs and hyperlinks

// The properties of the first run of a one-paragraph document, as written.
QString runProperties(const DocRun& run, double bodySize = 12) {
    DocModel model = doc({runsBlock({run})});
    model.bodyFontSize = bodySize;
    const QString body = Written(model).bodyText();
    const qsizetype start = body.indexOf(QLatin1String("<w:rPr>"));
    if (start < 0) return {};
    const qsizetype end = body.indexOf(QLatin1String("</w:rPr>"), start);
    return body.mid(start + 7, end - start - 7);
}

// The schema for run properties is a sequence, so the elements must come in this order, and the
// whole string is compared to fix it. The second and third runs show how code and links compete
// for the single character style that a run can have.
TEST(DocxWriterRuns, PropertiesInSchemaOrder) {
    DocRun all(QStringLiteral("x"));
    all.bold = all.italic = all.underline = all.strikethrough = true;
    all.fontName = QStringLiteral("Georgia-Bold");
    // 0.2 * 255 is 51, or 33 in hexadecimal, which gives the colour 330000 below.
    all.color = DocColor{0.2, 0, 0, 1};
    all.fontSize = 14;
    // White is written as shading with a fill and not as a named highlight.
    all.highlight = DocColor{1, 1, 1, 1};
    EXPECT_EQ(runProperties(all),
              QStringLiteral("<w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\" w:cs=\"Georgia\"/><w:b/><w:bCs/>"
                             "<w:i/><w:iCs/><w:strike/><w:color w:val=\"330000\"/><w:sz w:val=\"28\"/>"
                             "<w:szCs w:val=\"28\"/><w:u w:val=\"single\"/>"
                             "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFFFF\"/>"));

    DocRun code(QStringLiteral("x"));
    code.code = true;
    // The font is expected to vanish, because the style for code brings its own.
    code.fontName = QStringLiteral("Menlo");
    EXPECT_EQ(runProperties(code), QStringLiteral("<w:rStyle w:val=\"VerbatimChar\"/><w:noProof/>"));

    DocRun linkedCode = linked(QStringLiteral("x"), QStringLiteral("https://example.org"));
    // The link takes the character style, so the font for code has to be written on the run
    // itself. The underline is not written, as the link style is in charge of the look.
    linkedCode.code = true;
    linkedCode.underline = true;
    EXPECT_EQ(runProperties(linkedCode),
              QStringLiteral("<w:rStyle w:val=\"Hyperlink\"/><w:rFonts w:ascii=\"Courier New\" "
                             "w:hAnsi=\"Courier New\" w:cs=\"Courier New\"/><w:noProof/>"));
}

// Collects values that would change nothing, cannot be written or have to be limited. An empty
// expected string means that the run gets no properties at all. The first group is about colour
// and size: nearly black and fully transparent colours are left out, as are a size equal to the
// body, a size of zero and one that is not finite. Usable sizes are held between 1 and 1638
// points, so 0.5 gives 2 half points and 5000 gives 3276.
TEST(DocxWriterRuns, ValuesThatAreLeftOutOrLimited) {
    struct Case {
        const char* name;
        DocRun run;
        double body;
        QString expected;
    };
    // Makes a plain run and lets the case change one field, so what a case writes comes from that
    // field alone.
    const auto with = [](auto set) {
        DocRun run(QStringLiteral("x"));
        set(run);
        return run;
    };
    const Case cases[] = {
        {"nearly black colour",
         with([](DocRun& r) {
             r.color = DocColor{0.1, 0.1, 0.1, 1};
         }),
         12,
         {}},
        {"transparent colour",
         with([](DocRun& r) {
             r.color = DocColor{1, 0, 0, 0};
         }),
         12,
         {}},
        {"size equal to the body", with([](DocRun& r) { r.fontSize = 10.5; }), 10.5, {}},
        {"tiny size", with([](DocRun& r) { r.fontSize = 0.5; }), 12,
         QStringLiteral("<w:sz w:val=\"2\"/><w:szCs w:val=\"2\"/>")},
        {"huge size", with([](DocRun& r) { r.fontSize = 5000; }), 12,
         QStringLiteral("<w:sz w:val=\"3276\"/><w:szCs w:val=\"3276\"/>")},
        {"infinite size", with([](DocRun& r) { r.fontSize = std::numeric_limits<double>::infinity(); }), 12, {}},
        {"zero size", with([](DocRun& r) { r.fontSize = 0; }), 12, {}},
        {"yellow highlight", with([](DocRun& r) {
             r.highlight = DocColor{1, 1, 0, 1};
         }),
         12, QStringLiteral("<w:highlight w:val=\"yellow\"/>")},
        {"grey highlight", with([](DocRun& r) {
             // The match with a named highlight is not exact to the last digit of the colour but
             // is close: this even grey gets a name, while the next case, with 0.49 for blue, does
             // not. There 0.5 * 255 rounds to 128 and 0.49 * 255 to 125, which gives the fill
             // 80807D.
             r.highlight = DocColor{0.5, 0.5, 0.5, 1};
         }),
         12, QStringLiteral("<w:highlight w:val=\"darkGray\"/>")},
        {"nearly grey highlight", with([](DocRun& r) {
             r.highlight = DocColor{0.5, 0.5, 0.49, 1};
         }),
         12, QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"80807D\"/>")},
        {"transparent highlight",
         with([](DocRun& r) {
             r.highlight = DocColor{1, 1, 0, 0};
         }),
         12,
         {}},
        {"font without a family", with([](DocRun& r) { r.fontName = QStringLiteral("  "); }), 12, {}},
        {"font equal to the body default", with([](DocRun& r) { r.fontName = QStringLiteral("ArialMT"); }), 12, {}},
        {"East Asian font", with([](DocRun& r) { r.fontName = QStringLiteral("ＭＳ 明朝"); }), 12,
         QStringLiteral("<w:rFonts w:ascii=\"Yu Mincho\" w:eastAsia=\"Yu Mincho\" w:hAnsi=\"Yu Mincho\"/>")},
        {"East Asian font equal to one default only", with([](DocRun& r) { r.fontName = QStringLiteral("Meiryo"); }),
         12, QStringLiteral("<w:rFonts w:ascii=\"Yu Gothic\" w:eastAsia=\"Yu Gothic\" w:hAnsi=\"Yu Gothic\"/>")},
    };
    // The font cases follow the same rule as sizes: a font that equals the default is left out.
    // ArialMT is the same family as the default Arial. Meiryo becomes Yu Gothic, which equals the
    // East Asian default but not the Latin one, so it must still be written or Latin letters would
    // appear in Arial.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runProperties(c.run, c.body), c.expected);
    }
}

// Text is split into pieces at breaks and tabs, all inside one run. CRLF counts as one break, and
// a CR or LF alone as one each, so CR CR LF gives two: the lone CR and then the pair. Forbidden
// control characters are dropped, since XML cannot hold them. The two halves of a surrogate pair
// must stay together and must not be taken for forbidden characters one by one.
TEST(DocxWriterRuns, RunText) {
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const auto t = [](const char* s) {
        return QStringLiteral("<w:t xml:space=\"preserve\">") + QString::fromUtf8(s) + QStringLiteral("</w:t>");
    };
    const Case cases[] = {
        {"CRLF is one break", QStringLiteral("a\r\nb"), t("a") + QStringLiteral("<w:br/>") + t("b")},
        {"lone CR and LF", QStringLiteral("a\rb\nc"), t("a") + "<w:br/>" + t("b") + "<w:br/>" + t("c")},
        {"CR CR LF", QStringLiteral("a\r\r\n"), t("a") + QStringLiteral("<w:br/><w:br/>")},
        {"only a tab", QStringLiteral("\t"), QStringLiteral("<w:tab/>")},
        {"form feed", QStringLiteral("a\fb"), t("a") + QStringLiteral("<w:br w:type=\"page\"/>") + t("b")},
        {"other breaks", QStringLiteral("\v\u0085\u2028\u2029"), QStringLiteral("<w:br/><w:br/><w:br/><w:br/>")},
        {"escaped and forbidden characters", QStringLiteral("a<&>\u0001b"), t("a&lt;&amp;&gt;b")},
        {"surrogate pair", QStringLiteral("😀"), t("😀")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString body = Written(doc({para(c.text)})).bodyText();
        EXPECT_EQ(body, QStringLiteral("<w:p><w:r>") + c.expected + QStringLiteral("</w:r></w:p>"));
    }
}

// Links with the same target share one relationship, wherever in the document they are.
// Neighbouring runs with the same target also share one hyperlink element, so Word shows them as a
// single link even when their formatting differs.
TEST(DocxWriterLinks, SharedRelationshipsAndGrouping) {
    const QString target = QStringLiteral("https://example.org/a");
    DocTable cells = tableOf({{QStringLiteral("c")}});
    // A cell made by tableOf has one paragraph with one run, so the link can be set here directly.
    cells.rows[0][0].paragraphs[0].runs[0].link = target;
    const Written w(doc({runsBlock({linked(QStringLiteral("a"), target), DocRun(QStringLiteral("b")),
                                    linked(QStringLiteral("c"), target)}),
                         runsBlock({linked(QStringLiteral("d"), QStringLiteral("https://x.test/")),
                                    [] {
                                        // The leading blank is there on purpose: targets are
                                        // compared after they have been cleaned up, so this run
                                        // still joins the one before it.
                                        DocRun r = linked(QStringLiteral("e"), QStringLiteral(" https://x.test/"));
                                        r.bold = true;
                                        return r;
                                    }()}),
                         DocBlock::table(cells)}));
    const XNode root = w.document();
    const auto links = root.descendants(QStringLiteral("w:hyperlink"));
    // Five linked runs give four elements: two in the first paragraph, kept apart by the plain
    // run, one for the pair in the second, and one in the cell.
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(val(links[0], "r:id"), QStringLiteral("rId4"));
    EXPECT_EQ(val(links[1], "r:id"), QStringLiteral("rId4"));
    EXPECT_EQ(val(links[2], "r:id"), QStringLiteral("rId5"));
    EXPECT_EQ(links[2]->childrenNamed(QStringLiteral("w:r")).size(), 2u);
    // The cell comes last but gets rId4 again, because ids are given at the first use of a target
    // and then reused.
    EXPECT_EQ(val(links[3], "r:id"), QStringLiteral("rId4"));
    EXPECT_EQ(val(links[0], "w:history"), QStringLiteral("1"));
    // The run between the links stays outside them.
    EXPECT_EQ(root.firstDescendant(QStringLiteral("w:p"))->childrenNamed(QStringLiteral("w:r")).size(), 1u);

    const auto rels = w.rels();
    // The three fixed relationships and the two different targets make 5.
    ASSERT_EQ(rels.size(), 5u);
    EXPECT_EQ(rels[3].target, target);
    EXPECT_TRUE(rels[3].external);
    EXPECT_TRUE(rels[3].type.endsWith(QLatin1String("/hyperlink")));
    EXPECT_EQ(rels[4].target, QStringLiteral("https://x.test/"));
}

// Shows which links are written and in what form. A web or mail target keeps its spelling,
// capitals included, and an address that begins with www gets a scheme in front. Characters that a
// URI cannot hold are percent-encoded as UTF-8 bytes. An escape that is already valid stays: %41
// is kept, while the percent sign in %zz and the one at the end become %25. For any other target
// in the table the text is written without a link.
TEST(DocxWriterLinks, Targets) {
    struct Case {
        const char* name;
        QString link;
        std::optional<QString> target;
    };
    const Case cases[] = {
        {"plain https", QStringLiteral("https://example.org/x?y=1#z"), QStringLiteral("https://example.org/x?y=1#z")},
        {"www in capitals", QStringLiteral("WWW.Example.org/Path"), QStringLiteral("http://WWW.Example.org/Path")},
        {"scheme in capitals", QStringLiteral("HTTPS://Example.org/A"), QStringLiteral("HTTPS://Example.org/A")},
        {"mail", QStringLiteral("mailto:someone@example.org"), QStringLiteral("mailto:someone@example.org")},
        {"blank", QStringLiteral("https://e.org/a b"), QStringLiteral("https://e.org/a%20b")},
        {"percent escapes", QStringLiteral("https://e.org/%41%zz%"), QStringLiteral("https://e.org/%41%25zz%25")},
        {"non-ASCII letter", QStringLiteral("https://e.org/é"), QStringLiteral("https://e.org/%C3%A9")},
        {"quote and angle brackets", QStringLiteral("https://e.org/\"<>"), QStringLiteral("https://e.org/%22%3C%3E")},
        {"inside the document", QStringLiteral("#section"), std::nullopt},
        {"no scheme", QStringLiteral("example.org/x"), std::nullopt},
        {"script", QStringLiteral("javascript:alert(1)"), std::nullopt},
        {"other scheme", QStringLiteral("gopher://e.org"), std::nullopt},
        {"blank only", QStringLiteral(" \n"), std::nullopt},
        // Only web and mail targets are written as links, as in every other written format.
        {"local file", QStringLiteral("file:///etc/passwd"), std::nullopt},
        {"network share", QStringLiteral("file://server/share"), std::nullopt},
        {"ftp", QStringLiteral("ftp://e.org/f"), std::nullopt},
        {"telephone", QStringLiteral("tel:+81-3-1234"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Written w(doc({runsBlock({linked(QStringLiteral("x"), c.link)})}));
        const auto rels = w.rels();
        const QString body = w.bodyText();
        if (c.target) {
            // One relationship more than the three fixed ones means that the link was written.
            ASSERT_EQ(rels.size(), 4u);
            EXPECT_EQ(rels[3].target, *c.target);
            EXPECT_TRUE(body.contains(QLatin1String("<w:rStyle w:val=\"Hyperlink\"/>")));
        } else {
            EXPECT_EQ(rels.size(), 3u);
            // Both spellings are checked, because the element name has a small letter and the
            // style name a capital. A run without a link must not look like one either.
            EXPECT_FALSE(body.contains(QLatin1String("hyperlink")));
            EXPECT_FALSE(body.contains(QLatin1String("Hyperlink")));
        }
    }
}

// ---------------------------------------------------------------- tables

std::vector<std::int64_t> gridOf(const XNode& tbl) {
    std::vector<std::int64_t> out;
    for (const XNode* col :
         tbl.firstDescendant(QStringLiteral("w:tblGrid"))->childrenNamed(QStringLiteral("w:gridCol"))) {
        out.push_back(val(col, "w:w").toLongLong());
    }
    return out;
}

// Writes a document with one table and returns a copy of its node, because the tree it was found
// in ends with this function. If the writer left the table out, an empty node is returned.
XNode onlyTable(const DocTable& table) {
    const Written w(doc({DocBlock::table(table)}));
    const XNode root = w.document();
    const XNode* tbl = root.firstDescendant(QStringLiteral("w:tbl"));
    if (!tbl) return {};
    return *tbl;
}

// Column widths are shared out over the text width of 9638 twips. Given widths act as weights and
// not as measures, and they are ignored when their count is wrong or they are all zero; the length
// of the text then decides. That length is counted from 3 to 40, with wide characters as two, and
// its effect is softened: 3 and 10 characters give 3411 and 6227, which is the ratio of their
// square roots.
TEST(DocxWriterTables, ColumnGrid) {
    const auto withWidths = [](DocTable t, std::vector<double> widths) {
        t.columnWidths = std::move(widths);
        return t;
    };
    const DocTable two = tableOf({{QStringLiteral("abc"), QStringLiteral("abcdefghij")}});
    struct Case {
        const char* name;
        DocTable table;
        std::vector<std::int64_t> grid;
    };
    const Case cases[] = {
        {"given weights", withWidths(tableOf({{QStringLiteral("a"), QStringLiteral("b")}}), {1, 3}), {2410, 7229}},
        {"text widths", two, {3411, 6227}},
        {"all given widths zero", withWidths(two, {0, 0}), {3411, 6227}},
        {"given widths of the wrong count", withWidths(two, {1, 2, 3}), {3411, 6227}},
        {"a long text counts as 40", tableOf({{QString(100, u'x'), QString(40, u'y')}}), {4819, 4819}},
        {"wide characters count twice", tableOf({{QStringLiteral("漢字"), QStringLiteral("abcd")}}), {4819, 4819}},
        {"empty columns keep weight three", tableOf({{QString(), QString()}}), {4819, 4819}},
        {"the floor of 0.4 of an equal share",
         withWidths(tableOf({{QStringLiteral("a"), QStringLiteral("b")}}), {1, 100}),
         {1620, 8018}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XNode tbl = onlyTable(c.table);
        EXPECT_EQ(gridOf(tbl), c.grid);
        // The columns are rounded one by one, so their sum can differ from the text width: 2410 +
        // 7229 is 9639. The width of the table must equal the sum of the columns and not the 9638
        // they were derived from.
        std::int64_t sum = 0;
        for (std::int64_t w : c.grid) sum += w;
        EXPECT_EQ(val(tbl.firstDescendant(QStringLiteral("w:tblW")), "w:w").toLongLong(), sum);
    }
}

// Word tables can have at most 63 columns. A 64th is not dropped: its text is added to the last
// cell after a tab, in the same paragraph. Exactly 63 columns is still within the limit, and then
// the given widths stay in use.
TEST(DocxWriterTables, SixtyFourColumnsFoldIntoTheLast) {
    std::vector<QString> row;
    for (int i = 1; i <= 64; ++i) row.push_back(QString::number(i));
    const XNode tbl = onlyTable(tableOf({row}));
    ASSERT_EQ(gridOf(tbl).size(), 63u);
    const auto cells = tbl.firstDescendant(QStringLiteral("w:tr"))->childrenNamed(QStringLiteral("w:tc"));
    ASSERT_EQ(cells.size(), 63u);
    const auto texts = cells[62]->descendants(QStringLiteral("w:t"));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, QStringLiteral("63"));
    EXPECT_EQ(texts[1]->text, QStringLiteral("64"));
    EXPECT_EQ(cells[62]->descendants(QStringLiteral("w:tab")).size(), 1u);
    EXPECT_EQ(cells[62]->descendants(QStringLiteral("w:p")).size(), 1u);

    std::vector<QString> sixtyThree(row.begin(), row.begin() + 63);
    DocTable kept = tableOf({sixtyThree});
    kept.columnWidths = std::vector<double>(63, 1.0);
    kept.columnWidths->back() = 1000;
    const std::vector<std::int64_t> grid = gridOf(onlyTable(kept));
    ASSERT_EQ(grid.size(), 63u);
    // The given widths are kept; no column is narrower than 100 twips.
    EXPECT_EQ(grid.front(), 100);
    // The weights add up to 1062, so the floor is 0.4 * 1062 / 63, about 6.74. With 62 columns at
    // that floor the total is about 1418, and the last column gets 1000 / 1418 * 9638 = 6797. The
    // others would get about 46 twips and are raised to 100. The last one is not made smaller for
    // it, so this table is wider than the text.
    EXPECT_EQ(grid.back(), 6797);
}

// A span that reaches past the limit. The wide cell starts after 60 columns and would need 65, so
// it and the cells after it are folded into one cell without a span. The row then has 61 cells,
// and two empty ones complete it to 63. The second row is full and shows that the limit holds for
// the table as a whole.
TEST(DocxWriterTables, SpansAtTheLimit) {
    DocTable table;
    std::vector<DocTableCell> row;
    for (int i = 0; i < 60; ++i) row.push_back(DocTableCell::fromText(QStringLiteral("c")));
    row.emplace_back(std::vector<DocParagraph>{DocParagraph::fromText(QStringLiteral("wide"))}, 5);
    row.push_back(DocTableCell::fromText(QString()));
    row.push_back(DocTableCell::fromText(QStringLiteral("after")));
    table.rows.push_back(row);
    std::vector<DocTableCell> full;
    for (int i = 0; i < 63; ++i) full.push_back(DocTableCell::fromText(QStringLiteral("f")));
    table.rows.push_back(full);

    const XNode tbl = onlyTable(table);
    ASSERT_EQ(gridOf(tbl).size(), 63u);
    const auto cells = tbl.childrenNamed(QStringLiteral("w:tr"))[0]->childrenNamed(QStringLiteral("w:tc"));
    ASSERT_EQ(cells.size(), 63u);
    EXPECT_EQ(cells[60]->firstDescendant(QStringLiteral("w:gridSpan")), nullptr);
    // The empty cell leaves no tab behind.
    EXPECT_EQ(cells[60]->allText(QStringLiteral("w:t")), QStringLiteral("wideafter"));
    // One tab stands between "wide" and "after". A tab for the empty cell between them would make
    // it two.
    EXPECT_EQ(cells[60]->descendants(QStringLiteral("w:tab")).size(), 1u);
    EXPECT_EQ(cells[61]->allText(QStringLiteral("w:t")), QString());
    // Word requires a paragraph in every table cell, so the cells that fill up a row get one as
    // well.
    EXPECT_EQ(cells[62]->descendants(QStringLiteral("w:p")).size(), 1u);
}

// Covers rows of uneven length, header rows and spans that do not fit, all in one table. The
// number of header rows is limited to what the table has: 5 marks all three written rows and -1
// marks none.
TEST(DocxWriterTables, RowsCellsAndHeaders) {
    DocTable table =
        tableOf({{QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3")}, {}, {QStringLiteral("a")}});
    // One cell is bold already, to see that the bold of a header row is not added to it a second
    // time.
    table.rows[0][0].paragraphs[0].runs[0].bold = true;
    // A span of 0 counts as nothing in the column count but takes one column.
    table.rows.push_back({DocTableCell({DocParagraph::fromText(QStringLiteral("x"))}, 0),
                          DocTableCell({DocParagraph::fromText(QStringLiteral("span"), DocAlignment::center)}, 3)});
    struct Case {
        const char* name;
        std::int64_t headerRows;
        std::vector<bool> marked;
    };
    const Case cases[] = {
        {"more headers than rows", 5, {true, true, true}},
        {"negative", -1, {false, false, false}},
        {"one", 1, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.headerRows = c.headerRows;
        const XNode tbl = onlyTable(table);
        const auto rows = tbl.childrenNamed(QStringLiteral("w:tr"));
        ASSERT_EQ(rows.size(), 3u);  // the row without cells is dropped
        for (size_t r = 0; r < rows.size(); ++r) {
            const bool header = rows[r]->firstDescendant(QStringLiteral("w:tblHeader")) != nullptr;
            EXPECT_EQ(header, c.marked[r]) << r;
            // Only the shading of the first cell's own properties is looked at. A row that is not
            // a header has no such element, which val() reports as "<missing>".
            const XNode* shading = rows[r]->firstDescendant(QStringLiteral("w:tcPr"))->child(QStringLiteral("w:shd"));
            EXPECT_EQ(val(shading, "w:fill"), c.marked[r] ? QStringLiteral("F2F2F2") : QStringLiteral("<missing>"));
            if (c.marked[r]) {
                for (const XNode* run : rows[r]->descendants(QStringLiteral("w:r"))) {
                    // Exactly one: header rows make every run bold, and a run that was bold before
                    // must not get the element twice.
                    EXPECT_EQ(run->descendants(QStringLiteral("w:b")).size(), 1u);
                }
            }
        }
        // The short row is completed with single-column cells.
        const auto shortCells = rows[1]->childrenNamed(QStringLiteral("w:tc"));
        ASSERT_EQ(shortCells.size(), 3u);
        EXPECT_EQ(shortCells[2]->firstDescendant(QStringLiteral("w:gridSpan")), nullptr);
        EXPECT_EQ(shortCells[2]->descendants(QStringLiteral("w:p")).size(), 1u);
        // A span of 3 at the last two columns is cut to 2, its width the sum of theirs.
        const auto spanned = rows[2]->childrenNamed(QStringLiteral("w:tc"));
        ASSERT_EQ(spanned.size(), 2u);
        EXPECT_EQ(val(spanned[1]->firstDescendant(QStringLiteral("w:gridSpan"))), QStringLiteral("2"));
        const auto grid = gridOf(tbl);
        if (c.headerRows < 0) {
            // Without header rows the only bold left is the one set on the run in the model.
            EXPECT_EQ(tbl.descendants(QStringLiteral("w:b")).size(), 1u);
        }
        // "x" takes the first column although its span is 0, so two columns are left for the span
        // of 3. The cell's width must be the sum of those two or it would not agree with the grid.
        EXPECT_EQ(val(spanned[1]->firstDescendant(QStringLiteral("w:tcW")), "w:w").toLongLong(), grid[1] + grid[2]);
        EXPECT_EQ(val(spanned[1]->firstDescendant(QStringLiteral("w:jc"))), QStringLiteral("center"));
    }
}

// Each cell's vertical merge, "restart", "continue" or "-" for none, row by row.
QStringList verticalMerges(const XNode& tbl) {
    QStringList rows;
    for (const XNode* tr : tbl.childrenNamed(QStringLiteral("w:tr"))) {
        QStringList cells;
        for (const XNode* tc : tr->childrenNamed(QStringLiteral("w:tc"))) {
            const XNode* merge = tc->firstDescendant(QStringLiteral("w:vMerge"));
            const QString value = val(merge);
            cells << (value == QLatin1String("<missing>") ? QStringLiteral("-")
                      : value == QLatin1String("<none>")  ? QStringLiteral("continue")
                                                          : value);
        }
        rows << cells.join(u' ');
    }
    return rows;
}

// A merge holds only if the cell below has the same span and stands under the cell it continues.
// In the first row both cells become the start of a merge because the second row continues them.
// In the third row the first cell still continues, but the second has a span of 1 under a span of
// 2 and is written as a cell of its own.
TEST(DocxWriterTables, CellsSpanningRowsAreMergedVertically) {
    DocTableCell continuation;
    continuation.continuesAbove = true;
    DocTableCell wideContinuation({}, 2);
    wideContinuation.continuesAbove = true;
    DocTable table = tableOf({{QStringLiteral("a"), QStringLiteral("b")}});
    table.rows[0][1].colSpan = 2;
    table.rows.push_back({continuation, wideContinuation});
    // Under a cell of another span: a cell of its own.
    table.rows.push_back({continuation, continuation, DocTableCell::fromText(QStringLiteral("d"))});
    // An empty row is left out and stops the span below it; the short row is completed.
    table.rows.push_back({});
    table.rows.push_back({continuation});
    const XNode tbl = onlyTable(table);
    // The fourth string belongs to the last row of the model, as the empty one is left out. Its
    // cell asks to continue but has nothing to join, and the two cells that complete the row are
    // plain.
    EXPECT_EQ(verticalMerges(tbl), (QStringList{"restart restart", "continue continue", "continue - -", "- - -"}));
}

// A table without any cell writes no element, since a Word table needs rows and cells. The writer
// still treats it as the last block, so the closing empty paragraph that follows a table is
// written after "x".
TEST(DocxWriterTables, TableWithoutCellsWritesNothingButCountsAsTable) {
    DocTable empty;
    empty.rows = {{}, {}};
    EXPECT_EQ(Written(doc({DocBlock::table(empty)})).bodyText(), QStringLiteral("<w:p/>"));
    EXPECT_EQ(
        Written(doc({para(QStringLiteral("x")), DocBlock::table(empty)})).bodyText().count(QLatin1String("<w:p/>")), 1);
}

// ---------------------------------------------------------------- pictures

TEST(DocxWriterPictures, FittedToThePage) {
    struct Case {
        const char* name;
        DocImage image;
        std::int64_t cx, cy;
    };
    const Case cases[] = {
        {"scaled to the text width", picture(2000, 1000, DocImageFormat::png), 6120130, 3060065},
        {"display size 0 x 0 uses 0.75 of the pixels", picture(200, 100, DocImageFormat::png, 0.0, 0.0), 150 * 12700,
         75 * 12700},
        {"never enlarged", picture(20, 10, DocImageFormat::jpeg), 10 * 12700, 5 * 12700},
        {"scaled to the usable height", picture(100, 100, DocImageFormat::png, 100.0, 5000.0), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XNode root = Written(doc({DocBlock::image(c.image)})).document();
        const XNode* extent = root.firstDescendant(QStringLiteral("wp:extent"));
        const XNode* ext = root.firstDescendant(QStringLiteral("a:ext"));
        ASSERT_NE(extent, nullptr);
        // A zero in cx marks the case that checks the height with a tolerance, because 0.95 of the
        // page's text height is not a whole number of EMU.
        if (c.cx) {
            EXPECT_EQ(val(extent, "cx").toLongLong(), c.cx);
            EXPECT_EQ(val(extent, "cy").toLongLong(), c.cy);
        } else {
            // (16838 - 2268) / 20 * 0.95 points high.
            EXPECT_NEAR(val(extent, "cy").toDouble(), 728.5 * 0.95 * 12700, 1.0);
        }
        // The size stands in the file twice, for the frame and for the picture inside it, and the
        // two must agree.
        EXPECT_EQ(val(ext, "cx"), val(extent, "cx"));
        EXPECT_EQ(val(ext, "cy"), val(extent, "cy"));
    }
}

// Follows two pictures through the package: the file in the media folder, the content type, the
// relationship and the reference in the drawing. Pictures and links take their relationship ids
// from one common count, so with a link between them the pictures get rId4 and rId6, while the
// drawings are still numbered 1 and 2.
TEST(DocxWriterPictures, MediaRelationshipsAndDrawingIds) {
    DocImage png = picture(4, 3, DocImageFormat::png);
    png.altText = QStringLiteral("a \"chart\"");
    const DocImage jpeg = picture(4, 3, DocImageFormat::jpeg);
    const Written w(
        doc({DocBlock::image(png), runsBlock({linked(QStringLiteral("l"), QStringLiteral("https://e.org"))}),
             DocBlock::pageBreak(), DocBlock::image(jpeg)}));
    EXPECT_TRUE(w.has(QStringLiteral("word/media/image1.png")));
    EXPECT_TRUE(w.has(QStringLiteral("word/media/image2.jpeg")));
    EXPECT_EQ(w.zip.entryNames().last(), QStringLiteral("word/media/image2.jpeg"));
    // The bytes go into the package as they are and are not encoded again.
    EXPECT_EQ(w.zip.data(*w.zip.entry(QStringLiteral("word/media/image1.png"))), png.data);
    const QString types = w.text(QStringLiteral("[Content_Types].xml"));
    // File extensions are registered in the order in which the pictures use them.
    EXPECT_LT(types.indexOf(QLatin1String("Extension=\"png\"")), types.indexOf(QLatin1String("Extension=\"jpeg\"")));

    const auto rels = w.rels();
    ASSERT_EQ(rels.size(), 6u);
    EXPECT_EQ(rels[3].target, QStringLiteral("media/image1.png"));
    EXPECT_FALSE(rels[3].external);
    EXPECT_TRUE(rels[3].type.endsWith(QLatin1String("/image")));
    EXPECT_EQ(rels[4].target, QStringLiteral("https://e.org"));
    EXPECT_EQ(rels[5].target, QStringLiteral("media/image2.jpeg"));

    const XNode root = w.document();
    const auto docPrs = root.descendants(QStringLiteral("wp:docPr"));
    ASSERT_EQ(docPrs.size(), 2u);
    EXPECT_EQ(val(docPrs[0], "id"), QStringLiteral("1"));
    EXPECT_EQ(val(docPrs[0], "name"), QStringLiteral("Picture 1"));
    // The parsed attribute is compared, so the quotes must have been escaped in the file and come
    // back as plain characters.
    EXPECT_EQ(val(docPrs[0], "descr"), QStringLiteral("a \"chart\""));
    EXPECT_EQ(val(docPrs[1], "id"), QStringLiteral("2"));
    const auto blips = root.descendants(QStringLiteral("a:blip"));
    EXPECT_EQ(val(blips[0], "r:embed"), QStringLiteral("rId4"));
    EXPECT_EQ(val(blips[1], "r:embed"), QStringLiteral("rId6"));
    EXPECT_EQ(val(root.descendants(QStringLiteral("pic:cNvPr"))[1], "name"), QStringLiteral("image2.jpeg"));
    // The page break lands on the picture's paragraph.
    const auto drawings = root.descendants(QStringLiteral("w:drawing"));
    ASSERT_EQ(drawings.size(), 2u);
    EXPECT_TRUE(w.bodyText().contains(QLatin1String("<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:drawing>")));
}

// A picture that cannot be decoded is replaced by its alternative text in an ordinary paragraph,
// which also takes over a pending page break. It must leave nothing else behind: no media file, no
// relationship and no used-up number.
TEST(DocxWriterPictures, UndecodablePicturesFallBackToTheirText) {
    // The length is given explicitly: the byte 0x89 and 18 characters make 19. The data begins
    // like a PNG file but cannot be decoded as one.
    const DocImage broken = DocImage::make(QByteArray("\x89PNG but not really", 19), DocImageFormat::png, 10, 10);
    DocImage described = broken;
    described.altText = QStringLiteral("a <chart>");
    const Written withText(doc({DocBlock::pageBreak(), DocBlock::image(described)}));
    EXPECT_EQ(withText.bodyText(), QStringLiteral("<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t "
                                                  "xml:space=\"preserve\">a &lt;chart&gt;</w:t></w:r></w:p>"));
    EXPECT_EQ(withText.rels().size(), 3u);
    // The nine parts are the same ones that a document without pictures has.
    EXPECT_EQ(withText.zip.entryNames().size(), 9);

    const Written silent(doc({DocBlock::image(broken), DocBlock::image(picture(2, 2, DocImageFormat::png))}));
    // The first picture has no text to fall back to. The second still becomes image1 with drawing
    // id 1, so numbers are given out only to pictures that are really written.
    EXPECT_TRUE(silent.has(QStringLiteral("word/media/image1.png")));
    EXPECT_EQ(val(silent.document().firstDescendant(QStringLiteral("wp:docPr")), "id"), QStringLiteral("1"));
}

// ---------------------------------------------------------------- files

// Notes become Word footnotes: a reference where the text refers to them, the notes part with
// Word's two separators, its styles and settings; links in notes are the notes part's own.
TEST(DocxWriterNotes, NotesBecomeFootnotes) {
    DocRun first(DocNote::mark(0));
    first.note = 0;
    DocRun second(DocNote::mark(1));
    second.note = 1;
    DocRun link(QStringLiteral("site"));
    link.link = QStringLiteral("https://example.org/");
    DocModel model;
    model.blocks = {
        DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("Text")), first, DocRun(QStringLiteral(" more"))})),
        DocBlock::table(DocTable{{{DocTableCell({DocParagraph({DocRun(QStringLiteral("cell")), second})})}}, 0, {}})};
    model.notes = {DocNote{{DocParagraph::fromText(QStringLiteral("注記です。")),
                            DocParagraph({DocRun(QStringLiteral("see ")), link})}},
                   DocNote{{DocParagraph::fromText(QStringLiteral("Second."))}}};
    const Written w(model);

    const std::vector<XNode> body = w.bodyChildren();
    ASSERT_FALSE(body.empty());
    const XNode document = w.document();
    const auto references = document.descendants(QStringLiteral("w:footnoteReference"));
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(val(references[0], "w:id"), "1");
    EXPECT_EQ(val(references[1], "w:id"), "2");
    // The run's text is the visible mark. Word makes the number itself, so the text must not be
    // written next to the reference or the mark would appear twice.
    EXPECT_FALSE(w.bodyText().contains(QStringLiteral("[1]")));

    const XNode notes = w.xml(QStringLiteral("word/footnotes.xml"));
    std::vector<QString> ids;
    for (const XNode& note : notes.children) ids.push_back(val(&note, "w:id"));
    EXPECT_EQ(ids, (std::vector<QString>{"-1", "0", "1", "2"}));
    EXPECT_EQ(notes.children[2].childrenNamed(QStringLiteral("w:p")).size(), 2u);
    // The first note has two paragraphs but shows its number once.
    EXPECT_EQ(notes.children[2].descendants(QStringLiteral("w:footnoteRef")).size(), 1u);
    // The link of the note is a relationship of the notes part, not of the document.
    const auto noteLinks = notes.descendants(QStringLiteral("w:hyperlink"));
    ASSERT_EQ(noteLinks.size(), 1u);
    const XNode noteRels = w.xml(QStringLiteral("word/_rels/footnotes.xml.rels"));
    ASSERT_EQ(noteRels.children.size(), 1u);
    EXPECT_EQ(val(noteLinks[0], "r:id"), val(&noteRels.children[0], "Id"));
    EXPECT_EQ(val(&noteRels.children[0], "Target"), "https://example.org/");

    bool related = false;
    for (const OPCRelationship& rel : w.rels()) {
        // The address of the link in the note must not turn up among the relationships of the
        // document, since ids are looked up in the part that uses them.
        EXPECT_FALSE(rel.target.startsWith(QLatin1String("https://")));
        related = related || (rel.type.endsWith(QLatin1String("/footnotes")) && rel.target == "footnotes.xml");
    }
    EXPECT_TRUE(related);
    EXPECT_TRUE(w.text(QStringLiteral("[Content_Types].xml")).contains(QStringLiteral("/word/footnotes.xml")));
    EXPECT_TRUE(w.text(QStringLiteral("word/styles.xml")).contains(QStringLiteral("w:styleId=\"FootnoteText\"")));
    EXPECT_TRUE(w.text(QStringLiteral("word/settings.xml")).contains(QStringLiteral("<w:footnotePr>")));
    // The note's Japanese counts for the document's language.
    EXPECT_TRUE(w.text(QStringLiteral("word/settings.xml")).contains(QStringLiteral("compressPunctuation")));

    // Our reader finds the same notes in the same places.
    const DocModel back = DocxReader::modelFromData(w.bytes);
    ASSERT_EQ(back.notes.size(), 2u);
    EXPECT_EQ(back.notes[0].paragraphs.size(), 2u);
    EXPECT_EQ(back.notes[0].paragraphs[0].plainText(), QStringLiteral("注記です。"));
    EXPECT_EQ(back.notes[0].paragraphs[1].runs.back().link, link.link);
    EXPECT_EQ(back.notes[1].paragraphs[0].plainText(), QStringLiteral("Second."));
    // The reader puts the mark back as text where it found the reference.
    EXPECT_EQ(back.blocks[0].as<DocBlock::Paragraph>()->paragraph.plainText(), QStringLiteral("Text[1] more"));

    // Without notes, nothing of this is written.
    const Written plain(doc({DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("x")))}));
    // The part and its styles depend on the model having notes.
    EXPECT_FALSE(plain.has(QStringLiteral("word/footnotes.xml")));
    EXPECT_FALSE(plain.text(QStringLiteral("word/styles.xml")).contains(QStringLiteral("FootnoteText")));
}

// Writing to disk must leave exactly one file in the folder. A file that cannot be written must be
// reported as an input and output error that names the file.
TEST(DocxWriterFile, WritesAtomicallyAndReportsFailures) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.docx"));
    DocxWriter::write(doc({para(QStringLiteral("x"))}), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NO_THROW(ZipReader(file.readAll()));
    // Hidden files are listed too, so a temporary file left over from writing would be seen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.docx")});

    // The folders in this path do not exist, so the file cannot be created.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/report.docx"));
    try {
        DocxWriter::write(doc({}), missing);
        FAIL() << "expected an error";
    } catch (const OfficeError& error) {
        EXPECT_EQ(error.kind(), OfficeError::Kind::io);
        // The detail begins with the bare file name, without the folders.
        EXPECT_TRUE(error.detail().startsWith(QLatin1String("report.docx: "))) << error.what();
        // The file name with its colon and blank is 13 characters long, so a longer text means
        // that a reason follows.
        EXPECT_GT(error.detail().size(), 13);
    }
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// A text box's paragraph keeps the box's fill as its shading and the outline as its borders,
// and paragraphs keep their tab stops; read back, the stops are the same.
TEST(DocxWriterParagraphs, TextBoxFillsAndTabStops) {
    DocRun white("LOGO");
    white.color = DocColor{1, 1, 1, 1};
    DocParagraph boxed({white});
    // The colours are given as fractions of 255, so they must come back as exactly the bytes 33,
    // 66 and 99. Border widths are written in eighths of a point, which makes the 1 point outline
    // the value 8 below.
    boxed.box = DocTextBox{DocColor{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}, DocColor::black(), 1, 72, 10};
    DocParagraph sender({DocRun("\tSender")});
    // Tab positions are stored in twips, and 392.5 points are exactly 7850 of them. The stops can
    // therefore be compared for equality after reading, which a position between two twips would
    // not allow.
    sender.tabs = {{100, DocTabStop::Kind::center}, {392.5, DocTabStop::Kind::right}};
    const Written written(doc({DocBlock::paragraph(boxed), DocBlock::paragraph(sender)}));
    const QString body = written.bodyText();
    EXPECT_TRUE(body.contains(QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"336699\"/>")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<w:top w:val=\"single\" w:sz=\"8\" w:space=\"4\" w:color=\"000000\"/>")));
    const DocModel back = DocxReader::modelFromData(written.bytes);
    ASSERT_EQ(back.blocks.size(), 2u);
    EXPECT_EQ(back.blocks[1].as<DocBlock::Paragraph>()->paragraph.tabs, sender.tabs);
}

// A cell's pictures are written into the cell before its text, and read back with it.
TEST(DocxWriterParagraphs, PicturesInTableCells) {
    DocParagraph pictured = DocParagraph::fromText(QStringLiteral("Caption"));
    pictured.pictures.push_back(
        DocImage::make(encodedImage(4, 2, "PNG"), DocImageFormat::png, 4, 2, 30, 15, QStringLiteral("logo")));
    DocTable table;
    table.rows = {{DocTableCell({pictured}), DocTableCell::fromText(QStringLiteral("Text"))}};
    const Written written(doc({DocBlock::table(table)}));
    EXPECT_TRUE(written.has(QStringLiteral("word/media/image1.png")));
    const DocModel back = DocxReader::modelFromData(written.bytes);
    ASSERT_EQ(back.blocks.size(), 1u);
    const DocTable* read = back.blocks[0].as<DocTable>();
    ASSERT_TRUE(read);
    const DocParagraph& cell = read->rows[0][0].paragraphs.at(0);
    // Blanks around the caption are ignored, since the picture shares the paragraph with it.
    EXPECT_EQ(cell.plainText().trimmed(), "Caption");
    ASSERT_EQ(cell.pictures.size(), 1u);
    EXPECT_EQ(cell.pictures[0].altText, QStringLiteral("logo"));
    // The width has gone through EMU and back, so it is compared with a small tolerance.
    EXPECT_NEAR(cell.pictures[0].displayWidth, 30, 0.1);
}

}  // namespace
}  // namespace zelk
