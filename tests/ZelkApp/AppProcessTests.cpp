// The built vantrel as a user's running instance, reached by second starts as the file
// manager's requests reach it.
#include "ZelkShared/Bridge.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace zelk {
namespace {

class VantrelProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* name : {"run", "home", "state", "config", "cache", "tmp", "docs"})
            ASSERT_TRUE(QDir().mkdir(root_.filePath(QString::fromLatin1(name))));
        QFile::setPermissions(root_.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment_ = QProcessEnvironment::systemEnvironment();
        const std::pair<const char*, const char*> places[] = {
            {"XDG_RUNTIME_DIR", "run"},   {"HOME", "home"},  {"XDG_STATE_HOME", "state"},
            {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"TMPDIR", "tmp"}};
        for (const auto& [variable, folder] : places)
            environment_.insert(QString::fromLatin1(variable), root_.filePath(QString::fromLatin1(folder)));
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Bridge::setTestGroupOverride(root_.filePath(QStringLiteral("run/vantrel")).toStdString());
    }

    void TearDown() override {
        if (first_.state() != QProcess::NotRunning) {
            first_.terminate();
            if (!first_.waitForFinished(10000)) first_.kill();
            first_.waitForFinished(5000);
        }
        Bridge::setTestGroupOverride(std::nullopt);
    }

    void startFirst() {
        first_.setProcessEnvironment(environment_);
        first_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first_.start(QStringLiteral(VANTREL_BINARY), {});
        ASSERT_TRUE(first_.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(root_.filePath(QStringLiteral("run/vantrel/instance"))) &&
                         Bridge::storedToken().has_value() && logText().contains(QStringLiteral(" INFO  launched ")); },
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

    // A start without arguments reaches the instance too.
    EXPECT_EQ(second(QString()), 0);

    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral(" INFO  launched ") + QStringLiteral(VANTREL_BINARY) +
                             QStringLiteral(" ")));
    EXPECT_TRUE(log.contains(QStringLiteral(" INFO  run to.pdf on 1 file(s)\n")));
    EXPECT_TRUE(log.contains(QStringLiteral(" INFO  done to.pdf: [\"note.pdf\"]\n")));
    EXPECT_FALSE(log.contains(QStringLiteral("sh.exec")));
    EXPECT_FALSE(log.contains(QStringLiteral("to.txt")));
    EXPECT_FALSE(log.contains(QString::fromStdString(token)));
    EXPECT_FALSE(QFileInfo::exists(doc(QStringLiteral("note.txt"))));
    EXPECT_EQ(first_.state(), QProcess::Running);
}

}  // namespace
}  // namespace zelk
