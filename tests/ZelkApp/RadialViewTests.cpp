/*
 * Checks the radial menu from its geometry up to the files that the snapshot command writes. Small
 * hand-built menu trees feed a RadialModel. RadialMenuView is then tested through its static
 * geometry and state functions and by sampling pixels of a rendered picture. RadialController is
 * driven through open, update and close while its model and panel are watched. The snapshot tests
 * redirect the log, and one of them the cache folder, which are process-wide settings and so are
 * put back before the results are checked.
 */
#include "ZelkApp/Base/LogTesting.h"
#include "ZelkApp/Radial/RadialController.h"
#include "ZelkApp/Radial/RadialMenuView.h"
#include "ZelkApp/Radial/RadialModel.h"
#include "ZelkApp/Shell/DebugTools.h"
#include "ZelkShared/Localization/Localization.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

namespace zelk {
namespace {

using Hit = RadialGeometry::Hit;
using State = RadialMenuView::SegmentState;

// Child ids and titles are built from the group's id, counting from zero: group("g.b", 12) yields
// g.b.c0 to g.b.c11, with titles such as "Title g.b.c1". The state test compares against those
// titles.
MenuNode group(const char* id, int children) {
    std::vector<MenuNode> kids;
    for (int i = 0; i < children; ++i) {
        const std::string child = std::string(id) + ".c" + std::to_string(i);
        kids.push_back(MenuNode::leaf(child, "Title " + child, "c" + std::to_string(i), "doc"));
    }
    return MenuNode(id, std::string("Title ") + id, std::nullopt, "ellipsis.circle", std::nullopt, std::move(kids));
}

// Four nodes: a leaf, groups of 3 and 12 children, and a leaf.
std::vector<MenuNode> fourNodes() {
    // Tests address these nodes by position, so their order matters. With four nodes the segments
    // are centred on 0, 90, 180 and 270 degrees, which puts g.a on the right-hand side.
    return {MenuNode::leaf("to.pdf", "Title PDF", "PDF", "doc"), group("g.a", 3), group("g.b", 12),
            MenuNode::leaf("to.txt", "Title TXT", "TXT", "doc.text")};
}

// The point at `radius` in direction `degrees` from the middle of a 420 view.
QPoint at(double degrees, double radius) {
    // Zero degrees points up and angles grow clockwise. Widget y runs downwards, hence the minus
    // before the cosine: at(90, 85) is (295, 210). Results are rounded to whole pixels, so probes
    // should keep clear of an edge.
    const double t = degrees * std::numbers::pi / 180.0;
    return QPoint(int(std::lround(210 + radius * std::sin(t))), int(std::lround(210 - radius * std::cos(t))));
}

TEST(RadialMenuView, SectorsAndLabelsSitWhereTheHitTestLooks) {
    // The box has to be 420 wide and high, because at() measures from the fixed middle (210, 210).
    const QRectF box(0, 0, 420, 420);
    // One node: the whole ring, its two ends held apart at the bottom.
    const QPainterPath whole = RadialMenuView::innerSectors(1).front().path(box);
    EXPECT_TRUE(whole.contains(at(0, 85)));
    EXPECT_TRUE(whole.contains(at(170, 85)));
    EXPECT_FALSE(whole.contains(at(180, 85))) << "the gap at the bottom";
    EXPECT_FALSE(whole.contains(at(0, 45))) << "inside the ring's inner edge";

    const std::vector<AnnularSector> six = RadialMenuView::innerSectors(6);
    ASSERT_EQ(six.size(), 6u);
    // Segment 0 is centred on the top, so with six segments of 60 degrees it reaches 30 degrees on
    // either side and segment 1 runs from 30 to 90.
    EXPECT_DOUBLE_EQ(six[1].startAngle, 30);
    EXPECT_DOUBLE_EQ(six[1].endAngle, 90);
    // The offset is relative to the middle of the ring, with y downwards: 85 * sin 60° = 73.6 and
    // -85 * cos 60° = -42.5.
    const QPointF label = RadialMenuView::labelOffset(60, 85);
    EXPECT_NEAR(label.x(), 73.6, 0.05);
    EXPECT_NEAR(label.y(), -42.5, 0.05);
    // Neighbours keep the gap between them on both arcs.
    EXPECT_FALSE(six[0].path(box).contains(at(30, 52)));
    EXPECT_FALSE(six[1].path(box).contains(at(30, 118)));

    struct Fan {
        const char* name;
        int children;
        double width;
    };
    for (const Fan f : {Fan{"three", 3, 40}, Fan{"twelve", 12, 27.5}}) {
        SCOPED_TRACE(f.name);
        // Three children take 40 degrees each, 120 in all. Twelve at that width would need 480
        // degrees, more than a full turn, so they are expected at 27.5 each, 330 in all.
        const std::vector<AnnularSector> fan = RadialMenuView::fanSectors(1, 4, f.children);
        ASSERT_EQ(fan.size(), std::size_t(f.children));
        EXPECT_DOUBLE_EQ(fan[0].endAngle - fan[0].startAngle, f.width);
        EXPECT_DOUBLE_EQ(fan[0].innerRadius, 127);
        EXPECT_DOUBLE_EQ(fan[0].outerRadius, 190);
    }
}

TEST(RadialMenuView, SegmentStatesFanAndHoveredTitle) {
    struct Case {
        const char* name;
        Hit hit;
        std::optional<int> openParent;
        std::vector<State> states;
        std::optional<int> fan;
        std::optional<std::string> title;
    };
    const auto N = State::normal, H = State::hovered, O = State::open;
    // Each row gives a hit and an open parent, then the expected state of the four segments, the
    // fan's parent and the title. The last rows use indices out of range, which must give no title
    // and, for an open parent that does not exist, no fan.
    const Case cases[] = {
        {"hub", Hit::hub(), std::nullopt, {N, N, N, N}, std::nullopt, std::nullopt},
        {"hovered wins over open", Hit::inner(2), 2, {N, N, H, N}, 2, "Title g.b"},
        {"a child opens its parent", Hit::outer(2, 1), 2, {N, N, O, N}, 2, "Title g.b.c1"},
        {"open fan, pointer on the hub", Hit::hub(), 1, {N, O, N, N}, 1, std::nullopt},
        {"a leaf cannot have a fan", Hit::inner(0), 0, {H, N, N, N}, std::nullopt, "Title PDF"},
        {"an open parent beyond the nodes", Hit::hub(), 9, {N, N, N, N}, std::nullopt, std::nullopt},
        {"a hit beyond the nodes", Hit::inner(7), std::nullopt, {N, N, N, N}, std::nullopt, std::nullopt},
        {"a child beyond its group", Hit::outer(1, 5), 1, {N, O, N, N}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each row keeps the hit and open parent of one case out of the next.
        RadialModel model;
        model.setNodes(fourNodes());
        model.setHit(c.hit);
        model.setOpenParent(c.openParent);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(RadialMenuView::innerState(model, i), c.states[std::size_t(i)]) << i;
        EXPECT_EQ(RadialMenuView::fanParent(model), c.fan);
        EXPECT_EQ(model.hoveredTitle(), c.title);
    }
}

// The view drawn: the hovered segment in the accent colour, the fan only while open.
TEST(RadialMenuView, DrawsTheHoveredSegmentAndTheOpenFan) {
    RadialModel model;
    model.setNodes(fourNodes());
    model.setHit(Hit::outer(1, 0));
    model.setOpenParent(1);
    model.setAppeared(true);
    model.flatForSnapshot = true;
    RadialMenuView view(model, 420);
    view.setReduceMotion(true);
    view.settle();
    QImage image(420, 420, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        // Passing DrawChildren alone leaves out the window background, so places where the view
        // paints nothing keep the black fill that the checks below compare against.
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const QColor accent = view.palette().color(QPalette::Highlight);
    // Sums the differences of the three colour channels, so a slight blend with what lies beneath
    // still counts as the accent.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
    };
    // Node 1 sits at 90 degrees; its children at 50, 90, 130. Child 0 is hovered; the outer
    // band sits between 127 and 190, so 175 lies clear of the label.
    EXPECT_TRUE(near(image.pixelColor(at(42, 178)), accent)) << "hovered child";
    EXPECT_FALSE(near(image.pixelColor(at(138, 178)), accent)) << "another child";
    EXPECT_NE(image.pixelColor(at(138, 178)), QColor(Qt::black)) << "the fan is drawn";
    EXPECT_EQ(image.pixelColor(at(270, 178)), QColor(Qt::black)) << "no fan on the other side";
    // The fan ends at radius 190, while 205 is still inside the picture, whose edge is 210 from
    // the middle.
    EXPECT_EQ(image.pixelColor(at(90, 205)), QColor(Qt::black)) << "nothing beyond the fan";
}

TEST(RadialController, PanelFollowsTheCentreAndShowsThePressedFiles) {
    // The frame is the 420 square around the centre, 500 - 210 = 290 and 300 - 210 = 90, moved by
    // the second argument: 290 + 1920 = 2210.
    EXPECT_EQ(RadialController::panelFrame({500, 300}, QPoint(0, 0)), QRect(290, 90, 420, 420));
    EXPECT_EQ(RadialController::panelFrame({500, 300}, QPoint(1920, 0)), QRect(2210, 90, 420, 420));

    RadialController controller;
    controller.update(Hit::inner(1), 1, true);
    EXPECT_EQ(controller.model().hit(), Hit::hub()) << "no update before the first open";
    controller.close();
    EXPECT_EQ(controller.panel(), nullptr);

    struct Case {
        const char* name;
        std::vector<QString> paths;
        QString caption;
    };
    // One path is captioned with its file name, several with a count. The expected count text goes
    // through the same L() lookup, so the check does not depend on the language in use.
    const Case cases[] = {
        {"one file", {QStringLiteral("/tmp/報告書.pdf")}, QStringLiteral("報告書.pdf")},
        {"three files",
         {QStringLiteral("/tmp/a.pdf"), QStringLiteral("/tmp/b.pdf"), QStringLiteral("/tmp/c.png")},
         QString::fromStdString(L("%d 項目")).replace(QStringLiteral("%d"), QStringLiteral("3"))},
    };
    // Both cases share one controller, so the second pass also covers opening again after a close.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        for (const QString& p : c.paths) paths.push_back(p.toStdString());
        PressMonitor::Opened opened{RadialSession(fourNodes(), {600, 400}), FinderAX::Target{c.paths, {}, false, {}}};
        // A hit left over from before must be cleared by open(). Without this line the first pass
        // would find the hub there anyway and prove nothing.
        controller.model().setHit(Hit::inner(2));
        controller.open(opened);
        EXPECT_EQ(controller.model().caption(), c.caption);
        EXPECT_FALSE(controller.model().icon().isNull());
        EXPECT_EQ(controller.model().hit(), Hit::hub());
        ASSERT_TRUE(controller.visible());
        // QRect::center() of an even-sized rectangle rounds down, here to (599, 399) for a menu
        // opened at (600, 400). Comparing two rectangle centres avoids that off-by-one.
        EXPECT_EQ(controller.panel()->geometry().center(), QRect(390, 190, 420, 420).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller.model().appeared(); }, 2000));
        EXPECT_TRUE(controller.panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(controller.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(controller.panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

        controller.update(Hit::outer(1, 2), 1, true);
        EXPECT_EQ(controller.model().hit(), Hit::outer(1, 2));
        EXPECT_EQ(controller.model().openParent(), 1);
        EXPECT_TRUE(controller.model().sticky());

        controller.close();
        // Hiding completes some time after close() returns, so the event loop has to run before
        // the panel is checked.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.visible(); }, 2000));
        EXPECT_FALSE(controller.model().appeared());
        controller.update(Hit::inner(3), std::nullopt, false);
        // Closing keeps the last hit in the model, so the old value shows that the late update was
        // dropped.
        EXPECT_EQ(controller.model().hit(), Hit::outer(1, 2)) << "no update once hidden";
    }
}

TEST(DebugTools, SnapshotsWriteEveryPictureLightBeforeDark) {
    // The log gets its own folder because the files in the picture folder are counted below, and a
    // log there would make one too many.
    QTemporaryDir dir, logs;
    ASSERT_TRUE(dir.isValid() && logs.isValid());
    Log::Testing::setFilePath(logs.filePath(QStringLiteral("vantrel.log")));
    const QStringList written = DebugTools::snapshots(dir.path());
    Log::Testing::flush();
    // Put back before the first assertion that can leave the test, so a failure cannot leave the
    // log pointing into a deleted folder.
    Log::Testing::setFilePath(std::nullopt);
    QFile log(logs.filePath(QStringLiteral("vantrel.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().endsWith(" INFO  snapshots written to " + dir.path().toUtf8() + "\n"));
    QStringList names;
    for (const QString& path : written) names << QFileInfo(path).fileName();
    // The menu for several files has no group, so it has no "outer" picture.
    QStringList expected;
    for (const char* look : {"light", "dark"}) {
        for (const char* base : {"radial-pdf-hub", "radial-pdf-inner1", "radial-pdf-outer", "radial-image-hub",
                                 "radial-image-inner1", "radial-image-outer", "radial-word-hub", "radial-word-inner1",
                                 "radial-word-outer", "radial-multi-hub", "radial-multi-inner1", "site-radial", "hud"})
            expected << QStringLiteral("%1-%2.png").arg(QLatin1String(base), QLatin1String(look));
    }
    // Comparing the lists in order, not just as sets, is what checks that the 13 light pictures
    // come before the 13 dark ones.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), expected.size());

    const QImage menu(dir.filePath(QStringLiteral("radial-pdf-hub-dark.png")));
    // Pictures have two pixels to a point: the 420 menu becomes 840.
    EXPECT_EQ(menu.size(), QSize(840, 840));
    // 0.12 * 255 = 30.6, which rounds to 31.
    EXPECT_EQ(menu.pixelColor(2, 2).red(), 31) << "the dark background, grey 0.12";
    const QImage site(dir.filePath(QStringLiteral("site-radial-light.png")));
    // In points the height is 420 + 6 - 40 = 386, so 772 pixels.
    EXPECT_EQ(site.size(), QSize(840, 772)) << "6 added at the top, 40 taken at the bottom";
    EXPECT_EQ(site.pixelColor(0, 0).alpha(), 0) << "rounded corners";
}

TEST(DebugTools, SnapshotsWithoutAFolderGoToTheCaches) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An unset variable reads as empty, which is why an empty value is restored below by unsetting
    // it.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
    Log::Testing::setFilePath(dir.filePath(QStringLiteral("vantrel.log")));
    const QStringList written = DebugTools::snapshots(std::nullopt);
    Log::Testing::flush();
    Log::Testing::setFilePath(std::nullopt);
    if (saved.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
    // Asserted after the environment is restored, and needed before front(), which must not be
    // called on an empty list.
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(QFileInfo(written.front()).absolutePath(), dir.filePath(QStringLiteral("org.vantrel.Vantrel/snapshots")));
}

}  // namespace
}  // namespace zelk
