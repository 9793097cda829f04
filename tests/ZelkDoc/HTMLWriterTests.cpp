/*
 * Builds small document models by hand and compares the HTML the writer makes of them, character
 * by character. Most cases go through body(), which cuts the lines between the body tags out of a
 * complete page; run markup and escaping are asked for directly. Page-wide matters, such as
 * language, title, fonts and notes, are checked on the whole page. The page's language depends on
 * a preferred language set for the process, so the test that changes it has to put it back.
 */
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"

#include "ZelkPlatform/Base/PreferredLanguage.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using namespace zelk;

DocRun run(const QString& text) { return DocRun(text); }
DocParagraph para(std::vector<DocRun> runs, DocAlignment a = DocAlignment::left) {
    return DocParagraph(std::move(runs), a);
}
DocParagraph para(const QString& text) { return DocParagraph::fromText(text); }

// An item without a number leaves the start of an ordered list unstated.
DocBlock item(bool ordered, std::int64_t level, std::optional<std::int64_t> number, const QString& text) {
    return DocBlock::listItem(DocListItem{ordered, level, number, para(text)});
}

// The lines between "<body>" and "</body>".
QStringList body(const std::vector<DocBlock>& blocks) {
    // The model has neither title nor notes. Notes would stand between the body tags and end up
    // among the lines.
    DocModel model;
    model.blocks = blocks;
    const QString page = HTMLWriter::string(model);
    // 7 is the length of "<body>\n", so the cut starts at the first block.
    const qsizetype from = page.indexOf(QStringLiteral("<body>\n")) + 7;
    const qsizetype to = page.lastIndexOf(QStringLiteral("\n</body>"));
    // Code with a line feed in it takes two entries here, although it is one block.
    return page.mid(from, to - from).split(u'\n');
}

TEST(HTMLWriter, PageFrame) {
    // Holds for the whole process until it is reset at the end of this test. The checks in between
    // are EXPECTs, since an ASSERT that failed would skip the reset and pass the language on to
    // later tests.
    setPreferredLanguageForTesting("ja-JP");
    const QString page = HTMLWriter::string(DocModel{});
    EXPECT_TRUE(
        page.startsWith(QStringLiteral("<!doctype html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n")));
    EXPECT_TRUE(page.contains(QStringLiteral("\n<title></title>\n<style>\n:root { color-scheme: light dark; }\n")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("<body>\n\n</body>\n</html>\n")));
    const qsizetype fixedFrom = page.indexOf(QStringLiteral("</title>"));
    const qsizetype fixedTo = page.indexOf(QStringLiteral("<body>\n")) + 7;
    // The length of the fixed part from the end of the title to the start of the body, style sheet
    // included. A change to the style sheet changes this number, and both have to be updated
    // together.
    EXPECT_EQ(fixedTo - fixedFrom, 1107);
    // The fonts this desktop has come first; no name of another platform's system font.
    EXPECT_TRUE(
        page.contains(QStringLiteral("body { font: 16px/1.75 system-ui, \"Noto Sans CJK JP\", \"IPAexGothic\", ")));
    EXPECT_TRUE(page.contains(QStringLiteral("code { font-family: ui-monospace, \"DejaVu Sans Mono\", ")));
    EXPECT_FALSE(page.contains(QStringLiteral("apple-system")));
    EXPECT_FALSE(page.contains(QStringLiteral("BlinkMacSystemFont")));

    // A preferred language other than Japanese, here German, gives a page marked as English when
    // the text does not decide.
    setPreferredLanguageForTesting("de-DE");
    DocModel titled;
    titled.title = QStringLiteral("A & B <C>");
    const QString english = HTMLWriter::string(titled);
    EXPECT_TRUE(english.contains(QStringLiteral("<html lang=\"en\">\n")));
    EXPECT_TRUE(english.contains(QStringLiteral("<title>A &amp; B &lt;C&gt;</title>")));

    // A Japanese document says so whatever the reader's language, also when its only
    // Japanese is in a note.
    DocModel japanese;
    japanese.notes = {DocNote{{para(QStringLiteral("注記"))}}};
    // The preferred language is still German, so "ja" can come from nothing but the note's text.
    EXPECT_TRUE(HTMLWriter::string(japanese).contains(QStringLiteral("<html lang=\"ja\">\n")));
    setPreferredLanguageForTesting(std::nullopt);
}

TEST(HTMLWriter, NotesAfterTheBodyAndAlignedCells) {
    DocModel model;
    DocRun mark(DocNote::mark(0));
    // Notes are counted from 0 in the model and from 1 on the page: note 0 links to "#fn1".
    mark.note = 0;
    DocRun second(DocNote::mark(1));
    second.note = 1;
    DocTable table;
    table.rows = {{DocTableCell({para({run(QStringLiteral("9"))}, DocAlignment::right)}),
                   DocTableCell({para({run(QStringLiteral("a"))}, DocAlignment::center),
                                 para({run(QStringLiteral("b"))}, DocAlignment::left)})}};
    model.blocks = {
        DocBlock::paragraph(para({run(QStringLiteral("Text")), mark, run(QStringLiteral(" more")), second})),
        DocBlock::table(table)};
    model.notes = {DocNote{{para(QStringLiteral("First.")), para(QStringLiteral("Again."))}},
                   DocNote{{para(QStringLiteral("Second <x>."))}}};
    const QString page = HTMLWriter::string(model);
    EXPECT_TRUE(page.contains(
        QStringLiteral("<p>Text<sup><a href=\"#fn1\">1</a></sup> more<sup><a href=\"#fn2\">2</a></sup></p>\n")));
    // The alignment is written on the cell when its paragraphs agree. The second cell mixes centre
    // and left, so it gets no style, and its paragraphs are joined by a br.
    EXPECT_TRUE(page.contains(QStringLiteral("<td style=\"text-align:right\">9</td><td>a<br>b</td>")));
    // The whole page is searched because the notes come after the last block, as the last thing
    // before the closing body tag. Their text is escaped like that of the body.
    EXPECT_TRUE(page.contains(
        QStringLiteral("\n<section class=\"footnotes\">\n<hr>\n<ol>\n<li id=\"fn1\"><p>First.</p><p>Again.</p></li>\n"
                       "<li id=\"fn2\"><p>Second &lt;x&gt;.</p></li>\n</ol>\n</section>\n</body>\n")));
}

TEST(HTMLWriter, BlockLines) {
    DocRun bold = run(QStringLiteral("b"));
    bold.bold = true;
    DocRun italic = run(QStringLiteral("i"));
    italic.italic = true;
    DocTable headed;
    headed.headerRows = 1;
    headed.rows = {{DocTableCell::fromText(QStringLiteral("h"))},
                   {DocTableCell({para(QStringLiteral("a")), para(QStringLiteral("b"))}, 3)},
                   {DocTableCell::fromText(QStringLiteral("c"))}};
    // Asks for more header rows than there are rows. Both rows go into thead and tbody stays
    // empty.
    DocTable overHeaded;
    overHeaded.headerRows = 5;
    overHeaded.rows = {{DocTableCell::fromText(QStringLiteral("x"))}, {DocTableCell::fromText(QStringLiteral("y"))}};
    DocTable emptyHeaded;
    emptyHeaded.headerRows = 1;
    DocTableCell continuation;
    continuation.continuesAbove = true;
    // Copied from `continuation`, so it carries the flag, and widened to match the two columns of
    // "w".
    DocTableCell wideContinuation = continuation;
    wideContinuation.colSpan = 2;
    // "v" covers three rows and "w" two. Continuations are not written; they are counted into the
    // rowspan of the cell above. The middle row has nothing else, so it is left as an empty tr
    // that keeps the row count right.
    DocTable merged;
    merged.rows = {
        {DocTableCell::fromText(QStringLiteral("v")), DocTableCell({para(QStringLiteral("w"))}, 2)},
        {continuation, wideContinuation},
        {continuation, DocTableCell::fromText(QStringLiteral("x")), DocTableCell::fromText(QStringLiteral("y"))}};
    // A span from the head into the body stops at the head's end, as rows of HTML do.
    DocTable headMerged;
    headMerged.headerRows = 1;
    // One span over three rows, the first of which is the head. The head cell is written without a
    // rowspan, and the body starts a new empty cell that covers the remaining two.
    headMerged.rows = {{DocTableCell::fromText(QStringLiteral("h"))}, {continuation}, {continuation}};

    struct Case {
        const char* name;
        std::vector<DocBlock> blocks;
        QStringList expected;
    };
    // Heading levels are clamped to 1 to 6: 0 gives h1 and 9 gives h6. A jump from list level 0 to
    // 2 opens one list and not two, and going back to level 1 closes it and opens another inside
    // the same item "a". A change between ordered and unordered at one level ends the list. The
    // start is taken from the first item and left out when it is 1 or missing; numbers of later
    // items are not written, so the browser counts on from there.
    const Case cases[] = {
        {"heading level clamped, bold dropped, italic kept",
         {DocBlock::heading(0, para({bold, italic})), DocBlock::heading(9, para(QStringLiteral("x")))},
         {"<h1>b<em>i</em></h1>", "<h6>x</h6>"}},
        {"aligned paragraph",
         {DocBlock::paragraph(para({run(QStringLiteral("c"))}, DocAlignment::center))},
         {"<p style=\"text-align:center\">c</p>"}},
        {"empty paragraph", {DocBlock::paragraph(DocParagraph())}, {"<p></p>"}},
        {"quote, rule, page break",
         {DocBlock::quote(para(QStringLiteral("q"))), DocBlock::horizontalRule(), DocBlock::pageBreak()},
         {"<blockquote><p>q</p></blockquote>", "<hr>", "<div class=\"page-break\"></div>"}},
        {"code with language",
         {DocBlock::code(QStringLiteral("{\"a\":1}\n<b>"), QStringLiteral("json"))},
         {"<pre><code class=\"language-json\">{&quot;a&quot;:1}", "&lt;b&gt;</code></pre>"}},
        {"code with empty language",
         {DocBlock::code(QStringLiteral("x"), QString())},
         {"<pre><code class=\"language-\">x</code></pre>"}},
        // Nested lists stand inside the item before them, as HTML requires.
        {"unordered levels 0 2 1 0",
         {item(false, 0, {}, QStringLiteral("a")), item(false, 2, {}, QStringLiteral("b")),
          item(false, 1, {}, QStringLiteral("c")), item(false, 0, {}, QStringLiteral("d")),
          DocBlock::paragraph(para(QStringLiteral("p")))},
         {"<ul>", "<li>a", "<ul>", "<li>b</li>", "</ul>", "<ul>", "<li>c</li>", "</ul>", "</li>", "<li>d</li>", "</ul>",
          "<p>p</p>"}},
        {"nested list closed at the end",
         {item(true, 0, {}, QStringLiteral("a")), item(false, 1, {}, QStringLiteral("b"))},
         {"<ol>", "<li>a", "<ul>", "<li>b</li>", "</ul>", "</li>", "</ol>"}},
        {"unordered then ordered at one level",
         {item(false, 0, {}, QStringLiteral("a")), item(true, 0, 2, QStringLiteral("b"))},
         {"<ul>", "<li>a</li>", "</ul>", "<ol start=\"2\">", "<li>b</li>", "</ol>"}},
        {"ordered start 3, later numbers not written",
         {item(true, 0, 3, QStringLiteral("a")), item(true, 0, 4, QStringLiteral("b"))},
         {"<ol start=\"3\">", "<li>a</li>", "<li>b</li>", "</ol>"}},
        {"ordered start 1 or none",
         {item(true, 0, 1, QStringLiteral("a")), DocBlock::horizontalRule(), item(true, 0, {}, QStringLiteral("b"))},
         {"<ol>", "<li>a</li>", "</ol>", "<hr>", "<ol>", "<li>b</li>", "</ol>"}},
        {"table with header, colspan and two paragraphs",
         {DocBlock::table(headed)},
         {"<table><thead><tr><th>h</th></tr></thead><tbody><tr><td colspan=\"3\">a<br>b</td></tr>"
          "<tr><td>c</td></tr></tbody></table>"}},
        {"cells spanning rows",
         {DocBlock::table(merged)},
         {"<table><tbody><tr><td rowspan=\"3\">v</td><td colspan=\"2\" rowspan=\"2\">w</td></tr><tr></tr>"
          "<tr><td>x</td><td>y</td></tr></tbody></table>"}},
        {"span kept apart from the head",
         {DocBlock::table(headMerged)},
         {"<table><thead><tr><th>h</th></tr></thead><tbody><tr><td rowspan=\"2\"></td></tr><tr></tr>"
          "</tbody></table>"}},
        {"more header rows than rows",
         {DocBlock::table(overHeaded)},
         {"<table><thead><tr><th>x</th></tr><tr><th>y</th></tr></thead><tbody></tbody></table>"}},
        {"table without rows",
         {DocBlock::table(DocTable{}), DocBlock::table(emptyHeaded)},
         {"<table><tbody></tbody></table>", "<table><thead></thead><tbody></tbody></table>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the complete list of lines, so an extra or missing closing tag fails a case as
        // well.
        EXPECT_EQ(body(c.blocks), c.expected);
    }
}

TEST(HTMLWriter, Pictures) {
    struct Case {
        const char* name;
        DocImageFormat format;
        double width;
        std::optional<QString> alt;
        QString expected;
    };
    const Case cases[] = {
        {"png rounded width, no alt", DocImageFormat::png, 300.5, std::nullopt,
         "<figure><img src=\"data:image/png;base64,AQID\" width=\"301\" alt=\"\"></figure>"},
        {"jpeg, width clamped, escaped alt", DocImageFormat::jpeg, 250000, QStringLiteral("a\"b"),
         "<figure><img src=\"data:image/jpeg;base64,AQID\" width=\"100000\" alt=\"a&quot;b\"></figure>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three bytes are no real picture. The writer passes them on as base 64, where 01 02
        // 03 becomes "AQID", and looks at the format alone for the type. The width is rounded and
        // cut at 100,000; the height is not written, so the browser keeps the proportions.
        DocImage image = DocImage::make(QByteArray("\x01\x02\x03"), c.format, 10, 10, c.width, 5.0, c.alt);
        EXPECT_EQ(body({DocBlock::image(image)}), QStringList{c.expected});
    }
}

TEST(HTMLWriter, RunMarkup) {
    // Works on a run of its own and returns it, so a case can set several properties within one
    // expression.
    auto styled = [](const QString& text, auto change) {
        DocRun r(text);
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        std::vector<DocRun> runs;
        QString expected;
    };
    // From the outside in, the tags are link, colour, em, strong, code. Equal runs share one set
    // of tags even with an empty run between them. For links, https, mailto, fragments and
    // relative paths are kept and the scheme is compared without regard to case. A refused link
    // loses its tag but not its text, also when a blank is put into the scheme's name.
    const Case cases[] = {
        {"line feed", {run(QStringLiteral("a\nb"))}, "a<br>b"},
        {"nearly black colour",
         {styled(QStringLiteral("x"),
                 [](DocRun& r) {
                     // So close to black that no colour is written; the text then takes the page's
                     // own colour.
                     r.color = DocColor{0.1, 0.1, 0.1, 1};
                 })},
         "x"},
        {"highlight",
         {styled(QStringLiteral("x"),
                 [](DocRun& r) {
                     r.highlight = DocColor{1, 1, 0, 1};
                 })},
         "<span style=\"background:#FFFF00\">x</span>"},
        {"nesting order",
         {styled(QStringLiteral("x"),
                 [](DocRun& r) {
                     r.bold = r.italic = r.code = true;
                     r.color = DocColor{1, 0, 0, 1};
                     r.link = QStringLiteral("https://e.org/?a=1&b=2");
                 })},
         "<a href=\"https://e.org/?a=1&amp;b=2\"><span style=\"color:#FF0000\"><em><strong><code>x</code></strong></em>"
         "</span></a>"},
        {"underline and strike",
         {styled(QStringLiteral("x"), [](DocRun& r) { r.underline = r.strikethrough = true; })},
         "<s><u>x</u></s>"},
        {"equal neighbours share tags",
         {styled(QStringLiteral("a"), [](DocRun& r) { r.bold = true; }), run(QString()),
          styled(QStringLiteral("b"), [](DocRun& r) { r.bold = true; })},
         "<strong>ab</strong>"},
        {"mailto in capitals",
         {styled(QStringLiteral("m"), [](DocRun& r) { r.link = QStringLiteral("MAILTO:a@b"); })},
         "<a href=\"MAILTO:a@b\">m</a>"},
        {"fragment trimmed",
         {styled(QStringLiteral("t"), [](DocRun& r) { r.link = QStringLiteral("  #top "); })},
         "<a href=\"#top\">t</a>"},
        {"relative",
         {styled(QStringLiteral("r"), [](DocRun& r) { r.link = QStringLiteral("docs/a.html"); })},
         "<a href=\"docs/a.html\">r</a>"},
        {"javascript dropped",
         {styled(QStringLiteral("j"), [](DocRun& r) { r.link = QStringLiteral("JavaScript:x"); })},
         "j"},
        {"split scheme dropped",
         {styled(QStringLiteral("j"), [](DocRun& r) { r.link = QStringLiteral("java script:x"); })},
         "j"},
        {"data dropped",
         {styled(QStringLiteral("d"), [](DocRun& r) { r.link = QStringLiteral("data:text/html,x"); })},
         "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asks for the markup of the runs alone, without the paragraph tag around it.
        EXPECT_EQ(HTMLWriter::inlineMarkup(c.runs), c.expected);
    }
}

TEST(HTMLWriter, EscapeReplacesTheFourSpecialsAndNothingElse) {
    // The apostrophe stays as it is, so escaped text may stand in attributes in double quotes but
    // not in single ones.
    EXPECT_EQ(HTMLWriter::escape(QStringLiteral("<a href=\"x\">&'")),
              QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;'"));
    // A combining mark after a special no longer hides it.
    EXPECT_EQ(HTMLWriter::escape(QStringLiteral("<\u0338 \"\u0301")), QStringLiteral("&lt;\u0338 &quot;\u0301"));
    // Line feeds pass through unchanged here; turning them into br is left to the run markup.
    EXPECT_EQ(HTMLWriter::escape(QStringLiteral("\u65E5\u672C\t\n")), QStringLiteral("\u65E5\u672C\t\n"));
}

}  // namespace

// A text box's paragraph stands on the box's fill inside its outline, so that white text
// coloured for a dark box stays readable.
TEST(HTMLWriter, TextBoxParagraphsKeepTheirFill) {
    DocRun white("LOGO");
    white.color = DocColor{1, 1, 1, 1};
    DocParagraph boxed({white}, DocAlignment::center);
    // Dividing by 255.0 keeps the fraction, where whole numbers would give 0: 0x33 is 51, 51 /
    // 255.0 is 0.2, and that is written as 33 again. The 1 comes back as the border's width, while
    // 72 and 10 do not show in the markup.
    boxed.box = DocTextBox{DocColor{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1}, DocColor::black(), 1, 72, 10};
    const QStringList lines = body({DocBlock::paragraph(boxed)});
    // The alignment and the box share one style attribute, and the run keeps its own colour in a
    // span inside.
    EXPECT_EQ(lines, QStringList{"<p style=\"text-align:center;background-color:#336699;border:1px solid #000000;"
                                 "padding:0.3em 0.5em\"><span style=\"color:#FFFFFF\">LOGO</span></p>"});
}

// A cell's pictures stand in the cell before its text.
TEST(HTMLWriter, PicturesInTableCells) {
    DocParagraph pictured = DocParagraph::fromText(QStringLiteral("Caption"));
    // The three letters stand in for picture data and become "UE5H" in base 64.
    pictured.pictures.push_back(DocImage::make("PNG", DocImageFormat::png, 4, 2, 30, 15, QStringLiteral("logo")));
    DocTable table;
    table.rows = {{DocTableCell({pictured})}};
    // Inside a cell the picture has no figure around it, unlike a picture block, and a br parts it
    // from the text.
    EXPECT_EQ(body({DocBlock::table(table)}),
              QStringList{"<table><tbody><tr><td><img src=\"data:image/png;base64,UE5H\" width=\"30\" alt=\"logo\">"
                          "<br>Caption</td></tr></tbody></table>"});
}
