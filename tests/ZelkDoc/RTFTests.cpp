// RTF: what we write reads back to the same model; files as other programs write them keep
// their text, lists, tables and pictures; hostile input stays within its bounds.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/RTF/RTFReader.h"
#include "ZelkDoc/RTF/RTFWriter.h"
#include "support/DocDump.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextDocument>

namespace zelk {
namespace {

// Goes from RTF to an attributed document and from there to the model, so a failing test may point
// to either step. The options are taken by value, which leaves the caller's copy without the file
// name. A DocIOError passes through to the caller, and the tests of refused input rely on that.
DocModel read(const QByteArray& rtf, RTFReader::Options options = {}) {
    options.fileName = QStringLiteral("x.rtf");
    return AttributedConverter::model(*RTFReader::attributed(rtf, options), std::nullopt);
}

// The setter is a plain function pointer, so only lambdas without captures can be passed.
DocRun styled(const QString& text, void (*set)(DocRun&)) {
    DocRun r(text);
    set(r);
    return r;
}

QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200, 160));
    return *ImageCodec::encode(image, DocImageFormat::png, 1);
}

// Works on its own copy, so the model passed in keeps its pictures. With the bytes cleared, a
// comparison rests on the blocks and the picture's other fields and doesn't ask for identical
// encoded data after a round trip.
std::vector<DocBlock> withoutPictureBytes(std::vector<DocBlock> blocks) {
    for (DocBlock& b : blocks)
        if (auto* image = b.as<DocImage>()) image->data.clear();
    return blocks;
}

// A reference is both visible text and an index, and both have to be set for it to equal one that
// was read. The index counts from 0 while the text counts from 1: note 0 shows as "[1]".
DocRun noteMark(std::int64_t index) {
    DocRun r(DocNote::mark(index));
    r.note = index;
    return r;
}

// The notes of a model, as the dump shows them.
QString notes(const DocModel& m) {
    // Only the notes are copied, so the dump has no blocks in it. Those are compared separately,
    // without their picture bytes.
    DocModel only;
    only.notes = m.notes;
    return docdump::model(only);
}

// The source model for both round trips. The marks 0, 1 and 2 stand in reading order, the last one
// inside a table cell, and each is an index into the notes below. Reading numbers the notes in the
// order the text refers to them, so marks out of order would not come back the same.
DocModel vocabulary() {
    DocModel m;
    m.bodyFontSize = 12;
    m.bodyFontName = QStringLiteral("DejaVu Sans");
    // The texts are chosen to strain the writer: braces and backslashes are RTF syntax, "𠮟" takes
    // two UTF-16 units, and the code block has a line feed and leading blanks. In the table, one
    // header cell spans the two columns of the row below it.
    m.blocks = {
        DocBlock::heading(1, DocParagraph::fromText(QStringLiteral("日本語の見出し"))),
        DocBlock::paragraph(
            DocParagraph({DocRun(QStringLiteral("本文 ")), styled("bold", [](DocRun& r) { r.bold = true; }),
                          DocRun(QStringLiteral(" {braces} \\ ")), styled("italic", [](DocRun& r) { r.italic = true; }),
                          DocRun(QStringLiteral(" 𠮟る ")),
                          styled("link", [](DocRun& r) { r.link = QStringLiteral("https://e.org/?a=1&b=2"); }),
                          DocRun(QStringLiteral(" ")),
                          styled("red",
                                 [](DocRun& r) {
                                     // These parts are exact in eight bits, 0.8 being 204/255 and
                                     // 0.2 being 51/255. An RTF colour table holds whole numbers
                                     // from 0 to 255, so other fractions could come back slightly
                                     // changed.
                                     r.color = DocColor{0.8, 0.2, 0.2, 1};
                                 }),
                          DocRun(QStringLiteral("。"))})),
        DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("noted")), noteMark(0),
                                          DocRun(QStringLiteral(" twice")), noteMark(1), DocRun(QStringLiteral("."))})),
        DocBlock::listItem({true, 0, 4, DocParagraph::fromText(QStringLiteral("four"))}),
        DocBlock::listItem({false, 1, std::nullopt, DocParagraph::fromText(QStringLiteral("inner"))}),
        DocBlock::quote(DocParagraph::fromText(QStringLiteral("quoted words"))),
        DocBlock::code(QStringLiteral("a = 1\n  b = {2}")),
        DocBlock::table(DocTable{{{DocTableCell({DocParagraph({styled("H", [](DocRun& r) { r.bold = true; })})}, 2)},
                                  {DocTableCell::fromText("x"),
                                   DocTableCell({DocParagraph({DocRun(QStringLiteral("y")), noteMark(2)})}, 1)}},
                                 1,
                                 std::nullopt}),
        DocBlock::pageBreak(),
        DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("after the break"))),
        DocBlock::image(DocImage::make(png(30, 20), DocImageFormat::png, 30, 20, 45, 30)),
    };
    // The second note has two paragraphs and a bold run, so a reader that joined paragraphs or
    // dropped styles inside notes would fail the comparison.
    m.notes = {
        DocNote{{DocParagraph::fromText(QStringLiteral("the first note"))}},
        DocNote{{DocParagraph({styled("bold", [](DocRun& r) { r.bold = true; }), DocRun(QStringLiteral(" second"))}),
                 DocParagraph::fromText(QStringLiteral("its second paragraph"))}},
        DocNote{{DocParagraph::fromText(QStringLiteral("a note in a cell"))}},
    };
    return m;
}

// The body size is taken from the model so that the document is laid out at the size the model
// states. The content area is far larger than the 45 by 30 picture, which therefore has no need to
// be scaled down to fit.
std::unique_ptr<QTextDocument> attributed(const DocModel& m) {
    AttributedConverter::Style style;
    style.bodySize = m.bodyFontSize;
    style.contentWidth = 480;
    style.contentHeight = 720;
    return AttributedConverter::attributedString(m, style);
}

TEST(RTF, WhatWeWriteReadsBackToTheSameModel) {
    const DocModel source = vocabulary();
    const QByteArray rtf = RTFWriter::rtf(*attributed(source));
    // Plain ASCII: no code page is needed to read it.
    for (char c : rtf) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    // The notes are notes of the page, each where the text refers to it.
    EXPECT_EQ(rtf.count("{\\footnote"), 3);
    const DocModel back = read(rtf);
    // Checked by itself because the block dump is given only the blocks and can't show a field of
    // the model.
    EXPECT_EQ(back.bodyFontName, source.bodyFontName);
    // Dumps are compared instead of the blocks themselves, so a failure prints both sides as
    // readable text.
    EXPECT_EQ(docdump::blocks(withoutPictureBytes(back.blocks)).toStdString(),
              docdump::blocks(withoutPictureBytes(source.blocks)).toStdString());
    EXPECT_EQ(notes(back).toStdString(), notes(source).toStdString());
}

TEST(RTF, PackageKeepsPicturesAsAttachments) {
    const DocModel source = vocabulary();
    const RTFWriter::Package package = RTFWriter::rtfd(*attributed(source));
    ASSERT_EQ(package.attachments.size(), 1u);
    EXPECT_EQ(package.attachments[0].first, "image1.png");
    RTFReader::Options options;
    // The pictures are kept apart from the package's text, so the reader asks for them by name
    // through this callback. It captures the package by reference, so the package has to outlive
    // the reading. An unknown name gives nullopt.
    options.attachment = [&](const QString& name) -> std::optional<QByteArray> {
        for (const auto& [n, bytes] : package.attachments)
            if (n == name) return bytes;
        return std::nullopt;
    };
    const DocModel back = read(package.rtf, options);
    EXPECT_EQ(docdump::blocks(withoutPictureBytes(back.blocks)).toStdString(),
              docdump::blocks(withoutPictureBytes(source.blocks)).toStdString());
    EXPECT_EQ(notes(back).toStdString(), notes(source).toStdString());
}

// Files as WordPad, Word (Japanese in Shift-JIS), LibreOffice and TextEdit write them.
TEST(RTF, FilesOfOtherProgramsKeepTheirText) {
    // The expected text is a dump with one line per block. Outline level 0 becomes heading 1, as
    // levels in RTF count from 0.
    struct Case {
        const char* name;
        QByteArray rtf;
        QString expected;
    };
    const Case cases[] = {
        {"WordPad",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n"
         "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
         "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 Caf\\'e9 au lait\\par\r\n"
         "\\b Bold line\\b0\\par\r\n}\r\n",
         "paragraph: \"Café au lait\"\nheading 3: \"Bold line\"\n"},
        {"Word with Shift-JIS",
         "{\\rtf1\\adeflang1025\\ansi\\ansicpg932\\uc2\\adeff0\\deff0{\\fonttbl{\\f0\\froman\\fcharset128\\fprq1 "
         "\\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}}{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0"
         "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7"
         "\\listoverridecount0\\ls1}}\\pard\\plain \\f0 \\'93\\'fa\\'96\\'7b\\'8c\\'ea\\u12398\\'82\\'cc\\par "
         "{\\listtext\\pard\\plain \\f0 1.\\tab}\\pard\\plain \\ls1\\ilvl0\\f0 \\'8d\\'80\\'96\\'da\\par}",
         "paragraph: \"日本語の\"\nlistItem ordered level=0 number=1: \"項目\"\n"},
        {"LibreOffice table",
         "{\\rtf1\\ansi\\deff3\\adeflang1025{\\fonttbl{\\f3\\fswiss\\fprq2\\fcharset0 Liberation Sans;}}"
         "{\\stylesheet{\\s1\\outlinelevel0 Heading 1;}}"
         "\\pard\\plain \\s1\\f3\\fs32\\b Title\\par"
         "\\trowd\\trql\\cellx2000\\cellx4000\\pard\\plain\\intbl a\\cell\\pard\\plain\\intbl b\\cell\\row"
         "\\trowd\\trql\\cellx2000\\cellx4000\\pard\\plain\\intbl c\\cell\\pard\\plain\\intbl d\\cell\\row"
         "\\pard\\plain after\\par}",
         "heading 1: \"Title\"\ntable headerRows=0: | \"a\" | \"b\" || \"c\" | \"d\" |\nparagraph: \"after\"\n"},
        // Every heading style of a LibreOffice document is in the outline list, whose levels
        // show no number; the paragraph stays a heading. A text box (a shape's \shptxt) keeps
        // its text, after the paragraph it is anchored in; the shape's properties are not text.
        {"LibreOffice heading and text box",
         "{\\rtf1\\ansi{\\stylesheet{\\s1\\outlinelevel0 Heading 1;}}"
         "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc255{\\leveltext \\'00;}{\\levelnumbers;}}"
         "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
         "\\pard\\plain \\s1\\ilvl0\\outlinelevel0\\b{\\listtext\\pard\\plain \\tab}\\ls1 Title\\par"
         "\\pard\\plain {Before {\\shp{\\*\\shpinst\\shpleft3402{\\sp{\\sn shapeType}{\\sv 202}}"
         "{\\shptxt\\pard\\plain Boxed words.\\par Second box line.\\par\\pard}}}after.}\\par"
         "\\pard\\plain Next.\\par}",
         "heading 1: \"Title\"\nparagraph: \"Before after.\"\nparagraph: \"Boxed words.\"\n"
         "paragraph: \"Second box line.\"\nparagraph: \"Next.\"\n"},
        // A page style's footer in LibreOffice's page style table is not text, its page number
        // field included; a MACROBUTTON placeholder shows its display text.
        {"LibreOffice page styles and placeholders",
         "{\\rtf1\\ansi{\\*\\pgdsctbl{\\pgdsc2\\pgdscuse451{\\footer\\pard\\plain Page {\\field{\\*\\fldinst  PAGE }"
         "{\\fldrslt 0}}\\par }rststyle-page-bottom;}}\\pard\\plain Dear {\\field{\\*\\fldinst MACROBUTTON  None "
         "Title}}"
         "{\\loch{\\field{\\*\\fldinst MACROBUTTON  None Recipient's name}}},\\par}",
         "paragraph: \"Dear TitleRecipient's name,\"\n"},
        {"TextEdit",
         "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
         "{\\colortbl;\\red255\\green255\\blue255;}\n\\pard\\tx560\\pardirnatural\\partightenfactor0\n\n"
         "\\f0\\fs24 \\cf0 first line\\\nsecond line\\\n\\uc0\\u8220 quoted\\u8221 }",
         "paragraph: \"first line\"\nparagraph: \"second line\"\nparagraph: \"“quoted”\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(docdump::blocks(read(c.rtf).blocks).toStdString(), c.expected.toStdString());
    }
}

TEST(RTF, FieldsPicturesAndFootnotes) {
    // RTF carries picture data as hex digits unless \bin announces raw bytes.
    const QByteArray picture = png(4, 2).toHex();
    const QByteArray rtf =
        "{\\rtf1\\ansi See {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/\"}}"
        "{\\fldrslt{\\ul here}}} now{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} "
        "The note.}.\\par{\\pict\\pngblip\\picw4\\pich2\\picwgoal600\\pichgoal300 " +
        picture + "}\\par{\\pict\\wmetafile8 0102}\\par}";
    const DocModel m = read(rtf);
    // The metafile picture yields no block, which leaves the text paragraph and the PNG. This has
    // to be an ASSERT because the lines below index into the blocks.
    ASSERT_EQ(m.blocks.size(), 2u) << docdump::blocks(m.blocks).toStdString();
    const auto& runs = m.blocks[0].as<DocBlock::Paragraph>()->paragraph.runs;
    EXPECT_EQ(m.blocks[0].as<DocBlock::Paragraph>()->paragraph.plainText(), "See here now[1].");
    // The runs are "See ", the link "here", " now", the mark "[1]" and ".", so the link is at
    // index 1 and the mark at index 3.
    EXPECT_EQ(runs[1].link, QStringLiteral("https://example.org/"));
    EXPECT_EQ(runs[3].note, 0);
    const auto* image = m.blocks[1].as<DocImage>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth, 4);
    // The goal sizes are in twips, twenty to a point, so \picwgoal600 gives 30 points whatever the
    // pixel width of 4.
    EXPECT_DOUBLE_EQ(image->displayWidth, 30);
    // The footnote is the model's note, without its own mark.
    ASSERT_EQ(m.notes.size(), 1u);
    ASSERT_EQ(m.notes[0].paragraphs.size(), 1u);
    EXPECT_EQ(m.notes[0].paragraphs[0].plainText(), "The note.");
}

// Footnotes and endnotes as Word, LibreOffice and hand-written files have them are the model's
// notes, numbered as the text refers to them, each without its own mark.
TEST(RTF, NotesOfOtherProgramsAreNotes) {
    struct Case {
        const char* name;
        QByteArray rtf;
        const char* text;
        std::vector<const char*> notes;  // paragraphs joined by "|"
    };
    // Word puts the mark in a group before the footnote, while LibreOffice nests the footnote
    // inside the group of the mark. A literal "*" is not \chftn, so it stays in both the text and
    // the note, and the model's own mark is added after it: "Star*[1]".
    const Case cases[] = {
        {"Word",
         "{\\rtf1 One{\\cs16\\super\\chftn}{\\footnote\\pard\\plain\\s15{\\cs16\\super\\chftn}{\\fs20  A.}}"
         " two{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} B1.\\par\\pard\\plain B2.}.\\par}",
         "One[1] two[2].",
         {"A.", "B1.|B2."}},
        {"LibreOffice, a footnote and an endnote",
         "{\\rtf1 One{\\super \\chftn{\\*\\footnote \\chftn\\pard\\plain {\\loch\\tab Foot.}}} two"
         "{\\super \\chftn{\\*\\footnote\\ftnalt \\chftn\\pard\\plain {\\loch\\tab End.}}}\\par}",
         "One[1] two[2]",
         {"Foot.", "End."}},
        {"a mark of the writer's own", "{\\rtf1 Star*{\\footnote\\pard\\plain * Own.}\\par}", "Star*[1]", {"* Own."}},
        {"in a table cell",
         "{\\rtf1\\trowd\\cellx2000\\cellx4000\\pard\\intbl a{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} "
         "Cell.}\\cell b\\cell\\row\\pard after\\par}",
         "",
         {"Cell."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel m = read(c.rtf);
        // An empty text skips this check, for the case whose first block is a table and not a
        // paragraph.
        if (*c.text) {
            ASSERT_FALSE(m.blocks.empty());
            const auto* first = m.blocks[0].as<DocBlock::Paragraph>();
            ASSERT_NE(first, nullptr) << docdump::model(m).toStdString();
            EXPECT_EQ(first->paragraph.plainText(), QString::fromUtf8(c.text)) << docdump::model(m).toStdString();
        }
        std::vector<std::string> got;
        for (const DocNote& note : m.notes) {
            QStringList paragraphs;
            for (const DocParagraph& p : note.paragraphs) paragraphs << p.plainText();
            got.push_back(paragraphs.join(u'|').toStdString());
        }
        // Comparing whole lists also checks the number and order of the notes. The expected ones
        // are turned into std::string first, since comparing const char* would compare addresses.
        EXPECT_EQ(got, std::vector<std::string>(c.notes.begin(), c.notes.end())) << docdump::model(m).toStdString();
        // No note is left behind as a paragraph.
        for (const char* note : c.notes)
            EXPECT_FALSE(docdump::blocks(m.blocks).contains(QString::fromUtf8(note).section(u'|', 0, 0)));
    }
}

TEST(RTF, HostileInputStaysWithinItsBounds) {
    struct Case {
        const char* name;
        QByteArray rtf;
        bool readable;
    };
    // With the outer group this nests 601 deep. The braces balance, so the depth alone is the
    // reason for refusal.
    const QByteArray deep = "{\\rtf1 " + QByteArray(600, '{') + "x" + QByteArray(600, '}') + "}";
    // Readable means only that reading ends without an exception; the resulting text is not
    // checked. The oversized picture declares 100000 by 100000, or ten thousand million pixels,
    // over four bytes of data.
    const Case cases[] = {
        {"not RTF", "hello", false},
        {"groups nested beyond the bound", deep, false},
        {"\\bin longer than the input", "{\\rtf1{\\pict\\pngblip\\bin999999999 abc}}", true},
        {"picture declaring too many pixels", "{\\rtf1{\\pict\\pngblip\\picw100000\\pich100000 89504e47}}", true},
        {"unbalanced groups", "{\\rtf1{\\b bold", true},
        {"huge parameter", "{\\rtf1\\fs99999999999999999999 x}", true},
        {"\\u at the end", "{\\rtf1 a\\u", true},
        {"\\' at the end", "{\\rtf1 a\\'", true},
        {"closing braces beyond the document", "{\\rtf1 a}}}} b\\par}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readable) {
            EXPECT_NO_THROW(read(c.rtf));
        } else {
            // The type matters: any other exception fails the case.
            EXPECT_THROW(read(c.rtf), DocIOError);
        }
    }
}

// A row of a thousand boundaries over rows of one cell as wide lays out as a grid of a thousand
// columns: beyond the bound on a table's cells the text is refused before the grid is made,
// within it the table is read.
TEST(RTF, TablesAreCountedAsLaidOut) {
    // The cell edges run from 10 to 10000 in steps of 10. The narrow row has a single edge at
    // 10000, the last edge of the wide row, so its one cell spans all thousand columns.
    QByteArray wide = "\\trowd";
    for (int c = 1; c <= 1000; ++c) wide += "\\cellx" + QByteArray::number(c * 10);
    wide += "\\intbl" + QByteArray("x\\cell ").repeated(1000) + "\\row ";
    const QByteArray narrow = "\\trowd\\cellx10000\\intbl y\\cell\\row ";
    struct Case {
        const char* name;
        QByteArray rtf;
        bool refused;
    };
    // The cost is rows times columns, not the cells written: 51 rows make 51,000 grid cells and
    // are read, 151 rows make 151,000 and are refused. The last case reaches 100,001 with a single
    // column.
    const Case cases[] = {
        {"51 rows of a thousand columns", "{\\rtf1 " + wide + narrow.repeated(50) + "\\pard z\\par}", false},
        {"151 rows of a thousand columns", "{\\rtf1 " + wide + narrow.repeated(150) + "\\pard z\\par}", true},
        {"a hundred thousand and one cells in rows of one", "{\\rtf1 " + narrow.repeated(100'001) + "\\pard z\\par}",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool refused = false;
        try {
            const DocModel model = read(c.rtf);
            ASSERT_FALSE(model.blocks.empty());
            const auto* table = model.blocks.front().as<DocTable>();
            ASSERT_NE(table, nullptr);
            // The full width has to survive although most rows have a single cell.
            EXPECT_EQ(table->columnCount(), 1000);
        } catch (const DocIOError& e) {
            // Only tooLarge counts as a refusal. An error of another kind leaves the flag false,
            // so a case that must be refused then fails.
            refused = e.kind() == DocIOError::Kind::tooLarge;
        }
        EXPECT_EQ(refused, c.refused);
    }
}

}  // namespace
}  // namespace zelk
