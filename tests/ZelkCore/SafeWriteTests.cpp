#include "ZelkCore/Files/SafeWrite.h"

#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/SafeWriteTesting.h"

#include "ZelkCore/EngineFixture.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <stdexcept>
#include <system_error>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

// Backups go to a cache folder of the test's own.
class SafeWriteTest : public ::testing::Test {
protected:
    QStringList backupEntries() const {
        return QDir(SafeWrite::backupsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    zelk::test::PrivateCache cache_;
    TempFolder dir_;
};

}  // namespace

TEST_F(SafeWriteTest, ReplaceSwapsInTheNewContentAndRestoreBringsBackTheOriginal) {
    QString file = dir_.put("notes.txt", "original");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(file);
    EXPECT_EQ(handle.read(), "original");
    EXPECT_EQ(handle.read(), "original");
    QStringList during;
    SafeWrite::Testing::setBeforeSwap([&] { during = dir_.entries(); });
    SafeWrite::Backup backup = SafeWrite::replace(handle, "rewritten");
    SafeWrite::Testing::setBeforeSwap(nullptr);

    // The new content waited under a hidden name beside the file, with its extension.
    ASSERT_EQ(during.size(), 2);
    EXPECT_TRUE(during[0].startsWith(".vantrel-")) << during[0].toStdString();
    EXPECT_TRUE(during[0].endsWith(".txt"));
    EXPECT_EQ(TempFolder::read(file), "rewritten");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(dir_.entries(), QStringList{"notes.txt"});
    // The handle now stands for the file written.
    EXPECT_EQ(handle.read(), "rewritten");
    EXPECT_EQ(backup.written, handle.id());

    EXPECT_EQ(backup.original, file);
    EXPECT_EQ(TempFolder::read(backup.saved), "original");
    EXPECT_EQ(QFileInfo(QFileInfo(backup.saved).absolutePath()).absolutePath(), SafeWrite::backupsFolder());
    EXPECT_TRUE(SafeWrite::backupsFolder().startsWith(cache_.path()));

    SafeWrite::restore(backup);
    EXPECT_EQ(TempFolder::read(file), "original");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(dir_.entries(), QStringList{"notes.txt"});
}

// An editor saves twice through one handle: each save is checked against the file the one
// before wrote, and each has its own backup.
TEST_F(SafeWriteTest, SavesInARowThroughOneHandle) {
    QString file = dir_.put("draft.rtf", "1");
    SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(file);
    const SafeWrite::Backup first = SafeWrite::replace(handle, "2");
    const SafeWrite::Backup second = SafeWrite::replace(handle, "3");
    EXPECT_EQ(TempFolder::read(file), "3");
    EXPECT_EQ(TempFolder::read(first.saved), "1");
    EXPECT_EQ(TempFolder::read(second.saved), "2");
    // The first backup's file is no longer there: its undo is refused.
    EXPECT_THROW(SafeWrite::restore(first), SafeWrite::FileReplaced);
    SafeWrite::restore(second);
    EXPECT_EQ(TempFolder::read(file), "2");
}

TEST_F(SafeWriteTest, ALinkStaysALinkAndItsTargetIsRewritten) {
    QString target = dir_.put("real/doc.md", "# old");
    QString link = dir_.path("link.md");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(link);
    EXPECT_EQ(handle.folder(), dir_.path("real"));
    EXPECT_EQ(handle.name(), "doc.md");
    SafeWrite::Backup backup = SafeWrite::replace(handle, "# new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TempFolder::read(target), "# new");
    EXPECT_EQ(dir_.entries("real"), QStringList{"doc.md"});

    SafeWrite::restore(backup);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TempFolder::read(target), "# old");
}

TEST_F(SafeWriteTest, WhatIsNoRegularFileIsRefusedWhenOpened) {
    const QString fifo = dir_.path("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir_.path("zero.jpg");
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(device).constData()), 0);
    const QString folder = dir_.path("folder.jpg");
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString& path : {dir_.path("gone.txt"), fifo, device, folder}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(SafeWrite::ReadHandle::open(path), DocIOError);
    }
    EXPECT_THROW(SafeWrite::ReadHandle::open(dir_.put("big.bin", "12345"), 4).read(), DocIOError);
    EXPECT_TRUE(backupEntries().isEmpty());
}

// No backup can be made (the cache folder holds a file where its folder would be): nothing
// changes and nothing is left behind.
TEST_F(SafeWriteTest, AFailingStepLeavesTheFileAsItWas) {
    const QString file = dir_.put("data.csv", "a,b\n");
    SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(file);
    TempFolder::putAt(QFileInfo(SafeWrite::backupsFolder()).absolutePath(), "in the way");
    EXPECT_THROW(SafeWrite::replace(handle, "new"), std::system_error);
    EXPECT_EQ(TempFolder::read(file), "a,b\n");
    EXPECT_EQ(dir_.entries(), QStringList{"data.csv"});
}

// A file removed after the action is put back by Undo.
TEST_F(SafeWriteTest, RestoreMakesARemovedFileAgain) {
    QString file = dir_.put("a.txt", "1");
    SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(file);
    const SafeWrite::Backup backup = SafeWrite::replace(handle, "2");
    ASSERT_TRUE(QFile::remove(file));
    SafeWrite::restore(backup);
    EXPECT_EQ(TempFolder::read(file), "1");
    EXPECT_EQ(dir_.entries(), QStringList{"a.txt"});
}

TEST_F(SafeWriteTest, DiscardRemovesOnlyBackupFolders) {
    QString file = dir_.put("a.txt", "1");
    SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(file);
    SafeWrite::Backup backup = SafeWrite::replace(handle, "2");
    ASSERT_EQ(backupEntries().size(), 1);
    SafeWrite::discard(backup);
    EXPECT_TRUE(backupEntries().isEmpty());

    // A record that points elsewhere removes nothing.
    QString outside = dir_.put("keep/inner/file.txt", "keep");
    SafeWrite::discard(SafeWrite::Backup{file, outside});
    EXPECT_EQ(TempFolder::read(outside), "keep");
}

TEST_F(SafeWriteTest, PruneDropsBackupsOlderThanADay) {
    QString file = dir_.put("a.txt", "1");
    SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(file);
    SafeWrite::Backup old = SafeWrite::replace(handle, "2");
    SafeWrite::Backup fresh = SafeWrite::replace(handle, "3");
    QString oldFolder = QFileInfo(old.saved).absolutePath();
    struct utimbuf twoDaysAgo {
        time(nullptr) - 2 * 86'400, time(nullptr) - 2 * 86'400
    };
    ASSERT_EQ(::utime(QFile::encodeName(oldFolder).constData(), &twoDaysAgo), 0);

    SafeWrite::pruneOldBackups();
    EXPECT_FALSE(QFileInfo::exists(oldFolder));
    EXPECT_EQ(TempFolder::read(fresh.saved), "2");
}

// ---- names swapped for links between reading and writing

namespace {

// Another user who owns the folder swaps the file for a link to one of the victim's files.
void swapForLink(const QString& name, const QString& target) {
    ASSERT_EQ(::unlink(QFile::encodeName(name).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
}

QByteArray fixtureImage(const char* name) {
    return TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/images/") + QLatin1String(name));
}

class SwappedNames : public zelk::test::EngineFixture {
protected:
    ~SwappedNames() override { SafeWrite::Testing::setBeforeSwap(nullptr); }
};

}  // namespace

// Every action that rewrites a file in place, with the file swapped for a link to a private
// file of the user after it was read: the link's target keeps its bytes, the action fails
// with its own message, and the link stays where it was put.
TEST_F(SwappedNames, InPlaceActionsNeverWriteThroughALinkPutInTheFilesPlace) {
    struct Case {
        const char* action;
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"img.rotate.right", "photo.jpg", fixtureImage("orientation6-gps.jpg")},
        {"img.flip.h", "photo.png", fixtureImage("rgba16.png")},
        {"img.stripmeta", "photo.jpg", fixtureImage("orientation6-gps.jpg")},
        {"pdf.rotate.right", "pages.pdf", zelk::testing::pdfOfPages({zelk::testing::textPage(300, 400, "a")})},
    };
    const QByteArray keys = "ssh-ed25519 AAAA victim@host\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const QString keyFile = dir.put("home/.ssh/authorized_keys", keys);
        const QString shared = dir.put(QStringLiteral("shared/") + c.name, c.bytes);
        SafeWrite::Testing::setBeforeSwap([&] { swapForLink(shared, keyFile); });

        EXPECT_EQ(failure(c.action, shared).toStdString(),
                  ErrorText::describe(SafeWrite::FileReplaced(c.name)).toStdString());
        EXPECT_EQ(TempFolder::read(keyFile), keys);
        EXPECT_EQ(QFileInfo(shared).symLinkTarget(), keyFile);
        EXPECT_EQ(dir.entries("shared"), QStringList{c.name});
        EXPECT_EQ(dir.entries("home/.ssh"), QStringList{"authorized_keys"});
        SafeWrite::Testing::setBeforeSwap(nullptr);
        Files::removeAll(dir.path("shared"));
        Files::removeAll(dir.path("home"));
    }
}

// Undo puts the saved original back only over the file the action wrote: a link planted in
// its place afterwards is refused, and its target keeps its bytes.
TEST_F(SwappedNames, UndoNeverWritesThroughALinkPutInTheFilesPlace) {
    const QByteArray keys = "ssh-ed25519 AAAA victim@host\n";
    const QString keyFile = dir.put("home/.ssh/authorized_keys", keys);
    const QString shared = dir.put("shared/photo.jpg", fixtureImage("orientation6-gps.jpg"));
    const EngineResult result = run("img.rotate.right", {shared});
    ASSERT_EQ(result.backups.size(), 1u);

    swapForLink(shared, keyFile);
    EXPECT_THROW(SafeWrite::restore(result.backups.front()), SafeWrite::FileReplaced);
    EXPECT_EQ(TempFolder::read(keyFile), keys);
    EXPECT_EQ(QFileInfo(shared).symLinkTarget(), keyFile);
    EXPECT_EQ(dir.entries("shared"), QStringList{"photo.jpg"});

    // Another file under the name (the user saved over it meanwhile) is not overwritten either.
    ASSERT_EQ(::unlink(QFile::encodeName(shared).constData()), 0);
    dir.put("shared/photo.jpg", "newer");
    EXPECT_THROW(SafeWrite::restore(result.backups.front()), SafeWrite::FileReplaced);
    EXPECT_EQ(TempFolder::read(shared), "newer");
}

// What can happen to the name between reading and writing: only the file that was read is
// ever replaced, wherever its folder went.
TEST_F(SafeWriteTest, OnlyTheFileThatWasReadIsReplaced) {
    struct Case {
        const char* name;
        std::function<void(const QString& file, const QString& other)> meanwhile;
        bool written;
    };
    const Case cases[] = {
        {"name swapped for a link", [](const QString& f, const QString& o) { swapForLink(f, o); }, false},
        {"another file renamed over the name",
         [](const QString& f, const QString&) {
             TempFolder::putAt(f + ".new", "theirs");
             ASSERT_EQ(::rename(QFile::encodeName(f + ".new").constData(), QFile::encodeName(f).constData()), 0);
         },
         false},
        {"name removed", [](const QString& f, const QString&) { ASSERT_TRUE(QFile::remove(f)); }, false},
        {"folder moved and a link put in its place",
         [](const QString& f, const QString& o) {
             const QString folder = QFileInfo(f).absolutePath();
             ASSERT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(folder + "-moved").constData()),
                       0);
             ASSERT_EQ(::symlink(QFile::encodeName(QFileInfo(o).absolutePath()).constData(),
                                 QFile::encodeName(folder).constData()),
                       0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir_.put("shared/photo.jpg", "mine");
        const QString other = dir_.put("private/photo.jpg", "private");
        SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(file);
        SafeWrite::Testing::setBeforeSwap([&] { c.meanwhile(file, other); });
        if (c.written) {
            SafeWrite::replace(handle, "new");
            EXPECT_EQ(TempFolder::read(dir_.path("shared-moved/photo.jpg")), "new");
            EXPECT_EQ(dir_.entries("shared-moved"), QStringList{"photo.jpg"});
        } else {
            EXPECT_THROW(SafeWrite::replace(handle, "new"), SafeWrite::FileReplaced);
            EXPECT_NE(TempFolder::read(file), "new");
            EXPECT_LE(dir_.entries("shared").size(), 1);
            EXPECT_TRUE(backupEntries().isEmpty());
        }
        SafeWrite::Testing::setBeforeSwap(nullptr);
        EXPECT_EQ(TempFolder::read(other), "private");
        EXPECT_EQ(dir_.entries("private"), QStringList{"photo.jpg"});
        for (const char* sub : {"shared", "shared-moved", "private"}) Files::removeAll(dir_.path(sub));
    }
}
