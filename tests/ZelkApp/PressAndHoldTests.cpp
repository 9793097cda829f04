// Press-and-hold end to end: a private X server with a window manager, a private session
// bus with the accessibility bus, a stand-in file-manager window that lists files through
// accessibility, and the built vantrel watching the pointer. Gestures come from xdotool.
#include "ZelkShared/Radial/RadialSession.h"

#include "support/DesktopSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <map>

namespace zelk {
namespace {

constexpr int kWaitMs = 15000;

class PressAndHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString missing = testing::DesktopSession::missing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        // The fixture reads its window through accessibility; this process does not.
        ASSERT_TRUE(session_.start(false)) << session_.error().toStdString();
        env_ = session_.environment();

        for (const char* name : {"note.md", "other.md"}) {
            QFile file(doc(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("# Note\n\nA paragraph.\n");
        }
        QProcessEnvironment fixtureEnv = env_;
        fixtureEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        fixture_ = &session_.launch(QStringLiteral(RADIAL_FIXTURE), {session_.document(QString())}, fixtureEnv);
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

        QDir().mkpath(session_.folder(QStringLiteral("config/vantrel")));
        QFile settings(session_.folder(QStringLiteral("config/vantrel/vantrel.conf")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nonboarded=true\nverboseLog=true\n");
        settings.close();
        startVantrel();
    }

    void startVantrel() {
        vantrel_ = &session_.launch(QStringLiteral(VANTREL_BINARY), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(QStringLiteral("press monitor started")); }, kWaitMs))
            << log().toStdString();
        // The welcome window opens at launch (the file-manager extension is not installed
        // here); the window manager may put it over the fixture, so it goes out of the way.
        QStringList windows;
        (void)QTest::qWaitFor(
            [&] {
                windows = xdotoolLines({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--class"), QStringLiteral("^vantrel$")});
                return !windows.isEmpty();
            },
            5000);
        for (const QString& window : windows)
            xdotool({QStringLiteral("windowmove"), window, QStringLiteral("900"), QStringLiteral("700")});
        QTest::qWait(100);
    }

    QStringList xdotoolLines(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(env_);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(5000)) return {};
        return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString doc(const QString& name) const { return session_.document(name); }
    QString log() const { return session_.log(); }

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

    void xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(env_);
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(5000));
    }
    static QStringList at(QPoint p) {
        return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
    }

    // The menu's centre for a press at p on the one 1600 x 1200 display.
    static QPoint centreFor(QPoint p) {
        const Point c = RadialSession::clampedCenter({double(p.x()), double(p.y())}, {Rect(0, 0, 1600, 1200)});
        return QPoint(int(c.x), int(c.y));
    }

    // The private desktop; it ends the fixture and vantrel with itself.
    testing::DesktopSession session_;
    QProcessEnvironment env_;
    QProcess* fixture_ = nullptr;
    QProcess* vantrel_ = nullptr;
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
    ASSERT_TRUE(vantrel_->waitForFinished(5000));
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const qsizetype before = count(QStringLiteral("release "));
    const QPoint other = items().at(QStringLiteral("other.md"));
    xdotool(at(other) << QStringLiteral("click") << QStringLiteral("1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("release ")) > before; }, kWaitMs))
        << "a click after the monitor died did not reach the window";
    EXPECT_TRUE(reports().contains(QStringLiteral("press %1 %2").arg(other.x()).arg(other.y())));
}

}  // namespace
}  // namespace zelk
