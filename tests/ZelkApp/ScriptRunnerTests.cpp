/*
 * Runs real shell commands through a ScriptRunner and checks success, text and thread of the
 * completion. A script is a list of commands: they run in turn, a failing one ends the script, and
 * runs given to one runner follow each other in call order. Completions arrive through the event
 * loop of the main thread, so a test has to keep that loop going while it waits; runAndWait() does
 * this for a single run.
 */
#include "ZelkApp/Desktop/ScriptRunner.h"

#include "ZelkApp/QtPrinting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// A shell snippet as a test program; file names reach it as positional parameters.
ScriptRunner::Command sh(const QString& code, const QStringList& parameters = {}) {
    // After "-c" and the code, the shell takes the next argument as $0 and the rest as $1 onwards.
    // The extra "sh" fills $0, so the first parameter is "$1", and a path needs no quoting inside
    // the code.
    return {QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), code, QStringLiteral("sh")} + parameters};
}

// What a completion reported, together with the thread it came on.
struct Outcome {
    bool succeeded = false;
    QString text;
    bool onMainThread = false;
};

// Schedules a run and waits for its completion.
std::optional<Outcome> runAndWait(ScriptRunner& runner, ScriptRunner::Script script,
                                  std::chrono::milliseconds limit = ScriptRunner::kDefaultTimeLimit) {
    std::optional<Outcome> outcome;
    // The completion writes to a local variable, which works because the function stays here until
    // it has been called.
    runner.run(
        std::move(script),
        [&](bool succeeded, const QString& text) {
            outcome = Outcome{succeeded, text, QThread::currentThread() == qApp->thread()};
        },
        limit);
    // qWaitFor() processes events while it waits, without which a completion on the main thread
    // could not arrive. After 10 seconds the result stays empty, so callers check it before
    // reading. A time limit under test has to be well below that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    return outcome;
}

TEST(ScriptRunnerTest, OutcomeOfEndedScripts) {
    struct Case {
        const char* name;
        ScriptRunner::Script script;
        bool succeeded;
        QString text;
    };
    // A success reports standard output and a failure standard error, with the blanks around the
    // text removed: "  done" and two line breaks give "done". The octal \377 is the byte 0xFF,
    // which UTF-8 does not allow, and becomes U+FFFD. "$$" is the shell's own process, so it kills
    // itself after writing. The outputs of two commands are joined without a separator.
    const Case cases[] = {
        {"success without output", {sh("true")}, true, ""},
        {"trailing line breaks trimmed", {sh("printf '  done\\n\\n'")}, true, "done"},
        {"failure gives standard error, not output",
         {sh("echo out; echo ' bad thing ' >&2; exit 3")},
         false,
         "bad thing"},
        {"warnings of a success are dropped", {sh("echo result; echo warning >&2")}, true, "result"},
        {"invalid UTF-8 is repaired", {sh("printf 'a\\377b'")}, true, QStringLiteral("a\uFFFDb")},
        {"death by signal is a failure", {sh("echo dying >&2; kill -9 $$")}, false, "dying"},
        {"output of every command", {sh("printf a"), sh("printf b")}, true, "ab"},
        {"empty script succeeds", {}, true, ""},
    };
    // Shared by all cases, so a failed or killed script must not disturb the one after it.
    ScriptRunner runner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Outcome> outcome = runAndWait(runner, c.script);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->succeeded, c.succeeded);
        EXPECT_EQ(outcome->text, c.text);
        EXPECT_TRUE(outcome->onMainThread);
    }
}

TEST(ScriptRunnerTest, ProgramThatCannotStartFailsWithThePlatformText) {
    ScriptRunner runner;
    const std::optional<Outcome> outcome =
        runAndWait(runner, {{QStringLiteral("/nonexistent/vantrel-no-such-program"), {}}});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->succeeded);
    // The wording comes from the platform and may differ, so the test asks just for some text.
    EXPECT_FALSE(outcome->text.isEmpty());
    EXPECT_TRUE(outcome->onMainThread);
}

TEST(ScriptRunnerTest, FailingCommandEndsTheScript) {
    QTemporaryDir folder;
    // The second command would create this file; its absence shows that the script ended at the
    // first one.
    const QString marker = folder.filePath(QStringLiteral("marker"));
    ScriptRunner runner;
    const std::optional<Outcome> outcome =
        runAndWait(runner, {sh("echo refused >&2; exit 1"), sh("touch \"$1\"", {marker})});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->succeeded);
    EXPECT_EQ(outcome->text, "refused");
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ScriptRunnerTest, HungProgramIsKilledAtItsLimitAndTheQueueGoesOn) {
    ScriptRunner runner;
    // "exec" replaces the shell by sleep, so the process that is killed is the sleeping one and
    // not a shell that would leave it behind. The limit of 200 ms is far below both the 30 seconds
    // of sleep and the wait in runAndWait().
    const std::optional<Outcome> hung = runAndWait(runner, {sh("exec sleep 30")}, 200ms);
    ASSERT_TRUE(hung);
    EXPECT_FALSE(hung->succeeded);
    EXPECT_TRUE(hung->text.contains(QStringLiteral("time limit"))) << hung->text.toStdString();

    // Uses the same runner to show that the killed program no longer holds up the queue.
    const std::optional<Outcome> next = runAndWait(runner, {sh("echo next")});
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->succeeded);
    EXPECT_EQ(next->text, "next");
}

TEST(ScriptRunnerTest, RunsOneAfterAnotherInCallOrder) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("first"));
    ScriptRunner runner;
    QStringList order;
    QString secondSaw;
    // The first run writes late; the second reads what it finds when it starts.
    runner.run({sh("sleep 0.2; echo one > \"$1\"", {file})},
               [&](bool, const QString&) { order << QStringLiteral("first"); });
    // If the runs overlapped, cat would start before the file is written 0.2 seconds later, fail,
    // and leave `secondSaw` empty.
    runner.run({sh("cat \"$1\"", {file})}, [&](bool succeeded, const QString& text) {
        order << QStringLiteral("second");
        if (succeeded) secondSaw = text;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 10000));
    EXPECT_EQ(order, (QStringList{"first", "second"}));
    EXPECT_EQ(secondSaw, "one");
}

TEST(ScriptRunnerTest, RunWithoutCompletionStillRuns) {
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("marker"));
    ScriptRunner runner;
    runner.run({sh("touch \"$1\"", {marker})}, nullptr);
    // Serves as a barrier: runs go in order, so once this one has completed, the touch before it
    // is done as well.
    ASSERT_TRUE(runAndWait(runner, {sh("true")}));
    EXPECT_TRUE(QFile::exists(marker));
}

}  // namespace
}  // namespace zelk
