#include "ZelkCore/Files/SafeWrite.h"

#include "ZelkCore/EngineFixture.h"
#include "ZelkCore/TempFolder.h"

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
    QString seen;
    SafeWrite::Backup backup = SafeWrite::replace(file, [&](const QString& temporary) {
        seen = temporary;
        TempFolder::putAt(temporary, "rewritten");
    });

    EXPECT_TRUE(QFileInfo(seen).fileName().startsWith(".vantrel-"));
    EXPECT_TRUE(seen.endsWith(".txt"));
    EXPECT_EQ(QFileInfo(seen).absolutePath(), dir_.path());
    EXPECT_EQ(TempFolder::read(file), "rewritten");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(dir_.entries(), QStringList{"notes.txt"});

    EXPECT_EQ(backup.original, file);
    EXPECT_EQ(TempFolder::read(backup.saved), "original");
    EXPECT_EQ(QFileInfo(QFileInfo(backup.saved).absolutePath()).absolutePath(), SafeWrite::backupsFolder());
    EXPECT_TRUE(SafeWrite::backupsFolder().startsWith(cache_.path()));

    SafeWrite::restore(backup);
    EXPECT_EQ(TempFolder::read(file), "original");
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(dir_.entries(), QStringList{"notes.txt"});
}

TEST_F(SafeWriteTest, AFailingWriteLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
    };
    const Case cases[] = {
        {"write step throws after writing part",
         [](const QString& t) {
             TempFolder::putAt(t, "half");
             throw std::runtime_error("disk full");
         }},
        {"write step writes nothing", [](const QString&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString file = dir_.put("data.csv", "a,b\n");
        EXPECT_ANY_THROW(SafeWrite::replace(file, c.write));
        EXPECT_EQ(TempFolder::read(file), "a,b\n");
        EXPECT_EQ(dir_.entries(), QStringList{"data.csv"});
    }
}

TEST_F(SafeWriteTest, ALinkStaysALinkAndItsTargetIsRewritten) {
    QString target = dir_.put("real/doc.md", "# old");
    QString link = dir_.path("link.md");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    SafeWrite::Backup backup = SafeWrite::replace(link, [](const QString& t) { TempFolder::putAt(t, "# new"); });
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TempFolder::read(target), "# new");
    EXPECT_EQ(dir_.entries("real"), QStringList{"doc.md"});

    SafeWrite::restore(backup);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TempFolder::read(target), "# old");
}

TEST_F(SafeWriteTest, MissingFileIsRefusedBeforeAnythingIsWritten) {
    bool called = false;
    EXPECT_THROW(SafeWrite::replace(dir_.path("gone.txt"), [&](const QString&) { called = true; }), std::system_error);
    EXPECT_FALSE(called);
    EXPECT_TRUE(dir_.entries().isEmpty());
}

TEST_F(SafeWriteTest, DiscardRemovesOnlyBackupFolders) {
    QString file = dir_.put("a.txt", "1");
    SafeWrite::Backup backup = SafeWrite::replace(file, [](const QString& t) { TempFolder::putAt(t, "2"); });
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
    SafeWrite::Backup old = SafeWrite::replace(file, [](const QString& t) { TempFolder::putAt(t, "2"); });
    SafeWrite::Backup fresh = SafeWrite::replace(file, [](const QString& t) { TempFolder::putAt(t, "3"); });
    QString oldFolder = QFileInfo(old.saved).absolutePath();
    struct utimbuf twoDaysAgo {
        time(nullptr) - 2 * 86'400, time(nullptr) - 2 * 86'400
    };
    ASSERT_EQ(::utime(QFile::encodeName(oldFolder).constData(), &twoDaysAgo), 0);

    SafeWrite::pruneOldBackups();
    EXPECT_FALSE(QFileInfo::exists(oldFolder));
    EXPECT_EQ(TempFolder::read(fresh.saved), "2");
}
