// The small vantrel-handover program as the file manager's extension starts it: the request
// on standard input, handed to a running instance, or to the vantrel beside it when none
// listens.
#include "ZelkApp/Base/SingleInstance.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelk {
namespace {

// Builds a private tree for each test: run/ serves as the runtime folder and bin/ holds a copy of
// the program next to a shell script named vantrel. Neither a real instance nor a real application
// of the user is touched.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Only its parent is made here. Each test decides whether this folder exists and with
        // which permissions, as that is part of what is being tested.
        folder_ = root_.filePath(QStringLiteral("run/vantrel"));
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("run"))));
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("bin"))));
        // The program beside a stand-in vantrel that stores its arguments and standard input.
        program_ = root_.filePath(QStringLiteral("bin/vantrel-handover"));
        // Copied rather than run in place, so that the vantrel beside it is the script below.
        ASSERT_TRUE(QFile::copy(QStringLiteral(HANDOVER_BINARY), program_));
        QFile script(root_.filePath(QStringLiteral("bin/vantrel")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The output goes to a .part file that is renamed when complete, so the final name never
        // shows up half written. The script writes its arguments on one line, then copies standard
        // input until it ends.
        script.write(QStringLiteral("#!/bin/sh\n{ printf '%s\\n' \"$*\"; cat; } > '%1.part' && mv '%1.part' '%1'\n")
                         .arg(started())
                         .toUtf8());
        script.close();
        // A newly created file has no execute permission, and the program could not start the
        // script without it.
        ASSERT_EQ(::chmod(script.fileName().toLocal8Bit().constData(), 0755), 0);
    }

    QString started() const { return root_.filePath(QStringLiteral("started")); }

    // What the stand-in application was started with ("arguments\nstandard input"), once it
    // has finished; empty when it was not started.
    QString application(int waitMs) const {
        // The file appears only after the rename, so its existence means the whole output can be
        // read. Negative checks pass a short wait, positive ones a long one.
        if (!QTest::qWaitFor([&] { return QFile::exists(started()); }, waitMs)) return {};
        QFile file(started());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The exit code stays -1 when the program did not start, ran too long or crashed, which no
    // test mistakes for the 0 of success or the 1 of a refusal.
    struct Run {
        int exitCode = -1;
        QString error;
    };
    // Runs the program with `arguments` and `input` on its standard input while this thread
    // serves the event loop.
    Run run(const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("run")));
        // Without these variables the program has no display to connect to, so the hand-over must
        // work without one.
        for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(variable));
        process.setProcessEnvironment(environment);
        process.start(program_, arguments);
        if (!process.waitForStarted(10000)) return {};
        process.write(input);
        // Ends the program's standard input. The script's cat would otherwise wait for more and
        // the output file would never get its final name.
        process.closeWriteChannel();
        // Turns the event loop while waiting, instead of blocking in waitForFinished: the
        // SingleInstance of the first test lives in this thread and could not answer otherwise.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) return {};
        if (process.exitStatus() != QProcess::NormalExit) return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

    QTemporaryDir root_;
    QString folder_;
    QString program_;
};

const QString kUrl = QStringLiteral("vantrel://run?a=to.pdf&f=%2Ftmp%2Fa.md&t=TOKEN");

TEST_F(HandOverTest, RequestReachesTheRunningInstanceAsFromASecondStart) {
    SingleInstance first(folder_);
    // The word given here is what the program is expected to deliver when it has no usable
    // request, just as a second start would.
    ASSERT_EQ(first.start(QStringLiteral("reopen")), SingleInstance::Role::primary);
    ASSERT_TRUE(first.listen());
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray input;
        QString message;
    };
    // The line feed only ends the request on standard input; the message received must be the
    // address without it, its percent escapes left as they are.
    const QByteArray line = (kUrl + QLatin1Char('\n')).toUtf8();
    // Bad input is not an error: a foreign address or one that is too long still exits with 0 and
    // merely reopens the instance. The long one has kMaxMessageBytes + 10 bytes before its line
    // feed.
    const Case cases[] = {
        {"on standard input", {QStringLiteral("--request-on-stdin")}, line, kUrl},
        {"as an argument", {kUrl}, {}, kUrl},
        {"no request", {}, {}, QStringLiteral("reopen")},
        {"standard input that is no request",
         {QStringLiteral("--request-on-stdin")},
         "https://example.com/\n",
         QStringLiteral("reopen")},
        {"standard input over the limit",
         {QStringLiteral("--request-on-stdin")},
         "vantrel://" + QByteArray(SingleInstance::kMaxMessageBytes, 'a') + "\n",
         QStringLiteral("reopen")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a count of 1 means exactly one message from this run.
        received.clear();
        const Run result = run(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
        EXPECT_EQ(received.at(0).at(0).toString(), c.message);
    }
    EXPECT_FALSE(QFile::exists(started())) << "the application is not started while an instance runs";
}

// Where the hand-over cannot reach an instance, the application beside it gets the request
// on its standard input, never among its arguments, and makes its own checks and repairs.
TEST_F(HandOverTest, WithoutAListeningInstanceTheApplicationGetsTheRequest) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no instance folder", [] {}},
        {"a socket left by an instance that died",
         [this] {
             ASSERT_TRUE(QDir().mkpath(folder_));
             // Private permissions keep this case apart from the next one: the folder is in order
             // and only the socket is dead.
             ASSERT_EQ(::chmod(folder_.toLocal8Bit().constData(), 0700), 0);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray path = (folder_ + QStringLiteral("/instance")).toLocal8Bit();
             // The address was zero-initialised, so the copied path is followed by the zero that
             // ends it.
             std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
             // Binding creates the socket file and closing the descriptor does not remove it. What
             // remains is a file that nobody listens on, so a connection is refused.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
        {"an instance folder others can read",
         [this] {
             ASSERT_TRUE(QDir().mkpath(folder_));
             ASSERT_EQ(::chmod(folder_.toLocal8Bit().constData(), 0755), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left. An old output file in particular would satisfy
        // application() at once, even if nothing had been started.
        QDir(folder_).removeRecursively();
        QFile::remove(started());
        c.prepare();
        const Run result = run({QStringLiteral("--request-on-stdin")}, (kUrl + QLatin1Char('\n')).toUtf8());
        EXPECT_EQ(result.exitCode, 0) << result.error.toStdString();
        // First the line with the arguments, which holds only the option, then standard input
        // unchanged with its line feed.
        EXPECT_EQ(application(10000), QStringLiteral("--request-on-stdin\n") + kUrl + QLatin1Char('\n'));
    }

    // No request: the application starts without one.
    QFile::remove(started());
    QDir(folder_).removeRecursively();
    EXPECT_EQ(run({}, {}).exitCode, 0);
    // With no arguments the script prints just a line feed, and its empty standard input adds
    // nothing.
    EXPECT_EQ(application(10000), QStringLiteral("\n"));
}

// A listener that does not take the request is a failure, as for a second start, and the
// request goes nowhere else.
TEST_F(HandOverTest, AnInstanceThatDoesNotTakeTheRequestIsAFailure) {
    ASSERT_TRUE(QDir().mkpath(folder_));
    ASSERT_EQ(::chmod(folder_.toLocal8Bit().constData(), 0700), 0);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = (folder_ + QStringLiteral("/instance")).toLocal8Bit();
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    // Answers from a thread of its own because accept and read block, while this thread is busy in
    // run(). It reads up to the line feed that ends the request, then sends the three bytes of its
    // refusal.
    std::thread answering([server] {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0) return;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(client, buffer, sizeof buffer)) > 0 &&
               !std::memchr(buffer, '\n', static_cast<std::size_t>(n))) {}
        const char no[] = "no\n";
        (void)::write(client, no, sizeof no - 1);
        ::close(client);
    });
    const Run result = run({QStringLiteral("--request-on-stdin")}, (kUrl + QLatin1Char('\n')).toUtf8());
    // Joined before the descriptor is closed, since the thread accepts on it.
    answering.join();
    ::close(server);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.error.contains(QStringLiteral("did not take the request"))) << result.error.toStdString();
    // A brief pause suffices to show that a refusal does not fall back to starting the
    // application.
    EXPECT_TRUE(application(200).isEmpty());
}

}  // namespace
}  // namespace zelk
