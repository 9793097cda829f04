/*
 * Checks the backdrop in three stages: which look is chosen, which colours that look gets, and
 * what is painted with them. The first two are plain functions of their inputs; the third paints a
 * capsule into an image and reads single pixels back. The compositor state can be overridden by a
 * static setting, so the test that uses it has to clear it again.
 */
#include "ZelkApp/Notices/FrostedBackdrop.h"
#include "ZelkApp/Notices/FrostedBackdropTesting.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

namespace zelk {
namespace {

using FrostedBackdrop::Look;

QPalette palette(QColor window, QColor text) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    return p;
}

TEST(FrostedBackdrop, LookFollowsFlatDarkAndTheCompositor) {
    struct Case {
        const char* name;
        bool flat, dark, compositor, darkPalette;
        Look look;
    };
    // For a flat look only the dark flag counts, which is why flat light is paired with a dark
    // palette. Otherwise a compositor gives the translucent look, and without one the palette's
    // lightness decides while the dark flag is ignored.
    const Case cases[] = {
        {"flat light", true, false, true, true, Look::flatLight},
        {"flat dark", true, true, false, false, Look::flatDark},
        {"system look with a compositor", false, false, true, false, Look::translucent},
        {"dark ignored for the system look", false, true, true, false, Look::translucent},
        {"no compositor: flat in the palette's lightness", false, true, false, false, Look::flatLight},
        {"no compositor, dark palette", false, false, false, true, Look::flatDark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FrostedBackdrop::lookFor(c.flat, c.dark, c.compositor, c.darkPalette), c.look);
    }
}

TEST(FrostedBackdrop, FixedColoursOfTheFlatLooks) {
    const QPalette any = palette(Qt::white, Qt::black);
    const auto light = FrostedBackdrop::colorsFor(Look::flatLight, any);
    EXPECT_NEAR(light.fill.redF(), 0.97, 0.005);
    EXPECT_NEAR(light.fill.alphaF(), 0.94, 0.005);
    EXPECT_NEAR(light.outline.alphaF(), 0.08, 0.005);
    EXPECT_EQ(light.outline.red(), 0);
    const auto dark = FrostedBackdrop::colorsFor(Look::flatDark, any);
    EXPECT_NEAR(dark.fill.redF(), 0.2, 0.005);
    EXPECT_NEAR(dark.fill.alphaF(), 0.92, 0.005);
    EXPECT_NEAR(dark.outline.alphaF(), 0.4, 0.005);
    // The translucent plate takes the palette's colours.
    const auto translucent = FrostedBackdrop::colorsFor(Look::translucent, palette(QColor(30, 30, 30), Qt::white));
    // rgb() leaves the alpha out, so the colour and the transparency are checked separately.
    EXPECT_EQ(translucent.fill.rgb(), QColor(30, 30, 30).rgb());
    EXPECT_LT(translucent.fill.alphaF(), 1.0);
    EXPECT_EQ(translucent.outline.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(translucent.outline.alphaF(), 0.08, 0.005);
}

TEST(FrostedBackdrop, PlateFillsTheShapeOnly) {
    QImage image(200, 60, QImage::Format_ARGB32);
    // A new QImage is uninitialised, so without this the clear corners could not be told from
    // leftover memory.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        Glass<CapsuleShape>{CapsuleShape{}, true, false}.paint(painter, QRectF(0, 0, 200, 60),
                                                               palette(Qt::white, Qt::black), false);
    }
    const QRgb centre = image.pixel(100, 30);
    // The flat light fill scaled to bytes: alpha 0.94 * 255 is about 240, and red 0.97 * 255 about
    // 247.
    EXPECT_NEAR(qAlpha(centre), 240, 2);
    EXPECT_NEAR(qRed(centre), 247, 2);
    // The capsule's rounded ends leave the corners clear.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(198, 58)), 0);
    // The end is a half circle: its middle reaches the edge.
    EXPECT_GT(qAlpha(image.pixel(1, 30)), 0);
}

TEST(FrostedBackdrop, CompositorCanBeSetForPicturesAndIsAbsentOffscreen) {
    FrostedBackdrop::Testing::setCompositorRunning(true);
    EXPECT_TRUE(FrostedBackdrop::compositorRunning());
    // Clearing the override brings back the real answer, which is only predictable on the
    // offscreen platform.
    FrostedBackdrop::Testing::setCompositorRunning(std::nullopt);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        EXPECT_FALSE(FrostedBackdrop::compositorRunning());
    }
}

}  // namespace
}  // namespace zelk
