#include "ZelkApp/SingleInstance.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace zelk {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        folder_ = runtime_.filePath(QStringLiteral("vantrel"));
    }

    // Runs `work` on another thread while this one serves the instance's event loop.
    template <class Work>
    auto offThread(Work work) {
        std::atomic<bool> done = false;
        decltype(work()) result{};
        std::thread thread([&] {
            result = work();
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 15000);
        thread.join();
        EXPECT_TRUE(finished);
        return result;
    }

    QTemporaryDir runtime_;
    QString folder_;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsMessageToTheFirst) {
    SingleInstance first(folder_);
    ASSERT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    const auto role = offThread([&] {
        SingleInstance second(folder_);
        return second.start(QStringLiteral("vantrel://run?a=to.pdf&f=/tmp/a.md"));
    });
    EXPECT_EQ(role, SingleInstance::Role::delivered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("vantrel://run?a=to.pdf&f=/tmp/a.md"));

    struct stat info {};
    ASSERT_EQ(::stat(folder_.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(SingleInstanceTest, OversizedMessageIsRefused) {
    SingleInstance first(folder_);
    ASSERT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    const QString huge(SingleInstance::kMaxMessageBytes + 16, QLatin1Char('a'));
    const bool taken = offThread([&] { return SingleInstance::send(first.socketPath(), huge, 5000); });
    EXPECT_FALSE(taken);
    QTest::qWait(20);
    EXPECT_EQ(received.count(), 0);
}

TEST_F(SingleInstanceTest, LeftoverSocketOfADeadInstanceIsReplaced) {
    ASSERT_TRUE(QDir().mkdir(folder_));
    QFile stale(folder_ + QStringLiteral("/instance"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(folder_);
    EXPECT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
}

TEST_F(SingleInstanceTest, FolderThatIsNotOursAloneIsNotUsed) {
    ASSERT_TRUE(QDir().mkdir(runtime_.filePath(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(QFile::link(runtime_.filePath(QStringLiteral("elsewhere")), folder_));
    SingleInstance linked(folder_);
    EXPECT_EQ(linked.start(QStringLiteral("reopen")), SingleInstance::Role::standalone);

    SingleInstance none{QString()};
    EXPECT_EQ(none.start(QStringLiteral("reopen")), SingleInstance::Role::standalone);
}

// The built program as the second start: no argument reaches the running instance as
// "reopen", a request URL as itself.
TEST_F(SingleInstanceTest, SecondVantrelProcessReachesTheRunningInstance) {
    SingleInstance first(folder_);
    ASSERT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {"no arguments", {}, QStringLiteral("reopen")},
        {"request", {QStringLiteral("vantrel://run?a=to.pdf&f=%2Ftmp%2Fa.md")},
         QStringLiteral("vantrel://run?a=to.pdf&f=%2Ftmp%2Fa.md")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(VANTREL_BINARY), c.arguments);
        ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
        EXPECT_EQ(received.at(0).at(0).toString(), c.message);
    }
}

}  // namespace
}  // namespace zelk
