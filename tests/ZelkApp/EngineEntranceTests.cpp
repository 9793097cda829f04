/*
 * Drives EngineEntrance with real files in a temporary folder and judges it by its finished
 * signal, the files it writes and the lines it logs. Each fixture test calls run(), lets the event
 * loop turn, then reads the log back through logged(). The log path is shared static state, so
 * SetUp redirects it before the entrance exists and TearDown restores it after the entrance is
 * gone. The closing test needs none of this and checks how logList quotes names.
 */
#include "ZelkApp/EngineEntrance.h"
#include "ZelkApp/Log.h"
#include "ZelkApp/Settings.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace zelk {
namespace {

class EngineEntranceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        Log::Testing::setFilePath(dir_.filePath(QStringLiteral("log/vantrel.log")));
        settings_ = std::make_unique<Settings>(Settings::Locations{dir_.filePath(QStringLiteral("s.conf")),
                                                                   dir_.filePath(QStringLiteral("legacy.conf")),
                                                                   dir_.filePath(QStringLiteral("autostart")),
                                                                   QStringLiteral("/usr/bin/vantrel")});
        entrance_ = std::make_unique<EngineEntrance>(*settings_);
    }
    void TearDown() override {
        // The entrance goes before the flush, so a line logged while it is destroyed still lands
        // in this test's file.
        entrance_.reset();
        Log::Testing::flush();
        Log::Testing::setFilePath(std::nullopt);
    }

    // The file closes when the function returns, so its bytes are on disk before the caller passes
    // the path on.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The log's messages, without time stamps.
    QStringList logged() {
        Log::Testing::flush();
        QFile file(dir_.filePath(QStringLiteral("log/vantrel.log")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList messages;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) messages << QString::fromUtf8(line.mid(21));
        return messages;
    }

    QTemporaryDir dir_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<EngineEntrance> entrance_;
};

TEST_F(EngineEntranceTest, ConversionRunsOnTheEngineAndIsLogged) {
    const QString note = write(QStringLiteral("note.md"), "# Note\n\nSome *text*.\n");
    QSignalSpy finished(entrance_.get(), &EngineEntrance::finished);
    entrance_->run(QStringLiteral("to.pdf"), {note}, {});
    // The spy counts only emissions made while it waits, so this also relies on run() not
    // finishing synchronously.
    ASSERT_TRUE(finished.wait(30000));
    // size() is 0 for a file that does not exist, so this covers existence as well.
    EXPECT_TRUE(QFileInfo(dir_.filePath(QStringLiteral("note.pdf"))).size() > 0);
    EXPECT_EQ(logged(), (QStringList{QStringLiteral("INFO  run to.pdf on 1 file(s)"),
                                     QStringLiteral("INFO  done to.pdf: [\"note.pdf\"]")}));
}

TEST_F(EngineEntranceTest, FailureIsLoggedAtErrorLevel) {
    const QString note = write(QStringLiteral("note.md"), "# Note\n");
    QSignalSpy finished(entrance_.get(), &EngineEntrance::finished);
    entrance_->run(QStringLiteral("to.pptx"), {note}, {});
    ASSERT_TRUE(finished.wait(30000));
    const QStringList messages = logged();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("ERROR to.pptx failed: "))) << messages[1].toStdString();
    // Longer than the bare prefix means that some reason follows the colon.
    EXPECT_GT(messages[1].size(), QStringLiteral("ERROR to.pptx failed: ").size());
}

TEST_F(EngineEntranceTest, MissingFilesAndSettingsEndWithTheRunLine) {
    int opened = 0;
    entrance_->openSettings = [&] { ++opened; };
    QSignalSpy finished(entrance_.get(), &EngineEntrance::finished);
    entrance_->run(QStringLiteral("to.pdf"), {dir_.filePath(QStringLiteral("gone.md"))}, {});
    entrance_->run(QStringLiteral("app.settings"), {}, {});
    // A signal that must not come cannot be waited for, so the event loop runs briefly to let a
    // late one show up.
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(logged(), (QStringList{QStringLiteral("INFO  run to.pdf on 1 file(s)"),
                                     QStringLiteral("INFO  run app.settings on 0 file(s)")}));
}

TEST(EngineEntranceLogList, NamesAreQuotedLikeAListOfStrings) {
    EXPECT_EQ(logList({}), QStringLiteral("[]"));
    EXPECT_EQ(logList({QStringLiteral("a.pdf"), QStringLiteral("報告 2.pdf")}),
              QStringLiteral("[\"a.pdf\", \"報告 2.pdf\"]"));
    // Quotes and backslashes inside a name are both escaped: the name's \" comes out as \\\".
    EXPECT_EQ(logList({QStringLiteral("say \"hi\\\".pdf")}), QStringLiteral("[\"say \\\"hi\\\\\\\".pdf\"]"));
}

}  // namespace
}  // namespace zelk
