/*
 * Checks how the program's arguments and its standard input become a start mode, a message to a
 * running instance, or a request. The argument tests call pure functions on string lists. The
 * standard input test stands a pipe in for the descriptor, and whether its write end is closed or
 * left open decides if the reader meets an end of input or has to run into its time limit.
 */
#include "ZelkApp/Shell/Entry.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

namespace zelk {
namespace {

TEST(Entry, DeveloperSwitchesAreFoundAnywhereSnapshotsFirst) {
    const QString program = QStringLiteral("/usr/bin/vantrel");
    struct Case {
        const char* name;
        QStringList arguments;
        Entry::Mode mode;
    };
    // Both paths must follow --render-docx, otherwise the start is normal. Switches match as whole
    // strings, so --snapshots=x is just another argument.
    const Case cases[] = {
        {"no arguments", {program}, Entry::Normal{}},
        {"snapshots with a folder",
         {program, "--snapshots", "/tmp/shots"},
         Entry::Snapshots{QStringLiteral("/tmp/shots")}},
        {"snapshots last uses the default folder", {program, "x", "--snapshots"}, Entry::Snapshots{}},
        {"render-docx with both paths",
         {program, "--render-docx", "in.docx", "out.png"},
         Entry::RenderDocx{QStringLiteral("in.docx"), QStringLiteral("out.png")}},
        {"render-docx with one path starts normally", {program, "--render-docx", "in.docx"}, Entry::Normal{}},
        {"snapshots wins over render-docx",
         {program, "--render-docx", "in.docx", "out.png", "--snapshots"},
         Entry::Snapshots{}},
        {"switch at position 0", {"--snapshots"}, Entry::Snapshots{}},
        {"whole-string comparison", {program, "--snapshots=x", "--render-docx2", "a", "b"}, Entry::Normal{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Entry::parse(c.arguments), c.mode);
    }
}

TEST(Entry, RequestArgumentOrReopen) {
    const QString program = QStringLiteral("vantrel");
    EXPECT_EQ(Entry::instanceMessage({program}), QStringLiteral("reopen"));
    EXPECT_EQ(Entry::instanceMessage({program, "--render-docx", "a"}), QStringLiteral("reopen"));
    // The scheme matches whatever its case, and the message carries the argument on unchanged.
    EXPECT_EQ(Entry::instanceMessage({program, "VANTREL://run?a=to.pdf"}), QStringLiteral("VANTREL://run?a=to.pdf"));
    EXPECT_EQ(Entry::requestArgument({"vantrel://run?a=x"}), std::nullopt) << "the program path is no request";
    EXPECT_EQ(Entry::requestArgument({program, "/home/me/file.pdf", "vantrel://run?a=to.pdf&f=/a"}),
              QStringLiteral("vantrel://run?a=to.pdf&f=/a"));
}

// The file manager's extension hands its request over on standard input; what is read there
// is a request only when it is one line of the scheme, in time and within the size.
TEST(Entry, ARequestOnStandardInputIsReadAsOneLine) {
    const std::string url = "vantrel://run?a=to.pdf&f=%2Fhome%2Fu%2Fa.md&t=TOKEN";
    struct Case {
        const char* name;
        std::optional<std::string> written;  // nothing: the writer keeps the pipe open and silent
        qsizetype maxBytes;
        std::optional<QString> request;
    };
    // A line over the size limit yields no request at all, not a shortened one: with a limit of 10
    // the URL is dropped instead of cut.
    const Case cases[] = {
        {"one line", url + "\n", 4096, QString::fromStdString(url)},
        {"only the first line counts", url + "\nvantrel://run?a=to.txt\n", 4096, QString::fromStdString(url)},
        {"the end without a line feed", url, 4096, QString::fromStdString(url)},
        {"nothing at all", std::string(), 4096, std::nullopt},
        {"not a request", std::string("https://example.com/\n"), 4096, std::nullopt},
        {"longer than allowed", url + "\n", 10, std::nullopt},
        {"a writer that never writes", std::nullopt, 4096, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        if (c.written) {
            // Writing before anyone reads works in a single thread because these short strings fit
            // in the pipe's buffer.
            ASSERT_EQ(::write(pipeFds[1], c.written->data(), c.written->size()),
                      static_cast<ssize_t>(c.written->size()));
            ::close(pipeFds[1]);
        }
        // For the silent writer the write end is still open, so neither data nor an end of input
        // arrives and only the time limit of 200 can end the call.
        EXPECT_EQ(Entry::readRequest(pipeFds[0], 200, c.maxBytes), c.request);
        ::close(pipeFds[0]);
        if (!c.written) ::close(pipeFds[1]);
    }

    // The switch decides where the request comes from.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], url.data(), url.size()), static_cast<ssize_t>(url.size()));
    ::close(pipeFds[1]);
    EXPECT_EQ(Entry::request({"/usr/bin/vantrel", "--request-on-stdin"}, pipeFds[0]), QString::fromStdString(url));
    ::close(pipeFds[0]);
    // Descriptor -1 cannot be read, so without the switch the request has to come from the
    // arguments.
    EXPECT_EQ(Entry::request({"/usr/bin/vantrel", "vantrel://run?a=to.txt"}, -1),
              QStringLiteral("vantrel://run?a=to.txt"));
}

}  // namespace
}  // namespace zelk
