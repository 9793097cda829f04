#pragma once
// Runs short helper programs (our "scripts") strictly one after another on a queue
// thread of their own, and reports on the main thread whether they succeeded, with the
// text they printed. A script is a list of commands, each a program and its argument
// list: nothing passes through a shell, so no file name can change what runs.
//
// The commands of one script run in order and stop at the first that fails. Outcomes:
//   every command ended with status 0  -> true, everything they wrote to standard output;
//   a command ended otherwise          -> false, what that command wrote to standard error;
//   a command could not be started     -> false, the platform's description (untrimmed);
//   the script ran past its time limit -> false, the running command is killed and the
//                                         text names the limit.
// Texts of ended commands are decoded as UTF-8 (bad bytes become U+FFFD) and trimmed of
// white space at both ends. A run cannot be cancelled once scheduled; every run has a
// time limit, so one hung program cannot hold up the runs behind it. The runner logs
// nothing itself.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QThread;
class QObject;

namespace zelk {

class ScriptRunner {
public:
    struct Command {
        QString program;
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };
    using Script = std::vector<Command>;

    struct Result {
        bool succeeded = false;
        QString text;
        bool operator==(const Result&) const = default;
    };

    // Called exactly once per run, on the application's main thread.
    using Completion = std::function<void(bool succeeded, const QString& text)>;

    static constexpr std::chrono::milliseconds kDefaultTimeLimit{10'000};

    ScriptRunner();
    // Stops the queue after the run in progress; runs still waiting are dropped
    // without their completions.
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // The application's runner, made on first use and kept for the life of the process.
    static ScriptRunner& shared();

    // Schedules one run and returns at once; callable from any thread. A run without a
    // completion still runs and its result is discarded.
    void run(Script script, Completion completion, std::chrono::milliseconds timeLimit = kDefaultTimeLimit);

    // Runs a script on the calling thread, blocking until it ends or its limit passes.
    static Result runNow(const Script& script, std::chrono::milliseconds timeLimit);

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> worker_;
};

}  // namespace zelk
