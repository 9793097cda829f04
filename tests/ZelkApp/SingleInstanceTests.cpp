/*
 * Plays both sides of the single-instance handover. start() answers with a role: primary for the
 * first process, which then calls listen(); delivered for a later one whose message was taken;
 * standalone when the folder cannot be used. Messages reach the primary as messageReceived through
 * its event loop on the test's own thread. A sender that waits for its answer must therefore run
 * on another thread or in another process, while this thread keeps turning the loop.
 */
#include "ZelkApp/Base/SingleInstance.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelk {
namespace {

// `folder_` is just a path at first. Either the instance creates it, or a test first puts
// something else in its place.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        folder_ = runtime_.filePath(QStringLiteral("vantrel"));
    }

    // Runs `work` on another thread while this one serves the instance's event loop.
    template <class Work>
    auto offThread(Work work) {
        // `result` is a plain variable: the worker writes it before setting `done`, and this
        // thread reads it after join(), so the two never touch it at once. The type must be
        // default-constructible for the initial value.
        std::atomic<bool> done = false;
        decltype(work()) result{};
        std::thread thread([&] {
            result = work();
            done = true;
        });
        // Waiting here turns the event loop, which is what lets the primary answer the worker.
        // join() comes before the check because destroying a thread not yet joined would end the
        // program. The check is an EXPECT since ASSERT cannot be used in a function that returns a
        // value.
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
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    // The second instance is a QObject, so it is built, used and destroyed on the worker thread.
    const auto role = offThread([&] {
        SingleInstance second(folder_);
        return second.start(QStringLiteral("vantrel://run?a=to.pdf&f=/tmp/a.md"));
    });
    EXPECT_EQ(role, SingleInstance::Role::delivered);
    // The sender's role and the receiver's signal come from different threads, so the signal is
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("vantrel://run?a=to.pdf&f=/tmp/a.md"));

    struct stat info {};
    // The folder did not exist before, so its mode is the one the instance gave it. The mask drops
    // the file type but keeps the special bits: 040700 becomes 0700, while a sticky folder would
    // fail.
    ASSERT_EQ(::stat(folder_.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(SingleInstanceTest, OversizedMessageIsRefused) {
    SingleInstance first(folder_);
    ASSERT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    // Sixteen bytes over the limit, so the text alone is too long, whatever the sender may add to
    // it.
    const QString huge(SingleInstance::kMaxMessageBytes + 16, QLatin1Char('a'));
    const bool taken = offThread([&] { return SingleInstance::send(first.socketPath(), huge, 5000); });
    EXPECT_FALSE(taken);
    QTest::qWait(20);
    EXPECT_EQ(received.count(), 0);
}

TEST_F(SingleInstanceTest, LeftoverSocketOfADeadInstanceIsReplaced) {
    ASSERT_TRUE(QDir().mkdir(folder_));
    // A plain file stands in for the dead socket. Nobody answers on either, and either would make
    // bind() fail with an address in use unless it is removed first.
    QFile stale(folder_ + QStringLiteral("/instance"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(folder_);
    EXPECT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
    EXPECT_TRUE(first.listen());
}

TEST_F(SingleInstanceTest, FolderThatIsNotOursAloneIsNotUsed) {
    ASSERT_TRUE(QDir().mkdir(runtime_.filePath(QStringLiteral("elsewhere"))));
    // The link's target is an ordinary folder of the same user, so it is the link itself that must
    // be refused.
    ASSERT_TRUE(QFile::link(runtime_.filePath(QStringLiteral("elsewhere")), folder_));
    SingleInstance linked(folder_);
    EXPECT_EQ(linked.start(QStringLiteral("reopen")), SingleInstance::Role::standalone);

    SingleInstance none{QString()};
    EXPECT_EQ(none.start(QStringLiteral("reopen")), SingleInstance::Role::standalone);
}

// Even with the folder and socket opened up, a connection from another user is closed
// unanswered and its message never handled. The instance lives in a folder made for this
// test under /tmp, so that the other user can reach it wherever the checkout and TMPDIR are.
TEST_F(SingleInstanceTest, PeerOfAnotherUserIsNotServed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    QByteArray shared = QByteArrayLiteral("/tmp/vantrel-peer-XXXXXX");
    // mkdtemp() writes the chosen name into the buffer it is given, so the array must be writable;
    // data() makes its own copy of the literal. The folder starts out closed to other users.
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    const QString sharedFolder = QString::fromLocal8Bit(shared);
    // Set before the next assertion that could leave the test. The forked child ends with _exit,
    // which runs no destructors, so it does not delete the folder under the parent.
    const auto removeShared = qScopeGuard([&] { QDir(sharedFolder).removeRecursively(); });
    const QString instanceFolder = sharedFolder + QStringLiteral("/vantrel");

    SingleInstance first(instanceFolder);
    ASSERT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    // Opened after listen(), once the instance has set up its folder and socket. The other user
    // needs search permission on both folders and write permission on the socket to connect.
    ASSERT_EQ(::chmod(shared.constData(), 0755), 0);
    ASSERT_EQ(::chmod(instanceFolder.toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod(first.socketPath().toLocal8Bit().constData(), 0777), 0);

    // Converted before the fork, so the child just reads finished bytes.
    const QByteArray path = first.socketPath().toLocal8Bit();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed before the user, because after giving up root the process could no
    // longer change its group.
    if (child == 0) {
        // Only plain system calls here: connect as nobody, send, and report what came back.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        struct stat info {};
        if (::stat(path.constData(), &info) != 0) ::_exit(20);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; the zeroed structure supplies the
        // terminator.
        std::memcpy(address.sun_path, path.constData(),
                    std::min(static_cast<std::size_t>(path.size()), sizeof address.sun_path - 1));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
        const char message[] = "vantrel://run?a=to.pdf\n";
        if (::write(fd, message, sizeof message - 1) < 0) ::_exit(12);
        // A closed connection gives 0 and a reset one gives -1, and both count as unanswered. One
        // byte or more gives status 13.
        char answer[8];
        ::_exit(::read(fd, answer, sizeof answer) > 0 ? 13 : 0);
    }
    int status = 0;
    // Polls with WNOHANG so that the event loop keeps running; a blocking wait would stop the
    // instance from dealing with the child.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "the other user cannot reach " << path.constData();
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10-12: the child could not connect or send; 13: it was answered";
    QTest::qWait(20);
    EXPECT_EQ(received.count(), 0);
}

// The built program as the second start: no argument reaches the running instance as
// "reopen", a request URL as itself; handing over needs no display.
TEST_F(SingleInstanceTest, SecondVantrelProcessReachesTheRunningInstance) {
    SingleInstance first(folder_);
    ASSERT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {"no arguments", {}, QStringLiteral("reopen")},
        {"request",
         {QStringLiteral("vantrel://run?a=to.pdf&f=%2Ftmp%2Fa.md")},
         QStringLiteral("vantrel://run?a=to.pdf&f=%2Ftmp%2Fa.md")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one spy, so it is emptied to make the count of 1 belong to this case.
        received.clear();
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The program derives its folder from this variable, which leads it to the first
        // instance's `folder_`.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(variable));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(VANTREL_BINARY), c.arguments);
        // The state is polled for the same reason as above: the second process needs an answer
        // from this thread before it can end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
        EXPECT_EQ(received.at(0).at(0).toString(), c.message);
    }
}

}  // namespace
}  // namespace zelk
