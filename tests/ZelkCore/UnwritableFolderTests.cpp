// Actions on files in a folder that cannot be written: every message names the file and
// says why.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <unistd.h>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

// Fills a folder with one source file of each kind, closes it to writing, runs actions on the
// files and compares the errors with a localised sentence that textf() fills in. The order in the
// fixture matters: the files must exist before makeUnwritable() runs, and TearDown() must open the
// folder again before the temporary folder is deleted. Where the folder cannot be closed, the
// tests are skipped.
template <class... A>
QString textf(const char* japanese, A... args) {
    return QString::fromStdString(formatString(L(japanese), {FormatArg(args)...}));
}

// Makes `folder` unwritable: by its mode, and for a user whom modes do not stop (root) by
// the immutable attribute. False when neither holds.
bool makeUnwritable(const QString& folder, bool& immutable) {
    // Read and search permission stay, so the files inside can still be listed and opened; just
    // creating, renaming and deleting entries is barred.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    // Asks the system whether writing is allowed instead of relying on the mode: for root,
    // access() still succeeds here.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) return true;
    // execute() gives a nonzero value when chattr fails or cannot be started, so the flag is true
    // only when the attribute was set and must be removed later.
    immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0;
    // Checked again, because chattr may report success without the folder being closed. The flag
    // stays true in that case, so TearDown() still clears the attribute.
    return immutable && ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
}

class UnwritableFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.path(QStringLiteral("docs"));
        dir_.put(QStringLiteral("docs/note.md"), "# Note\n\nA paragraph of text.\n\n- one\n- two\n");
        dir_.put(QStringLiteral("docs/sheet.csv"), "a,b\n1,2\n3,4\n");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(dir_.path(QStringLiteral("docs/picture.png"))));
        ASSERT_TRUE(picture.save(dir_.path(QStringLiteral("docs/photo.jpg")), "JPEG"));
        // A PDF of our own making, written before the folder closes.
        const QString md = dir_.put(QStringLiteral("made/doc.md"), "# Doc\n\nSome text.\n");
        // Made in a folder next to "docs", so that nothing but the finished PDF is copied in.
        const EngineResult made = Engine().run("to.pdf", {md});
        ASSERT_EQ(made.outputs.size(), 1u);
        ASSERT_TRUE(QFile::copy(made.outputs.front(), dir_.path(QStringLiteral("docs/doc.pdf"))));
        // Skipping in SetUp() keeps the test body from running, but TearDown() still runs and
        // undoes whatever was changed.
        if (!makeUnwritable(folder_, immutable_)) GTEST_SKIP() << "cannot make a folder unwritable here";
    }
    void TearDown() override {
        // The attribute goes first, since the mode of an immutable folder cannot be changed. Both
        // must be undone for the temporary folder to be removed.
        if (immutable_) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder_});
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    TempFolder dir_;
    QString folder_;
    bool immutable_ = false;
};

TEST_F(UnwritableFolder, EveryActionNamesTheFileAndTheFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"to.pdf", "note.md"},
        {"to.docx", "note.md"},
        {"to.html", "note.md"},
        {"to.txt", "note.md"},
        {"to.rtf", "note.md"},
        {"to.xlsx", "sheet.csv"},
        {"to.jpeg", "picture.png"},
        {"img.rotate.left", "photo.jpg"},
        {"img.resize.50", "picture.png"},
        {"img.compress.standard", "photo.jpg"},
        {"pdf.rotate.left", "doc.pdf"},
        {"pdf.compress.standard", "doc.pdf"},
        {"pdf.split", "doc.pdf"},
        {"pdf.pagenumbers", "doc.pdf"},
        {"to.png", "doc.pdf"},
        {"multi.topdf", "picture.png"},
    };
    // Taken with hidden entries, so the comparison at the end also finds temporary files left by a
    // failed action.
    const QStringList before = QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const auto& [action, name] : cases) {
        SCOPED_TRACE(std::string(action) + " " + name);
        // Stays as it is when an action does not throw, so the comparison below then fails with
        // this text.
        QString message = QStringLiteral("no error");
        try {
            Engine().run(action, {dir_.path(QStringLiteral("docs/") + QString::fromLatin1(name))});
        } catch (const std::exception& e) {
            message = ErrorText::describe(e);
        }
        // The first case expects "note.md: " and then the sentence with the folder's name, "docs",
        // not its full path.
        EXPECT_EQ(message.toStdString(), (QString::fromLatin1(name) + QStringLiteral(": ") +
                                          textf("フォルダ「%@」に書き込めないため、保存できませんでした", "docs"))
                                             .toStdString());
    }
    EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// Of several files, each that failed is named once, with the reason.
TEST_F(UnwritableFolder, PartialFailuresNameEachFileOnce) {
    // Lies in a folder that stays writable, so one of the two conversions succeeds and the run
    // returns a result instead of throwing.
    const QString elsewhere = dir_.put(QStringLiteral("open/other.md"), "# Other\n\nText.\n");
    const EngineResult result = Engine().run("to.pdf", {dir_.path(QStringLiteral("docs/note.md")), elsewhere});
    EXPECT_EQ(result.outputs.size(), 1u);
    const QString reason = textf("フォルダ「%@」に書き込めないため、保存できませんでした", "docs");
    // The detail joins file name and reason, while the entry in `failures` holds the two apart.
    // Exact equality rules out a name or reason given twice.
    EXPECT_EQ(result.detail, QStringLiteral("note.md: ") + reason);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures.front().file, QStringLiteral("note.md"));
    EXPECT_EQ(result.failures.front().message, reason);
}

}  // namespace
