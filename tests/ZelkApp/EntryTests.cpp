#include "ZelkApp/Shell/Entry.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(Entry, DeveloperSwitchesAreFoundAnywhereSnapshotsFirst) {
    const QString program = QStringLiteral("/usr/bin/vantrel");
    struct Case {
        const char* name;
        QStringList arguments;
        Entry::Mode mode;
    };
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
    EXPECT_EQ(Entry::instanceMessage({program, "VANTREL://run?a=to.pdf"}), QStringLiteral("VANTREL://run?a=to.pdf"));
    EXPECT_EQ(Entry::requestArgument({"vantrel://run?a=x"}), std::nullopt) << "the program path is no request";
    EXPECT_EQ(Entry::requestArgument({program, "/home/me/file.pdf", "vantrel://run?a=to.pdf&f=/a"}),
              QStringLiteral("vantrel://run?a=to.pdf&f=/a"));
}

}  // namespace
}  // namespace zelk
