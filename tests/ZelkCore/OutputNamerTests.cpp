/*
 * Pins down how an output is named after its source and how that name is secured on disk. The
 * naming rule is tested alone with a table of strings; the other tests put real files, folders and
 * links in a temporary folder and watch the counter step past them. Writing goes through a
 * callback that fills a temporary file, which then takes the target name, so a name lost on the
 * way leads to another round with the next counter. A claim holds a name, and optionally a
 * companion folder's name, between choosing it and writing it.
 */
#include "ZelkCore/Files/OutputNamer.h"

#include "ZelkCore/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <functional>
#include <stdexcept>
#include <system_error>

using namespace zelk;
using zelk::test::TempFolder;

TEST(OutputNamer, BuildsStemTagCounterAndExtension) {
    struct Case {
        const char* name;
        QString source;
        // Given without its dot. Empty means a folder name: "Slides.pdf" still loses its extension
        // but gets none in return.
        QString ext;
        // Goes in brackets between stem and counter; nullopt leaves out the brackets too.
        std::optional<QString> tag;
        // Counter 1 is the bare name, so the numbers seen on disk start at 2.
        std::int64_t counter;
        QString expected;
    };
    // Invisible format characters are dropped from stem, tag and extension alike. What is left of
    // the stem decides the rest: nothing left gives "_", and a dot that only comes first once
    // U+200B is gone gets "_" before it, so the output does not turn into a hidden file. A dot
    // that was visibly first, as in ".notes", stays as it is.
    const Case cases[] = {
        {"plain", "/d/Report.docx", "pdf", std::nullopt, 1, "/d/Report.pdf"},
        {"counter after the stem", "/d/Report.docx", "pdf", std::nullopt, 2, "/d/Report 2.pdf"},
        {"tag", "/d/Report.pdf", "pdf", QStringLiteral("編集済み"), 1, "/d/Report (編集済み).pdf"},
        {"counter after the tag", "/d/Report.pdf", "pdf", QStringLiteral("編集済み"), 2, "/d/Report (編集済み) 2.pdf"},
        {"only the last extension goes", "/d/a.tar.gz", "txt", std::nullopt, 1, "/d/a.tar.txt"},
        {"a leading dot is part of the stem", "/d/.notes", "md", std::nullopt, 1, "/d/.notes.md"},
        {"folder form has no extension", "/d/Slides.pdf", "", QStringLiteral("画像"), 3, "/d/Slides (画像) 3"},
        {"package folder with a trailing slash", "/d/Doc.rtfd/", "pdf", std::nullopt, 1, "/d/Doc.pdf"},
        {"file at the root", "/a.txt", "pdf", std::nullopt, 1, "/a.pdf"},
        {"a right-to-left override in the stem", QString::fromUtf16(u"/d/invoice\u202Efdp.exe.docx"), "pdf",
         std::nullopt, 1, "/d/invoicefdp.exe.pdf"},
        {"isolates, embeddings and marks in the tag", "/d/Book.xlsx", "csv",
         QString::fromUtf16(u"\u2066売上\u2069\u202A\u202B\u202C\u202D\u200E\u200F\u2067\u2068"), 1,
         QString::fromUtf16(u"/d/Book (売上).csv")},
        {"zero-width characters, the byte order mark and tag characters",
         QString::fromUtf16(u"/d/\uFEFFa\u200Bb\u2060c\U000E0041.txt"), "pdf", std::nullopt, 1, "/d/abc.pdf"},
        {"a stem of format characters alone", QString::fromUtf16(u"/d/\u202E\u2066.txt"), "pdf", std::nullopt, 1,
         "/d/_.pdf"},
        {"format characters hiding a leading dot", QString::fromUtf16(u"/d/\u200B.hidden.txt"), "pdf", std::nullopt, 1,
         "/d/_.hidden.pdf"},
        {"in the extension", "/d/photo.png", QString::fromUtf16(u"pn\u202Eg"), std::nullopt, 1, "/d/photo.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OutputNamer::candidate(c.source, c.ext, c.tag, c.counter), c.expected);
    }
}

// The steps build on each other: each one blocks the name the previous expectation returned, so
// their order matters.
TEST(OutputNamer, FirstFreeNameSkipsFilesFoldersAndDanglingLinks) {
    TempFolder dir;
    QString source = dir.put("Report.docx", "x");
    EXPECT_EQ(OutputNamer::file(source, "pdf"), dir.path("Report.pdf"));
    dir.put("Report.pdf", "taken");
    EXPECT_EQ(OutputNamer::file(source, "pdf"), dir.path("Report 2.pdf"));
    // An existence check that follows links reports a dangling link as absent, yet the name is
    // taken. The link itself has to count.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dir.path("Report 2.pdf")).constData()), 0);
    EXPECT_EQ(OutputNamer::file(source, "pdf"), dir.path("Report 3.pdf"));
    // The folder form has no extension, so "Report.docx" and "Report.pdf" do not stand in its way;
    // only this folder does.
    ASSERT_TRUE(QDir().mkdir(dir.path("Report")));
    EXPECT_EQ(OutputNamer::folder(source), dir.path("Report 2"));
}

TEST(OutputNamer, CreateNeverReplacesAnExistingFile) {
    TempFolder dir;
    QString source = dir.put("Report.docx", "source");
    dir.put("Report.pdf", "earlier output");
    QString written = OutputNamer::create(source, "pdf", std::nullopt, QByteArray("new"));
    EXPECT_EQ(written, dir.path("Report 2.pdf"));
    EXPECT_EQ(TempFolder::read(written), "new");
    EXPECT_EQ(TempFolder::read(dir.path("Report.pdf")), "earlier output");
    EXPECT_EQ(dir.entries(), (QStringList{"Report 2.pdf", "Report.docx", "Report.pdf"}));
}

TEST(OutputNamer, NameTakenWhileWritingMovesOnToTheNextCounter) {
    TempFolder dir;
    QString source = dir.put("Report.docx", "source");
    int calls = 0;
    // The first callable writes the content to the temporary path and is told the target it is
    // meant for. It must be fit to run more than once, since each new target calls it again.
    OutputNamer::NewFile file{[&](const QString& temporary, const QString& target) {
                                  ++calls;
                                  // Another writer claims the name between our check and our rename.
                                  if (calls == 1) dir.put(QFileInfo(target).fileName(), "theirs");
                                  TempFolder::putAt(temporary, "ours");
                              },
                              {}};
    QString written = OutputNamer::create(source, "pdf", std::nullopt, file);
    // One call for "Report.pdf", lost to the other writer, and one for "Report 2.pdf".
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(written, dir.path("Report 2.pdf"));
    EXPECT_EQ(TempFolder::read(dir.path("Report.pdf")), "theirs");
    EXPECT_EQ(TempFolder::read(written), "ours");
    // The source, "theirs" and "ours": the first round's temporary is not among them.
    EXPECT_EQ(dir.entries().size(), 3);
}

// A claimed name is held for the output being rendered: every other name this process answers
// passes over it and its companion folder, until the claim goes.
TEST(OutputNamer, AClaimedNameIsPassedOverUntilTheClaimGoes) {
    TempFolder dir;
    const QString source = dir.put("Report.docx", "source");
    // Leaves the name "Report 2.md" free but its companion folder taken, which tells the two kinds
    // of request below apart.
    dir.put("Report 2_images/old.png", "someone else's");
    const auto pictures = [](const QString& stem) { return stem + "_images"; };
    {
        const OutputNamer::Claim first(source, "md", std::nullopt, pictures);
        EXPECT_EQ(first.path(), dir.path("Report.md"));
        EXPECT_EQ(first.companion(), dir.path("Report_images"));
        // The next name whose folder is free too.
        const OutputNamer::Claim second(source, "md", std::nullopt, pictures);
        // Counter 1 is held by the first claim and counter 2 fails on its existing folder, which
        // leaves 3.
        EXPECT_EQ(second.path(), dir.path("Report 3.md"));
        // Without a companion only the file name counts, so the foreign folder does not matter and
        // 2 will do.
        EXPECT_EQ(OutputNamer::file(source, "md"), dir.path("Report 2.md"));
        EXPECT_EQ(OutputNamer::create(source, "md", std::nullopt, QByteArray("plain")), dir.path("Report 2.md"));
        // Writing through the claim uses the held name itself, which other requests pass over.
        EXPECT_EQ(
            OutputNamer::create(
                first, {[](const QString& temporary, const QString&) { TempFolder::putAt(temporary, "mine"); }, {}}),
            dir.path("Report.md"));
    }
    // "Report 3.md" was held but never written: free again.
    EXPECT_EQ(OutputNamer::file(source, "md"), dir.path("Report 3.md"));
    EXPECT_EQ(TempFolder::read(dir.path("Report.md")), "mine");
}

// Another program takes the claimed name before the output is written: an output that names
// nothing after its own name goes to the next free one as it is; one with a companion folder,
// whose text names that folder, fails and leaves nothing of its own.
TEST(OutputNamer, AClaimedNameTakenMeanwhileMovesOnOnlyWithoutACompanion) {
    for (const bool withCompanion : {false, true}) {
        SCOPED_TRACE(withCompanion);
        TempFolder dir;
        const QString source = dir.put("Report.docx", "source");
        // An empty function means no companion. Both branches are spelled out as std::function
        // because two different types would not fit one conditional expression.
        const OutputNamer::Claim claim(
            source, "md", std::nullopt,
            withCompanion ? std::function<QString(const QString&)>([](const QString& stem) { return stem + "_images"; })
                          : std::function<QString(const QString&)>());
        // Has to come after the claim: put there earlier, the claim would simply have settled on
        // "Report 2.md".
        dir.put("Report.md", "theirs");
        const OutputNamer::NewFile file{
            [](const QString& temporary, const QString&) { TempFolder::putAt(temporary, "ours"); }, {}};
        if (withCompanion) {
            EXPECT_THROW(OutputNamer::create(claim, file), std::system_error);
            EXPECT_EQ(dir.entries(), (QStringList{"Report.docx", "Report.md"}));
        } else {
            EXPECT_EQ(OutputNamer::create(claim, file), dir.path("Report 2.md"));
            EXPECT_EQ(TempFolder::read(dir.path("Report 2.md")), "ours");
        }
        EXPECT_EQ(TempFolder::read(dir.path("Report.md")), "theirs");
    }
}

TEST(OutputNamer, FailedOrRefusedWriteLeavesNothingBehind) {
    TempFolder dir;
    QString source = dir.put("Report.docx", "source");
    QStringList discarded;
    // Fails with the temporary half written: the temporary must go, the writer's own exception
    // must reach the caller, and the second callable is told which target was given up.
    OutputNamer::NewFile failing{[&](const QString& temporary, const QString&) {
                                     TempFolder::putAt(temporary, "half");
                                     throw std::runtime_error("render failed");
                                 },
                                 [&](const QString& target) { discarded << target; }};
    EXPECT_THROW(OutputNamer::create(source, "pdf", std::nullopt, failing), std::runtime_error);
    EXPECT_EQ(dir.entries(), QStringList{"Report.docx"});
    EXPECT_EQ(discarded, QStringList{dir.path("Report.pdf")});

    int calls = 0;
    // NameTaken from the writer is no failure but a request for the next name. "Report.md" never
    // exists on disk here, so the exception alone moves the counter.
    OutputNamer::NewFile picky{[&](const QString& temporary, const QString& target) {
                                   if (++calls == 1) throw OutputNamer::NameTaken{};
                                   // Writes the target's name as the content, so the text read
                                   // back shows that the second call was given the new target.
                                   TempFolder::putAt(temporary, QFileInfo(target).fileName().toUtf8());
                               },
                               {}};
    QString written = OutputNamer::create(source, "md", std::nullopt, picky);
    EXPECT_EQ(written, dir.path("Report 2.md"));
    EXPECT_EQ(TempFolder::read(written), "Report 2.md");
    EXPECT_EQ(dir.entries(), (QStringList{"Report 2.md", "Report.docx"}));
}

TEST(OutputNamer, CreateFolderSkipsTakenNames) {
    TempFolder dir;
    QString source = dir.put("Slides.pdf", "x");
    // A plain file blocks a folder of the same name just as another folder would.
    dir.put("Slides (画像)", "a file of that name");
    QString made = OutputNamer::createFolder(source, QStringLiteral("画像"));
    EXPECT_EQ(made, dir.path("Slides (画像) 2"));
    EXPECT_TRUE(QFileInfo(made).isDir());
}
