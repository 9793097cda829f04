/*
 * Sends request URLs and messages to an AppDelegate and checks whether it asks the user, runs the
 * action or drops the request. The fixture replaces both ends: a recording entrance keeps the runs
 * instead of carrying them out, and a confirmer keeps the question and returns a preset answer. A
 * request with the stored token runs without a question, while a known action with no token or a
 * wrong one has to be confirmed. Token and settings live in a temporary folder, so the group
 * override must be in place before the delegate launches. Path display and the dialog are also
 * tested without the fixture.
 */
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/LogTesting.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Shell/AppDelegate.h"
#include "ZelkShared/Bridge/Bridge.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

namespace zelk {
namespace {

// One call of the entrance as plain values. The defaulted comparison lets a test check action,
// files and origin in a single EXPECT_EQ, so a difference in the origin fails as well.
struct RecordedRun {
    QString action;
    std::vector<QString> files;
    ActionOrigin origin;
    bool operator==(const RecordedRun&) const = default;
};

// Stands in for the runner at the far end of the delegate. It copies the arguments and carries
// nothing out, so actions such as "sh.run" can be sent in a test without effect.
class RecordingEntrance : public ActionEntrance {
public:
    void run(const QString& action, const std::vector<QString>& files, const ActionOrigin& origin) override {
        runs.push_back({action, files, origin});
    }
    // In the order of the calls, which the test with nested requests relies on. Tests that loop
    // over cases clear it at the start of each round.
    std::vector<RecordedRun> runs;
};

// Sets up a launched delegate whose token, settings and answers are under the control of the test.
class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with paths
        // below a folder that was not created.
        ASSERT_TRUE(dir_.isValid());
        // Has to come before willFinishLaunching() and before the first token() call, so that both
        // work on the group folder of this test and not on the one of the user's installation.
        Bridge::setTestGroupOverride(dir_.filePath(QStringLiteral("group")).toStdString());
        settings_ = std::make_unique<Settings>(
            Settings::Locations{dir_.filePath(QStringLiteral("s.conf")), dir_.filePath(QStringLiteral("legacy.conf")),
                                dir_.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/vantrel")});
        delegate_ = std::make_unique<AppDelegate>(entrance_, *settings_);
        delegate_->willFinishLaunching();
        // Takes the place of the dialog: the question is recorded first, then the optional hook
        // runs, and the preset answer is returned at once. No window opens and nothing blocks.
        delegate_->setConfirmer([this](const Confirmation& question) {
            questions_.push_back(question);
            // Once: the hook may ask again.
            if (auto hook = std::exchange(duringQuestion_, nullptr)) hook();
            // Read after the hook, so whatever the hook sends is handled while this question is
            // still unanswered.
            return answer_;
        });
    }
    // The override is not part of the fixture object and would outlive it, leaving later tests
    // with the path of a deleted folder.
    void TearDown() override { Bridge::setTestGroupOverride(std::nullopt); }

    // Reads the store on every call. After a request has used up the token, the next call
    // therefore gives its successor and not the value seen before.
    std::string token() const { return Bridge::storedToken().value_or(""); }

    // Builds the URL with the Bridge's own encoder, so the tests cover the round trip from
    // encoding to handling. A `token` of nullopt makes a request that carries none.
    QString url(const std::string& action, std::vector<std::string> files, std::optional<std::string> token,
                std::optional<Point> mouse = std::nullopt) const {
        return QString::fromStdString(Bridge::url({action, std::move(files), mouse, std::move(token)}));
    }

    // Order matters here: members are destroyed in reverse, so the delegate goes before the
    // settings and the entrance it was given, and the folder goes after all three.
    QTemporaryDir dir_;
    RecordingEntrance entrance_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<AppDelegate> delegate_;
    // A file that exists, by its resolved path.
    std::string file(const QString& name) const {
        // The file has to exist before its path is resolved, because canonicalFilePath() gives an
        // empty string for a missing file. Resolving matters when the temporary folder is itself
        // reached through a link: the delegate reports resolved paths, and the expected ones must
        // match them.
        QFile made(dir_.filePath(name));
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("x");
        made.close();
        return QFileInfo(made.fileName()).canonicalFilePath().toStdString();
    }

    // The questions put to the confirmer so far; its size tells whether a request was asked about
    // at all.
    std::vector<Confirmation> questions_;
    bool answer_ = true;
    // Runs inside the next question and is then cleared. Set it before sending the request that is
    // going to ask.
    std::function<void()> duringQuestion_;
};

// Token, action and answer decide the outcome together. The preset answer is chosen against the
// expected result where no question is due: the valid token runs although the answer would be
// Cancel, and the unknown action without a token is refused although it would be Run.
TEST_F(RequestTest, EachKindOfRequestEndsAsItShould) {
    const std::string existing = file(QStringLiteral("a.docx"));
    struct Case {
        const char* name;
        std::string action;
        enum { valid, none, wrong } token;
        bool answer;
        // Whether a question is expected, kept apart from `ran` because a request can be dropped
        // with a question (Cancel) or without one (unknown action).
        bool asked;
        bool ran;
    };
    const Case cases[] = {
        {"valid token runs without a question", "to.pdf", Case::valid, false, false, true},
        {"no token asks and runs on Run", "to.pdf", Case::none, true, true, true},
        {"no token asks and drops on Cancel", "to.pdf", Case::none, false, true, false},
        {"wrong token asks", "multi.topdf", Case::wrong, true, true, true},
        {"settings without token asks", "app.settings", Case::none, true, true, true},
        {"unknown action without token is refused silently", "sh.run", Case::none, true, false, false},
        {"unknown action with a valid token goes to the runner", "sh.run", Case::valid, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entrance_.runs.clear();
        questions_.clear();
        answer_ = c.answer;
        std::optional<std::string> sent;
        // Fetched inside the loop because a valid token is replaced once used; a value taken
        // before the loop would be out of date by the last case.
        if (c.token == Case::valid) sent = token();
        // As long as a real token, which has 43 characters, so its content and not its length is
        // what makes it wrong.
        if (c.token == Case::wrong) sent = std::string(43, 'A');
        delegate_->handleURL(url(c.action, {existing}, sent, Point{10, 20}));
        EXPECT_EQ(questions_.size(), c.asked ? 1u : 0u);
        // Fatal, since runs[0] is read below and must exist.
        ASSERT_EQ(entrance_.runs.size(), c.ran ? 1u : 0u);
        if (c.ran) {
            // The mouse position has to survive the way through the URL: Point{10, 20} goes in and
            // the same point is expected in the origin.
            const RecordedRun expected{QString::fromStdString(c.action),
                                       {QString::fromStdString(existing)},
                                       ActionOrigin{std::nullopt, false, Point{10, 20}}};
            EXPECT_EQ(entrance_.runs[0], expected);
        }
    }
}

// The question asks about what will run: every file resolved, the missing ones and the
// system's trees dropped, and the run gets exactly the paths that were shown.
TEST_F(RequestTest, TheQuestionShowsTheResolvedExistingPathsAndTheRunUsesThem) {
    const QString home = QDir::homePath();
    // Placed in the home folder so that the shown paths start with "~", which the temporary folder
    // of the fixture would not give in the usual setup.
    QTemporaryDir inHome(home + QStringLiteral("/.vantrel-test-XXXXXX"));
    ASSERT_TRUE(inHome.isValid());
    const auto put = [](const QString& path) {
        QFile made(path);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("k");
        return QFileInfo(path).canonicalFilePath().toStdString();
    };
    const std::string key = put(inHome.filePath(QStringLiteral("private.asc")));
    const std::string report = put(inHome.filePath(QStringLiteral("Quarterly report.pdf")));
    const QString shownKey = AppDelegate::displayPath(QString::fromStdString(key));
    const QString shownReport = AppDelegate::displayPath(QString::fromStdString(report));
    ASSERT_TRUE(shownKey.startsWith(QStringLiteral("~/.vantrel-test-")));
    const std::string folder = QFileInfo(inHome.path()).fileName().toStdString();

    // Builds a long spelling of the key's path. The slash and 300 times "./" make 601 characters
    // that lead nowhere, then the folder is entered, left by ".." and entered again. With the home
    // /home/hana it reads "/././…/home/hana/<folder>/../<folder>/private.asc" and resolves to the
    // same file as `key`.
    std::string padded = "/";
    for (int i = 0; i < 300; ++i) padded += "./";
    padded += home.mid(1).toStdString() + "/" + folder + "/../" + folder + "/private.asc";

    // `files` is what the request names, `shown` what the question must list in display form, and
    // `run` what the runner must get as full resolved paths.
    struct Case {
        const char* name;
        std::vector<std::string> files;
        QStringList shown;
        std::vector<std::string> run;
    };
    const std::string missing = inHome.filePath(QStringLiteral("Quarterly report 2.pdf")).toStdString();
    // The first case leaves one entry of six, because five name a file that does not exist.
    // "/proc/self/root" followed by the key's path leads to the existing key through the root link
    // of the process and is refused all the same. The refused entries drop out singly: the report
    // next to "/dev/zero" is still shown and run.
    const Case cases[] = {
        {"missing files are dropped before asking, the key is not hidden among them",
         {missing, missing, missing, missing, missing, key},
         {shownKey},
         {key}},
        {"a padded path is shown resolved", {padded}, {shownKey}, {key}},
        {"a path through the process's own folder is refused", {"/proc/self/cwd/" + key.substr(1)}, {}, {}},
        {"a path through the process's root is refused", {"/proc/self/root" + key}, {}, {}},
        {"devices and the kernel's tree are refused",
         {"/dev/zero", "/sys/kernel/notes", report},
         {shownReport},
         {report}},
        {"a link is shown as its target",
         {inHome.filePath(QStringLiteral("link.pdf")).toStdString()},
         {shownKey},
         {key}},
        {"a relative path is refused", {"private.asc", report}, {shownReport}, {report}},
    };
    // The table above holds just the name of the link, so it is enough to create the link before
    // the loop sends it.
    ASSERT_TRUE(QFile::link(QString::fromStdString(key), inHome.filePath(QStringLiteral("link.pdf"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        questions_.clear();
        entrance_.runs.clear();
        answer_ = true;
        // Sent without a token, since the question is what shows the paths.
        delegate_->handleURL(url("util.copytext", c.files, std::nullopt));
        std::vector<QString> expectedRun;
        for (const std::string& path : c.run) expectedRun.push_back(QString::fromStdString(path));
        // One run is expected even when no file is left. The action then reaches the runner with
        // an empty list.
        ASSERT_EQ(entrance_.runs.size(), 1u);
        EXPECT_EQ(entrance_.runs[0].files, expectedRun);
        if (c.shown.isEmpty()) {
            // Nothing left to ask about: no question, and the runner reports that nothing is there.
            EXPECT_TRUE(questions_.empty());
        } else {
            ASSERT_EQ(questions_.size(), 1u);
            EXPECT_EQ(questions_[0].files, c.shown);
        }
    }
}

// Checks the texts straight from confirmation(), without a URL or a delegate. All 40 files lie in
// one folder, so the rule that lists files outside the home folder first leaves them in their
// numbered order.
TEST_F(RequestTest, TheQuestionListsEveryFileAndSaysWhatTheActionDoes) {
    std::vector<std::string> files;
    QStringList shown;
    for (int i = 1; i <= 40; ++i) {
        files.push_back(file(QStringLiteral("f%1.png").arg(i)));
        shown << AppDelegate::displayPath(QString::fromStdString(files.back()));
    }
    const QString intro = QString::fromStdString(
        L("ファイルマネージャーの拡張機能以外から届いた要求です。心当たりがなければキャンセルしてください。"));
    struct Case {
        const char* action;
        const char* effect;
    };
    // One action for each kind of effect: copying text to the clipboard, a new file beside each
    // original, a single new file beside the first one, rewriting the files with an undo in the
    // notification, and opening them in an editing window.
    const Case cases[] = {
        {"util.copytext", "これらのファイルの文字をクリップボードにコピーします。"},
        {"to.pdf", "新しいファイルを作り、それぞれ元のファイルの隣に置きます。"},
        {"multi.topdf", "これらのファイルから新しいファイルを一つ作り、最初のファイルの隣に置きます。"},
        {"img.rotate.left", "これらのファイルを書き換えます。完了の通知から元に戻せます。"},
        {"edit.crop", "これらのファイルを編集用のウインドウで開きます。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const Confirmation question = AppDelegate::confirmation({c.action, files, std::nullopt, std::nullopt});
        EXPECT_EQ(question.message,
                  QString::fromStdString(formatString(L("「%@」を実行しますか?"), {ActionCatalog::title(c.action)})));
        EXPECT_EQ(question.informative, intro);
        EXPECT_EQ(question.effect, QString::fromStdString(L(c.effect)));
        EXPECT_EQ(question.files, shown);
        EXPECT_EQ(question.count, QString::fromStdString(formatString(L("%d 個のファイル"), {40})));
    }

    // An action without files keeps the warning about where the request came from, but has no
    // effect, list or count to show.
    const Confirmation settings = AppDelegate::confirmation({"app.settings", {}, std::nullopt, std::nullopt});
    EXPECT_EQ(settings.informative, intro);
    EXPECT_TRUE(settings.effect.isEmpty());
    EXPECT_TRUE(settings.files.isEmpty());
    EXPECT_TRUE(settings.count.isEmpty());
}

// A key file outside the home folder cannot hide at entry 304 of a long list of ordinary
// files: the question says how many there are and lists those outside the home folder
// first, while the run keeps the request's order.
TEST_F(RequestTest, TheQuestionCountsTheFilesAndListsThoseOutsideTheHomeFolderFirst) {
    const QString home = QDir::homePath();
    QTemporaryDir inHome(home + QStringLiteral("/.vantrel-test-XXXXXX"));
    ASSERT_TRUE(inHome.isValid());
    // A precondition of the test: if the temporary folder lay below the home folder, no file would
    // count as outside and the order could not be checked.
    ASSERT_FALSE(QString::fromStdString(file(QStringLiteral("k"))).startsWith(home + QLatin1Char('/')));
    std::vector<std::string> files;
    QStringList inside;
    for (int i = 1; i <= 303; ++i) {
        const QString path = inHome.filePath(QStringLiteral("photo %1.jpg").arg(i));
        QFile made(path);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("x");
        made.close();
        files.push_back(QFileInfo(path).canonicalFilePath().toStdString());
        inside << AppDelegate::displayPath(QString::fromStdString(files.back()));
    }
    const std::string key = file(QStringLiteral("authorized_keys"));
    const std::string other = file(QStringLiteral("notes.txt"));
    // Puts one outside file at index 10 and the other at the very end. 303 photos and these two
    // make 305 entries, the last with index 304.
    files.insert(files.begin() + 10, other);
    files.push_back(key);

    delegate_->handleURL(url("util.copytext", files, std::nullopt));
    ASSERT_EQ(questions_.size(), 1u);
    const Confirmation& question = questions_[0];
    EXPECT_EQ(question.count, QString::fromStdString(formatString(L("%d 個のファイル"), {305})));
    // Written out in full, because a path outside the home folder is not abbreviated. The two keep
    // their order from the request.
    const QStringList outside{QString::fromStdString(other), QString::fromStdString(key)};
    EXPECT_EQ(question.files, outside + inside);
    ASSERT_EQ(entrance_.runs.size(), 1u);
    // Compares with the request's own order. The sorting belongs to the question alone: notes.txt
    // is still entry 10 here, although it is first in the question.
    ASSERT_EQ(entrance_.runs[0].files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(entrance_.runs[0].files[i], QString::fromStdString(files[i]));

    // Checks that the dialog passes on what the question holds. The key was last of 305 in the
    // request and is now in the second row, index 1.
    ConfirmationDialog dialog(question);
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(question.count));
    ASSERT_NE(dialog.fileList(), nullptr);
    EXPECT_EQ(dialog.fileList()->item(1)->text(), QString::fromStdString(key));
}

// Using the token replaces the stored one, so the value in the URL just handled differs from what
// token() gives afterwards. The first value must be read before the request is sent.
TEST_F(RequestTest, UsedTokenRotatesAndIsNotAcceptedTwiceAsCurrent) {
    const std::string first = token();
    ASSERT_EQ(first.size(), 43u);
    delegate_->handleURL(url("to.pdf", {"/a.md"}, first));
    EXPECT_NE(token(), first);
    EXPECT_EQ(entrance_.runs.size(), 1u);
    EXPECT_TRUE(questions_.empty());
}

// Covers a wrong scheme, a wrong host and a request without an action, then text that is no URL at
// all. Neither a question nor a run may follow.
TEST_F(RequestTest, WhatIsNotARequestIsIgnored) {
    for (const char* text : {"https://run?a=to.pdf", "vantrel://other?a=to.pdf", "vantrel://run", "not a url", ""}) {
        SCOPED_TRACE(text);
        delegate_->handleURL(QString::fromLatin1(text));
    }
    EXPECT_TRUE(entrance_.runs.empty());
    EXPECT_TRUE(questions_.empty());
}

TEST_F(RequestTest, WhileAQuestionShowsOtherUnauthenticatedRequestsAreDropped) {
    const std::string first = file(QStringLiteral("first.md"));
    const std::string second = file(QStringLiteral("second.md"));
    const std::string authentic = file(QStringLiteral("authentic.md"));
    // Both requests arrive while the first question is open. The one without a token is dropped
    // without a second question; the one with the token needs no question and runs at once.
    duringQuestion_ = [&] {
        delegate_->handleURL(url("to.pdf", {second}, std::nullopt));
        delegate_->handleURL(url("to.html", {authentic}, token()));
    };
    delegate_->handleURL(url("to.pdf", {first}, std::nullopt));
    EXPECT_EQ(questions_.size(), 1u);
    // Two runs, with the authentic one first: it ran inside the question, while the first request
    // had to wait for its answer. The second request left no trace.
    ASSERT_EQ(entrance_.runs.size(), 2u);
    EXPECT_EQ(entrance_.runs[0].files, std::vector<QString>{QString::fromStdString(authentic)});
    EXPECT_EQ(entrance_.runs[1].files, std::vector<QString>{QString::fromStdString(first)});

    // The question is over: the next one is asked again.
    delegate_->handleURL(url("to.pdf", {file(QStringLiteral("third.md"))}, std::nullopt));
    EXPECT_EQ(questions_.size(), 2u);
}

// Passes the home folder in, so the result does not depend on who runs the test.
TEST(DisplayPath, HomeAbbreviatedAndHiddenCharactersReplaced) {
    const QString home = QStringLiteral("/home/hana");
    struct Case {
        const char* name;
        QString path;
        QString shown;
    };
    // The home folder has to match up to a slash or the end, or /home/hanako would turn into
    // "~ko". The override character would make "evil" and "fdp.exe" read as "evilexe.pdf" on
    // screen. Hidden characters are replaced one for one, so four of them give four U+FFFD, while
    // the emoji, a surrogate pair in UTF-16, stays whole.
    const Case cases[] = {
        {"home itself", home, QStringLiteral("~")},
        {"below home", QStringLiteral("/home/hana/Desktop/a.pdf"), QStringLiteral("~/Desktop/a.pdf")},
        {"sibling sharing the prefix", QStringLiteral("/home/hanako/a.pdf"), QStringLiteral("/home/hanako/a.pdf")},
        {"outside home", QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/a.pdf")},
        {"right-to-left override", QStringLiteral("/tmp/evil") + QChar(0x202E) + QStringLiteral("fdp.exe"),
         QStringLiteral("/tmp/evil") + QChar(0xFFFD) + QStringLiteral("fdp.exe")},
        {"line feed and C1", QStringLiteral("/tmp/a\nb") + QChar(0x85),
         QStringLiteral("/tmp/a") + QChar(0xFFFD) + QStringLiteral("b") + QChar(0xFFFD)},
        {"zero-width, isolate and BOM",
         QStringLiteral("/t/") + QChar(0x200B) + QChar(0x2066) + QChar(0xFEFF) + QChar(0x2029),
         QStringLiteral("/t/") + QString(4, QChar(0xFFFD))},
        {"Japanese and emoji kept", QStringLiteral("/t/報告書🎉.docx"), QStringLiteral("/t/報告書🎉.docx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppDelegate::displayPath(c.path, home), c.shown);
    }
}

// The same entry point takes the plain word "reopen" and request URLs. A URL must end at the
// runner and leave the settings window alone, so the counter stays at 1.
TEST_F(RequestTest, ReopenShowsTheSettingsWindow) {
    int shown = 0;
    delegate_->showSettings = [&] { ++shown; };
    delegate_->handleMessage(QStringLiteral("reopen"));
    EXPECT_EQ(shown, 1);
    delegate_->handleMessage(url("to.pdf", {"/a.md"}, token()));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(entrance_.runs.size(), 1u);
}

TEST_F(RequestTest, SettingsChangesRebuildTheStatusItemThenApplyThePressSettings) {
    QTemporaryDir logs;
    Log::Testing::setFilePath(logs.filePath(QStringLiteral("vantrel.log")));
    QStringList calls;
    // Both hooks write into one list, which makes their order visible and not just that they were
    // called.
    delegate_->updateStatusItem = [&] { calls << QStringLiteral("status item"); };
    delegate_->applyPressSettings = [&] { calls << QStringLiteral("press settings"); };
    delegate_->didFinishLaunching();
    settings_->setImageDPI(300);
    // Still empty after the launch and after a setting that neither the status item nor the press
    // monitor depends on.
    EXPECT_TRUE(calls.isEmpty());
    settings_->setPressEnabled(false);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("status item"), QStringLiteral("press settings")}));
    // Flush first, then reset the path; `logs` deletes its folder when the test returns.
    Log::Testing::flush();
    Log::Testing::setFilePath(std::nullopt);
}

// The dialog itself: only a deliberate choice of Run runs; Return (wherever the keyboard
// is), Escape and closing the window cancel. Texts are shown as written, never as markup.
TEST(ConfirmationDialog, CancelIsTheDefaultAndOnlyRunRuns) {
    // The markup in the informative text and in the file name would disappear from view if it were
    // rendered, so finding it unchanged proves plain text.
    const Confirmation question{QStringLiteral("「テキストをコピー」を実行しますか?"),
                                QStringLiteral("<b>from elsewhere</b>"), QStringLiteral("copies"),
                                QStringList{QStringLiteral("~/<i>a</i>.pdf")}};
    {
        ConfirmationDialog dialog(question);
        EXPECT_TRUE(dialog.cancelButton()->isDefault());
        EXPECT_FALSE(dialog.runButton()->isDefault());
        // An auto-default button in a QDialog becomes the default while it has the focus, and
        // Return would then press it. Switching this off keeps Return on Cancel.
        EXPECT_FALSE(dialog.runButton()->autoDefault());
        EXPECT_EQ(dialog.runButton()->text(), QString::fromStdString(L("実行")));
        EXPECT_EQ(dialog.cancelButton()->text(), QString::fromStdString(L("キャンセル")));
        // Looks at every label found in the dialog, so one added later is covered too. Labels
        // without text are skipped, as they have nothing to render.
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
        ASSERT_NE(dialog.fileList(), nullptr);
        // Eliding in the middle keeps both the start of a long path and the file name's ending in
        // view.
        EXPECT_EQ(dialog.fileList()->textElideMode(), Qt::ElideMiddle);
        ASSERT_EQ(dialog.fileList()->count(), 1);
        EXPECT_EQ(dialog.fileList()->item(0)->text(), QStringLiteral("~/<i>a</i>.pdf"));
    }
    struct Case {
        const char* name;
        // What the user does to the open dialog; `runs` tells whether that may count as consent.
        std::function<void(ConfirmationDialog&)> answer;
        bool runs;
    };
    const Case cases[] = {
        {"Return", [](ConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, false},
        {"Return while Run has the keyboard",
         [](ConfirmationDialog& d) {
             // Return is sent to the Run button itself, the one place where it could be taken for
             // a press of that button.
             d.runButton()->setFocus();
             QTest::keyClick(d.runButton(), Qt::Key_Return);
         },
         false},
        {"Escape", [](ConfirmationDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
        {"closing the window", [](ConfirmationDialog& d) { d.close(); }, false},
        {"a click on Cancel", [](ConfirmationDialog& d) { d.cancelButton()->click(); }, false},
        {"a click on Run", [](ConfirmationDialog& d) { d.runButton()->click(); }, true},
        {"Space on Run",
         [](ConfirmationDialog& d) {
             // Space presses the focused button, so this is a deliberate choice, unlike Return on
             // the same button.
             d.runButton()->setFocus();
             QTest::keyClick(d.runButton(), Qt::Key_Space);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmationDialog dialog(question);
        // exec() blocks until the dialog is answered, so the answer is queued beforehand and
        // delivered by the event loop that exec() starts.
        QTimer::singleShot(0, &dialog, [&] { c.answer(dialog); });
        // Anything but Accepted counts as a refusal, whichever way the dialog was left.
        EXPECT_EQ(dialog.exec() == QDialog::Accepted, c.runs);
    }
}

}  // namespace
}  // namespace zelk
