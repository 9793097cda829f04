/*
 * Drives ActionRunner and checks what its notices, its log and its environment hooks receive.
 * Except in the clipboard test, a scripted engine stands behind the runner; its body runs on a
 * worker thread, so tests wait for results by spinning the event loop until enough finished
 * signals were counted. Runs that must keep their notice on screen are held in the engine body
 * until the test sets the release flag or the run is cancelled. The fixture gives each test its
 * own temporary folder for files, settings and log, and lets held workers go before it destroys
 * the runner.
 */
#include "ZelkApp/Actions/ActionRunner.h"
#include "ZelkApp/Base/AppStrings.h"
#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/LogTesting.h"
#include "ZelkApp/Base/Settings.h"
#include "ZelkApp/Desktop/ScreenCoordinates.h"
#include "ZelkApp/Notices/HUDView.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace zelk {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The engine's stand-in: records what it was given and does what the test tells it.
struct FakeEngine {
    // Held while a run appends to options, because concurrent runs enter the engine from different
    // threads. The tests read options without it, once their runs have finished or where no run
    // should have reached the engine.
    std::mutex mutex;
    std::vector<EngineOptions> options;
    // Atomic because the test thread sets it while workers poll it. No test sets it back to false,
    // so runs started after the release pass straight through.
    std::atomic<bool> release{false};
    // Called on the worker, so a test sets it before it starts a run and replaces it only after
    // the runs that use it have finished.
    std::function<EngineResult(const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled&)> body;
    // Runs first, with the run's page counter.
    std::function<void(const Engine::Pages&)> pagesBody;

    // The returned closure keeps a pointer to this object, so the object has to outlive the runs
    // that call it.
    ActionRunner::EngineCall call() {
        return
            [this](const QString&, const std::vector<QString>& files, const EngineOptions& given,
                   const Engine::Progress& progress, const Engine::Cancelled& cancelled, const Engine::Pages& pages) {
                {
                    std::lock_guard lock(mutex);
                    options.push_back(given);
                }
                if (pagesBody) pagesBody(pages);
                if (body) return body(files, progress, cancelled);
                // Without a body the run succeeds with a message and no outputs, which is enough
                // for a test that only looks at the options.
                return EngineResult{{}, {}, QStringLiteral("できました"), std::nullopt, std::nullopt};
            };
    }

    // Waits until released (or cancelled, which then ends the run as cancelled).
    void waitForRelease(const Engine::Cancelled& cancelled) {
        // Polls about once a millisecond. Without the look at cancelled, a run whose Cancel button
        // was pressed would go on sleeping until the release flag is set.
        while (!release.load()) {
            if (cancelled()) throw EngineError::cancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Owns the settings, the scripted engine and the runner, together with the records that the hooks
// write into. Tests steer the hooks by changing desktop_ and iconFrame_ between runs and read the
// records after a run.
class ActionRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt's test mode points the standard paths at separate test folders, away from the user's
        // own configuration. The English table is registered once for the suite, since the
        // expected texts are looked up through the same localization.
        QStandardPaths::setTestModeEnabled(true);
        Localization::registerTable(AppStrings::en());
    }

    void SetUp() override {
        // A fatal failure here skips the test body, so no test goes on without a folder to write
        // in.
        ASSERT_TRUE(dir_.isValid());
        // The log goes into the folder of this one test, so logged() does not pick up lines of
        // another test.
        Log::Testing::setFilePath(dir_.filePath(QStringLiteral("log/vantrel.log")));
        settings_ = std::make_unique<Settings>(
            Settings::Locations{dir_.filePath(QStringLiteral("s.conf")), dir_.filePath(QStringLiteral("legacy.conf")),
                                dir_.filePath(QStringLiteral("autostart")), QStringLiteral("/usr/bin/vantrel")});
    }
    void TearDown() override {
        // The order counts. Held workers are released first, so that none is left polling while
        // the runner goes away. Objects given to deleteLater are then deleted by hand, as no event
        // loop is running here. The log is flushed while its folder still exists, and its path is
        // reset last.
        engine_.release = true;
        runner_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Log::Testing::flush();
        Log::Testing::setFilePath(std::nullopt);
    }

    // A runner over the fake engine, with the other hooks recording what they were asked.
    ActionRunner& makeRunner(bool realEngine = false) {
        ActionRunner::Environment environment;
        // Left unset, this hook makes the runner use its own engine, which the clipboard test
        // needs.
        if (!realEngine) environment.engine = engine_.call();
        environment.openSettings = [this] { ++settingsOpened_; };
        // The hooks look at the members when they are called, so a test can change desktop_ or
        // iconFrame_ between two runs of the same runner.
        environment.isOnDesktop = [this](const QString& path) { return desktop_.contains(path); };
        environment.placeOnDesktop = [this](const std::vector<QString>& outputs, const QString& original) {
            placed_.emplace_back(outputs, original);
        };
        environment.desktopIconFrame = [this](const QString&) { return iconFrame_; };
        environment.reveal = [this](const std::vector<QString>& paths) { revealed_.push_back(paths); };
        // A fixed pointer position keeps the real mouse out of the tests: a run without a point
        // gets the 2 by 2 anchor around it, from (299, 199).
        environment.mouseLocation = [] { return Point{300, 200}; };
        runner_ = std::make_unique<ActionRunner>(*settings_, std::move(environment));
        // Counts every finished signal of the runner, whether the run succeeded, failed or was
        // cancelled.
        QObject::connect(runner_.get(), &ActionRunner::finished, [this] { ++finished_; });
        return *runner_;
    }

    // Creates a file in the test's folder and returns its full path. The QFile closes when it
    // leaves scope, so the bytes are on disk before a run opens the file.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A file that cannot be opened reads as empty, the same as an empty file, so the tests compare
    // against contents that are not empty.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The count is the total since the test began, not the number still to come: a test with three
    // runs in a row waits for 1, 2 and 3. Waiting processes events, which the results handed over
    // by the workers need in order to arrive. After five seconds without them it returns false.
    bool waitFinished(int count) {
        return QTest::qWaitFor([&] { return finished_ >= count; }, 5000);
    }

    QStringList logged() {
        // Lines may still be waiting to be written, so they are flushed before the file is read. A
        // log that cannot be opened counts as no messages.
        Log::Testing::flush();
        QFile file(dir_.filePath(QStringLiteral("log/vantrel.log")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList messages;
        // Drops the first 21 bytes of each line, so that what is left starts with the level, as in
        // "INFO  cancelled to.pdf". The cut is made on bytes, before the UTF-8 is decoded.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) messages << QString::fromUtf8(line.mid(21));
        return messages;
    }

    // Presses the button of a notice's window.
    static void pressButton(HUDController& notice) {
        // The same button is Cancel while a run is working and Undo once it is done with backups.
        // The fatal checks only leave this helper, not the calling test. The click is handled
        // before mouseClick returns, so its direct effects can be checked right after.
        HUDView* view = notice.panel();
        ASSERT_NE(view, nullptr);
        const QRectF button = view->layout().button;
        ASSERT_FALSE(button.isEmpty());
        QTest::mouseClick(view, Qt::LeftButton, {}, button.center().toPoint());
    }

    // Members are destroyed in reverse order: the runner goes before the engine and the settings
    // it was built on, and the folder that holds their files goes last.
    QTemporaryDir dir_;
    std::unique_ptr<Settings> settings_;
    FakeEngine engine_;
    std::unique_ptr<ActionRunner> runner_;
    int finished_ = 0;
    int settingsOpened_ = 0;
    QStringList desktop_;
    // The answer of the icon hook for whatever path it is asked about; empty stands for a file
    // whose icon was not found.
    std::optional<Rect> iconFrame_;
    // One entry for each call of the placement hook: the outputs, then the original they belong
    // to.
    std::vector<std::pair<std::vector<QString>, QString>> placed_;
    std::vector<std::vector<QString>> revealed_;
};

TEST_F(ActionRunnerTest, NoticesOfConcurrentRunsStack52Apart) {
    ActionRunner& runner = makeRunner();
    // Holding the runs keeps all three notices in their working state while their places are
    // compared.
    engine_.body = [this](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled& cancelled) {
        engine_.waitForRelease(cancelled);
        return EngineResult{};
    };
    const QString file = write(QStringLiteral("a.md"), "# A\n");
    const ActionOrigin origin{std::nullopt, false, Point{400, 300}};
    // No events are processed between here and the size check, so the test also requires run() to
    // create its notice before it returns.
    for (int i = 0; i < 3; ++i) runner.run(QStringLiteral("to.pdf"), {file}, origin);

    ASSERT_EQ(runner.activeHUDs().size(), 3u);
    // Each further notice sits 52 lower, and lower means a smaller y: the anchors start at y 299,
    // 247 and 195. The point (400, 300) itself becomes a 2 by 2 square from (399, 299).
    const double expected[] = {0, 52, 104};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runner.activeHUDs()[i]->anchor, Rect(399, 299 - expected[i], 2, 2));
        EXPECT_TRUE(runner.activeHUDs()[i]->panel()->isVisible());
    }
    engine_.release = true;
    EXPECT_TRUE(waitFinished(3));
}

// A notice that goes frees its slot, and a new one takes the first free slot: never that of
// a later notice still showing, whose Cancel button it would cover.
TEST_F(ActionRunnerTest, ANewNoticeNeverLandsOnOneStillShowing) {
    ActionRunner& runner = makeRunner();
    engine_.body = [this](const std::vector<QString>& files, const Engine::Progress&,
                          const Engine::Cancelled& cancelled) {
        // Only quick.md finishes at once; the runs on slow.md stay held, so their notices keep
        // their slots until the end.
        if (!files.front().endsWith(QStringLiteral("quick.md"))) engine_.waitForRelease(cancelled);
        return EngineResult{};
    };
    const QString quick = write(QStringLiteral("quick.md"), "# A\n");
    const QString slow = write(QStringLiteral("slow.md"), "# B\n");
    const ActionOrigin origin{std::nullopt, false, Point{400, 300}};
    const Rect top(399, 299, 2, 2);
    runner.run(QStringLiteral("to.pdf"), {quick}, origin);
    runner.run(QStringLiteral("to.pdf"), {slow}, origin);
    // One finished run means the quick one, as the other is held. Its notice still shows in the
    // top slot, with the running one 52 below it.
    ASSERT_TRUE(waitFinished(1));
    // Guarded pointers, because a notice is deleted some time after it is hidden and a plain
    // pointer would then dangle.
    QPointer<HUDController> first = runner.activeHUDs().at(0);
    QPointer<HUDController> running = runner.activeHUDs().at(1);
    EXPECT_EQ(running->anchor, top.offsetBy(0, -52));
    first->hide();
    // Hiding does not have to free the slot at once, so the test waits until only the running
    // notice is left before it starts the next run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.activeHUDs().size() == 1; }, 5000));

    runner.run(QStringLiteral("to.pdf"), {slow}, origin);
    ASSERT_EQ(runner.activeHUDs().size(), 2u);
    HUDController* next = runner.activeHUDs().back();
    EXPECT_EQ(next->anchor, top) << "the freed top slot";
    // Moves the capsule from the panel's own coordinates to those of the screen by adding the
    // panel's top left corner. Only then can the drawn shapes of two notices be compared, which
    // the anchors alone would not show.
    const auto capsule = [](HUDController* notice) {
        return notice->panel()->layout().capsule.translated(notice->panel()->geometry().topLeft()).toRect();
    };
    EXPECT_FALSE(capsule(next).intersects(capsule(running))) << "drawn over the running notice";
    // With the top slot taken again, the next one goes below both.
    runner.run(QStringLiteral("to.pdf"), {slow}, origin);
    // Slots 0 and 1 are both taken, so this notice gets slot 2, which is 2 × 52 = 104 below the
    // top one.
    EXPECT_EQ(runner.activeHUDs().back()->anchor, top.offsetBy(0, -104));
    engine_.release = true;
    // Four runs in total: the quick one and three on slow.md.
    EXPECT_TRUE(waitFinished(4));
}

// Long work on one file counts its pages on the working notice; a run on several files keeps
// its count of items, and the result replaces the page line.
TEST_F(ActionRunnerTest, PagesDoneShowOnTheWorkingNoticeOfOneFile) {
    ActionRunner& runner = makeRunner();
    std::atomic<bool> reported{false};
    engine_.pagesBody = [&](const Engine::Pages& pages) {
        // The page counter is a callable that may be empty, so it is tested before the call.
        if (pages) pages(12, 240);
        reported = true;
    };
    // Runs after pagesBody, so the pages are reported first and the run is then held with its
    // notice still in the working state.
    engine_.body = [this](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled& cancelled) {
        engine_.waitForRelease(cancelled);
        return EngineResult{{}, {}, QStringLiteral("できました"), std::nullopt, std::nullopt};
    };
    const QString scan = write(QStringLiteral("scan.pdf"), "x"), other = write(QStringLiteral("b.pdf"), "x");
    runner.run(QStringLiteral("pdf.ocr"), {scan}, {});
    runner.run(QStringLiteral("pdf.ocr"), {scan, other}, {});
    ASSERT_EQ(runner.activeHUDs().size(), 2u);
    // A reference into the notice, read again after the run has ended: the same model goes from
    // the page line to the result.
    const HUDModel& one = runner.activeHUDs()[0]->model();
    // The expected line is built from the string table, and the check further down pins its
    // wording in both languages, so a changed translation or swapped numbers would show.
    const QString line = qs(formatString(L("%@ (%d / %d ページ)"), {"scan.pdf", 12, 240}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return one.detail() == line; }, 5000)) << one.detail()->toStdString();
    EXPECT_EQ(line, Localization::isJapanese() ? QStringLiteral("scan.pdf (12 / 240 ページ)")
                                               : QStringLiteral("scan.pdf (page 12 of 240)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.load(); }, 5000));
    // Something posted to the second notice would only show once events are processed, so they are
    // run before its item count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(runner.activeHUDs()[1]->model().detail(),
              Localization::isJapanese() ? QStringLiteral("2 項目") : QStringLiteral("2 items"));
    engine_.release = true;
    EXPECT_TRUE(waitFinished(2));
    EXPECT_EQ(one.state(), HUDModel::State::done);
    // The engine's result carries no detail, so the page line has to be gone and not merely left
    // standing.
    EXPECT_EQ(one.detail(), std::nullopt);
}

TEST_F(ActionRunnerTest, WorkingNoticeShowsTitleAndFileNameOrCount) {
    ActionRunner& runner = makeRunner();
    engine_.body = [this](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled& cancelled) {
        engine_.waitForRelease(cancelled);
        return EngineResult{};
    };
    const QString a = write(QStringLiteral("報告書.docx"), "x"), b = write(QStringLiteral("b.docx"), "x"),
                  c = write(QStringLiteral("c.docx"), "x");
    // One file shows its name without the folder; three files show only their number.
    runner.run(QStringLiteral("to.pdf"), {a}, {});
    runner.run(QStringLiteral("to.pdf"), {a, b, c}, {});
    ASSERT_EQ(runner.activeHUDs().size(), 2u);

    const HUDModel& one = runner.activeHUDs()[0]->model();
    EXPECT_EQ(one.state(), HUDModel::State::working);
    EXPECT_EQ(one.title(), qs(ActionCatalog::title("to.pdf")));
    EXPECT_EQ(one.detail(), QStringLiteral("報告書.docx"));
    // The engine has reported nothing yet, and the model then has no progress at all, which is
    // different from a progress of 0.
    EXPECT_FALSE(one.progress().has_value());
    EXPECT_TRUE(one.canCancel());
    EXPECT_FALSE(one.canUndo());
    EXPECT_EQ(runner.activeHUDs()[1]->model().detail(),
              Localization::isJapanese() ? QStringLiteral("3 項目") : QStringLiteral("3 items"));
    engine_.release = true;
    EXPECT_TRUE(waitFinished(2));
}

TEST_F(ActionRunnerTest, ProgressReachesTheNoticeWithinZeroToOne) {
    struct Case {
        const char* name;
        double reported;
        double shown;
    };
    const Case cases[] = {
        {"fraction", 0.25, 0.25},
        {"below zero", -0.5, 0},
        {"above one", 1.7, 1},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1},
    };
    // Comparisons with NaN are false, so a clamp can give either end depending on how it is
    // written. The table fixes the result at 1, beside -0.5 giving 0 and 1.7 giving 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActionRunner::clampProgress(c.reported), c.shown);
    }

    // Through the hop from the worker: a NaN shows as full.
    ActionRunner& runner = makeRunner();
    engine_.body = [this](const std::vector<QString>&, const Engine::Progress& progress,
                          const Engine::Cancelled& cancelled) {
        // Reported before the run is held, so that the value is seen on a notice that is still
        // working.
        progress(std::numeric_limits<double>::quiet_NaN());
        engine_.waitForRelease(cancelled);
        return EngineResult{};
    };
    runner.run(QStringLiteral("to.pdf"), {write(QStringLiteral("a.md"), "# A\n")}, {});
    ASSERT_EQ(runner.activeHUDs().size(), 1u);
    const HUDModel& model = runner.activeHUDs()[0]->model();
    // The value is set on the notice only when the event loop delivers it, so the test waits for
    // it to appear before comparing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.progress().has_value(); }, 5000));
    EXPECT_EQ(model.progress(), 1.0);
    engine_.release = true;
    EXPECT_TRUE(waitFinished(1));
}

TEST_F(ActionRunnerTest, CancelHidesTheNoticeWithoutAFailure) {
    ActionRunner& runner = makeRunner();
    engine_.body = [this](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled& cancelled) {
        engine_.waitForRelease(cancelled);
        return EngineResult{};
    };
    const QString a = write(QStringLiteral("a.md"), "# A\n"), b = write(QStringLiteral("b.md"), "# B\n");
    runner.run(QStringLiteral("to.pdf"), {a, b}, {});
    ASSERT_EQ(runner.activeHUDs().size(), 1u);
    // The notice is expected to be deleted after the cancel, and the guarded pointer turns null
    // when that happens, which the test checks below.
    QPointer<HUDController> notice = runner.activeHUDs()[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->model().visible(); }, 5000));

    pressButton(*notice);
    // The click sets the flag at once. The held worker sees it at its next poll and throws the
    // cancelled error, and that ends the run without the release flag.
    EXPECT_TRUE(runner.cancelFlag()->value.load());
    ASSERT_TRUE(waitFinished(1));
    EXPECT_FALSE(notice->model().visible());
    EXPECT_NE(notice->model().state(), HUDModel::State::failed);
    // Ordered out, then its slot is freed and the notice released.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runner.activeHUDs().empty() && notice.isNull(); }, 5000));
    // A cancelled run must not look like an error anywhere: its notice is not in the failed state,
    // no log line speaks of a failure, and a single INFO line records the cancel.
    for (const QString& line : logged()) EXPECT_FALSE(line.contains(QStringLiteral("failed"))) << line.toStdString();
    EXPECT_TRUE(logged().contains(QStringLiteral("INFO  cancelled to.pdf")));
}

TEST_F(ActionRunnerTest, UndoRestoresAFileReplacedInPlace) {
    ActionRunner& runner = makeRunner();
    const QString file = write(QStringLiteral("photo.png"), "before");
    engine_.body = [](const std::vector<QString>& files, const Engine::Progress&, const Engine::Cancelled&) {
        EngineResult result;
        // The file is opened first and then replaced through that handle. The backup that replace
        // returns is what Undo works from, so it has to travel in the result.
        SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(files.front());
        result.backups.push_back(SafeWrite::replace(handle, "after"));
        result.outputs = files;
        result.message = QStringLiteral("回転しました");
        return result;
    };
    runner.run(QStringLiteral("img.rotate.right"), {file}, {});
    ASSERT_TRUE(waitFinished(1));
    ASSERT_EQ(read(file), "after");

    QPointer<HUDController> notice = runner.activeHUDs().at(0);
    EXPECT_EQ(notice->model().state(), HUDModel::State::done);
    EXPECT_EQ(notice->model().title(), QStringLiteral("回転しました"));
    EXPECT_TRUE(notice->model().canUndo());
    // A done notice that offers Undo stays for 6000 ms, against 2400 ms for the one without
    // backups in DoneIsLoggedWithTheOutputNames.
    EXPECT_EQ(notice->pendingHide(), std::chrono::milliseconds(6000));

    pressButton(*notice);
    // No wait is needed, because the restore happens within the click. The file is back to its old
    // bytes before the notice is gone.
    EXPECT_EQ(read(file), "before");
    EXPECT_FALSE(notice->model().visible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice.isNull(); }, 5000));
}

TEST_F(ActionRunnerTest, UndoThatFailsIsLoggedAndTheOtherBackupsAreStillRestored) {
    ActionRunner& runner = makeRunner();
    const QString first = write(QStringLiteral("one.png"), "one"), second = write(QStringLiteral("two.png"), "two");
    // Filled on the worker through the reference in the body and read only after the run has
    // finished, so the two threads do not use it at the same time.
    std::vector<SafeWrite::Backup> backups;
    engine_.body = [&](const std::vector<QString>& files, const Engine::Progress&, const Engine::Cancelled&) {
        EngineResult result;
        for (const QString& file : files) {
            SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(file);
            result.backups.push_back(SafeWrite::replace(handle, "new"));
        }
        backups = result.backups;
        result.message = QStringLiteral("できました");
        return result;
    };
    runner.run(QStringLiteral("img.flip.h"), {first, second}, {});
    ASSERT_TRUE(waitFinished(1));
    ASSERT_EQ(backups.size(), 2u);
    // The first saved copy is gone, so its restore fails.
    ASSERT_TRUE(QFile::remove(backups[0].saved));

    QPointer<HUDController> notice = runner.activeHUDs().at(0);
    pressButton(*notice);
    // The first file keeps its new bytes, as its saved copy is gone, while the second gets its old
    // ones back: a failed restore does not end the loop over the backups.
    EXPECT_EQ(read(first), "new");
    EXPECT_EQ(read(second), "two");
    EXPECT_FALSE(notice->model().visible());
    int undoLines = 0;
    // Each comparison adds 0 or 1, so the sum is the number of failed restores in the log, and
    // there must be exactly one.
    for (const QString& line : logged()) undoLines += line.startsWith(QStringLiteral("ERROR undo failed: "));
    EXPECT_EQ(undoLines, 1);
}

// A link put in the file's place after the action: Undo writes nothing through it and says
// why in a notice of its own.
TEST_F(ActionRunnerTest, UndoOverANameThatNoLongerIsTheFileWrittenIsRefusedAndSaysSo) {
    ActionRunner& runner = makeRunner();
    const QString file = write(QStringLiteral("photo.png"), "before");
    // Stands for a file elsewhere that the action never touched; its contents show whether Undo
    // wrote through the link.
    const QString keys = write(QStringLiteral("authorized_keys"), "ssh-ed25519 AAAA victim");
    engine_.body = [](const std::vector<QString>& files, const Engine::Progress&, const Engine::Cancelled&) {
        EngineResult result;
        SafeWrite::ReadHandle handle = SafeWrite::ReadHandle::open(files.front());
        result.backups.push_back(SafeWrite::replace(handle, "after"));
        result.message = QStringLiteral("回転しました");
        return result;
    };
    runner.run(QStringLiteral("img.rotate.right"), {file}, {});
    ASSERT_TRUE(waitFinished(1));
    // Removes the file the action wrote and puts a link to the other file under the same name. The
    // path still exists, but it no longer leads to what was written.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(keys, file));

    QPointer<HUDController> notice = runner.activeHUDs().at(0);
    pressButton(*notice);
    // The target has its old bytes and the link still points at it, so Undo has neither written
    // through the link nor replaced it.
    EXPECT_EQ(read(keys), "ssh-ed25519 AAAA victim");
    EXPECT_EQ(QFileInfo(file).symLinkTarget(), keys);
    EXPECT_FALSE(notice->model().visible());
    // The first notice is hidden but not yet released, so it still counts beside the new one that
    // carries the refusal.
    ASSERT_EQ(runner.activeHUDs().size(), 2u);
    const HUDModel& refusal = runner.activeHUDs().back()->model();
    EXPECT_EQ(refusal.state(), HUDModel::State::failed);
    EXPECT_EQ(refusal.title(), qs(L("元に戻せませんでした")));
    EXPECT_EQ(refusal.detail(), ErrorText::describe(SafeWrite::FileReplaced(QStringLiteral("photo.png"))));
    EXPECT_TRUE(logged().contains(QStringLiteral("ERROR undo failed: ") + *refusal.detail()));
}

TEST_F(ActionRunnerTest, CopyTextLeavesExactlyTheTextOnTheClipboard) {
    ActionRunner& runner = makeRunner(/*realEngine=*/true);
    // Known earlier contents make sure that a run which leaves the clipboard alone cannot pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("previous contents"));
    const QString text = QStringLiteral("一行目\nsecond line");
    const QString file = write(QStringLiteral("memo.txt"), text.toUtf8());
    runner.run(QStringLiteral("util.copytext"), {file}, {});
    ASSERT_TRUE(waitFinished(1));
    // Fatal, so that a failed run is reported as such and not as a wrong clipboard text.
    ASSERT_EQ(runner.activeHUDs().at(0)->model().state(), HUDModel::State::done);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST_F(ActionRunnerTest, FailureShowsTheErrorTextAndLogsIt) {
    struct Case {
        const char* name;
        // A function and not a result, so that the exception is thrown inside the engine call and
        // not while the table is being built.
        std::function<EngineResult()> body;
        QString action;
        QString detail;
    };
    const Case cases[] = {
        {"failed", []() -> EngineResult { throw EngineError::failed(QStringLiteral("壊れたファイルです")); },
         QStringLiteral("to.pdf"), QStringLiteral("壊れたファイルです")},
        {"nothing to do", []() -> EngineResult { throw EngineError::nothingToDo(); }, QStringLiteral("pdf.flatten"),
         ErrorText::describe(EngineError::nothingToDo())},
        {"other exception", []() -> EngineResult { throw std::runtime_error("boom"); }, QStringLiteral("to.docx"),
         ErrorText::describe(std::runtime_error("boom"))},
    };
    ActionRunner& runner = makeRunner();
    const QString file = write(QStringLiteral("a.pdf"), "%PDF-1.4\n");
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the case by reference, which works because the loop waits for the run to finish
        // before it moves on.
        engine_.body = [&](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled&) {
            return c.body();
        };
        runner.run(c.action, {file}, {});
        ASSERT_TRUE(waitFinished(++count));
        // Notices of earlier cases may still be showing, so the newest one is taken from the end
        // of the list.
        const HUDModel& model = runner.activeHUDs().back()->model();
        EXPECT_EQ(model.state(), HUDModel::State::failed);
        EXPECT_EQ(model.title(), qs(L("できませんでした")));
        EXPECT_EQ(model.detail(), c.detail);
        // A failed notice stays for 5000 ms, whichever kind of exception ended the run.
        EXPECT_EQ(runner.activeHUDs().back()->pendingHide(), std::chrono::milliseconds(5000));
        EXPECT_TRUE(logged().contains(QStringLiteral("ERROR ") + c.action + QStringLiteral(" failed: ") + c.detail));
    }
}

TEST_F(ActionRunnerTest, EditorActionsFailAsUnsupportedWhileNoEditorIsThere) {
    ActionRunner& runner = makeRunner();
    runner.run(QStringLiteral("edit.crop"), {write(QStringLiteral("p.png"), "x")}, {});
    // Nothing is waited for here: the failure has to be on the notice by the time run() returns.
    ASSERT_EQ(runner.activeHUDs().size(), 1u);
    const HUDModel& model = runner.activeHUDs()[0]->model();
    EXPECT_EQ(model.state(), HUDModel::State::failed);
    EXPECT_EQ(model.detail(), ErrorText::describe(EngineError::unsupported()));
    // The engine records its options on entry, so an empty list proves that the action was turned
    // down before reaching it.
    EXPECT_TRUE(engine_.options.empty());
}

// A request whose files are all gone says so, in a notice and in the log; the settings
// action needs no file and shows none.
TEST_F(ActionRunnerTest, WhenNoFileIsLeftTheNoticeAndTheLogSaySo) {
    ActionRunner& runner = makeRunner();
    runner.run(QStringLiteral("app.settings"), {}, {});
    // Gives anything that was posted a chance to run, so that a notice appearing late would be
    // caught too.
    QCoreApplication::processEvents();
    EXPECT_TRUE(runner.activeHUDs().empty());
    EXPECT_EQ(settingsOpened_, 1);

    const QString noFiles = qs(L("対象のファイルがありません"));
    struct Case {
        const char* name;
        std::vector<QString> files;
    };
    // The two paths lie in the test's folder but were never created, which looks the same as files
    // deleted after the request was made.
    const Case cases[] = {
        {"every file deleted meanwhile", {dir_.filePath(QStringLiteral("gone.docx")), dir_.filePath("gone.md")}},
        {"no file at all", {}},
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner.run(QStringLiteral("to.pdf"), c.files, {});
        ASSERT_EQ(runner.activeHUDs().size(), static_cast<std::size_t>(++count));
        const HUDModel& model = runner.activeHUDs().back()->model();
        EXPECT_EQ(model.state(), HUDModel::State::failed);
        EXPECT_EQ(model.title(), qs(L("できませんでした")));
        EXPECT_EQ(model.detail(), noFiles);
        // The run line counts the files that were asked for, not those still there: 2 in the first
        // case, although neither exists, and 0 in the second.
        EXPECT_TRUE(logged().contains(QStringLiteral("INFO  run to.pdf on %1 file(s)").arg(c.files.size())));
    }
    EXPECT_TRUE(engine_.options.empty());
    // One failure line for each case, and none for the settings action.
    EXPECT_EQ(logged().count(QStringLiteral("ERROR to.pdf failed: ") + noFiles), 2);
}

// A run where some files fail logs each of them with its error after the done line.
TEST_F(ActionRunnerTest, EachFailedFileOfAPartialSuccessIsLogged) {
    ActionRunner& runner = makeRunner();
    const QString file = write(QStringLiteral("a.md"), "# A\n");
    engine_.body = [this](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled&) {
        EngineResult result{{dir_.filePath(QStringLiteral("a.pdf"))},
                            {},
                            QStringLiteral("3 件中 1 件できました"),
                            QStringLiteral("b.md: 読めません ほか 1 件"),
                            std::nullopt};
        // Two failures are listed although the detail text names only b.md and a count; the log
        // has to take its lines from this list.
        result.failures = {{QStringLiteral("b.md"), QStringLiteral("読めません")},
                           {QStringLiteral("c.md"), QStringLiteral("大きすぎます")}};
        return result;
    };
    runner.run(QStringLiteral("to.pdf"), {file}, {});
    ASSERT_TRUE(waitFinished(1));
    const QStringList lines = logged();
    // The done line names outputs without their folder, so the full path of a.pdf appears as just
    // the file name.
    const qsizetype done = lines.indexOf(QStringLiteral("INFO  done to.pdf: [\"a.pdf\"]"));
    // Fatal, because the index is used below: with -1, the comparison would start at the top of
    // the log instead of after the done line.
    ASSERT_GE(done, 0) << lines.join('\n').toStdString();
    // Compares everything after the done line, so the order of the two failures is fixed and no
    // further line may follow them.
    EXPECT_EQ(lines.mid(done + 1), (QStringList{QStringLiteral("ERROR to.pdf failed on b.md: 読めません"),
                                                QStringLiteral("ERROR to.pdf failed on c.md: 大きすぎます")}));
}

TEST_F(ActionRunnerTest, DoneIsLoggedWithTheOutputNames) {
    ActionRunner& runner = makeRunner();
    const QString file = write(QStringLiteral("a.md"), "# A\n");
    engine_.body = [this](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled&) {
        return EngineResult{{dir_.filePath(QStringLiteral("a.pdf")), dir_.filePath(QStringLiteral("b \"2\".pdf"))},
                            {},
                            QStringLiteral("できました"),
                            QStringLiteral("2 件"),
                            std::nullopt};
    };
    runner.run(QStringLiteral("to.pdf"), {file}, {});
    ASSERT_TRUE(waitFinished(1));
    const HUDController& notice = *runner.activeHUDs().at(0);
    EXPECT_EQ(notice.model().detail(), QStringLiteral("2 件"));
    // The result has no backups, so there is nothing to undo and the notice offers no button for
    // it.
    EXPECT_FALSE(notice.model().canUndo());
    EXPECT_EQ(notice.pendingHide(), std::chrono::milliseconds(2400));
    // The list quotes each name; the log then writes its backslashes escaped.
    EXPECT_TRUE(logged().contains(QStringLiteral("INFO  ") +
                                  Log::escaped(QStringLiteral("done to.pdf: [\"a.pdf\", \"b \\\"2\\\".pdf\"]"))));
}

TEST_F(ActionRunnerTest, AnchorFromIconFramePointerOrCurrentPointer) {
    // Icon frames are measured from the top of the screen and anchors from the bottom, so the
    // expected values need the height of the first screen. It is 0 when no screen is known.
    const double h = ScreenCoordinates::screens().empty() ? 0 : ScreenCoordinates::screens().front().frame.height();
    struct Case {
        const char* name;
        ActionOrigin origin;
        bool onDesktop;
        std::optional<Rect> desktopFrame;
        Rect anchor;
    };
    // An icon at y 50 and 64 high ends 114 from the top, which is h - 114 from the bottom. The
    // anchor reaches another 18 below that and becomes 64 + 18 = 82 high. For the Desktop icon at
    // y 10 the same sum gives h - 74 - 18. A point becomes a 2 by 2 square around it.
    const Case cases[] = {
        {"radial menu icon frame",
         {Rect(100, 50, 64, 64), true, std::nullopt},
         false,
         std::nullopt,
         Rect(100, h - 114 - 18, 64, 82)},
        {"request point", {std::nullopt, false, Point{500, 400}}, false, std::nullopt, Rect(499, 399, 2, 2)},
        {"no point: current pointer", {}, false, std::nullopt, Rect(299, 199, 2, 2)},
        {"Desktop original: its icon",
         {std::nullopt, false, Point{500, 400}},
         true,
         Rect(20, 10, 64, 64),
         Rect(20, h - 74 - 18, 64, 82)},
        {"Desktop original without icon: the point",
         {std::nullopt, false, Point{500, 400}},
         true,
         std::nullopt,
         Rect(499, 399, 2, 2)},
    };
    ActionRunner& runner = makeRunner();
    engine_.body = [this](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled& cancelled) {
        engine_.waitForRelease(cancelled);
        return EngineResult{};
    };
    const QString file = write(QStringLiteral("a.md"), "# A\n");
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the run, because the anchor is chosen when the run starts. An icon frame
        // counts only for an original on the Desktop.
        desktop_ = c.onDesktop ? QStringList{file} : QStringList{};
        iconFrame_ = c.desktopFrame;
        runner.run(QStringLiteral("to.pdf"), {file}, c.origin);
        // Raised before the check, so runs - 1 is the number of notices above this one. In the
        // third case that is 2, and the anchor moves from y 199 to 95.
        ++runs;
        // Every earlier notice still shows, so this one is pushed down by that many slots.
        EXPECT_EQ(runner.activeHUDs().back()->anchor, c.anchor.offsetBy(0, -52.0 * (runs - 1)));
    }
    engine_.release = true;
    EXPECT_TRUE(waitFinished(runs));
}

TEST_F(ActionRunnerTest, OutputsArePlacedBesideADesktopOriginalAndRevealedOtherwise) {
    struct Case {
        const char* name;
        bool reveal;
        bool onDesktop;
        bool revealed;
    };
    // Outputs are revealed only when the setting is on and the original is not on the Desktop; the
    // second case shows that the setting alone is not enough.
    const Case cases[] = {
        {"setting on, original in a folder", true, false, true},
        {"setting on, original on the Desktop", true, true, false},
        {"setting off", false, false, false},
    };
    ActionRunner& runner = makeRunner();
    const QString file = write(QStringLiteral("a.md"), "# A\n");
    const QString output = dir_.filePath(QStringLiteral("a.pdf"));
    engine_.body = [&](const std::vector<QString>&, const Engine::Progress&, const Engine::Cancelled&) {
        return EngineResult{{output}, {}, QStringLiteral("できました"), std::nullopt, std::nullopt};
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_->setRevealOutputs(c.reveal);
        desktop_ = c.onDesktop ? QStringList{file} : QStringList{};
        // The hooks append to these records, so they are emptied before each run to leave just the
        // calls of this case.
        revealed_.clear();
        placed_.clear();
        runner.run(QStringLiteral("to.pdf"), {file}, {});
        ASSERT_TRUE(waitFinished(++count));
        EXPECT_EQ(revealed_.size(), c.revealed ? 1u : 0u);
        // The size check above does not stop the test, so the first entry is read only where one
        // is expected.
        if (c.revealed) {
            EXPECT_EQ(revealed_[0], std::vector<QString>{output});
        }
        // Placement is always asked; it decides itself whether the original is on the Desktop.
        ASSERT_EQ(placed_.size(), 1u);
        EXPECT_EQ(placed_[0].first, std::vector<QString>{output});
        EXPECT_EQ(placed_[0].second, file);
    }
}

TEST_F(ActionRunnerTest, PromptOptionsAreKeptButTheResolutionIsTheSetting) {
    ActionRunner& runner = makeRunner();
    settings_->setImageDPI(300);
    EngineOptions options;
    options.password = QStringLiteral("secret");
    options.watermarkText = QStringLiteral("社外秘");
    options.resizeLongEdge = 640;
    // Differs from the 300 in the settings, so the result shows which of the two was used.
    options.imageDPI = 72;
    // Starts the run with finished options and an anchor, where run() takes an origin and no
    // options.
    runner.perform(QStringLiteral("pdf.encrypt"), {write(QStringLiteral("a.pdf"), "%PDF")}, Rect(10, 10, 2, 2),
                   options);
    ASSERT_TRUE(waitFinished(1));
    ASSERT_EQ(engine_.options.size(), 1u);
    // A copy with only the resolution changed. Comparing the whole struct shows that the password,
    // the watermark text and the long edge reached the engine as given.
    EngineOptions expected = options;
    expected.imageDPI = 300;
    EXPECT_EQ(engine_.options[0], expected);
}

}  // namespace
}  // namespace zelk
