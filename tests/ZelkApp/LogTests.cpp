/*
 * Checks a log that writes each message both to a file and to the system log. The fixture points
 * the file into a temporary folder and collects the system side in a list, so a test can compare
 * the two. Writing may lag behind the call, hence the flush before either side is read. Covered
 * are the line format, permissions, escaping, length limit, order across threads, and what happens
 * when the file or its folder is gone or cannot be made.
 */
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/LogTesting.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <syslog.h>

namespace zelk {
namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The folder in this path does not exist yet; making it is left to the first line logged.
        path_ = dir_.filePath(QStringLiteral("Vantrel/vantrel.log"));
        Log::Testing::setFilePath(path_);
        Log::Testing::setSystemLogSink([this](int priority, std::string_view text) {
            // The sink may be called from another thread than the test's, so the list is guarded
            // here and wherever a test reads it.
            std::lock_guard lock(mutex_);
            system_.emplace_back(priority, std::string(text));
        });
    }
    void TearDown() override {
        // Flushed while the sink is still in place: it captures the fixture, and a line still
        // waiting must not reach it after the fixture is gone.
        Log::Testing::flush();
        Log::Testing::setSystemLogSink(nullptr);
        Log::Testing::setFilePath(std::nullopt);
    }

    QStringList lines() {
        Log::Testing::flush();
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QLatin1Char('\n')));
        QStringList list = text.split(QLatin1Char('\n'));
        // Each line ends in a line feed, so splitting leaves one empty piece at the end: "one\n"
        // gives "one" and "". An empty file gives just the empty piece and thus no lines.
        list.removeLast();
        return list;
    }

    QTemporaryDir dir_;
    QString path_;
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> system_;
};

// Twenty characters of time and one space, which is why the tests cut lines at 21. The level with
// its padding takes 6 more, so the message starts at 27.
const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z $"));

TEST_F(LogTest, FirstLineMakesTheFolderAndHoldsStampLevelAndMessage) {
    Log::info(QStringLiteral("launched /usr/bin/vantrel 0.1.0"));
    Log::error(QStringLiteral("to.pdf failed: ファイルが壊れています"));
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2);
    EXPECT_TRUE(kStamp.match(written[0].left(21)).hasMatch()) << written[0].toStdString();
    EXPECT_EQ(written[0].mid(21), QStringLiteral("INFO  launched /usr/bin/vantrel 0.1.0"));
    EXPECT_TRUE(kStamp.match(written[1].left(21)).hasMatch());
    EXPECT_EQ(written[1].mid(21), QStringLiteral("ERROR to.pdf failed: ファイルが壊れています"));

    std::lock_guard lock(mutex_);
    ASSERT_EQ(system_.size(), 2u);
    EXPECT_EQ(system_[0], std::make_pair(LOG_INFO, std::string("launched /usr/bin/vantrel 0.1.0")));
    EXPECT_EQ(system_[1].first, LOG_ERR);
}

// The log names the user's files: only the user may read it, whatever the creation mask,
// also when an older version left it readable by others.
TEST_F(LogTest, TheFileIsReadableByTheUserAlone) {
    // The most permissive mask, so the mode 0600 can only come from the log itself.
    const mode_t mask = ::umask(0);
    Log::info(QStringLiteral("run to.pdf on 1 file(s)"));
    ASSERT_EQ(lines().size(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Opens the existing file to others; the next line written must take that permission away
    // again.
    ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0644), 0);
    Log::info(QStringLiteral("done to.pdf: []"));
    ASSERT_EQ(lines().size(), 2);
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(mask);
}

// A value that carries a line break must not start a line of its own in the file.
TEST_F(LogTest, ControlCharactersInValuesAreEscaped) {
    struct Case {
        const char* name;
        QString message;
        QString written;
    };
    // Backslashes are doubled so that a typed backslash and n (written with two backslashes)
    // cannot be confused with a real line feed (written with one).
    const Case cases[] = {
        {"line feed forging a line", QStringLiteral("run to.pdf on a\n2025-01-01T00:00:00Z ERROR x"),
         QStringLiteral("run to.pdf on a\\n2025-01-01T00:00:00Z ERROR x")},
        {"carriage return", QStringLiteral("a\rb"), QStringLiteral("a\\rb")},
        {"tab", QStringLiteral("a\tb"), QStringLiteral("a\\tb")},
        {"backslash stays unambiguous", QStringLiteral("a\\nb"), QStringLiteral("a\\\\nb")},
        {"other C0 and DEL", QStringLiteral("a") + QChar(0x1B) + QChar(0x7F), QStringLiteral("a\\u001b\\u007f")},
        {"C1 next line", QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"), QStringLiteral("a\\u0085b")},
        {"line separator", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"), QStringLiteral("a\\u2028b")},
        {"text unchanged", QStringLiteral("done to.pdf: [\"報告 2.pdf\"]"),
         QStringLiteral("done to.pdf: [\"報告 2.pdf\"]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Log::escaped(c.message), c.written);
    }

    Log::info(cases[0].message);
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].mid(21), QStringLiteral("INFO  ") + cases[0].written);
    std::lock_guard lock(mutex_);
    // The system log gets the escaped text too, not the raw message.
    EXPECT_EQ(QString::fromStdString(system_.back().second), cases[0].written);
}

// A message of twenty thousand names is cut, on a character's start, and says so; a short
// one is whole.
TEST_F(LogTest, LongMessagesAreCutWithAnEllipsis) {
    std::vector<QString> names;
    for (int i = 1; i <= 20'000; ++i)
        names.push_back(QStringLiteral("報告 (ページ %1).pdf").arg(i, 5, 10, QLatin1Char('0')));
    const QString longest = QStringLiteral("done pdf.split: ") + Log::nameList(names);
    // Each name takes 28 bytes in UTF-8, plus quotes and separator about 32, so the whole comes to
    // some 640,000 bytes.
    ASSERT_GT(longest.toUtf8().size(), 500'000);
    Log::info(longest);
    Log::error(QStringLiteral("x").repeated(static_cast<qsizetype>(Log::kMaxMessageBytes)));
    Log::info(QStringLiteral("x").repeated(static_cast<qsizetype>(Log::kMaxMessageBytes) + 1));

    const QStringList written = lines();
    ASSERT_EQ(written.size(), 3);
    const QByteArray first = written[0].mid(27).toUtf8();
    EXPECT_LE(static_cast<std::size_t>(first.size()), Log::kMaxMessageBytes);
    // The ellipsis itself takes 3 bytes of the limit. Stepping back to the start of a 3-byte
    // character loses at most 2 more, so the result stays close under the limit.
    EXPECT_GT(static_cast<std::size_t>(first.size()), Log::kMaxMessageBytes - 6);
    EXPECT_TRUE(first.endsWith("\xE2\x80\xA6"));
    // Without the ellipsis, what was written must be an exact beginning of the message, with no
    // broken character at the cut.
    EXPECT_TRUE(longest.startsWith(written[0].mid(27).chopped(1)));
    EXPECT_EQ(written[1].mid(27), QStringLiteral("x").repeated(static_cast<qsizetype>(Log::kMaxMessageBytes)));
    // One byte too many: the limit less 3 bytes remains as text and the ellipsis adds one
    // character, giving the limit less 2 in characters.
    EXPECT_EQ(written[2].mid(27).size(), static_cast<qsizetype>(Log::kMaxMessageBytes) - 2);
    std::lock_guard lock(mutex_);
    EXPECT_LE(system_.front().second.size(), Log::kMaxMessageBytes);
}

TEST_F(LogTest, LinesFromTwoThreadsAreWholeAndInSubmissionOrder) {
    constexpr int kEach = 300;
    auto writer = [](char who) {
        for (int i = 0; i < kEach; ++i) Log::info(QStringLiteral("%1 %2").arg(QLatin1Char(who)).arg(i));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2 * kEach);
    int next[2] = {0, 0};
    for (const QString& line : written) {
        const QStringList parts = line.mid(21).split(QLatin1Char(' '));
        // The two spaces after INFO produce an empty second part. Two lines mixed into each other
        // would give another count.
        ASSERT_EQ(parts.size(), 4) << line.toStdString();  // "INFO", "", who, number
        const int who = parts[2] == QLatin1String("a") ? 0 : 1;
        // Each writer's numbers must rise without gaps; how the two writers interleave is left
        // open.
        EXPECT_EQ(parts[3].toInt(), next[who]++);
    }
}

TEST_F(LogTest, DeletedFileIsMadeAgainButADeletedFolderIsNot) {
    Log::info(QStringLiteral("one"));
    ASSERT_EQ(lines().size(), 1);
    QFile::remove(path_);
    Log::info(QStringLiteral("two"));
    const QStringList afterFile = lines();
    ASSERT_EQ(afterFile.size(), 1);
    EXPECT_EQ(afterFile[0].mid(21), QStringLiteral("INFO  two"));

    // Unlike a missing file, a folder removed after the log has used it stays gone; the line then
    // reaches the system log alone.
    QDir(dir_.filePath(QStringLiteral("Vantrel"))).removeRecursively();
    Log::info(QStringLiteral("three"));
    EXPECT_TRUE(lines().isEmpty());
    std::lock_guard lock(mutex_);
    EXPECT_EQ(system_.back().second, "three");
}

TEST_F(LogTest, UnwritablePlaceLosesOnlyTheFileLine) {
    // A plain file stands where the path needs a folder, so making the folder fails whatever
    // rights the test runs with.
    QFile blocker(dir_.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Log::Testing::setFilePath(dir_.filePath(QStringLiteral("file/Vantrel/vantrel.log")));
    Log::error(QStringLiteral("still running"));
    // Flushed directly, as lines() would read the fixture's original path and not the one set
    // above.
    Log::Testing::flush();
    std::lock_guard lock(mutex_);
    EXPECT_EQ(system_.back().second, "still running");
}

TEST(LogNameList, NamesAreQuotedLikeAListOfStrings) {
    EXPECT_EQ(Log::nameList({}), QStringLiteral("[]"));
    EXPECT_EQ(Log::nameList({QStringLiteral("a.pdf"), QStringLiteral("報告 2.pdf")}),
              QStringLiteral("[\"a.pdf\", \"報告 2.pdf\"]"));
    // Both the quote and the backslash get a backslash in front, so a name holding them cannot
    // seem to end early in the list.
    EXPECT_EQ(Log::nameList({QStringLiteral("say \"hi\\\".pdf")}), QStringLiteral("[\"say \\\"hi\\\\\\\".pdf\"]"));
}

}  // namespace
}  // namespace zelk
