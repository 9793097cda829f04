// Placement against the real metadata store: a private session bus of our own, so that
// gvfsd-metadata keeps its database in a temporary folder and the user's is untouched.
#include "ZelkApp/Desktop/DesktopPlacer.h"

#include "ZelkApp/QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// The order matters: saved_[i] holds the old value of the name at index i, and the teardown pairs
// them again by index.
const char* const kSavedVariables[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME"};

// The bus and the temporary folder are shared by the whole suite, so files and positions stored by
// one test are still there for the next. The tests therefore use different file names.
class GioPlacementTest : public ::testing::Test {
protected:
    // Nothing is allocated or saved before the check for the two programs, so after that early
    // return the teardown finds null pointers and an empty saved_. The old variables are read
    // before the first qputenv, and XDG_DATA_HOME is set before the bus starts, because a child
    // process takes its environment at its start.
    static void SetUpTestSuite() {
        if (!QFileInfo(QStringLiteral("/usr/bin/gio")).isExecutable() ||
            !QFileInfo(QStringLiteral("/usr/bin/dbus-daemon")).isExecutable()) {
            skipReason_ = "gio or dbus-daemon is not installed";
            return;
        }
        root_ = new QTemporaryDir;
        for (const char* name : kSavedVariables) saved_.push_back(qgetenv(name));
        // Read by the bus's gvfsd-metadata and by our gio processes alike.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_->filePath(QStringLiteral("data"))));
        bus_ = new QProcess;
        bus_->start(QStringLiteral("/usr/bin/dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // The daemon prints its address as one line once it listens, so readable output also means
        // that the bus can be used. A return here leaves root_, bus_ and saved_ filled, and the
        // teardown still cleans them up.
        if (!bus_->waitForStarted(5000) || !bus_->waitForReadyRead(5000)) {
            skipReason_ = "private session bus did not start";
            return;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->readLine().trimmed());
    }

    static void TearDownTestSuite() {
        if (bus_) {
            bus_->terminate();
            bus_->waitForFinished(5000);
        }
        delete bus_;
        bus_ = nullptr;
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            // qgetenv gives a null array for a variable that was not set and an empty, non-null
            // one for a variable set to nothing. Testing isNull keeps the two apart, so an unset
            // variable does not come back as an empty one.
            if (saved_[i].isNull())
                qunsetenv(kSavedVariables[i]);
            else
                qputenv(kSavedVariables[i], saved_[i]);
        }
        saved_.clear();
        // gvfsd-metadata writes its last state when it loses the bus, possibly after we
        // have removed the folder: remove it until it stays away.
        if (root_) {
            // The folder must still be gone after a pause of 100 ms for the loop to end. It gives
            // up after 50 rounds, about five seconds of pauses.
            for (int i = 0; i < 50 && QFileInfo::exists(root_->path()); ++i) {
                root_->remove();
                QThread::msleep(100);
            }
        }
        delete root_;
        root_ = nullptr;
    }

    void SetUp() override {
        if (skipReason_) GTEST_SKIP() << skipReason_;
        // The temporary folder may be reached through a symbolic link, so the canonical path is
        // taken to build all the test's paths on one spelling. mkpath also succeeds for folders
        // that an earlier test has made.
        const QString base = QFileInfo(root_->path()).canonicalFilePath();
        desktop_ = base + QStringLiteral("/Desktop");
        elsewhere_ = base + QStringLiteral("/other");
        ASSERT_TRUE(QDir().mkpath(desktop_) && QDir().mkpath(elsewhere_));
    }

    // Asks gio for this one attribute and returns the text after its name, such as "500,300". The
    // lines are trimmed first because gio indents them. nullopt means that no line starts with the
    // attribute.
    static std::optional<QString> position(const QString& path) {
        const ScriptRunner::Result info =
            ScriptRunner::runNow({{QStringLiteral("/usr/bin/gio"),
                                   {QStringLiteral("info"), QStringLiteral("-a"),
                                    QStringLiteral("metadata::nautilus-icon-position"), path}}},
                                 5s);
        const QString key = QStringLiteral("metadata::nautilus-icon-position: ");
        for (const QString& line : info.text.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(key)) return trimmed.mid(key.size());
        }
        return std::nullopt;
    }

    static bool make(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    }

    inline static QTemporaryDir* root_ = nullptr;
    inline static QProcess* bus_ = nullptr;
    inline static std::vector<QByteArray> saved_;
    inline static const char* skipReason_ = nullptr;
    QString desktop_, elsewhere_;
};

TEST_F(GioPlacementTest, NewDesktopFileGetsTheCellBesideTheOriginal) {
    const QString original = desktop_ + QStringLiteral("/report.pdf");
    const QString neighbour = desktop_ + QStringLiteral("/notes.txt");
    const QString output = desktop_ + QStringLiteral(R"(/report "final" \ 編集済み.docx)");
    const QString away = elsewhere_ + QStringLiteral("/report.docx");
    for (const QString& file : {original, neighbour, output, away}) ASSERT_TRUE(make(file));

    // runNow returns only when both positions are stored, so the placement below starts from a
    // known Desktop. A refusal skips the test, as it says something about the file system and not
    // about the placement.
    const ScriptRunner::Result stored = ScriptRunner::runNow(
        {DesktopPlacer::positionCommand(original, {500, 300}), DesktopPlacer::positionCommand(neighbour, {396, 300})},
        10s);
    if (!stored.succeeded) GTEST_SKIP() << "file metadata cannot be stored here: " << stored.text.toStdString();

    // Declared before env, so that it is destroyed after it: the runScript closure keeps a
    // reference to this runner.
    ScriptRunner runner;
    const std::shared_ptr<DesktopPlacer::Environment> env = DesktopPlacer::environmentFor(desktop_);
    env->screenSize = [] { return Size{1920, 1080}; };
    env->runScript = [&runner](ScriptRunner::Script script, ScriptRunner::Completion completion) {
        runner.run(std::move(script), std::move(completion));
    };
    QStringList log;
    env->logInfo = [&log](const QString& line) { log << line; };
    env->timing = {10ms, 10ms, 10ms, 6};

    const std::optional<Rect> frame = env->iconFrame(original);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->midX(), 500);
    EXPECT_EQ(frame->midY(), 300);

    // The step left is learned from the neighbour, which takes the cell left of the
    // original: the output goes below it.
    DesktopPlacer::place({output, away}, original, true, env);
    EXPECT_TRUE(QTest::qWaitFor([&] { return position(output).has_value(); }, 10000));
    // The neighbour is 500 - 396 = 104 to the left, which is the horizontal step, and it fills
    // that cell. No two icons share a column, so the vertical step is the default 112, and the
    // output lands at 300 + 112 = 412.
    EXPECT_EQ(position(output), QStringLiteral("500,412"));
    // Looked at only after the output has its position, so that an absent value here is not merely
    // one that has yet to be written.
    EXPECT_EQ(position(away), std::nullopt);
    EXPECT_EQ(position(original), QStringLiteral("500,300"));
    EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(GioPlacementTest, RemovedOutputIsLoggedAndRetried) {
    const QString original = desktop_ + QStringLiteral("/a.pdf");
    const QString gone = desktop_ + QStringLiteral("/a.docx");
    ASSERT_TRUE(make(original));
    const ScriptRunner::Result stored =
        ScriptRunner::runNow({DesktopPlacer::positionCommand(original, {500, 300})}, 10s);
    if (!stored.succeeded) GTEST_SKIP() << "file metadata cannot be stored here: " << stored.text.toStdString();

    ScriptRunner runner;
    const std::shared_ptr<DesktopPlacer::Environment> env = DesktopPlacer::environmentFor(desktop_);
    env->screenSize = [] { return Size{1920, 1080}; };
    env->runScript = [&runner](ScriptRunner::Script script, ScriptRunner::Completion completion) {
        runner.run(std::move(script), std::move(completion));
    };
    QStringList log;
    env->logInfo = [&log](const QString& line) { log << line; };
    // The last number counts the repeats after the first attempt: 1 allows two attempts, hence two
    // log lines.
    env->timing = {1ms, 1ms, 1ms, 1};

    // The output was never created, so gio has no file to set the attribute on and each attempt
    // fails.
    DesktopPlacer::place({gone}, original, true, env);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() >= 2; }, 10000));
    // Leaves time for a third attempt, which would show up as a third line.
    QTest::qWait(100);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("place failed: "))) << log[0].toStdString();
    EXPECT_GT(log[0].size(), QStringLiteral("place failed: ").size());
}

}  // namespace
}  // namespace zelk
