/*
 * Tests placement of output files beside their original on the Desktop, from the grid arithmetic
 * up to a whole request. The first tests call the pure steps directly: gridStep learns the
 * spacing, freeSpot searches the cells around a point, assignSpots combines them for several
 * outputs, and positionCommand and iconsFromListing translate to and from gio. The folder tests
 * settle which folder is the Desktop and which files lie in it. PlacementTest then runs place
 * against a fake Environment that records scripts and log lines, with timers of one millisecond,
 * so its tests have to let the event loop run before they check.
 */
#include "ZelkApp/Desktop/DesktopFolder.h"
#include "ZelkApp/Desktop/DesktopPlacer.h"

#include "ZelkApp/QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ostream>

namespace zelk {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not see into an unnamed
// namespace, so both overloads stand before it. They make a failed comparison show coordinates.
[[maybe_unused]] static void PrintTo(const Point& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
[[maybe_unused]] static void PrintTo(const Size& s, std::ostream* out) { *out << s.width << " x " << s.height; }

namespace {

using namespace DesktopPlacer;
using namespace std::chrono_literals;

constexpr Size kScreen{1920, 1080};
constexpr Size kIcon{64, 64};
// What an icon of 64 x 64 gives when there is no grid to learn from: 64 + 40 = 104 across and 64 +
// 48 = 112 down.
constexpr Size kDefaultStep{104, 112};

// Positions are centres while a Rect starts at its corner: centre (500, 300) with the default size
// gives a corner at (468, 268).
Rect iconAt(Point centre, Size size = kIcon) {
    return {centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height};
}

bool touch(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// ---- Grid step and neighbour search ----

TEST(DesktopGridTest, StepIsLearnedFromTheIconsOrMadeFromTheIconSize) {
    struct Case {
        const char* name;
        std::vector<Point> occupied;
        Size iconSize;
        Size step;
    };
    // Three rows of four icons: x is 1800, 1710, 1620 and 1530, y is 60, 160 and 260. The step is
    // then 90 by 100, and the icon size of 200 given with it must not matter.
    std::vector<Point> grid;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) grid.push_back({1800.0 - 90 * column, 60.0 + 100 * row});
    // Each axis is decided alone. Two icons give a horizontal step only when they share a row,
    // with less than 8 between their heights, and a vertical one only when they share a column. In
    // the row 100, 140, 240 the distance of 40 is dropped, which leaves 100 and 140, and the
    // smaller is the step. An axis without a usable distance takes the icon size plus 40 across or
    // 48 down, but at least 100 and 110: 32 + 40 = 72 becomes 100.
    const Case cases[] = {
        {"empty Desktop", {}, kIcon, kDefaultStep},
        {"only the original", {{500, 300}}, kIcon, kDefaultStep},
        {"large icon widens the default", {{500, 300}}, {96, 80}, {136, 128}},
        {"small icon keeps the minimum", {}, {32, 32}, {100, 110}},
        {"regular grid, whatever the icon size", grid, {200, 200}, {90, 100}},
        {"one row: the vertical step falls back", {{100, 100}, {190, 103}}, kIcon, {90, 112}},
        {"one column: the horizontal step falls back", {{100, 100}, {105, 220}}, kIcon, {104, 120}},
        {"distances of 40 or less are not steps", {{100, 100}, {140, 100}, {240, 100}}, kIcon, {100, 112}},
        {"8 or more apart is not the same row", {{100, 100}, {190, 108}}, kIcon, kDefaultStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gridStep(c.occupied, c.iconSize), c.step);
    }
}

TEST(DesktopGridTest, FreeSpotTriesNeighboursInOrderAndSkipsEdgesAndIcons) {
    const Point origin{500, 300};
    const Point left{396, 300}, below{500, 412}, right{604, 300}, above{500, 188};
    // All 25 cells up to two steps away, the origin included. With these taken, the cell three
    // steps to the right, at x = 812, would still be on the screen, so the expected nullopt also
    // shows that the search does not reach that far.
    std::vector<Point> ring;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) ring.push_back({origin.x + dx * 104, origin.y + dy * 112});

    struct Case {
        const char* name;
        Point near;
        Size step;
        std::vector<Point> occupied;
        Size screen;
        std::optional<Point> spot;
    };
    // An icon blocks a cell when it is near in both directions. The limit lies between 62 and 63
    // for a step of 104 and between 67 and 68 for 112, which fits six tenths of a step. A centre
    // must keep half a step from the edges: 150 - 104 = 46 is less than 52 and is refused, 156 -
    // 104 = 52 is accepted. At the far edge the limit itself is refused: with a step of 100 on a
    // screen of 1000, the right-hand cell at 950 is skipped and the one above is taken.
    const Case cases[] = {
        {"free left of the original", origin, kDefaultStep, {origin}, kScreen, left},
        {"left taken: below", origin, kDefaultStep, {origin, left}, kScreen, below},
        {"left and below taken: right", origin, kDefaultStep, {origin, left, below}, kScreen, right},
        {"then above", origin, kDefaultStep, {origin, left, below, right}, kScreen, above},
        {"then below left", origin, kDefaultStep, {origin, left, below, right, above}, kScreen, Point{396, 412}},
        {"icon just inside the tolerance blocks", origin, kDefaultStep, {{396 + 62, 300 - 67}}, kScreen, below},
        {"icon just outside the tolerance does not", origin, kDefaultStep, {{396 + 63, 300 - 68}}, kScreen, left},
        {"within half a step of the left edge", {150, 300}, kDefaultStep, {}, kScreen, Point{150, 412}},
        {"at half a step from the left edge is inside", {156, 300}, kDefaultStep, {}, kScreen, Point{52, 300}},
        {"the far edge is outside", {850, 500}, {100, 100}, {{750, 500}, {850, 600}}, {1000, 1000}, Point{850, 400}},
        {"every neighbour taken", origin, kDefaultStep, ring, kScreen, std::nullopt},
        {"no screen", origin, kDefaultStep, {}, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(freeSpot(c.near, c.step, c.occupied, c.screen), c.spot);
    }
}

TEST(DesktopGridTest, AssignedSpotsOfOneAttempt) {
    const QString a = "/d/a.docx", b = "/d/b.docx", c = "/d/c.docx";
    const Rect original = iconAt({500, 300});
    std::vector<Icon> learned{{"/d/orig.pdf", original}};
    // These three stand in one row at x = 1710, 1620 and 1530, so the horizontal step is 90 and
    // the cell left of the original is 500 - 90 = 410, not 396.
    for (int column = 1; column <= 3; ++column) learned.push_back({"/d/x", iconAt({1800.0 - 90 * column, 100})});
    learned.push_back({"/d/y", iconAt({1800, 200})});

    struct Case {
        const char* name;
        std::vector<QString> outputs;
        std::vector<Icon> icons;
        Size screen;
        std::vector<Spot> spots;
    };
    // A spot given to one output counts as taken for the next, so a, b and c go left, below and
    // right. An output's own icon is recognised after its path is cleaned, which is why
    // /d/./a.docx does not block /d/a.docx. On the screen of 312 x 224 the left cell at x = 52 is
    // just inside, while those to the right, below and above reach or cross the limits, so b gets
    // no entry at all.
    const Case cases[] = {
        {"three outputs take three cells in table order",
         {a, b, c},
         {{"/d/orig.pdf", original}},
         kScreen,
         {{a, {396, 300}}, {b, {500, 412}}, {c, {604, 300}}}},
        {"an output's own icon is not in the way",
         {a},
         {{"/d/orig.pdf", original}, {"/d/./a.docx", iconAt({396, 300})}},
         kScreen,
         {{a, {396, 300}}}},
        {"an icon without a file is in the way",
         {a},
         {{"/d/orig.pdf", original}, {"", iconAt({396, 300})}},
         kScreen,
         {{a, {500, 412}}}},
        {"the grid of the other icons", {a}, learned, kScreen, {{a, {410, 300}}}},
        // Room for one cell only: left of the original.
        {"outputs after the first without a cell stay",
         {a, b},
         {{"/d/orig.pdf", iconAt({156, 112})}},
         {312, 224},
         {{a, {52, 112}}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // The first icon of each case is the original's.
        EXPECT_EQ(assignSpots(cs.outputs, cs.icons.front().frame, cs.icons, cs.screen), cs.spots);
    }
}

// ---- Commands and metadata ----

TEST(DesktopPlacerCommandTest, PositionCommandPassesThePathAsOneArgument) {
    struct Case {
        const char* name;
        QString path;
        Point spot;
        QString location;
        QString value;
    };
    // The path travels as an argument of its own and no shell reads it, so quotes, blanks and
    // $HOME need no escaping, and adding any would name another file. Coordinates lose their
    // fraction without rounding: 123.9 becomes 123.
    const Case cases[] = {
        {"plain", "/home/u/Desktop/a.docx", {396, 300}, "/home/u/Desktop/a.docx", "396,300"},
        {"fractions truncated", "/d/a.docx", {123.9, 45.5}, "/d/a.docx", "123,45"},
        {"quote, backslash, blank and $ kept as they are",
         R"(/d/say "hi" \ $HOME.docx)",
         {1, 2},
         R"(/d/say "hi" \ $HOME.docx)",
         "1,2"},
        {"path unchanged, not standardised", "/d/./x/../a.docx", {1, 2}, "/d/./x/../a.docx", "1,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptRunner::Command command = positionCommand(c.path, c.spot);
        EXPECT_EQ(command.program, "/usr/bin/gio");
        EXPECT_EQ(command.arguments,
                  (QStringList{"set", "-t", "string", c.location, "metadata::nautilus-icon-position", c.value}));
    }
    // A relative name would be read by gio as a URI when it holds a colon.
    EXPECT_TRUE(positionCommand("x:y.docx", {1, 2}).arguments[3].startsWith(QLatin1Char('/')));
}

TEST(DesktopPlacerCommandTest, ReadsPositionsFromAListing) {
    struct Case {
        const char* value;
        std::optional<Point> position;
    };
    // A value counts only if it is exactly two finite numbers around one comma, with no blank
    // before them. Anything else gives nullopt, so a damaged value is ignored and not read as a
    // place near zero.
    const Case cases[] = {
        {"45,12", Point{45, 12}}, {"45.5,-12", Point{45.5, -12}}, {"45", std::nullopt},
        {"a,b", std::nullopt},    {"45,12,3", std::nullopt},      {"", std::nullopt},
        {" 45,12", std::nullopt}, {"nan,1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parsePosition(QString::fromLatin1(c.value)), c.position);
    }

    // The fields are separated by tabs, and a tab inside a name arrives as %09, so splitting
    // cannot cut a name. Two of the five lines give icons: the others have no position, a trash
    // address that is not a file path, or a position that is not a pair of numbers.
    const QString listing = QStringLiteral(
        "file:///d/a%20%22b%5Cc.txt\t0\t(regular)\tmetadata::nautilus-icon-position=45,12\n"
        "file:///d/tab%09name.txt\t0\t(regular)\n"
        "file:///d/%E3%83%87.pdf\t9\t(regular)\tmetadata::nautilus-icon-position=500,300\n"
        "trash:///x.txt\t0\t(regular)\tmetadata::nautilus-icon-position=1,1\n"
        "file:///d/bad.txt\t0\t(regular)\tmetadata::nautilus-icon-position=left\n");
    const std::vector<Icon> icons = iconsFromListing(listing);
    ASSERT_EQ(icons.size(), 2u);
    // The listing gives a centre but no size, so each icon is taken to be 64 x 64 around it.
    EXPECT_EQ(icons[0], (Icon{R"(/d/a "b\c.txt)", iconAt({45, 12})}));
    EXPECT_EQ(icons[1], (Icon{QStringLiteral("/d/\u30C7.pdf"), iconAt({500, 300})}));
}

// ---- Desktop folder ----

TEST(DesktopFolderTest, UserDirsNamesTheDesktop) {
    struct Case {
        const char* name;
        const char* text;
        QString desktop;
    };
    // /h/Desktop is the answer when no line is usable. $HOME has to end there or be followed by a
    // slash, so $HOMEDIR is not taken for it. An unusable line does not cancel an earlier good
    // one: after A and B, the relative "B" leaves /h/B standing.
    const Case cases[] = {
        {"no file", "", "/h/Desktop"},
        {"relative to home", "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n",
         QStringLiteral("/h/\u30C7\u30B9\u30AF\u30C8\u30C3\u30D7")},
        {"absolute", "XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk"},
        {"home itself", "XDG_DESKTOP_DIR=\"$HOME/\"", "/h"},
        {"home without slash", "XDG_DESKTOP_DIR=\"$HOME\"", "/h"},
        {"trailing slash dropped", "XDG_DESKTOP_DIR=\"$HOME/Desk/\"", "/h/Desk"},
        {"blanks around the sign", "  XDG_DESKTOP_DIR =\t\"$HOME/D\"", "/h/D"},
        {"comments and other folders ignored", "# XDG_DESKTOP_DIR=\"$HOME/x\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
         "/h/Desktop"},
        {"neither home nor absolute ignored", "XDG_DESKTOP_DIR=\"Desk\"", "/h/Desktop"},
        {"another variable ignored", "XDG_DESKTOP_DIR=\"$HOMEDIR/x\"", "/h/Desktop"},
        {"last valid line wins", "XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\nXDG_DESKTOP_DIR=\"B\"",
         "/h/B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopFolder::fromUserDirs(QByteArray(c.text), "/h"), c.desktop);
    }
}

// The home folder as GLib and the desktop icons take it: $HOME first, so that both agree
// which folder is the Desktop; the user database when $HOME is not set.
TEST(DesktopFolderTest, HomeIsTakenAsGLibTakesIt) {
    struct Case {
        const char* name;
        QString variable;
        QString recorded;
        QString home;
    };
    // A HOME that is empty or relative counts as not set, and the recorded folder takes its place.
    // A trailing slash is dropped, so that paths built on the result compare equal.
    const Case cases[] = {
        {"HOME set", "/home/other", "/home/hana", "/home/other"},
        {"HOME with a trailing slash", "/home/other/", "/home/hana", "/home/other"},
        {"HOME unset", "", "/home/hana", "/home/hana"},
        {"HOME not absolute", "relative", "/home/hana", "/home/hana"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopFolder::chooseHome(c.variable, c.recorded), c.home);
    }
    // Compares with the environment of the test run itself, so HOME has to be set to an absolute
    // path there.
    EXPECT_EQ(DesktopFolder::home(), QDir::cleanPath(qEnvironmentVariable("HOME")));
}

TEST(DesktopFolderTest, ResolvesLinksOfTheNamedFolder) {
    QTemporaryDir root;
    const QString home = root.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home + "/.config") && QDir().mkpath(home + "/Real"));
    ASSERT_TRUE(QFile::link(home + "/Real", home + "/Link"));
    QFile dirs(home + "/.config/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/Link/\"\n");
    // Closed before resolve reads it, as the line might otherwise still be in the write buffer.
    dirs.close();
    EXPECT_EQ(DesktopFolder::resolve(home, home + "/.config"), QFileInfo(home + "/Real").canonicalFilePath());
    // Neither the settings file nor the default folder exists here. A missing folder has no
    // canonical path, so the cleaned path is expected.
    EXPECT_EQ(DesktopFolder::resolve(home, home + "/none"), QDir::cleanPath(home + "/Desktop"));
}

TEST(DesktopFolderTest, FileIsOnTheDesktopWhenItsFolderIs) {
    QTemporaryDir root;
    const QString base = QFileInfo(root.path()).canonicalFilePath();
    const QString desktop = base + QStringLiteral("/\u30C7\u30B9\u30AF\u30C8\u30C3\u30D7");  // NFC
    ASSERT_TRUE(QDir().mkpath(desktop + "/sub") && QDir().mkpath(base + "/other"));
    ASSERT_TRUE(QFile::link(desktop, base + "/Link"));
    ASSERT_TRUE(touch(desktop + "/a.txt"));
    const QString decomposed = desktop.normalized(QString::NormalizationForm_D);
    // Makes sure that the two spellings really differ; otherwise the case of the equivalent
    // spelling would prove nothing.
    ASSERT_NE(decomposed, desktop);

    struct Case {
        const char* name;
        QString path;
        bool onDesktop;
    };
    // What counts is the folder that directly holds the file, after links and dots are resolved.
    // The file itself need not exist, since an output may be asked about before it is written. The
    // decomposed path names no existing folder on a file system that compares names byte by byte,
    // so it has to match by its normalised text.
    const Case cases[] = {
        {"file on the Desktop", desktop + "/a.txt", true},
        {"file not written yet", desktop + "/new.txt", true},
        {"through a symbolic link", base + "/Link/a.txt", true},
        {"with . and ..", desktop + "/./sub/../a.txt", true},
        {"canonically equivalent spelling", decomposed + "/a.txt", true},
        {"in a folder on the Desktop", desktop + "/sub/a.txt", false},
        {"elsewhere", base + "/other/a.txt", false},
        {"the Desktop folder itself", desktop, false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isOnDesktop(c.path, desktop), c.onDesktop);
    }
}

// ---- One placement, from the request to the script ----

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        desktop_ = QFileInfo(root_.path()).canonicalFilePath() + "/Desktop";
        elsewhere_ = QFileInfo(root_.path()).canonicalFilePath() + "/other";
        ASSERT_TRUE(QDir().mkpath(desktop_) && QDir().mkpath(elsewhere_));
        original_ = desktop_ + "/orig.pdf";

        auto env = std::make_shared<Environment>();
        env->desktopFolder = desktop_;
        env->iconFrame = [this](const QString& path) -> std::optional<Rect> {
            ++frameLookups_;
            // The look has already been counted, hence the - 1: with lookupsBeforeIconShows_ at 3,
            // looks one to three find nothing and the fourth gives the frame.
            if (path != original_ || lookupsBeforeIconShows_ > frameLookups_ - 1) return std::nullopt;
            return iconAt({500, 300});
        };
        env->icons = [this] { return std::vector<Icon>{{original_, iconAt({500, 300})}}; };
        env->screenSize = [this] { return screen_; };
        env->runScript = [this](ScriptRunner::Script script, ScriptRunner::Completion completion) {
            scripts_.push_back(script);
            // The counter goes down on each run, even below zero: starting from 1, the first run
            // fails and the later ones succeed.
            const bool fails = failuresLeft_-- > 0;
            // The answer comes from the event loop after runScript has returned, as with a real
            // process. The lambda therefore holds copies of the completion and the result.
            QTimer::singleShot(0, [completion, fails] { completion(!fails, fails ? "refused" : ""); });
        };
        env->logInfo = [this](const QString& line) { log_ << line; };
        // The last number is how often a step may be repeated after the first try, so both the
        // looks for the icon and the script runs end at 1 + 6 = 7.
        env->timing = {1ms, 1ms, 1ms, 6};
        env_ = env;
    }

    // Lets every pending step run.
    void settle() { QTest::qWait(60); }

    QTemporaryDir root_;
    QString desktop_, elsewhere_, original_;
    std::shared_ptr<Environment> env_;
    int frameLookups_ = 0;
    int lookupsBeforeIconShows_ = 0;
    int failuresLeft_ = 0;
    Size screen_ = kScreen;
    std::vector<ScriptRunner::Script> scripts_;
    QStringList log_;
};

TEST_F(PlacementTest, NothingHappensUnlessOriginalAndOutputsAreOnTheDesktopAndItIsWanted) {
    struct Case {
        const char* name;
        std::vector<QString> outputs;
        QString original;
        bool wanted;
    };
    const Case cases[] = {
        {"setting off", {desktop_ + "/orig.docx"}, original_, false},
        {"original elsewhere", {desktop_ + "/orig.docx"}, elsewhere_ + "/orig.pdf", true},
        {"outputs elsewhere", {elsewhere_ + "/orig.docx"}, original_, true},
        {"no outputs", {}, original_, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.outputs, c.original, c.wanted, env_);
        // Without this wait the checks would pass simply because no timer had fired yet.
        settle();
        EXPECT_EQ(frameLookups_, 0);
        EXPECT_TRUE(scripts_.empty());
    }
}

TEST_F(PlacementTest, OnlyOutputsOnTheDesktopArePlaced) {
    const QString a = desktop_ + "/a.docx", c = desktop_ + "/c.docx";
    place({a, elsewhere_ + "/b.docx", c}, original_, true, env_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scripts_.empty(); }, 5000));
    settle();
    ASSERT_EQ(scripts_.size(), 1u);
    // Both commands go out in one script, in the order of the outputs. The file elsewhere uses up
    // no cell: c gets the second one, at 300 + 112 = 412.
    EXPECT_EQ(scripts_[0], (ScriptRunner::Script{positionCommand(a, {396, 300}), positionCommand(c, {500, 412})}));
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(PlacementTest, WaitsForTheOriginalsIconThenPlaces) {
    lookupsBeforeIconShows_ = 3;
    place({desktop_ + "/a.docx"}, original_, true, env_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scripts_.empty(); }, 5000));
    settle();
    // Three looks without a result and the one that finds the icon; a script that succeeds causes
    // no further look.
    EXPECT_EQ(frameLookups_, 4);
    EXPECT_EQ(scripts_.size(), 1u);
}

TEST_F(PlacementTest, IconNeverFoundEndsSilentlyAfterSevenLooks) {
    // Far more than the allowed looks, so the icon stays hidden for the whole request.
    lookupsBeforeIconShows_ = 1000;
    place({desktop_ + "/a.docx"}, original_, true, env_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameLookups_ >= 7; }, 5000));
    settle();
    EXPECT_EQ(frameLookups_, 7);
    EXPECT_TRUE(scripts_.empty());
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(PlacementTest, FailedScriptIsLoggedAndRetriedAtMostSevenTimes) {
    struct Case {
        const char* name;
        int failures;
        qsizetype runs;
    };
    const Case cases[] = {{"fails once", 1, 2}, {"always fails", 1000, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripts_.clear();
        log_.clear();
        // Set anew for each case, because the case before leaves the counter below zero.
        failuresLeft_ = c.failures;
        place({desktop_ + "/a.docx"}, original_, true, env_);
        ASSERT_TRUE(QTest::qWaitFor([&] { return qsizetype(scripts_.size()) >= c.runs; }, 5000));
        settle();
        EXPECT_EQ(qsizetype(scripts_.size()), c.runs);
        // One line for each failed run. One failure in two runs gives one line, while 1000 allowed
        // failures are cut to the seven runs that happen.
        EXPECT_EQ(log_, QStringList(std::min<qsizetype>(c.failures, c.runs), "place failed: refused"));
    }
}

TEST_F(PlacementTest, NoFreeCellSendsNoScript) {
    // A screen without area has no cell inside its edges, so no output gets a spot.
    screen_ = {0, 0};
    place({desktop_ + "/a.docx"}, original_, true, env_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frameLookups_ > 0; }, 5000));
    settle();
    // The icon was found at the first look, and having no free cell is an end and not a failure:
    // it is neither tried again nor logged.
    EXPECT_EQ(frameLookups_, 1);
    EXPECT_TRUE(scripts_.empty());
    EXPECT_TRUE(log_.isEmpty());
}

}  // namespace
}  // namespace zelk
