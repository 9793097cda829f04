/*
 * Builds small models by hand and compares the Markdown that MarkdownWriter makes of them,
 * character by character. Helpers at the top make runs and blocks, and write() wraps blocks in a
 * model and returns just the text. Whole documents, footnotes and pictures go through
 * MarkdownWriter::string(), while inline styling and line-start escaping are also tested directly
 * through inlineText() and escapeLineStarts(). Pictures come back in a list beside the text, so
 * those tests check that names in the text and names in the list agree.
 */
#include "ZelkDoc/Markdown/MarkdownWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace zelk;

DocRun styled(const QString& text, bool bold = false, bool italic = false, bool code = false,
              std::optional<QString> link = std::nullopt) {
    DocRun r(text);
    r.bold = bold;
    r.italic = italic;
    r.code = code;
    r.link = std::move(link);
    return r;
}
// A run of `size` points, bold or not.
DocRun sized(const QString& text, bool bold, double size) {
    // Size has no counterpart in the Markdown expected here; it serves to make two neighbouring
    // bold runs differ, so that they count as separate runs.
    DocRun r = styled(text, bold);
    r.fontSize = size;
    return r;
}
DocBlock para(const QString& text) { return DocBlock::paragraph(DocParagraph::fromText(text)); }
// Without a number the writer counts by itself; a given number sets the count, and the items after
// it go on from there.
DocBlock item(bool ordered, std::int64_t level, std::optional<std::int64_t> number, const QString& text) {
    return DocBlock::listItem(DocListItem{ordered, level, number, DocParagraph::fromText(text)});
}
// The data is no real image. The writer hands the bytes on without decoding them, and the test
// below finds the same bytes in the result.
DocBlock picture(DocImageFormat format, std::optional<QString> alt) {
    return DocBlock::image(
        DocImage::make(QByteArray("bytes"), format, 2, 2, std::nullopt, std::nullopt, std::move(alt)));
}

// Drops the image list of the result, so tests that look at image names or data call
// MarkdownWriter::string() themselves.
QString write(std::vector<DocBlock> blocks, std::optional<QString> folder = std::nullopt) {
    DocModel model;
    model.blocks = std::move(blocks);
    return MarkdownWriter::string(model, folder).text;
}

TEST(MarkdownWriter, Documents) {
    // The first row has one cell two columns wide, the second has two cells. The column covered by
    // the span is written as an empty cell, "| h |  |", so that both rows have the same number of
    // pipes.
    DocTable spanned;
    spanned.rows = {{DocTableCell({DocParagraph::fromText(QStringLiteral("h"))}, 2)},
                    {DocTableCell::fromText(QStringLiteral("a")), DocTableCell::fromText(QStringLiteral("b|c"))}};
    DocTable twoParagraphs;
    // A table cell has to stay on one line, so its paragraphs are joined with <br> instead of a
    // blank line.
    twoParagraphs.rows = {
        {DocTableCell({DocParagraph::fromText(QStringLiteral("a")), DocParagraph::fromText(QStringLiteral("b"))})}};

    struct Case {
        const char* name;
        std::vector<DocBlock> blocks;
        // The complete text with its final line feed. A model that writes nothing still gives a
        // single "\n".
        QString expected;
    };
    // A nested level is indented by four spaces and has its own count, which restarts once an item
    // of the outer level has come between: b and c are 1 and 2, and e after d is 1 again. A bullet
    // at the same level does not reset the count, but a paragraph with text does; a blank one is
    // skipped and leaves the list whole. After INT64_MAX the number stays put, since adding one
    // would overflow. A fence is one backtick longer than the longest run in the code: three
    // inside, four outside.
    const Case cases[] = {
        {"empty model", {}, "\n"},
        {"only rules and breaks", {DocBlock::horizontalRule(), DocBlock::pageBreak()}, "\n"},
        {"list between paragraphs",
         {para("A"), item(false, 0, {}, "x"), item(false, 0, {}, "y"), para("B")},
         "A\n\n- x\n- y\n\nB\n"},
        {"ordered numbering restarts after a paragraph",
         {item(true, 0, {}, "a"), item(true, 0, {}, "b"), item(true, 0, {}, "c"), para("p"), item(true, 0, {}, "d")},
         "1. a\n2. b\n3. c\n\np\n\n1. d\n"},
        {"explicit number continues", {item(true, 0, 5, "a"), item(true, 0, {}, "b")}, "5. a\n6. b\n"},
        {"nested numbering",
         {item(true, 0, {}, "a"), item(true, 1, {}, "b"), item(true, 1, {}, "c"), item(true, 0, {}, "d"),
          item(true, 1, {}, "e")},
         "1. a\n    1. b\n    2. c\n2. d\n    1. e\n"},
        {"counts on across unordered items",
         {item(true, 0, {}, "a"), item(false, 0, {}, "b"), item(true, 0, {}, "c")},
         "1. a\n- b\n2. c\n"},
        {"number after the largest value",
         {item(true, 0, INT64_MAX, "a"), item(true, 0, {}, "b")},
         "9223372036854775807. a\n9223372036854775807. b\n"},
        {"level 2 unordered", {item(false, 2, {}, "x")}, "        - x\n"},
        {"item text escaped at line start", {item(false, 0, {}, "- x\ny")}, "- \\- x y\n"},
        {"ends with a rule", {para("a"), DocBlock::horizontalRule()}, "a\n"},
        {"rule between paragraphs", {para("a"), DocBlock::horizontalRule(), para("b")}, "a\n\n---\n\nb\n"},
        {"heading level clamped, line feed to blank",
         {DocBlock::heading(8, DocParagraph::fromText("a\nb"))},
         "###### a b\n"},
        {"heading without bold", {DocBlock::heading(2, DocParagraph({styled("h", true, true)}))}, "## *h*\n"},
        {"empty heading", {DocBlock::heading(1, DocParagraph())}, "# \n"},
        {"hard line break", {para("a\nb")}, "a  \nb\n"},
        {"blank paragraph leaves no extra line", {para("a"), para(" \n "), para("b")}, "a\n\nb\n"},
        {"blank paragraph keeps the list going",
         {item(false, 0, {}, "x"), para(" "), item(false, 0, {}, "y")},
         "- x\n- y\n"},
        {"quote lines", {DocBlock::quote(DocParagraph::fromText("a\n# b"))}, "> a\n> \\# b\n"},
        {"empty quote", {DocBlock::quote(DocParagraph())}, "> \n"},
        {"code fence longer than backtick runs", {DocBlock::code("a ``` b")}, "````\na ``` b\n````\n"},
        {"code info string cleaned", {DocBlock::code("x", QStringLiteral("json`\n"))}, "```json\nx\n```\n"},
        {"spanned table", {DocBlock::table(spanned)}, "| h |  |\n| --- | --- |\n| a | b\\|c |\n"},
        {"two paragraphs in a cell", {DocBlock::table(twoParagraphs)}, "| a<br>b |\n| --- |\n"},
        {"table without rows", {para("a"), DocBlock::table(DocTable{}), para("b")}, "a\n\n\n\nb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write(c.blocks), c.expected);
    }
}

// The writer numbers notes from one, while the model indexes them from zero. The second note has
// no mark in the text and is written all the same.
TEST(MarkdownWriter, NotesAreFootnotes) {
    DocRun mark(DocNote::mark(0));
    // This index makes the run a reference, written as [^1] in place of the run's own text.
    mark.note = 0;
    DocModel model;
    model.blocks = {
        DocBlock::paragraph(DocParagraph({DocRun(QStringLiteral("Text")), mark, DocRun(QStringLiteral(" end."))})),
        DocBlock::horizontalRule()};
    // The second paragraph of a note is indented by four spaces, which keeps it inside the
    // footnote. The rule that ends the blocks is not written, although the notes follow it.
    model.notes = {DocNote{{DocParagraph::fromText(QStringLiteral("First *one*.")),
                            DocParagraph::fromText(QStringLiteral("More."))}},
                   DocNote{{DocParagraph::fromText(QStringLiteral("Two."))}}};
    EXPECT_EQ(MarkdownWriter::string(model, std::nullopt).text,
              QStringLiteral("Text[^1] end.\n\n[^1]: First \\*one\\*.\n\n    More.\n\n[^2]: Two.\n"));
}

TEST(MarkdownWriter, InlineText) {
    struct Case {
        const char* name;
        std::vector<DocRun> runs;
        // When true, pipes stay as they are because the table code escapes them later; escaping
        // them here as well would double the backslash.
        bool inTable;
        QString expected;
    };
    // Code is fenced by one backtick more than its longest run, and padded with blanks if it
    // starts with one: `x becomes `` `x ``. Blanks at the ends of a styled run move outside the
    // marks, since "** word **" is not emphasis. "!" is escaped just where a link follows, because
    // "![" would start a picture. "&" is escaped where it begins an entity, so "AT&T" and "&#;"
    // stay. Blanks, angle brackets and backslashes in a destination are percent-encoded, as it is
    // itself written between angle brackets.
    const Case cases[] = {
        {"code run", {styled("x", false, false, true)}, false, "`x`"},
        {"code run with a backtick inside", {styled("a`b", false, false, true)}, false, "``a`b``"},
        {"code run starting with a backtick", {styled("`x", false, false, true)}, false, "`` `x ``"},
        {"bold code run", {styled("x", true, false, true)}, false, "`x`"},
        {"blanks move outside", {styled(" word ", true)}, false, " **word** "},
        {"tab dropped", {styled("\tword", false, true)}, false, "*word*"},
        {"bold italic", {styled("x", true, true)}, false, "***x***"},
        // Two runs of one emphasis that differ otherwise never write empty emphasis.
        {"bold runs side by side", {sized("a", true, 10), sized("b", true, 12)}, false, "**ab**"},
        {"bold runs apart", {sized("a ", true, 10), sized("b", true, 12)}, false, "**a** **b**"},
        {"blank run unchanged", {styled(" \t", true)}, false, " \t"},
        {"exclamation before a link",
         {styled("Wow!"), styled("l", false, false, false, QStringLiteral("https://e.org"))},
         false,
         "Wow\\![l](<https://e.org>)"},
        {"exclamation without a link", {styled("Wow!")}, false, "Wow!"},
        {"markup characters", {styled("1 * 2 = [x]")}, false, "1 \\* 2 = \\[x\\]"},
        {"pipe outside a table", {styled("a|b")}, false, "a\\|b"},
        {"pipe inside a table left to the table", {styled("a|b")}, true, "a|b"},
        {"entities", {styled("&amp; &#169; &#x1F; AT&T a & b &#;")}, false, "\\&amp; \\&#169; \\&#x1F; AT&T a & b &#;"},
        {"javascript link dropped", {styled("t", false, false, false, QStringLiteral("javascript:x"))}, false, "t"},
        {"blank in a destination",
         {styled("t", false, false, false, QStringLiteral("a b.html"))},
         false,
         "[t](<a%20b.html>)"},
        {"angle brackets and backslash in a destination",
         {styled("t", false, false, false, QStringLiteral("a<b>\\c"))},
         false,
         "[t](<a%3Cb%3E%5Cc>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MarkdownWriter::inlineText(c.runs, c.inTable), c.expected);
    }
}

// Escapes what would open a heading or a list at the start of a line, and leaves the same
// characters alone elsewhere.
TEST(MarkdownWriter, LineStarts) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // A list marker counts when a blank or the end of the line follows, so "+" and "1)" are
    // escaped but "3.5 kg" and "1.x" are not. For numbers the backslash goes before the dot or
    // bracket, as Markdown does not treat a backslash before a digit as an escape. Indentation is
    // kept, and the second line of "a\n-b" is checked like the first, even without a blank after
    // its dash.
    const Case cases[] = {
        {"# x", "\\# x"}, {"  - x", "  \\- x"}, {"+", "\\+"},   {"2024. year", "2024\\. year"},
        {"1)", "1\\)"},   {"3.5 kg", "3.5 kg"}, {"1.x", "1.x"}, {"a\n-b", "a\n\\-b"},
        {"  ", "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(MarkdownWriter::escapeLineStarts(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
    }
}

TEST(MarkdownWriter, Pictures) {
    struct Case {
        const char* name;
        // Put before the file name in the text with a slash; without it the bare name is written.
        std::optional<QString> folder;
        std::optional<QString> alt;
        QString expected;
    };
    // Parentheses in the folder are percent-encoded because ")" would end the destination early.
    // In the alt text "]" is removed, and a single backslash at the end is doubled, as it would
    // otherwise escape the closing bracket; two of them already form a pair and stay. A line break
    // turns into one blank, so "a\n\nb\r" gives "a  b " with two blanks in the middle and one at
    // the end.
    const Case cases[] = {
        {"no folder, no alt", std::nullopt, std::nullopt, "![](image-001.png)"},
        {"folder and alt", QStringLiteral("Report_images"), QStringLiteral("Logo"),
         "![Logo](Report_images/image-001.png)"},
        {"blank in the folder", QStringLiteral("Q3 report_images"), std::nullopt,
         "![](Q3%20report_images/image-001.png)"},
        {"closing bracket removed", std::nullopt, QStringLiteral("a]b"), "![ab](image-001.png)"},
        // The syntax must survive whatever the names hold.
        {"parentheses in the folder", QStringLiteral("a(1)_images"), std::nullopt,
         "![](a%281%29_images/image-001.png)"},
        {"final backslash in the alt", std::nullopt, QStringLiteral("a\\"), "![a\\\\](image-001.png)"},
        {"doubled final backslash kept", std::nullopt, QStringLiteral("a\\\\"), "![a\\\\](image-001.png)"},
        {"line breaks in the alt", std::nullopt, QStringLiteral("a\n\nb\r"), "![a  b ](image-001.png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(write({picture(DocImageFormat::png, c.alt)}, c.folder), c.expected + u'\n');
    }

    DocModel model;
    // Two formats in one model show that the count runs on across them, 001 then 002, while the
    // extension follows the format of the picture.
    model.blocks = {picture(DocImageFormat::png, {}), picture(DocImageFormat::jpeg, {})};
    const auto result = MarkdownWriter::string(model, std::nullopt);
    ASSERT_EQ(result.images.size(), 2u);
    EXPECT_EQ(result.images[0], (MarkdownWriter::Image{QStringLiteral("image-001.png"), QByteArray("bytes")}));
    EXPECT_EQ(result.images[1].name, QStringLiteral("image-002.jpeg"));
    EXPECT_EQ(result.text, QStringLiteral("![](image-001.png)\n\n![](image-002.jpeg)\n"));
}

// A cell's pictures are images beside the text like the others, referred to before the
// cell's text, numbered in the order they come with the pictures outside the table.
TEST(MarkdownWriter, PicturesInTableCells) {
    DocParagraph pictured = DocParagraph::fromText(QStringLiteral("Caption"));
    // The display size of 30 by 15 leaves no trace in the text, as the picture syntax written here
    // has no place for it.
    pictured.pictures.push_back(DocImage::make("cell", DocImageFormat::png, 4, 2, 30, 15, QStringLiteral("logo")));
    DocTable table;
    table.rows = {{DocTableCell({pictured}), DocTableCell::fromText(QStringLiteral("Text"))}};
    DocModel model;
    // The picture after the table gets 002, which proves that cells and top-level blocks share one
    // counter.
    model.blocks = {DocBlock::table(table), DocBlock::image(DocImage::make("after", DocImageFormat::png, 4, 2))};
    const auto result = MarkdownWriter::string(model, QStringLiteral("doc_images"));
    ASSERT_EQ(result.images.size(), 2u);
    // The name in the list has no folder, although the text refers to doc_images/image-001.png.
    // Code that saves the images has to add the folder itself.
    EXPECT_EQ(result.images[0], (MarkdownWriter::Image{QStringLiteral("image-001.png"), QByteArray("cell")}));
    EXPECT_EQ(result.text, QStringLiteral("| ![logo](doc_images/image-001.png)<br>Caption | Text |\n| --- | --- |\n\n"
                                          "![](doc_images/image-002.png)\n"));
}

}  // namespace
