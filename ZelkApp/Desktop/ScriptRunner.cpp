/*
 * Queues scripts as events for a worker object that lives on a private thread, whose event loop
 * takes them one at a time. There runNow starts each command as a child process and waits for it,
 * and the result is posted to the application object, so the completion runs in the main event
 * loop. runNow uses no runner state and also works without the queue.
 */
#include "ZelkApp/Desktop/ScriptRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <utility>

namespace zelk {

namespace {

QString decoded(const QByteArray& bytes) {
    // fromUtf8 replaces every invalid sequence with U+FFFD.
    return QString::fromUtf8(bytes).trimmed();
}

QString timeLimitText(std::chrono::milliseconds limit) {
    return QStringLiteral("time limit of %1 ms exceeded").arg(limit.count());
}

void deliver(const ScriptRunner::Completion& completion, ScriptRunner::Result result) {
    if (!completion) return;
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no main loop to post to, so the completion runs directly
    // on the calling thread.
    if (!app) {
        completion(result.succeeded, result.text);
        return;
    }
    QMetaObject::invokeMethod(
        app, [completion, result = std::move(result)] { completion(result.succeeded, result.text); },
        Qt::QueuedConnection);
}

}  // namespace

ScriptRunner::ScriptRunner() : thread_(std::make_unique<QThread>()), worker_(std::make_unique<QObject>()) {
    thread_->setObjectName(QStringLiteral("vantrel.script"));
    // Calls queued to the worker run on the thread it belongs to, so it moves before any run can
    // be posted.
    worker_->moveToThread(thread_.get());
    thread_->start();
}

ScriptRunner::~ScriptRunner() {
    thread_->quit();
    thread_->wait();
    // Only after wait() has returned can no run be using the worker; deleting it discards the
    // calls still queued for it.
    worker_.reset();
}

ScriptRunner& ScriptRunner::shared() {
    static ScriptRunner runner;
    return runner;
}

void ScriptRunner::run(Script script, Completion completion, std::chrono::milliseconds timeLimit) {
    QMetaObject::invokeMethod(
        worker_.get(),
        [script = std::move(script), completion = std::move(completion), timeLimit] {
            deliver(completion, runNow(script, timeLimit));
        },
        Qt::QueuedConnection);
}

ScriptRunner::Result ScriptRunner::runNow(const Script& script, std::chrono::milliseconds timeLimit) {
    QElapsedTimer clock;
    clock.start();
    // One clock covers the whole script: with a limit of 10000 ms and a first command that took
    // 7000, the second gets 3000. The cap of one day keeps the value within int.
    const auto remaining = [&]() -> int {
        const qint64 left = timeLimit.count() - clock.elapsed();
        return left > 0 ? static_cast<int>(std::min<qint64>(left, 24LL * 3600 * 1000)) : 0;
    };

    QByteArray output;
    for (const Command& command : script) {
        QProcess process;
        process.setProgram(command.program);
        process.setArguments(command.arguments);
        process.setInputChannelMode(QProcess::ForwardedInputChannel);
        process.start();
        if (!process.waitForStarted(std::max(remaining(), 1))) {
            // Separates a program that could not be launched from one that was merely too slow to
            // start.
            if (process.error() == QProcess::FailedToStart) return {false, process.errorString()};
            process.kill();
            process.waitForFinished(1000);
            return {false, timeLimitText(timeLimit)};
        }
        const int left = remaining();
        if (left == 0 || !process.waitForFinished(left)) {
            process.kill();
            process.waitForFinished(1000);
            return {false, timeLimitText(timeLimit)};
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {false, decoded(process.readAllStandardError())};
        output += process.readAllStandardOutput();
    }
    return {true, decoded(output)};
}

}  // namespace zelk
