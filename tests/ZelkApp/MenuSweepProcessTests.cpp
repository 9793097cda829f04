// Menu actions through the running application, as the file manager's extension sends them:
// a "vantrel:" request with the current token on the standard input of a second start, for
// a handful of actions across the kinds of the sample files (tests/fixtures/sweep). Each
// leaves its files beside the samples, and the log says it was done.
#include "ZelkShared/Bridge/Bridge.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace zelk {
namespace {

class MenuSweepProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* name : {"run", "home", "state", "config", "cache", "tmp", "docs"})
            ASSERT_TRUE(QDir().mkdir(root_.filePath(QString::fromLatin1(name))));
        QFile::setPermissions(root_.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment_ = QProcessEnvironment::systemEnvironment();
        const std::pair<const char*, const char*> places[] = {
            {"XDG_RUNTIME_DIR", "run"},  {"HOME", "home"}, {"XDG_STATE_HOME", "state"}, {"XDG_CONFIG_HOME", "config"},
            {"XDG_CACHE_HOME", "cache"}, {"TMPDIR", "tmp"}};
        for (const auto& [variable, folder] : places)
            environment_.insert(QString::fromLatin1(variable), root_.filePath(QString::fromLatin1(folder)));
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Bridge::setTestGroupOverride(root_.filePath(QStringLiteral("run/vantrel")).toStdString());
    }

    void TearDown() override {
        if (instance_.state() != QProcess::NotRunning) {
            instance_.terminate();
            if (!instance_.waitForFinished(10000)) instance_.kill();
            instance_.waitForFinished(5000);
        }
        Bridge::setTestGroupOverride(std::nullopt);
    }

    void start() {
        instance_.setProcessEnvironment(environment_);
        instance_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        instance_.start(QStringLiteral(VANTREL_BINARY), {});
        ASSERT_TRUE(instance_.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo::exists(root_.filePath(QStringLiteral("run/vantrel/instance"))) &&
                       Bridge::storedToken().has_value() && log().contains(QStringLiteral(" INFO  launched "));
            },
            30000));
    }

    // Sends the request as the extension does and waits until the instance has taken it (the
    // token it used has rotated).
    void request(const std::string& action, const QStringList& files) {
        const std::optional<std::string> token = Bridge::storedToken();
        ASSERT_TRUE(token.has_value());
        std::vector<std::string> paths;
        for (const QString& file : files) paths.push_back(file.toStdString());
        const QString url = QString::fromStdString(Bridge::url({action, paths, Point{100, 200}, token}));
        QProcess extension;
        extension.setProcessEnvironment(environment_);
        extension.start(QStringLiteral(VANTREL_BINARY), {QStringLiteral("--request-on-stdin")});
        ASSERT_TRUE(extension.waitForStarted(10000));
        extension.write((url + QLatin1Char('\n')).toUtf8());
        extension.closeWriteChannel();
        ASSERT_TRUE(extension.waitForFinished(60000));
        ASSERT_EQ(extension.exitCode(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Bridge::storedToken() != token; }, 30000))
            << "the request was not taken";
    }

    QString log() const {
        QFile file(root_.filePath(QStringLiteral("state/Vantrel/vantrel.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The lines that end runs: done, or failed as a whole.
    int finishedRuns() const {
        static const QRegularExpression finished(
            QStringLiteral(R"(( INFO  done [a-z.0-9]+: | ERROR [a-z.0-9]+ failed: ))"));
        return static_cast<int>(log().count(finished));
    }

    // A folder of its own under docs/ for each case, holding copies of the samples.
    QStringList samples(const QString& folder, const QStringList& fixtures) {
        const QString where = root_.filePath(QStringLiteral("docs/") + folder);
        EXPECT_TRUE(QDir().mkpath(where));
        QStringList copies;
        for (const QString& fixture : fixtures) {
            copies << where + QLatin1Char('/') + QFileInfo(fixture).fileName();
            EXPECT_TRUE(QFile::copy(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/") + fixture, copies.back()))
                << fixture.toStdString();
        }
        return copies;
    }

    QTemporaryDir root_;
    QProcessEnvironment environment_;
    QProcess instance_;
};

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The suffixes of the entries of `folder` that are not among `sources`, sorted; a folder
// counts as "/".
QStringList newEntries(const QString& folder, const QStringList& sources) {
    QStringList found;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (sources.contains(entry.filePath())) continue;
        if (entry.isDir()) {
            found << QStringLiteral("/");
            EXPECT_FALSE(QDir(entry.filePath()).isEmpty()) << entry.fileName().toStdString();
        } else {
            found << entry.suffix().toLower();
            EXPECT_GT(entry.size(), 0) << entry.fileName().toStdString();
        }
    }
    found.sort();
    return found;
}

TEST_F(MenuSweepProcess, RequestedActionsLeaveTheirFilesBesideTheSamples) {
    start();
    struct Case {
        const char* folder;
        const char* action;
        QStringList fixtures;
        // Suffixes of the new entries, sorted ("/" for a folder); empty: none, the file changed
        // in place or text went to the clipboard.
        QStringList made;
    };
    const Case cases[] = {
        {"word", "to.pdf", {"sweep/document.docx"}, {"pdf"}},
        {"markdown", "to.docx", {"sweep/notes.md"}, {"docx"}},
        {"workbook", "to.csv", {"sweep/sales.xlsx"}, {"csv"}},
        {"pdf", "to.docx", {"sweep/document.pdf"}, {"docx"}},
        {"scan", "pdf.ocr", {"sweep/scan.pdf"}, {"pdf"}},
        {"photo", "img.resize.50", {"sweep/photo.jpg"}, {"jpg"}},
        {"gif", "img.rotate.right", {"sweep/photo.gif"}, {}},
        {"subject", "img.removebg", {"sweep/photo.png"}, {"png"}},
        {"slides", "pdf.extractimages", {"pptx/impress.pptx"}, {"/"}},
        {"combined", "multi.topdf", {"sweep/document.pdf", "sweep/photo.png"}, {"pdf"}},
        // One of them is Markdown already: the others are converted.
        {"documents",
         "to.md",
         {"sweep/letter.rtf", "sweep/memo.txt", "sweep/sales.csv", "sweep/notes.md"},
         {"md", "md", "md"}},
        {"text", "util.copytext", {"sweep/memo.txt"}, {}},
    };
    std::map<const Case*, QStringList> sources;
    std::map<const Case*, QByteArray> before;
    for (const Case& c : cases) {
        sources[&c] = samples(QString::fromLatin1(c.folder), c.fixtures);
        before[&c] = bytesOf(sources[&c].front());
    }
    for (const Case& c : cases) request(c.action, sources[&c]);

    const int runs = static_cast<int>(std::size(cases));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finishedRuns() >= runs; }, 120000))
        << "finished " << finishedRuns() << " of " << runs << "\n"
        << log().toStdString();
    const QString text = log();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + ": " + c.action);
        EXPECT_TRUE(
            text.contains(QStringLiteral(" INFO  done ") + QString::fromLatin1(c.action) + QStringLiteral(": ")));
        EXPECT_EQ(newEntries(root_.filePath(QStringLiteral("docs/") + QString::fromLatin1(c.folder)), sources[&c]),
                  c.made);
    }
    // Turned in place: the same file, other bytes, still a GIF.
    const QString gif = root_.filePath(QStringLiteral("docs/gif/photo.gif"));
    EXPECT_NE(bytesOf(gif), before[&cases[6]]);
    EXPECT_TRUE(bytesOf(gif).startsWith("GIF89a"));
    EXPECT_TRUE(text.contains(QStringLiteral(" INFO  done img.rotate.right: [\"photo.gif\"]")));
    // The one Markdown file among the documents is named as not done.
    EXPECT_TRUE(text.contains(QStringLiteral(" ERROR to.md failed on notes.md: ")));
    EXPECT_TRUE(text.contains(QStringLiteral(" INFO  done util.copytext: []")));
    EXPECT_FALSE(text.contains(QStringLiteral(" failed: "))) << text.toStdString();
    EXPECT_EQ(instance_.state(), QProcess::Running);
}

}  // namespace
}  // namespace zelk
