// Press-and-hold end to end: a private X server with a window manager, a private session
// bus with the accessibility bus, a file-manager window (a stand-in that lists files
// through accessibility, or the real Nautilus when it is installed), and the built vantrel
// watching the pointer. Gestures come from xdotool.
#include "ZelkShared/Radial/RadialSession.h"

#include "support/DesktopSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLockFile>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <map>
#include <memory>

namespace zelk {
namespace {

constexpr int kWaitMs = 15000;
// A large GTK program's first window, and a full walk of its accessibility tree, take far
// longer on a loaded machine.
constexpr int kSlowWaitMs = 120000;

// The private desktop session every press-and-hold test runs in, and the program in it.
class HoldSession : public ::testing::Test {
protected:
    // Brings up the session and makes note.md and other.md in its docs folder.
    void startSession() {
        if (const QString missing = testing::DesktopSession::missing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        // The file managers read their windows through accessibility; this process does not.
        ASSERT_TRUE(session_.start(false)) << session_.error().toStdString();
        env_ = session_.environment();

        for (const char* name : {"note.md", "other.md"}) {
            QFile file(doc(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("# Note\n\nA paragraph.\n");
        }
    }

    void startVantrel() {
        QDir().mkpath(session_.folder(QStringLiteral("config/vantrel")));
        QFile settings(session_.folder(QStringLiteral("config/vantrel/vantrel.conf")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nonboarded=true\nverboseLog=true\n");
        settings.close();
        vantrel_ = &start(QStringLiteral(VANTREL_BINARY), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("press monitor started")); }, kWaitMs))
            << log().toStdString();
        // The welcome window opens at launch (the file-manager extension is not installed
        // here); the window manager may put it over the file manager's, so it goes out of
        // the way once it is there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("welcome window ")); }, kWaitMs));
        if (log().contains(QStringLiteral("welcome window shown"))) {
            QStringList windows;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    windows = xdotoolLines({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--class"), QStringLiteral("^vantrel$")});
                    return !windows.isEmpty();
                },
                kWaitMs));
            for (const QString& window : windows)
                xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QStringLiteral("900"),
                         QStringLiteral("700")});
        }
    }

    // Starts `program` in the session, ended with it.
    QProcess& start(const QString& program, const QStringList& arguments,
                    std::optional<QProcessEnvironment> env = std::nullopt) {
        QProcess& p = env ? session_.launch(program, arguments, *env) : session_.launch(program, arguments);
        EXPECT_TRUE(session_.error().isEmpty()) << session_.error().toStdString();
        return p;
    }

    QStringList xdotoolLines(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(env_);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(kWaitMs)) return {};
        return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString doc(const QString& name) const { return session_.document(name); }
    QString log() const { return session_.log(); }

    void xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(env_);
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(kWaitMs));
    }
    static QStringList at(QPoint p) {
        return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
    }

    // The menu's centre for a press at p on the one 1600 x 1200 display.
    static QPoint centreFor(QPoint p) {
        const Point c = RadialSession::clampedCenter({double(p.x()), double(p.y())}, {Rect(0, 0, 1600, 1200)});
        return QPoint(int(c.x), int(c.y));
    }

    // The private desktop (the one the editor window tests use); it ends every program
    // started in it with itself.
    testing::DesktopSession session_;
    QProcessEnvironment env_;
    QProcess* vantrel_ = nullptr;
};

// The stand-in file manager, which reports every press, release and key that reaches it.
class PressAndHoldTest : public HoldSession {
protected:
    void SetUp() override {
        startSession();
        if (IsSkipped() || HasFatalFailure()) return;
        QProcessEnvironment fixtureEnv = env_;
        fixtureEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        fixture_ = &start(QStringLiteral(RADIAL_FIXTURE), {session_.folder(QStringLiteral("docs"))}, fixtureEnv);
        ASSERT_TRUE(QTest::qWaitFor([&] { return items().size() == 2; }, kWaitMs)) << "the fixture shows no items";
        // The window manager may still move the window once it has shown.
        std::map<QString, QPoint> seen;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::map<QString, QPoint> now = items();
                const bool still = now == seen;
                seen = now;
                if (!still) QTest::qWait(250);
                return still;
            },
            kWaitMs));

        startVantrel();
    }

    // What the fixture reported so far, line by line.
    QStringList reports() {
        fixtureOut_ += QString::fromUtf8(fixture_->readAllStandardOutput());
        return fixtureOut_.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::map<QString, QPoint> items() {
        std::map<QString, QPoint> found;
        for (const QString& line : reports()) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 4 && parts[0] == QLatin1String("item"))
                found[parts[1]] = QPoint(parts[2].toInt(), parts[3].toInt());
        }
        return found;
    }
    qsizetype count(const QString& prefix) {
        const QStringList lines = reports();
        return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    }

    QProcess* fixture_ = nullptr;
    QString fixtureOut_;
};

TEST_F(PressAndHoldTest, HoldOpensTheMenuAndTheChosenActionRunsOnThatFile) {
    const QPoint note = items().at(QStringLiteral("note.md"));
    xdotool(at(note) << QStringLiteral("mousedown") << QStringLiteral("1"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log().contains(QStringLiteral("radial open items=1 desktop=false")); }, kWaitMs))
        << log().toStdString();
    // The first segment lies straight up from the centre: the Markdown menu's PDF.
    const QPoint centre = centreFor(note);
    xdotool(at(centre - QPoint(0, 85)));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("done to.pdf")); }, kWaitMs))
        << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("radial chose to.pdf")));
    EXPECT_GT(QFileInfo(doc(QStringLiteral("note.pdf"))).size(), 0) << "the output lies beside the file";
    EXPECT_EQ(count(QStringLiteral("press ")), 0) << "the held press never reached the window";
}

TEST_F(PressAndHoldTest, ClicksReachTheWindowUnchangedAndEscapeClosesTheMenu) {
    const QPoint other = items().at(QStringLiteral("other.md"));
    xdotool(at(other) << QStringLiteral("click") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("release ")) == 1; }, kWaitMs))
        << reports().join(QLatin1Char('\n')).toStdString() << log().toStdString();
    EXPECT_TRUE(reports().contains(QStringLiteral("press %1 %2").arg(other.x()).arg(other.y())));
    EXPECT_TRUE(reports().contains(QStringLiteral("release %1 %2").arg(other.x()).arg(other.y())));

    QTest::qWait(600);  // past the double-click interval
    xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
             QStringLiteral("80"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("double ")) == 1; }, kWaitMs))
        << reports().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("release ")) == 3; }, kWaitMs));

    QTest::qWait(600);
    const QPoint note = items().at(QStringLiteral("note.md"));
    xdotool(at(note) << QStringLiteral("mousedown") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("radial open")); }, kWaitMs));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    xdotool(at(centreFor(note) - QPoint(0, 85)) << QStringLiteral("mouseup") << QStringLiteral("1"));
    // The monitor takes events in order and the log keeps the order of its lines: once a
    // later click is in the log and has reached the window, the Escape and the release over
    // the segment have been dealt with.
    const qsizetype presses = count(QStringLiteral("press "));
    const qsizetype downs = log().count(QStringLiteral("press: down at "));
    xdotool(at(other) << QStringLiteral("click") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return count(QStringLiteral("press ")) > presses && log().count(QStringLiteral("press: down at ")) > downs;
        },
        kWaitMs))
        << reports().join(QLatin1Char('\n')).toStdString() << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("radial chose"))) << "Escape closed the menu";
    EXPECT_EQ(count(QStringLiteral("key ")), 0) << "Escape was taken by the menu";
    EXPECT_FALSE(QFileInfo::exists(doc(QStringLiteral("note.pdf"))));
}

TEST_F(PressAndHoldTest, KillingTheMonitorMidPressNeverLeavesThePointerFrozen) {
    const QPoint note = items().at(QStringLiteral("note.md"));
    xdotool(at(note) << QStringLiteral("mousedown") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("press: down at")); }, kWaitMs));
    vantrel_->kill();
    ASSERT_TRUE(vantrel_->waitForFinished(kWaitMs));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const qsizetype before = count(QStringLiteral("release "));
    const QPoint other = items().at(QStringLiteral("other.md"));
    xdotool(at(other) << QStringLiteral("click") << QStringLiteral("1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("release ")) > before; }, kWaitMs))
        << "a click after the monitor died did not reach the window";
    EXPECT_TRUE(reports().contains(QStringLiteral("press %1 %2").arg(other.x()).arg(other.y())));
}

// The real file manager (Nautilus 43, GTK 4) in the view the parameter names. Where its
// files lie comes from its accessibility tree, in window coordinates, placed on the
// display by the X window's position (less the frame GTK draws evenly around it).
class NautilusHoldTest : public HoldSession, public ::testing::WithParamInterface<const char*> {
protected:
    struct File {
        bool selected = false;
        QRect picture;
        QRect row;
    };

    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("nautilus")).isEmpty()) GTEST_SKIP() << "needs nautilus";
        startSession();
        if (IsSkipped() || HasFatalFailure()) return;
        QDir().mkpath(session_.folder(QStringLiteral("config/glib-2.0/settings")));
        QFile keyfile(session_.folder(QStringLiteral("config/glib-2.0/settings/keyfile")));
        ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
        keyfile.write(QStringLiteral("[org/gnome/nautilus/preferences]\ndefault-folder-viewer='%1'\n")
                          .arg(QLatin1String(GetParam()))
                          .toUtf8());
        keyfile.close();
        QProcessEnvironment nautilusEnv = env_;
        nautilusEnv.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        // Several file managers at once on a loaded machine now and then leave a view that
        // never fills: the sessions of these tests take turns, across test programs too.
        turn_ = std::make_unique<QLockFile>(QDir::temp().filePath(QStringLiteral("vantrel-nautilus-tests.lock")));
        turn_->setStaleLockTime(0);  // only a dead holder frees it, however long a test runs
        ASSERT_TRUE(turn_->lock());
        // Now and then, on a loaded machine, Nautilus never shows its first window, or shows
        // it and never fills its view: a second start, after the first is ended, is tried once.
        QStringList windows;
        for (int attempt = 0; attempt < 2; ++attempt) {
            QProcess& nautilus = start(QStringLiteral("nautilus"),
                                       {QStringLiteral("--new-window"), session_.folder(QStringLiteral("docs"))},
                                       nautilusEnv);
            const int wait = attempt == 0 ? kSlowWaitMs / 2 : kSlowWaitMs;
            windows.clear();
            const bool shown = QTest::qWaitFor(
                [&] {
                    windows = xdotoolLines({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QStringLiteral("^docs$")});
                    return !windows.isEmpty();
                },
                wait);
            if (shown) {
                window_ = windows.front();
                if (QTest::qWaitFor([&] { return bothShown(); }, wait)) break;
            }
            if (attempt == 0) {
                windows.clear();
                nautilus.kill();
                nautilus.waitForFinished(kWaitMs);
            }
        }
        ASSERT_FALSE(windows.isEmpty()) << "Nautilus shows no window";
        startVantrel();
        if (HasFatalFailure()) return;
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window_, QStringLiteral("20"),
                 QStringLiteral("40")});
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
        ASSERT_TRUE(QTest::qWaitFor([&] { return bothShown(); }, kSlowWaitMs)) << "Nautilus shows no files";
    }

    // Whether the view shows both files; when not, gives the file manager half a second
    // before it is asked again: asked without a pause, its accessibility answers leave no
    // time for the idle work that fills the view, and a loaded machine never sees it filled.
    bool bothShown(bool selected = false) {
        const std::map<QString, File> now = files();
        const bool ok = now.size() == 2 && (!selected || std::all_of(now.begin(), now.end(),
                                                                     [](const auto& f) { return f.second.selected; }));
        if (!ok) QTest::qWait(500);
        return ok;
    }

    // The files the view shows, placed on the display.
    std::map<QString, File> files() {
        QProcess probe;
        probe.setProcessEnvironment(env_);
        probe.start(QStringLiteral(ATSPI_PROBE), {QStringLiteral("Nautilus"), session_.folder(QStringLiteral("docs"))});
        if (!probe.waitForFinished(kSlowWaitMs)) return {};
        QSize frame;
        std::map<QString, File> found;
        for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.size() == 3 && f[0] == QLatin1String("frame")) frame = QSize(f[1].toInt(), f[2].toInt());
            if (f.size() == 11 && f[0] == QLatin1String("file"))
                found[f[1]] = {f[2] == QLatin1String("1"),
                               QRect(f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt()),
                               QRect(f[7].toInt(), f[8].toInt(), f[9].toInt(), f[10].toInt())};
        }
        const QStringList geometry = xdotoolLines({QStringLiteral("getwindowgeometry"), window_});
        if (geometry.size() < 3 || frame.isEmpty()) return {};
        const QStringList position =
            geometry[1].section(QLatin1Char(':'), 1).section(QLatin1Char('('), 0, 0).trimmed().split(QLatin1Char(','));
        const QStringList size = geometry[2].section(QLatin1Char(':'), 1).trimmed().split(QLatin1Char('x'));
        if (position.size() != 2 || size.size() != 2) return {};
        const QPoint origin(position[0].toInt() + (size[0].toInt() - frame.width()) / 2,
                            position[1].toInt() + (size[1].toInt() - frame.height()) / 2);
        for (auto& [name, file] : found) {
            file.picture.translate(origin);
            file.row.translate(origin);
        }
        return found;
    }

    // Holds at p until the menu opens, then closes it with Escape; the log's line for it.
    std::string holdAt(QPoint p) {
        const qsizetype opened = log().count(QStringLiteral("radial open "));
        const qsizetype missed = log().count(QStringLiteral("no Finder item"));
        xdotool(at(p) << QStringLiteral("mousedown") << QStringLiteral("1"));
        (void)QTest::qWaitFor(
            [&] {
                return log().count(QStringLiteral("radial open ")) > opened ||
                       log().count(QStringLiteral("no Finder item")) > missed;
            },
            kSlowWaitMs);
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        const QString text = log();
        if (text.count(QStringLiteral("radial open ")) == opened) return "no item";
        return text.mid(text.lastIndexOf(QStringLiteral("radial open ")))
            .section(QLatin1Char('\n'), 0, 0)
            .toStdString();
    }

    QString window_;
    std::unique_ptr<QLockFile> turn_;
};

TEST_P(NautilusHoldTest, HoldOnAFilesPictureOrRowOpensTheMenu) {
    const std::map<QString, File> shown = files();
    const File& note = shown.at(QStringLiteral("note.md"));
    EXPECT_EQ(holdAt(note.picture.center()), "radial open items=1 desktop=false") << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("no Finder item"))) << log().toStdString();
    // Beside the picture: the name in icon view, the last column of the row in list view.
    const File& other = shown.at(QStringLiteral("other.md"));
    const QPoint beside = QString::fromLatin1(GetParam()) == QLatin1String("list-view")
                              ? QPoint(other.row.right() - 20, other.row.center().y())
                              : QPoint(other.row.center().x(), other.row.bottom() - 6);
    EXPECT_EQ(holdAt(beside), "radial open items=1 desktop=false") << log().toStdString();
    EXPECT_FALSE(log().contains(QStringLiteral("no Finder item"))) << log().toStdString();
}

TEST_P(NautilusHoldTest, HoldOnOneOfTwoSelectedFilesOpensTheSelectionsMenu) {
    const std::map<QString, File> shown = files();
    xdotool(at(shown.at(QStringLiteral("note.md")).picture.center()) << QStringLiteral("click") << QStringLiteral("1"));
    xdotool(at(shown.at(QStringLiteral("other.md")).picture.center())
            << QStringLiteral("keydown") << QStringLiteral("ctrl") << QStringLiteral("click") << QStringLiteral("1")
            << QStringLiteral("keyup") << QStringLiteral("ctrl"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bothShown(true); }, kSlowWaitMs))
        << "the clicks did not select both files";
    EXPECT_EQ(holdAt(shown.at(QStringLiteral("other.md")).picture.center()), "radial open items=2 desktop=false")
        << log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Views, NautilusHoldTest, ::testing::Values("icon-view", "list-view"),
                         [](const auto& view) { return std::string(view.param).substr(0, 4); });

}  // namespace
}  // namespace zelk
