// PowerPoint decks into the document model: packages built here from a few XML strings,
// read back and compared as model dumps.
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Pptx/Internal/PptxFiles.h"
#include "ZelkOffice/Pptx/PptxReader.h"
#include "support/DocDump.h"
#include "support/Pictures.h"
#include "support/PptxPackage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using namespace pptxtest;

// Covers the blocks only, so the title and the body font size need checks of their own. A model
// without blocks gives an empty string, which is what the cases below expect where a shape "gives
// nothing".
QString dump(const DocModel& model) {
    QStringList lines;
    for (const DocBlock& block : model.blocks) lines << docdump::block(block);
    return lines.join(QLatin1Char('\n'));
}

// Builds the package in memory and reads it from there, so no file is involved. Notes are off
// unless a test asks for them.
DocModel read(const PptxPackage& package, bool notes = false) { return PptxReader::readData(package.build(), notes); }

// Reads a deck of one slide, so the result holds no rules between slides. The relationships are
// those of the slide itself, which its pictures and links refer to by id.
QString dumpSlide(const QString& shapes, const QString& rels = {}) {
    PptxPackage package;
    package.slides = {{shapes, rels}};
    return dump(read(package));
}

// The text of a body whose paragraphs are given as (text, pPr) pairs.
QString paragraphs(std::initializer_list<std::pair<const char*, const char*>> items) {
    QString out;
    for (const auto& [text, pPr] : items) out += para(QString::fromUtf8(text), QString::fromUtf8(pPr));
    return out;
}

// A text box without position holding the paragraphs.
QString box(const QString& paragraphs) { return shape(std::nullopt, {}, paragraphs); }

QByteArray png(int width, int height) { return testpictures::encoded(testpictures::filled(width, height, Qt::red)); }

// Hands the error back so that a test can look at its kind, part and detail. If the work throws
// nothing, the failure is recorded here and an io error is returned merely to let the caller go
// on; the test fails even if it expected that kind. Exceptions of other types pass through.
OfficeError errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const OfficeError& e) {
        return e;
    }
    ADD_FAILURE() << "no OfficeError";
    return OfficeError::io({});
}

// ---- presentation and slide list

TEST(PptxReaderTest, VisibleSlidesInOrderSeparatedByRules) {
    // The slides are filled in by position: the fifth value goes on the entry in the slide list,
    // the sixth on the slide itself, and false as the eighth leaves the slide's part out of the
    // package.
    struct Case {
        const char* name;
        std::vector<PptxSlide> slides;
        const char* expected;
    };
    // A rule goes before a visible slide once an earlier one has been taken in with content,
    // whether or not the slide itself adds anything. So "one", empty, "three" gives two rules in a
    // row, while an empty first slide gives none. Hidden and missing slides bring no rule either:
    // "a", hidden, "c" has just one.
    const std::vector<Case> cases = {
        {"an empty slide between two shows as a rule of its own",
         {{textBox("one", 0, 0)}, {}, {textBox("three", 0, 0)}},
         "paragraph: \"one\"\nhorizontalRule\nhorizontalRule\nparagraph: \"three\""},
        {"an empty first slide adds nothing before the next", {{}, {textBox("two", 0, 0)}}, "paragraph: \"two\""},
        {"show 0 on the slide list hides; false and 1 do not",
         {{textBox("a", 0, 0), {}, {}, {}, "show=\"0\""},
          {textBox("b", 0, 0), {}, {}, {}, "show=\"false\""},
          {textBox("c", 0, 0), {}, {}, {}, "show=\"1\""}},
         "paragraph: \"b\"\nhorizontalRule\nparagraph: \"c\""},
        // Presentation programs mark a hidden slide on the slide itself.
        {"show 0 on the slide hides it",
         {{textBox("a", 0, 0)}, {textBox("hidden", 0, 0), {}, {}, {}, {}, "show=\"0\""}, {textBox("c", 0, 0)}},
         "paragraph: \"a\"\nhorizontalRule\nparagraph: \"c\""},
        {"a slide whose part is missing is skipped",
         {{textBox("a", 0, 0)}, {textBox("gone", 0, 0), {}, {}, {}, {}, {}, {}, false}, {textBox("c", 0, 0)}},
         "paragraph: \"a\"\nhorizontalRule\nparagraph: \"c\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PptxPackage package;
        package.slides = c.slides;
        EXPECT_EQ(dump(read(package)), QString::fromUtf8(c.expected));
    }
}

TEST(PptxReaderTest, SlidesTheListCannotReachAreSkipped) {
    PptxPackage package;
    package.slides = {{textBox("only", 0, 0)}};
    package.presentationRels =
        rel("rIdWeb", "slide", "https://example.org/slide.xml", true) + rel("rIdGone", "slide", "slides/gone.xml");
    // Each of the first four entries fails in its own way: no relationship id, an id that is not
    // defined, an external target, and a target that is not in the package. Only the last leads to
    // a slide. The others must raise no error and leave no rule behind.
    const QString ids = QStringLiteral(
        "<p:sldId id=\"256\"/><p:sldId id=\"257\" r:id=\"rIdNone\"/><p:sldId id=\"258\" r:id=\"rIdWeb\"/>"
        "<p:sldId id=\"259\" r:id=\"rIdGone\"/><p:sldId id=\"260\" r:id=\"rId100\"/>");
    package.rawPresentation =
        QStringLiteral("<p:presentation%1><p:sldIdLst>%2</p:sldIdLst></p:presentation>").arg(kNamespaces, ids);
    EXPECT_EQ(dump(read(package)), QStringLiteral("paragraph: \"only\""));
}

TEST(PptxReaderTest, TitleFromCorePropertiesElseFirstSlideTitle) {
    struct Case {
        const char* name;
        QString core;
        std::vector<PptxSlide> slides;
        std::optional<QString> expected;
    };
    // A title from the core properties comes first. Without one, the first visible slide whose
    // title is not blank gives it, so this need not be the first slide of the deck. The title is
    // trimmed: " First " becomes "First".
    const std::vector<Case> cases = {
        {"core title", QStringLiteral("Core"), {{title("Slide")}}, QStringLiteral("Core")},
        {"centred title of the first slide",
         {},
         {{title(" First ", "ctrTitle")}, {title("Second")}},
         QStringLiteral("First")},
        {"a blank title does not count", {}, {{title("   ")}, {title("Second")}}, QStringLiteral("Second")},
        {"hidden slides never give it",
         {},
         {{title("Hidden"), {}, {}, {}, "show=\"0\""}, {title("Shown")}},
         QStringLiteral("Shown")},
        {"no slides, no title", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PptxPackage package;
        package.coreTitle = c.core;
        package.slides = c.slides;
        const DocModel model = read(package);
        EXPECT_EQ(model.title, c.expected);
        // These hold in each case, even for a deck without slides: the body size is fixed at 11,
        // and neither a page size nor a body font is reported.
        EXPECT_EQ(model.bodyFontSize, 11.0);
        EXPECT_FALSE(model.pageSize);
        EXPECT_FALSE(model.bodyFontName);
    }
}

TEST(PptxReaderTest, MainPartFallsBackToTheUsualName) {
    // With the relationship to the main part left out, the presentation has to be found by its
    // path alone.
    PptxPackage package;
    package.officeDocumentRel = false;
    package.slides = {{textBox("found", 0, 0)}};
    EXPECT_EQ(dump(read(package)), QStringLiteral("paragraph: \"found\""));
}

TEST(PptxReaderTest, BadPackagesGiveTheirOfficeError) {
    PptxPackage notes;
    // The XML is well formed and only its root element is wrong, so the error is invalidDocument
    // rather than malformedXML.
    notes.rawPresentation = QStringLiteral("<p:notes%1/>").arg(kNamespaces);
    const OfficeError wrongRoot = errorOf([&] { read(notes); });
    EXPECT_EQ(wrongRoot.kind(), OfficeError::Kind::invalidDocument);
    EXPECT_EQ(wrongRoot.detail(), QStringLiteral("ppt/presentation.xml is not a PowerPoint presentation"));

    PptxPackage malformedSlide;
    // The seventh value replaces the slide's XML as a whole, here with elements that are never
    // closed. One broken slide fails the entire read, and the error names its part; damaged notes,
    // tested further down, are dropped instead.
    malformedSlide.slides = {{{}, {}, {}, {}, {}, {}, QStringLiteral("<p:sld%1><p:cSld>").arg(kNamespaces)}};
    const OfficeError slideError = errorOf([&] { read(malformedSlide); });
    EXPECT_EQ(slideError.kind(), OfficeError::Kind::malformedXML);
    EXPECT_EQ(slideError.part(), QStringLiteral("ppt/slides/slide1.xml"));

    EXPECT_EQ(errorOf([] { PptxReader::readData("not a zip at all", false); }).kind(), OfficeError::Kind::notAZip);

    // A proper zip archive without a presentation in it. This has to be told apart from bytes that
    // are no zip at all.
    ZipWriter empty(QDateTime::currentDateTimeUtc());
    empty.addText(QStringLiteral("other.xml"), QStringLiteral("<a/>"), true);
    EXPECT_EQ(errorOf([&] { PptxReader::readData(empty.finalize(), false); }).kind(), OfficeError::Kind::missingPart);

    // The detail starts with the bare file name, without its folder. What follows the colon is not
    // compared.
    const OfficeError io = errorOf([] { PptxReader::read(QStringLiteral("/nonexistent/deck.pptx"), false); });
    EXPECT_EQ(io.kind(), OfficeError::Kind::io);
    EXPECT_TRUE(io.detail().startsWith(QStringLiteral("deck.pptx: "))) << io.detail().toStdString();
}

// ---- reading order and inherited frames

TEST(PptxReaderTest, ReadingOrderFormsRowsWithinTheTolerance) {
    struct Case {
        const char* name;
        QString shapes;
        const char* expected;
    };
    // Shapes are taken by their top edge, and the first one of a row sets the height the others
    // are measured from. With tops at 100, 106 and 112, b joins a at a distance of 6, but c is 12
    // away from a and starts a new row although it is only 6 below b. Within the row x decides, so
    // b at 200 comes before a at 300. A single shape without a position turns sorting off for the
    // whole slide, and a title leads wherever it stands.
    const std::vector<Case> cases = {
        {"tops 7.0 apart share a row, ordered by x", textBox("right", 300, 100) + textBox("left", 10, 107),
         "left right"},
        {"tops 7.5 apart form two rows", textBox("lower", 10, 107.5) + textBox("upper", 300, 100), "upper lower"},
        {"the tolerance counts from the row's first item",
         textBox("c", 10, 112) + textBox("b", 200, 106) + textBox("a", 300, 100), "b a c"},
        {"equal top and left keep document order", textBox("first", 10, 10) + textBox("second", 10, 10),
         "first second"},
        {"one shape without a position keeps document order",
         textBox("low", 10, 400) + shape(std::nullopt, {}, para("unplaced")) + textBox("high", 10, 10),
         "low unplaced high"},
        {"a title at the bottom still leads",
         textBox("body", 10, 10) + shape(QStringLiteral("type=\"title\""), xfrm(10, 500), para("Head")), "Head body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PptxPackage package;
        package.slides = {{c.shapes}};
        QStringList texts;
        // Headings are collected as well as paragraphs, because the title case yields a heading.
        for (const DocBlock& block : read(package).blocks) {
            if (const auto* p = block.as<DocBlock::Paragraph>()) texts << p->paragraph.plainText();
            if (const auto* h = block.as<DocBlock::Heading>()) texts << h->paragraph.plainText();
        }
        EXPECT_EQ(texts.join(u' '), QString::fromUtf8(c.expected));
    }
}

TEST(PptxReaderTest, PlaceholdersWithoutFramesTakeTheLayoutsOverTheMasters) {
    // The body placeholder (index 1) has no frame of its own; the text box sits at 200 pt.
    const QString slideShapes =
        shape(QStringLiteral("idx=\"1\""), {}, para("body", "<a:pPr><a:buNone/></a:pPr>")) + textBox("box", 10, 200);
    // The text box stands at 200 pt, so a body placed at 50 comes before it and one placed at 400
    // comes after it. The order of the two words thus tells which frame was used.
    const QString atTop = shape(QStringLiteral("type=\"body\" idx=\"1\""), xfrm(10, 50), para({}));
    const QString atBottom = shape(QStringLiteral("type=\"body\" idx=\"1\""), xfrm(10, 400), para({}));
    const QString typeOnlyTop = shape(QStringLiteral("type=\"body\""), xfrm(10, 50), para({}));
    const QString indexOnlyBottom = shape(QStringLiteral("idx=\"1\""), xfrm(10, 400), para({}));
    struct Case {
        const char* name;
        QString master;
        QString layout;
        QString slide;
        const char* expected;
    };
    // The slide lists the body before the box, so "box body" can only come from a body that was
    // given a position. In the index case the master matches by index at 400 pt and the layout by
    // type alone at 50 pt; the master's frame is used, although a layout otherwise overrides its
    // master. An offset is enough to place a shape, while an extent alone is not.
    const std::vector<Case> cases = {
        {"the master's frame", atBottom, {}, slideShapes, "box body"},
        {"the layout's frame replaces the master's", atBottom, atTop, slideShapes, "body box"},
        {"an index match wins over a type match", indexOnlyBottom, typeOnlyTop, slideShapes, "box body"},
        {"the slide's own offset wins", atTop, atTop,
         shape(QStringLiteral("idx=\"1\""), xfrm(10, 500), para("body", "<a:pPr><a:buNone/></a:pPr>")) +
             textBox("box", 10, 200),
         "box body"},
        {"a layout frame without an offset is no frame",
         {},
         shape(QStringLiteral("idx=\"1\""), QStringLiteral("<a:xfrm><a:ext cx=\"10\" cy=\"10\"/></a:xfrm>"), para({})),
         slideShapes,
         "body box"},
        {"a layout frame without an extent still places",
         {},
         shape(QStringLiteral("idx=\"1\""), xfrm(10, 300, std::nullopt, std::nullopt), para({})),
         slideShapes,
         "box body"},
        {"no frame anywhere keeps document order", {}, {}, slideShapes, "body box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PptxPackage package;
        package.masterShapes = c.master;
        package.layoutShapes = c.layout;
        package.slides = {{c.slide}};
        // Only plain paragraphs are collected. The body placeholders switch their bullets off with
        // buNone for this reason: as list items they would be passed over here.
        QStringList texts;
        for (const DocBlock& block : read(package).blocks)
            if (const auto* p = block.as<DocBlock::Paragraph>()) texts << p->paragraph.plainText();
        EXPECT_EQ(texts.join(u' '), QString::fromUtf8(c.expected));
    }
}

// ---- shapes

TEST(PptxReaderTest, ShapesBecomeHeadingsParagraphsAndListItems) {
    const QString twoParagraphs = paragraphs({{"one", ""}, {"two", ""}});
    struct Case {
        const char* name;
        QString shapes;
        const char* expected;
    };
    // The first argument of shape tells three things apart: nullopt is no placeholder at all, an
    // empty string is a placeholder without attributes, and other text holds its attributes. A
    // placeholder without a type is treated as a body and gets bullets, whereas a subtitle and a
    // text box give plain paragraphs. The group's offset of 9999999 EMU is about 787 pt and would
    // push both inner boxes below "outside" at 100 pt; as it is ignored, they sort by their own 20
    // and 300 among the slide's other shapes.
    const std::vector<Case> cases = {
        {"a title's paragraphs join with one blank", shape(QStringLiteral("type=\"title\""), {}, twoParagraphs),
         "heading 2: \"one two\""},
        {"a blank title gives nothing", shape(QStringLiteral("type=\"title\""), {}, para("  ")), ""},
        {"date, footer, slide number and header give nothing",
         shape(QStringLiteral("type=\"dt\""), {}, para("d")) + shape(QStringLiteral("type=\"ftr\""), {}, para("f")) +
             shape(QStringLiteral("type=\"sldNum\""), {}, para("3")) +
             shape(QStringLiteral("type=\"hdr\""), {}, para("h")),
         ""},
        {"a body placeholder bullets by default", shape(QStringLiteral("type=\"body\" idx=\"1\""), {}, twoParagraphs),
         "listItem bullet level=0: \"one\"\nlistItem bullet level=0: \"two\""},
        {"an index-only placeholder bullets by default", shape(QStringLiteral("idx=\"3\""), {}, para("x")),
         "listItem bullet level=0: \"x\""},
        {"a bare placeholder bullets by default", shape(QString(), {}, para("x")), "listItem bullet level=0: \"x\""},
        {"a subtitle gives paragraphs", shape(QStringLiteral("type=\"subTitle\" idx=\"1\""), {}, para("x")),
         "paragraph: \"x\""},
        {"a text box gives paragraphs", shape(std::nullopt, {}, twoParagraphs),
         "paragraph: \"one\"\nparagraph: \"two\""},
        {"a shape without a text body gives nothing", shape(QStringLiteral("type=\"body\""), {}, std::nullopt), ""},
        {"group offsets are not applied",
         QStringLiteral("<p:grpSp><p:nvGrpSpPr/><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"9999999\"/></a:xfrm>"
                        "</p:grpSpPr>") +
             textBox("inner low", 10, 300) + textBox("inner high", 10, 20) + QStringLiteral("</p:grpSp>") +
             textBox("outside", 10, 100),
         "paragraph: \"inner high\"\nparagraph: \"outside\"\nparagraph: \"inner low\""},
        {"alternate content reads its first choice only",
         QStringLiteral("<mc:AlternateContent><mc:Choice Requires=\"p14\">") + textBox("choice", 0, 0) +
             QStringLiteral("</mc:Choice><mc:Choice Requires=\"x\">") + textBox("second choice", 0, 0) +
             QStringLiteral("</mc:Choice><mc:Fallback>") + textBox("fallback", 0, 0) +
             QStringLiteral("</mc:Fallback></mc:AlternateContent>"),
         "paragraph: \"choice\""},
        {"connection shapes give nothing",
         QStringLiteral("<p:cxnSp><p:txBody><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:cxnSp>"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumpSlide(c.shapes), QString::fromUtf8(c.expected));
    }
}

// The position is given in points and converted to EMU. Only an offset is written, as a table
// needs no more than that to be placed. All three values go in with one arg call, so a percent
// sign within the inner XML is not taken for a place marker.
QString graphicFrame(const QString& inner, double x = 30, double y = 40) {
    return QStringLiteral(
               "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x=\"%1\" y=\"%2\"/></p:xfrm><a:graphic>"
               "<a:graphicData>%3</a:graphicData></a:graphic></p:graphicFrame>")
        .arg(emu(x), emu(y), inner);
}

// Empty text leaves the text body without any paragraph. The attributes are passed without a
// leading blank, which is added here.
QString cell(const QString& text, const QString& attrs = {}) {
    return QStringLiteral("<a:tc%1><a:txBody><a:bodyPr/>%2</a:txBody></a:tc>")
        .arg(attrs.isEmpty() ? QString() : u' ' + attrs, text.isEmpty() ? QString() : para(text));
}

// Without a grid argument the table has an empty tblGrid, so there are no column widths to match
// and the dump shows none.
QString table(const QString& rows, const QString& grid = {}, const QString& tblPr = {}) {
    return QStringLiteral("<a:tbl>%1<a:tblGrid>%2</a:tblGrid>%3</a:tbl>").arg(tblPr, grid, rows);
}

QString tr(const QString& cells) { return QStringLiteral("<a:tr>") + cells + QStringLiteral("</a:tr>"); }

// Widths are written exactly as given, with no conversion from points, because the dump prints the
// same numbers: "100" comes back as 100.
QString gridCols(std::initializer_list<const char*> widths) {
    QString out;
    for (const char* w : widths) out += QStringLiteral("<a:gridCol w=\"%1\"/>").arg(QLatin1String(w));
    return out;
}

TEST(PptxReaderTest, TablesKeepSpansMergesHeaderRowsAndWidths) {
    const QString twoByTwo = tr(cell("a") + cell("b")) + tr(cell("c") + cell("d"));
    struct Case {
        const char* name;
        QString frame;
        const char* expected;
    };
    // The two kinds of merge are treated differently. A cell merged horizontally is dropped, since
    // the span before it already covers its column; one merged vertically keeps its place as an
    // empty cell, and its text "hidden" is lost. Widths are kept only if the grid has as many
    // columns as the rows and no width is zero: three grid columns over two cells give none. A
    // header row needs at least one more row below it.
    const std::vector<Case> cases = {
        {"a span followed by its horizontal merge",
         table(tr(cell("wide", "gridSpan=\"2\"") + cell({}, "hMerge=\"1\"")) + tr(cell("a") + cell("b")),
               gridCols({"100", "200"})),
         "table headerRows=0 widths=[100,200]: | span=2 \"wide\" || \"a\" | \"b\" |"},
        {"a vertical merge stays as an empty cell; vMerge 0 reads",
         table(tr(cell("top") + cell("x")) + tr(cell("hidden", "vMerge=\"true\"") + cell("y", "vMerge=\"0\""))),
         "table headerRows=0: | \"top\" | \"x\" ||  | \"y\" |"},
        {"first row with two rows is a header", table(twoByTwo, {}, "<a:tblPr firstRow=\"1\"/>"),
         "table headerRows=1: | \"a\" | \"b\" || \"c\" | \"d\" |"},
        {"first row with a single row is none", table(tr(cell("a")), {}, "<a:tblPr firstRow=\"1\"/>"),
         "table headerRows=0: | \"a\" |"},
        {"a grid of another count gives no widths", table(twoByTwo, gridCols({"1", "2", "3"})),
         "table headerRows=0: | \"a\" | \"b\" || \"c\" | \"d\" |"},
        {"a zero width discards all", table(twoByTwo, gridCols({"0", "2"})),
         "table headerRows=0: | \"a\" | \"b\" || \"c\" | \"d\" |"},
        {"spans are held at 1000", table(tr(cell("a", "gridSpan=\"5000\""))),
         "table headerRows=0: | span=1000 \"a\" |"},
        {"a table without rows with cells gives nothing", table(tr({})), ""},
        {"a chart gives nothing", QStringLiteral("<c:chart xmlns:c=\"urn:chart\" r:id=\"rId5\"/>"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumpSlide(graphicFrame(c.frame)), QString::fromUtf8(c.expected));
    }
    // The frame's offset places the table among the other shapes.
    EXPECT_EQ(dumpSlide(textBox("below", 10, 300) + graphicFrame(table(tr(cell("t"))), 10, 30)),
              QStringLiteral("table headerRows=0: | \"t\" |\nparagraph: \"below\""));
}

TEST(PptxReaderTest, PicturesAreReadThroughTheirRelationships) {
    const QByteArray picture40x20 = png(40, 20);
    // The target is relative to the slide's own folder, so from ppt/slides it leads to
    // ppt/media/image1.png, where the package below puts the picture.
    const QString media = rel("rIdImg", "image", "../media/image1.png");
    struct Case {
        const char* name;
        QString shapes;
        QString rels;
        const char* expected;
    };
    // A picture that is linked, missing, unknown or not decodable is left out without an error.
    // Without a frame, 40 x 20 pixels are shown at 30 x 15 pt, and the slide falls back to
    // document order, which is why the text box at 500 pt stays first. In the last case the two
    // pictures share their bytes and differ only in frame size, so 4x2 shows that the choice was
    // read and not the fallback.
    const std::vector<Case> cases = {
        {"sized by its frame, with its description", picture("rIdImg", xfrm(10, 10, 200, 100), " a chart "), media,
         "image png 40x20 display=200x100 bytes=%1 alt=\"a chart\""},
        {"without a frame: pixels x 0.75 and document order", textBox("low", 10, 500) + picture("rIdImg", {}), media,
         "paragraph: \"low\"\nimage png 40x20 display=30x15 bytes=%1"},
        {"a blank description gives no alternative text", picture("rIdImg", xfrm(0, 0, 20, 10), "   "), media,
         "image png 40x20 display=20x10 bytes=%1"},
        {"a linked picture gives nothing", picture("rIdWeb", xfrm(0, 0)),
         rel("rIdWeb", "image", "https://example.org/a.png", true), ""},
        {"a missing media entry gives nothing", picture("rIdGone", xfrm(0, 0)),
         rel("rIdGone", "image", "../media/gone.png"), ""},
        {"an unknown relationship gives nothing", picture("rIdOther", xfrm(0, 0)), media, ""},
        {"undecodable bytes give nothing", picture("rIdBad", xfrm(0, 0)), rel("rIdBad", "image", "../media/bad.png"),
         ""},
        {"alternate content takes the choice's picture",
         QStringLiteral("<mc:AlternateContent><mc:Choice Requires=\"a14\">") + picture("rIdImg", xfrm(0, 0, 4, 2)) +
             QStringLiteral("</mc:Choice><mc:Fallback>") + picture("rIdImg", xfrm(0, 0, 8, 4)) +
             QStringLiteral("</mc:Fallback></mc:AlternateContent>"),
         media, "image png 40x20 display=4x2 bytes=%1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PptxPackage package;
        package.slides = {{c.shapes, c.rels}};
        package.files = {{QStringLiteral("ppt/media/image1.png"), picture40x20},
                         {QStringLiteral("ppt/media/bad.png"), QByteArray("not a picture")}};
        // The byte count depends on the PNG encoder, so it is filled in from the real data instead
        // of being written into the cases.
        EXPECT_EQ(dump(read(package)),
                  QString::fromUtf8(c.expected).replace(QStringLiteral("%1"), QString::number(picture40x20.size())));
    }
}

TEST(PptxReaderTest, NestingOfGroupsIsBounded) {
    // Puts one text box inside the given number of groups, all of them properly closed, so that
    // depth is the only thing that can make the read fail.
    const auto nested = [](int depth) {
        QString open;
        QString close;
        for (int i = 0; i < depth; ++i) {
            open += QStringLiteral("<p:grpSp>");
            close += QStringLiteral("</p:grpSp>");
        }
        return open + textBox("deep", 0, 0) + close;
    };
    // The limit lies above 200 groups and below 300. Going past it is an error for the whole read
    // and not a skipped shape, and a depth of 5000 has to end in the same orderly way.
    EXPECT_EQ(dumpSlide(nested(200)), QStringLiteral("paragraph: \"deep\""));
    for (const int depth : {300, 5000}) {
        SCOPED_TRACE(depth);
        PptxPackage package;
        package.slides = {{nested(depth)}};
        const OfficeError error = errorOf([&] { read(package); });
        EXPECT_EQ(error.kind(), OfficeError::Kind::malformedXML);
        EXPECT_EQ(error.part(), QStringLiteral("ppt/slides/slide1.xml"));
    }
}

// ---- paragraphs, runs and lists

TEST(PptxReaderTest, NumberingCountsPerLevelAndRestartsBelowAShallowerItem) {
    const char* num = "<a:pPr><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
    const char* num1 = "<a:pPr lvl=\"1\"><a:buAutoNum type=\"arabicPeriod\"/></a:pPr>";
    struct Case {
        const char* name;
        QString shapes;
        const char* expected;
    };
    // Counters start afresh in each shape, so the startAt values are tried in a text box each; in
    // a shared one, b would simply follow a as number 2. Within a shape, startAt counts only when
    // a level begins: 3 gives 3, 4, 5, and a later startAt of 1 still gives 6. An item at level 0
    // clears level 1, so "3.1" is number 1 again. The empty numbered paragraph yields no item and
    // uses up no number, which makes the next one 2 and not 3.
    const std::vector<Case> cases = {
        {"startAt below 2 and unreadable numbers from 1, above 32767 from 32767",
         box(paragraphs({{"a", "<a:pPr><a:buAutoNum type=\"x\" startAt=\"0\"/></a:pPr>"}})) +
             box(paragraphs({{"b", "<a:pPr><a:buAutoNum type=\"x\" startAt=\"-5\"/></a:pPr>"}})) +
             box(paragraphs({{"c", "<a:pPr><a:buAutoNum type=\"x\" startAt=\"abc\"/></a:pPr>"}})) +
             box(paragraphs({{"d", "<a:pPr><a:buAutoNum type=\"x\" startAt=\"40000\"/></a:pPr>"}})),
         "listItem ordered level=0 number=1: \"a\"\nlistItem ordered level=0 number=1: \"b\"\n"
         "listItem ordered level=0 number=1: \"c\"\nlistItem ordered level=0 number=32767: \"d\""},
        {"a later startAt is not honoured while the level counts",
         box(paragraphs({{"a", "<a:pPr><a:buAutoNum type=\"x\" startAt=\"3\"/></a:pPr>"},
                         {"b", "<a:pPr><a:buAutoNum type=\"x\" startAt=\"3\"/></a:pPr>"},
                         {"c", "<a:pPr><a:buAutoNum type=\"x\" startAt=\"3\"/></a:pPr>"},
                         {"d", "<a:pPr><a:buAutoNum type=\"x\" startAt=\"1\"/></a:pPr>"}})),
         "listItem ordered level=0 number=3: \"a\"\nlistItem ordered level=0 number=4: \"b\"\n"
         "listItem ordered level=0 number=5: \"c\"\nlistItem ordered level=0 number=6: \"d\""},
        {"a shallower item resets the deeper counter",
         box(paragraphs({{"1", num}, {"2", num}, {"2.1", num1}, {"3", num}, {"3.1", num1}})),
         "listItem ordered level=0 number=1: \"1\"\nlistItem ordered level=0 number=2: \"2\"\n"
         "listItem ordered level=1 number=1: \"2.1\"\nlistItem ordered level=0 number=3: \"3\"\n"
         "listItem ordered level=1 number=1: \"3.1\""},
        {"bullets, plain and empty paragraphs between do not reset",
         box(paragraphs({{"1", num},
                         {"bullet", "<a:pPr><a:buChar char=\"-\"/></a:pPr>"},
                         {"plain", "<a:pPr><a:buNone/></a:pPr>"},
                         {"", num},
                         {"2", num}})),
         "listItem ordered level=0 number=1: \"1\"\nlistItem bullet level=0: \"bullet\"\nparagraph: \"plain\"\n"
         "listItem ordered level=0 number=2: \"2\""},
        {"levels are held within 0 to 8",
         box(paragraphs({{"deep", "<a:pPr lvl=\"12\"><a:buChar char=\"-\"/></a:pPr>"},
                         {"negative", "<a:pPr lvl=\"-1\"><a:buBlip/></a:pPr>"}})),
         "listItem bullet level=8: \"deep\"\nlistItem bullet level=0: \"negative\""},
        {"a paragraph of line breaks only yields nothing", box(QStringLiteral("<a:p><a:br/><a:br/></a:p>")), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumpSlide(c.shapes), QString::fromUtf8(c.expected));
    }
}

TEST(PptxReaderTest, AlignmentsAndRunFormatting) {
    struct Case {
        const char* name;
        QString paragraph;
        const char* expected;
    };
    // Wraps a single run in a paragraph without properties, so that only the run's own formatting
    // can show up in the dump.
    const auto runIn = [](const char* text, const char* rPr) {
        return QStringLiteral("<a:p>") + run(QString::fromUtf8(text), QString::fromUtf8(rPr)) +
               QStringLiteral("</a:p>");
    };
    // Alignment names are matched by case, so "CTR" falls back to left, but "On" still counts as
    // true. For underline and strike it is the "none" value that switches them off, and other
    // values such as "dbl" switch them on. Black and scheme colours are reported as no colour. A
    // typeface starting with a plus sign, such as "+mn-lt", refers to the theme and gives no font
    // name, so "latin" has none: its East Asian face does not apply to that text.
    const std::vector<Case> cases = {
        {"centred", para("c", "<a:pPr algn=\"ctr\"/>"), "paragraph center: \"c\""},
        {"distributed is justified", para("d", "<a:pPr algn=\"dist\"/>"), "paragraph justify: \"d\""},
        {"an unknown alignment is left", para("l", "<a:pPr algn=\"CTR\"/>"), "paragraph: \"l\""},
        {"b 1 and i false", runIn("x", "<a:rPr b=\"1\" i=\"false\"/>"), "paragraph: [b]\"x\""},
        {"b On", runIn("x", "<a:rPr b=\"On\"/>"), "paragraph: [b]\"x\""},
        {"u none does not underline, another value does",
         runIn("x", "<a:rPr u=\"none\"/>") + runIn("y", "<a:rPr u=\"dbl\"/>"), "paragraph: \"x\"\nparagraph: [u]\"y\""},
        {"noStrike does not strike",
         runIn("x", "<a:rPr strike=\"noStrike\"/>") + runIn("y", "<a:rPr strike=\"sngStrike\"/>"),
         "paragraph: \"x\"\nparagraph: [s]\"y\""},
        {"black gives no colour; red in either case",
         runIn("x", "<a:rPr><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></a:rPr>") +
             runIn("y", "<a:rPr><a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill></a:rPr>") +
             runIn("z", "<a:rPr><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:rPr>"),
         "paragraph: \"x\"\nparagraph: [color=FF0000]\"y\"\nparagraph: \"z\""},
        {"highlight", runIn("x", "<a:rPr><a:highlight><a:srgbClr val=\"FFFF00\"/></a:highlight></a:rPr>"),
         "paragraph: [highlight=FFFF00]\"x\""},
        {"the East Asian face only for text above U+2E7F",
         runIn("漢字", "<a:rPr><a:latin typeface=\"+mn-lt\"/><a:ea typeface=\"Yu Gothic\"/></a:rPr>") +
             runIn("latin", "<a:rPr><a:latin typeface=\"+mn-lt\"/><a:ea typeface=\"Yu Gothic\"/></a:rPr>") +
             runIn("mixed", "<a:rPr><a:latin typeface=\"Arial\"/><a:ea typeface=\"Yu Gothic\"/></a:rPr>"),
         "paragraph: [font=\"Yu Gothic\"]\"漢字\"\nparagraph: \"latin\"\nparagraph: [font=\"Arial\"]\"mixed\""},
        {"a field's current text",
         QStringLiteral("<a:p><a:fld id=\"{1}\" type=\"slidenum\"><a:rPr/><a:t>7</a:t></a:fld></a:p>"),
         "paragraph: \"7\""},
        {"line breaks inside a paragraph",
         QStringLiteral("<a:p>") + run("a") + QStringLiteral("<a:br/>") + run("b") + QStringLiteral("</a:p>"),
         "paragraph: \"a\\nb\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumpSlide(shape(std::nullopt, {}, c.paragraph)), QString::fromUtf8(c.expected));
    }
}

TEST(PptxReaderTest, LinksComeOnlyFromExternalRelationshipsThroughTheLinkFilter) {
    // These strings go into the XML as they stand, hence "&amp;amp;" for the "&amp;" seen in the
    // results. The file target has a leading blank and capitals, and has to be turned down all the
    // same. The blanks around the mail address must not end up in the link.
    const QString rels = rel("rIdWeb", "hyperlink", "https://example.org/a?b=1&amp;c=2", true) +
                         rel("rIdSlide", "slide", "slide2.xml") +
                         rel("rIdScript", "hyperlink", "javascript:alert(1)", true) +
                         rel("rIdFile", "hyperlink", " FILE:///etc/passwd", true) +
                         rel("rIdMail", "hyperlink", " mailto:a@example.org ", true);
    // The underline goes in as an attribute of the run properties, and the fill comes before the
    // link element. The relationship id is what decides whether a link results.
    const auto linked = [](const char* rid, const char* fill, const char* underline = "") {
        return QStringLiteral("<a:p>") +
               run(QStringLiteral("x"), QStringLiteral("<a:rPr %1>%2<a:hlinkClick r:id=\"%3\"/></a:rPr>")
                                            .arg(QLatin1String(underline), QLatin1String(fill), QLatin1String(rid))) +
               QStringLiteral("</a:p>");
    };
    // This is the colour treated as the usual look of a link. It is removed from a run that
    // becomes a link, while red is kept as a choice of its own.
    const char* blue = "<a:solidFill><a:srgbClr val=\"0563C1\"/></a:solidFill>";
    const char* red = "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>";
    struct Case {
        const char* name;
        QString paragraph;
        const char* expected;
    };
    // Colour and underline are removed only once a link has really been made. With the internal or
    // the script target the run keeps both, since nothing else would then mark the text.
    const std::vector<Case> cases = {
        {"the link colour and underline go", linked("rIdWeb", blue, "u=\"sng\""),
         "paragraph: [link=\"https://example.org/a?b=1&c=2\"]\"x\""},
        {"another colour stays", linked("rIdWeb", red),
         "paragraph: [color=FF0000 link=\"https://example.org/a?b=1&c=2\"]\"x\""},
        {"an internal relationship makes no link", linked("rIdSlide", blue, "u=\"sng\""),
         "paragraph: [u color=0563C1]\"x\""},
        {"an unknown id makes no link", linked("rIdNone", red), "paragraph: [color=FF0000]\"x\""},
        {"a script target is not a link", linked("rIdScript", blue, "u=\"sng\""), "paragraph: [u color=0563C1]\"x\""},
        {"a file target is not a link", linked("rIdFile", red), "paragraph: [color=FF0000]\"x\""},
        {"a mail link is trimmed", linked("rIdMail", red),
         "paragraph: [color=FF0000 link=\"mailto:a@example.org\"]\"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dumpSlide(shape(std::nullopt, {}, c.paragraph), rels), QString::fromUtf8(c.expected));
    }
}

// ---- notes

TEST(PptxReaderTest, NotesBecomeQuotationsOnRequest) {
    PptxPackage package;
    // A quotation keeps the text and its link but loses the alignment, level and bullet given
    // here. The paragraph without text yields no quotation, so three remain out of four.
    const QString body = shape(
        QStringLiteral("type=\"body\" idx=\"1\""), {},
        paragraphs(
            {{"first", "<a:pPr algn=\"ctr\" lvl=\"2\"><a:buChar char=\"-\"/></a:pPr>"}, {"", ""}, {"second", ""}}) +
            QStringLiteral("<a:p>") +
            run(QStringLiteral("link"), QStringLiteral("<a:rPr><a:hlinkClick r:id=\"rIdW\"/></a:rPr>")) +
            QStringLiteral("</a:p>"));
    // On a slide, a placeholder with only an index counts as a body. In the notes it does not:
    // just the shape with the type "body" is read, so neither this text nor that of the slide
    // image may appear.
    const QString untyped = shape(QStringLiteral("idx=\"1\""), {}, para("untyped"));
    const QString image = shape(QStringLiteral("type=\"sldImg\""), {}, para("slide image"));
    PptxSlide slide{textBox("content", 0, 0)};
    slide.notes = image + untyped + body;
    // The notes have relationships of their own. The link's id is defined here and not among the
    // slide's, so it can be resolved only through these.
    slide.notesRels = rel("rIdW", "hyperlink", "https://example.org/", true);
    package.slides = {slide, {textBox("next", 0, 0)}};

    // The quotations follow the content of their slide and come before the rule that leads to the
    // next one.
    EXPECT_EQ(dump(read(package, true)),
              QStringLiteral("paragraph: \"content\"\nquote: \"first\"\nquote: \"second\"\n"
                             "quote: [link=\"https://example.org/\"]\"link\"\nhorizontalRule\nparagraph: \"next\""));
    EXPECT_EQ(dump(read(package, false)),
              QStringLiteral("paragraph: \"content\"\nhorizontalRule\nparagraph: \"next\""));

    // Damaged notes never fail the read.
    package.slides[0].notes = QStringLiteral("<p:sp>");
    EXPECT_EQ(dump(read(package, true)), QStringLiteral("paragraph: \"content\"\nhorizontalRule\nparagraph: \"next\""));
}

// ---- media

TEST(PptxReaderTest, MediaImagesListsThePicturesUnderThePresentationFolder) {
    // mediaImages takes a path and not bytes, so these packages have to be saved first. The folder
    // and its files go away with this object at the end of the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed as the lambda returns, so its bytes are written out before the reader
    // opens the path. The open is checked with EXPECT because ASSERT needs a function returning
    // void.
    const auto save = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    PptxPackage package;
    package.slides = {{textBox("a", 0, 0)}};
    // A deck without pictures gives an empty list, not an error.
    EXPECT_TRUE(PptxReader::mediaImages(save("plain.pptx", package.build())).empty());

    package.files = {{QStringLiteral("ppt/media/b.PNG"), "2"},
                     {QStringLiteral("word/media/outside.png"), "x"},
                     {QStringLiteral("ppt/media/notes.txt"), "x"},
                     {QStringLiteral("ppt/embeddings/a.jpeg"), "1"}};
    // Entries are chosen by their place under ppt/ and by their extension in either case. The
    // contents are not decoded, so "2" passes as a picture. The word/ entry and the text file are
    // left out.
    const auto media = PptxReader::mediaImages(save("media.pptx", package.build()));
    ASSERT_EQ(media.size(), 2u);
    // Names come without their folder. The order is that in which the files were given above and
    // not alphabetical, which would put a.jpeg first.
    EXPECT_EQ(media[0], std::make_pair(QStringLiteral("b.PNG"), QByteArray("2")));
    EXPECT_EQ(media[1], std::make_pair(QStringLiteral("a.jpeg"), QByteArray("1")));

    // Bytes that are no zip archive raise the same kind of error here as when a deck is read.
    EXPECT_EQ(errorOf([&] { PptxReader::mediaImages(save("text.pptx", "plain text")); }).kind(),
              OfficeError::Kind::notAZip);
}

}  // namespace
}  // namespace zelk
