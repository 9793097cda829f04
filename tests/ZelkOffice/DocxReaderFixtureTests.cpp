// Word documents saved by another word processor (tests/fixtures/docx), read into the
// expected models.

#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "support/DocDump.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

// ZELK_SOURCE_DIR has to be a string literal, since it is joined to the next one at compile time.
// The path then does not depend on the directory the tests are started from.
QString fixture(const char* name) {
    return QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/docx/") + QLatin1String(name);
}

TEST(DocxReaderFixtureTest, SavedDocumentsReadIntoTheExpectedModels) {
    // The model is the full dump as one text, so a change in a single number, space or block order
    // fails the case.
    struct Case {
        const char* name;
        const char* model;
    };
    // In the dump || parts table rows, ^ marks the cell covered by "tall" from the row above, and
    // ¶ parts paragraphs in a cell. Each list level counts for itself: "two.a" is number 1 under
    // "two", and "again one" starts at 1 after the plain paragraph. Notes are indexed from 0 while
    // their marks count from 1, so note=0 shows "[1]"; the endnote follows the footnote in the
    // same sequence.
    const Case cases[] = {
        {"structure.docx",
         "model title=\"Structure fixture\" page=595.3x841.9 bodySize=12 bodyFont=\"Liberation Serif\"\n"
         "heading 1: [b size=18]\"Chapter\"\n"
         "paragraph: \"Intro with \" [b]\"bold\" \" text.\"\n"
         "heading 2: [b size=14]\"Section\"\n"
         "listItem ordered level=0 number=1: \"one\"\n"
         "listItem ordered level=0 number=2: \"two\"\n"
         "listItem ordered level=1 number=1: \"two.a\"\n"
         "paragraph: \"between\"\n"
         "listItem ordered level=0 number=1: \"again one\"\n"
         "listItem bullet level=0: \"dot\"\n"
         "table headerRows=1 widths=[160.6,160.65,160.65]: | span=2 \"wide\" | \"h3\" || \"tall\" | \"b2\" | \"b3\" "
         "|| ^ | \"c2\" | \"c3\" |\n"
         "pageBreak\n"
         "paragraph: \"After the break\"\n"
         "paragraph: [font=\"IPAexMincho\"]\"日本語の段落です。\"\n"},
        {"picture-textbox.docx",
         "model page=595.3x841.9 bodySize=12 bodyFont=\"Liberation Serif\"\n"
         "paragraph: \"Picture follows\"\n"
         "image png 40x20 display=144x72 bytes=93 alt=\"red box\"\n"
         "paragraph: \"Anchor\"\n"
         "paragraph: \"Boxed text\"\n"
         "paragraph: \"Last\"\n"},
        // A footnote and an endnote, a line break, an italic run of both scripts and a table
        // with its grid, a centred cell and a cell of two right-aligned paragraphs, as
        // LibreOffice Writer saves them.
        {"notes-table.docx",
         "model page=595.3x841.9 bodySize=12 bodyFont=\"Liberation Serif\"\n"
         "paragraph: \"Body text\" [note=0]\"[1]\" \" and more\" [note=1]\"[2]\" \".\"\n"
         "paragraph: \"first line\\nsecond line\"\n"
         "paragraph: [i font=\"Noto Serif CJK SC\"]\"日本語と \" [i]\"italic \" [i font=\"Noto Serif CJK "
         "SC\"]\"の混在\"\n"
         "table headerRows=0 widths=[226.75,56.7,56.7]: | \"Description of the work\" | {center} \"mid\" | {right} "
         "\"9\" "
         "¶ {right} \"10\" |\n"
         "note 0: {indent=17} [size=10]\"A footnote.\"\n"
         "note 1: {indent=17} [size=10]\"An endnote.\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // toStdString gives UTF-8, so the Japanese text matches only if the compiler also stores
        // the literals above as UTF-8.
        EXPECT_EQ(docdump::model(DocxReader::model(fixture(c.name))).toStdString(), c.model);
    }
}

}  // namespace
}  // namespace zelk
