// The toolbar pieces: how a tool button looks selected and unselected, what it says to a
// screen reader, and the rows' layout.
#include "ZelkEditors/Framework/ToolBar.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>

namespace zelk {
namespace {

// One help string serves as both the tooltip and the accessible name, so the two cannot drift
// apart.
TEST(ToolButton, ItsHelpIsTooltipAndNameAndItsWholeSquareClicks) {
    int runs = 0;
    ToolButton button(QStringLiteral("crop"), QStringLiteral("切り抜き"), [&] { ++runs; });
    EXPECT_EQ(button.toolTip(), QStringLiteral("切り抜き"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("切り抜き"));
    EXPECT_EQ(button.size(), QSize(32, 32));
    button.show();
    // The window has to be on screen before a mouse click is sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(runs, 1) << "a corner, outside the picture, counts";
}

TEST(ToolButton, SelectedShowsATintedSquareInTheAccentColour) {
    // No action is given, which is fine here because the button is never clicked.
    ToolButton button(QStringLiteral("pencil"), QStringLiteral("ペン"), nullptr);
    // Read from the button's own palette, so the test holds whatever accent colour the platform
    // sets.
    const QColor accent = button.palette().color(QPalette::Highlight);
    // Grabbed before selecting, since it supplies the background that the tint is mixed with.
    const QImage plain = button.grab().toImage();
    button.setSelected(true);
    EXPECT_TRUE(button.isSelected());
    const QImage selected = button.grab().toImage();
    // Inside the rounded square, away from its corners and from the picture.
    const QColor inside = selected.pixelColor(16, 3);
    EXPECT_NE(inside, plain.pixelColor(16, 3));
    const QColor background = plain.pixelColor(16, 3);
    // The tint is 16% accent over 84% background. An accent value of 0 on a background of 240
    // gives 201.6, and the tolerance of 3 below takes up the rounding.
    const auto blended = [&](int a, int b) { return a * 0.16 + b * 0.84; };
    EXPECT_NEAR(inside.red(), blended(accent.red(), background.red()), 3);
    EXPECT_NEAR(inside.blue(), blended(accent.blue(), background.blue()), 3);
}

TEST(ToolIcons, OurDrawingsCoverTheSymbolsTheThemeMayLack) {
    for (const char* symbol : {"rotate.left", "rotate.right", "crop", "pencil", "rectangle", "arrow.up.right",
                               "textformat", "arrow.uturn.backward", "flip.horizontal", "plus.magnifyingglass"}) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(ToolIcons::hasDrawing(QString::fromLatin1(symbol)));
        const QImage picture = ToolIcons::pixmap(QString::fromLatin1(symbol), Qt::black, 18).toImage();
        // A pixel that is not fully transparent is enough, and both loops stop at the first one. A
        // blank picture would otherwise pass unnoticed.
        bool inked = false;
        for (int y = 0; y < picture.height() && !inked; ++y)
            for (int x = 0; x < picture.width() && !inked; ++x) inked = qAlpha(picture.pixel(x, y)) > 0;
        EXPECT_TRUE(inked);
    }
    EXPECT_EQ(ToolIcons::themeName(QStringLiteral("rotate.right")), QStringLiteral("object-rotate-right"));
    // A name without an entry of its own comes back unchanged, so theme names can be used
    // directly.
    EXPECT_EQ(ToolIcons::themeName(QStringLiteral("document-save")), QStringLiteral("document-save"));
}

TEST(EditorToolRow, ItemsGoLeftToRightInsideTheRowsPadding) {
    EditorToolRow row;
    auto* first = new ToolButton(QStringLiteral("crop"), QStringLiteral("a"), nullptr);
    auto* second = new ToolButton(QStringLiteral("pencil"), QStringLiteral("b"), nullptr);
    row.add(first);
    row.add(new ToolSeparator);
    row.add(second);
    // Wider than the items need, so the check on x also shows that spare width does not push the
    // first one away from the left edge.
    row.resize(400, row.sizeHint().height());
    row.show();
    // Positions are read only once the row is on screen and its layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    EXPECT_EQ(row.row()->contentsMargins(), QMargins(12, 8, 12, 8));
    // The left margin and nothing more: the first item starts right where the padding ends.
    EXPECT_EQ(first->x(), 12);
    EXPECT_LT(first->x(), second->x());
    EditorBottomBar bar;
    EXPECT_EQ(bar.row()->spacing(), 8);
}

}  // namespace
}  // namespace zelk
