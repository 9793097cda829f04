// The built vantrel as a user's running instance, reached by second starts as the file
// manager's requests reach it.
#include "ZelkShared/Bridge/Bridge.h"

#include "PrivateFolders.h"
#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace zelk {
namespace {

class VantrelProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(makePrivateFolders(root_, environment_)); }

    void TearDown() override {
        for (QProcess* process : {&first_, &xserver_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(10000)) process->kill();
            process->waitForFinished(5000);
        }
        Bridge::setTestGroupOverride(std::nullopt);
    }

    // A private X server for the instance; false when Xvfb is not installed.
    bool startXServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return false;
        xserver_.start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
             QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xserver_.waitForStarted(10000)) return false;
        QByteArray display;
        while (!display.contains('\n') && xserver_.waitForReadyRead(10000)) display += xserver_.readAllStandardOutput();
        if (!display.contains('\n')) return false;
        environment_.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return true;
    }

    // Output lines of an xdotool command against the instance's display.
    QStringList xdotool(const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(environment_);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(10000)) return {};
        return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The shown windows of the instance titled "Vantrel": the question and the notices, not
    // the settings window that may open at launch.
    QStringList titledWindows() const {
        // One pattern for both the name and the class (xdotool matches without case).
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--all"),
                        QStringLiteral("--name"), QStringLiteral("--class"), QStringLiteral("^vantrel$")});
    }

    void startFirst() {
        first_.setProcessEnvironment(environment_);
        first_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first_.start(QStringLiteral(VANTREL_BINARY), {});
        ASSERT_TRUE(first_.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo::exists(root_.filePath(QStringLiteral("run/vantrel/instance"))) &&
                       Bridge::storedToken().has_value() && logText().contains(QStringLiteral(" INFO  launched "));
            },
            30000));
    }

    // A second start with `argument`; answers its exit code.
    int second(const QString& argument) {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(QStringLiteral(VANTREL_BINARY), {argument});
        if (!process.waitForFinished(60000)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    QString url(const std::string& action, const QString& file, std::optional<std::string> token) const {
        return QString::fromStdString(Bridge::url({action, {file.toStdString()}, Point{100, 200}, std::move(token)}));
    }

    QString logText() const {
        QFile file(root_.filePath(QStringLiteral("state/Vantrel/vantrel.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString doc(const QString& name) const { return root_.filePath(QStringLiteral("docs/") + name); }

    QTemporaryDir root_;
    QProcessEnvironment environment_;
    QProcess first_;
    QProcess xserver_;
};

TEST_F(VantrelProcessTest, RequestsFromSecondStartsRunAskOrAreDropped) {
    QFile note(doc(QStringLiteral("note.md")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Note\n\nA paragraph.\n\n- one\n- two\n");
    note.close();
    startFirst();

    // An action no menu offers, without a token: nothing at all.
    EXPECT_EQ(second(url("sh.exec", doc(QStringLiteral("note.md")), std::nullopt)), 0);

    // Without a token the instance asks; nobody answers here, and the request waits.
    EXPECT_EQ(second(url("to.txt", doc(QStringLiteral("note.md")), std::nullopt)), 0);

    // A request with the current token runs at once, the question still open.
    const std::string token = Bridge::storedToken().value_or("");
    ASSERT_EQ(token.size(), 43u);
    EXPECT_EQ(second(url("to.pdf", doc(QStringLiteral("note.md")), token)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains(QStringLiteral("done to.pdf")); }, 60000));
    EXPECT_GT(QFileInfo(doc(QStringLiteral("note.pdf"))).size(), 0);
    EXPECT_NE(Bridge::storedToken().value_or(""), token) << "the used token rotates";

    // As the file manager's extension starts it: the request on standard input, the token
    // among no arguments.
    const std::string current = Bridge::storedToken().value_or("");
    {
        QProcess extension;
        extension.setProcessEnvironment(environment_);
        extension.start(QStringLiteral(VANTREL_BINARY), {QStringLiteral("--request-on-stdin")});
        ASSERT_TRUE(extension.waitForStarted(10000));
        extension.write((url("to.html", doc(QStringLiteral("note.md")), current) + QLatin1Char('\n')).toUtf8());
        extension.closeWriteChannel();
        ASSERT_TRUE(extension.waitForFinished(60000));
        EXPECT_EQ(extension.exitCode(), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains(QStringLiteral("done to.html")); }, 60000));
    EXPECT_GT(QFileInfo(doc(QStringLiteral("note.html"))).size(), 0);

    // Through the hand-over program, as the installed extension starts it.
    const std::string next = Bridge::storedToken().value_or("");
    ASSERT_NE(next, current);
    {
        QProcess handOver;
        handOver.setProcessEnvironment(environment_);
        handOver.start(QStringLiteral(HANDOVER_BINARY), {QStringLiteral("--request-on-stdin")});
        ASSERT_TRUE(handOver.waitForStarted(10000));
        handOver.write((url("to.docx", doc(QStringLiteral("note.md")), next) + QLatin1Char('\n')).toUtf8());
        handOver.closeWriteChannel();
        ASSERT_TRUE(handOver.waitForFinished(60000));
        EXPECT_EQ(handOver.exitCode(), 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains(QStringLiteral("done to.docx")); }, 60000));
    EXPECT_GT(QFileInfo(doc(QStringLiteral("note.docx"))).size(), 0);

    // A start without arguments reaches the instance too.
    EXPECT_EQ(second(QString()), 0);

    const QString log = logText();
    EXPECT_TRUE(
        log.contains(QStringLiteral(" INFO  launched ") + QStringLiteral(VANTREL_BINARY) + QStringLiteral(" ")));
    EXPECT_TRUE(log.contains(QStringLiteral(" INFO  run to.pdf on 1 file(s)\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" INFO  done to.pdf: [\"note.pdf\"]\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("sh.exec")));
    EXPECT_FALSE(log.contains(QStringLiteral("to.txt")));
    EXPECT_FALSE(log.contains(QString::fromStdString(token)));
    EXPECT_FALSE(QFileInfo::exists(doc(QStringLiteral("note.txt"))));
    EXPECT_EQ(first_.state(), QProcess::Running);
}

// The session ending (SIGTERM) quits the application as its Quit item does, and the log says so.
TEST_F(VantrelProcessTest, TerminationQuitsCleanlyAndIsLogged) {
    startFirst();
    first_.terminate();
    ASSERT_TRUE(first_.waitForFinished(30000));
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first_.exitCode(), 0);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral(" INFO  quit on signal 15\n"))) << log.toStdString();
    EXPECT_TRUE(log.endsWith(QStringLiteral(" INFO  quit\n"))) << log.toStdString();
}

// The question on a real X server, answered from the keyboard: Return takes the default
// button (Cancel), Escape cancels, and only moving to Run and pressing it runs.
TEST_F(VantrelProcessTest, QuestionAnsweredOnTheScreenRunsOrDropsTheRequest) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() || !startXServer())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    for (const char* name : {"run.md", "return.md", "cancel.md"}) {
        QFile file(doc(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Asked\n\nText.\n");
    }
    startFirst();

    struct Case {
        const char* name;
        const char* file;
        const char* key;
        bool runs;
    };
    const Case cases[] = {{"Return cancels", "return.md", "Return", false},
                          {"Escape cancels", "cancel.md", "Escape", false},
                          {"Run chosen on purpose runs", "run.md", "Tab space", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = doc(QString::fromLatin1(c.file));
        // The notice of an earlier run must be gone, or the key could reach it instead.
        ASSERT_TRUE(QTest::qWaitFor([&] { return titledWindows().isEmpty(); }, 30000))
            << "a window of an earlier run stays open";
        EXPECT_EQ(second(url("to.txt", source, std::nullopt)), 0);
        // The question is the window titled "Vantrel" that has the keyboard; notices never take it.
        QString question;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList focus = xdotool({QStringLiteral("getwindowfocus")});
                if (focus.isEmpty() || !titledWindows().contains(focus.first())) return false;
                question = focus.first();
                return true;
            },
            30000))
            << "no question takes the keyboard";
        // Typed at the focused window, so that press and release both pass through the server.
        // Aimed at a window (--window), the release goes out as a sent event once the question
        // has closed on the press; the server then holds the key down, and its auto-repeat
        // answers the next question.
        xdotool(QStringList{QStringLiteral("key")} + QString::fromLatin1(c.key).split(QLatin1Char(' ')));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !titledWindows().contains(question); }, 30000))
            << "the question stays open";

        const QString output = QString::fromLatin1(c.file).replace(QStringLiteral(".md"), QStringLiteral(".txt"));
        if (c.runs) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return logText().contains(QStringLiteral("done to.txt: [\"") + output + QStringLiteral("\"]")); },
                60000));
        } else {
            // An authenticated request after it marks the point by which the answer has acted.
            const QString marker = QString::fromLatin1(c.file).replace(QStringLiteral(".md"), QStringLiteral(".html"));
            EXPECT_EQ(second(url("to.html", source, Bridge::storedToken())), 0);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return logText().contains(QStringLiteral("done to.html: [\"") + marker); }, 60000));
        }
        EXPECT_EQ(QFileInfo::exists(doc(output)), c.runs);
    }
}

}  // namespace
}  // namespace zelk
