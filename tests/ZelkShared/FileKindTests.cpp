/*
 * Checks how a path is sorted into a FileKind and how an action identifier is recognised as an
 * editor. FileKind::of is run on names of many shapes, and a second test captures GLib's log to
 * show that names without an extension stay silent. The last two tests fix the raw strings of the
 * kinds, their order and the "edit." prefix.
 */
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/FileKind.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk {
namespace {

TEST(FileKind, FromNames) {
    struct Case {
        const char* name;
        const char* path;
        FileKind kind;
    };
    // The last extension of the last path component decides, in either case: "report.pdf.docx" is
    // word, and the ".pdf" of a folder says nothing about the "readme" inside it. A trailing slash
    // is ignored, and a leading dot does not start an extension. The file need not exist, as the
    // missing PNG shows.
    const Case cases[] = {
        {"upper-case PDF", "/Users/x/Report.PDF", FileKind::pdf},
        {"upper-case JPEG", "/tmp/IMG_0001.JPEG", FileKind::image},
        {"mixed case", "/tmp/a.DocX", FileKind::word},
        {"tab-separated", "/tmp/a.tsv", FileKind::csv},
        {"macro workbook", "/tmp/a.xlsm", FileKind::spreadsheet},
        {"mkd", "/tmp/a.mkd", FileKind::markdown},
        {"log", "/var/log/x.log", FileKind::text},
        {"xhtml", "/tmp/a.xhtml", FileKind::html},
        {"template", "/tmp/a.dotx", FileKind::word},
        {"presentation", "/tmp/a.pptx", FileKind::presentation},
        {"rtfd package folder", "/tmp/Notes.rtfd/", FileKind::rtf},
        {"last extension only", "/tmp/report.pdf.docx", FileKind::word},
        {"folder with a dot", "/tmp/some.pdf/readme", FileKind::other},
        {"non-ASCII name", "/tmp/書類.Md", FileKind::markdown},
        {"missing file", "/definitely/not/here.png", FileKind::image},
        {"relative name", "a.csv", FileKind::csv},
        // Outside the table: the content type of the extension decides.
        {"archive", "/tmp/a.tar.gz", FileKind::other},
        {"zip", "/tmp/a.zip", FileKind::other},
        {"C source", "/tmp/main.c", FileKind::text},
        {"shell script", "/tmp/run.sh", FileKind::text},
        {"vector image", "/tmp/logo.svg", FileKind::image},
        {"no extension", "/tmp/Makefile", FileKind::other},
        {"hidden name without extension", "/tmp/.profile", FileKind::other},
        {"trailing dot", "/tmp/a.", FileKind::other},
        {"empty", "", FileKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing raw values makes a failure print the names of the kinds.
        EXPECT_EQ(FileKind::of(c.path).rawValue(), c.kind.rawValue());
    }
}

// Names without an extension must not reach GLib's case mapping with no text: inside the
// file manager each one would print a critical warning.
TEST(FileKind, NamesWithoutExtensionRaiseNoGLibWarning) {
    std::vector<std::string> messages;
    // The handler is a plain function pointer, so the lambda cannot capture and receives the
    // vector through the data argument instead.
    const GLogFunc previous = g_log_set_default_handler(
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(message ? message : "");
        },
        &messages);
    for (const char* path : {"/tmp/Makefile", "/tmp/.profile", "/tmp/a.", "README", ""})
        EXPECT_EQ(FileKind::of(path).rawValue(), FileKind(FileKind::other).rawValue()) << path;
    // Must run before messages goes out of scope, since the handler holds its address. The loop
    // above uses EXPECT, which does not return early, so a failed comparison still gets here.
    g_log_set_default_handler(previous, nullptr);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST(FileKind, RawValuesAndDocumentLikeCases) {
    const char* const names[] = {"pdf",  "image",       "word", "rtf",          "markdown", "text",
                                 "html", "spreadsheet", "csv",  "presentation", "other"};
    // names lists the kinds in the order of allCases, and the loop indexes both, so the sizes have
    // to agree first.
    ASSERT_EQ(FileKind::allCases().size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const FileKind kind = FileKind::allCases()[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(kind.rawValue(), names[i]);
        EXPECT_EQ(FileKind::fromRawValue(names[i]), kind);
        // Eight of the eleven kinds count as documents. PDF has to be excluded explicitly,
        // although it would seem to belong with them.
        const bool documentLike = kind != FileKind::pdf && kind != FileKind::image && kind != FileKind::other;
        EXPECT_EQ(kind.isDocumentLike(), documentLike);
    }
    // Raw values are matched exactly, with no folding of case and no trimming, and text that
    // matches nothing gives no kind instead of "other".
    EXPECT_FALSE(FileKind::fromRawValue("PDF").has_value());
    EXPECT_FALSE(FileKind::fromRawValue("").has_value());
    EXPECT_FALSE(FileKind::fromRawValue("csv ").has_value());
}

TEST(Act, EditorsAreExactlyTheEditPrefix) {
    struct Case {
        const char* id;
        bool editor;
    };
    // The dot belongs to the prefix: "edit." alone is an editor, "edit" is not.
    const Case cases[] = {
        {"edit.open", true}, {"edit.", true}, {"edit", false}, {"Edit.open", false}, {"", false}, {"to.pdf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Act::isEditor(c.id), c.editor);
    }
}

}  // namespace
}  // namespace zelk
