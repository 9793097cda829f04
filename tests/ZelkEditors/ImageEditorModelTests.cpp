// The image editor's model without its window: turns, flips, the crop and its ratios, the
// colour controls, marks, undo, and the bytes a save writes.
#include "ZelkEditors/Image/ImageEditorModel.h"

#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cmath>

#if defined(__SANITIZE_ADDRESS__)
// The HEVC encoder keeps one allocation it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif

namespace zelk {
namespace {

using Mode = ImageEditorModel::Mode;

// A picture whose four quadrants are red (top left), green, blue and white.
QImage quadrants(int width, int height) {
    // Four different colours make every turn and mirroring recognisable from a single corner
    // pixel.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer division gives the spare column of an odd width to the right half: at width
            // 5, columns 0 and 1 are left, 2 to 4 right. Rows are split the same way.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            image.setPixel(x, y, !right && !bottom ? qRgb(255, 0, 0)
                                 : right && !bottom ? qRgb(0, 255, 0)
                                 : !right           ? qRgb(0, 0, 255)
                                                    : qRgb(255, 255, 255));
        }
    return image;
}

// Builds the model straight from pixels, with PNG as the source format and empty metadata, so
// these tests need no file.
std::unique_ptr<ImageEditorModel> model(int width, int height, Mode mode = Mode::adjust) {
    return std::make_unique<ImageEditorModel>(quadrants(width, height), ImageFormat::png, ImageMetadata(), mode);
}

// Opaque colours as at() answers them, without the alpha byte.
constexpr QRgb rgb(int r, int g, int b) { return qRgb(r, g, b) & 0xFFFFFF; }

// `x` and `y` are fractions of the picture, from 0 up to but not including 1, since 1 would index
// one past the last pixel. 0.1 of a width of 20 is column 2. The alpha byte is masked off so that
// formats with and without alpha compare equal.
QRgb at(const QImage& image, double x, double y) {
    return image.pixel(static_cast<int>(x * image.width()), static_cast<int>(y * image.height())) & 0xFFFFFF;
}

// A missing fixture gives empty bytes rather than an error, so it shows up as a failed expectation
// in the test that uses it.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/images/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turned and mirrored frames come from subtractions of doubles, so they are compared with a
// tolerance instead of exactly.
bool near(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9 && std::abs(a.width() - b.width()) < 1e-9 &&
           std::abs(a.height() - b.height()) < 1e-9;
}

TEST(ImageEditorModel, ANewModelIsCleanAndFourTurnsMakeItCleanAgain) {
    auto m = model(40, 30);
    EXPECT_FALSE(m->dirty());
    for (int i = 0; i < 4; ++i) {
        m->rotate(1);
        // After the fourth turn the picture stands as it began and is clean, although four steps
        // are in the history. Dirty therefore depends on the present state, not on whether there
        // is something to undo.
        EXPECT_EQ(m->dirty(), i < 3);
    }
    EXPECT_EQ(m->historySize(), 4u);
}

TEST(ImageEditorModel, EachEditMakesItDirty) {
    const struct {
        const char* name;
        std::function<void(ImageEditorModel&)> edit;
    } cases[] = {
        {"turn", [](ImageEditorModel& m) { m.rotate(-1); }},
        {"flip", [](ImageEditorModel& m) { m.flip(false); }},
        {"brightness", [](ImageEditorModel& m) { m.setBrightness(0.1); }},
        {"contrast", [](ImageEditorModel& m) { m.setContrast(1.2); }},
        {"saturation", [](ImageEditorModel& m) { m.setSaturation(0); }},
        {"mark", [](ImageEditorModel& m) { m.addMark({QUuid::createUuid(), ImageMark::Arrow{{0, 0}, {1, 1}}, Qt::red}); }},
        {"crop",
         [](ImageEditorModel& m) {
             // The frame has to be set in crop mode and then committed; it is the commit that
             // changes the picture's crop.
             m.setMode(Mode::crop);
             m.setCropFrame(QRectF(0.25, 0.25, 0.5, 0.5));
             m.commitCrop();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per row, so an earlier edit cannot make a later row pass.
        auto m = model(40, 30);
        c.edit(*m);
        EXPECT_TRUE(m->dirty());
    }
}

TEST(ImageEditorModel, TheFiftyFirstCheckpointDropsTheOldest) {
    auto m = model(40, 30);
    for (int i = 1; i <= 51; ++i) {
        // The values run from 0.001 to 0.051, a different one for each checkpoint, so the
        // brightness after the undos tells which checkpoint was reached. Setting the value records
        // no step by itself; `checkpoint()` does.
        m->setBrightness(i / 1000.0);
        m->checkpoint();
    }
    EXPECT_EQ(m->historySize(), 50u);
    for (int i = 1; i <= 50; ++i) m->undo();
    // The first checkpoint (brightness 0.001) is gone; the second is the oldest left.
    EXPECT_DOUBLE_EQ(m->brightness(), 0.002);
    // Undo with an empty history changes nothing.
    m->undo();
    EXPECT_DOUBLE_EQ(m->brightness(), 0.002);
    EXPECT_EQ(m->historySize(), 0u);
}

TEST(ImageEditorModel, UndoKeepsTheModeAndTheAspect) {
    auto m = model(40, 30, Mode::crop);
    m->setAspect(AspectChoice::square);
    m->rotate(1);
    // `rotate()` recorded the newest step, so a single undo takes back the turn. The crop mode and
    // the chosen ratio are not part of what is undone.
    m->undo();
    EXPECT_EQ(m->quarterTurns(), 0);
    EXPECT_EQ(m->mode(), Mode::crop);
    EXPECT_EQ(m->aspect(), AspectChoice::square);
}

TEST(ImageEditorModel, AFlippedPictureTurnsTheWayAsked) {
    // Turned clockwise on screen: the top left of the mirrored picture goes to the top right.
    struct Case {
        const char* name;
        bool horizontal;
        int by;
        // The turn is stored as if made before the mirroring, and mirroring reverses its sense. A
        // right turn on a mirrored picture is therefore stored as −1, which is 3 of 4 quarters,
        // and a left turn as 1.
        int quarterTurns;
        // Mirrored left to right, the corners are green, red, white, blue, read from top left to
        // bottom right. A right turn brings the bottom left to the top left, hence white; a left
        // turn brings the top right there, hence red.
        QRgb topLeft;
    } cases[] = {
        {"mirrored left to right, turned right", true, 1, 3, rgb(255, 255, 255)},
        {"mirrored left to right, turned left", true, -1, 1, rgb(255, 0, 0)},
        {"mirrored top to bottom, turned right", false, 1, 3, rgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model(40, 20);
        m->flip(c.horizontal);
        const QImage mirrored = m->render(m->original(), true);
        m->rotate(c.by);
        EXPECT_EQ(m->quarterTurns(), c.quarterTurns);
        const QImage shown = m->render(m->original(), true);
        ASSERT_EQ(shown.size(), QSize(20, 40));
        // The expected picture is made by Qt from the mirrored one, independently of the model's
        // own turning. A positive angle is clockwise here because image y grows downwards.
        const QImage expected = mirrored.transformed(QTransform().rotate(c.by * 90.0));
        // Both are brought to one format, since images of different formats compare as unequal.
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(at(shown, 0.1, 0.1), c.topLeft);
    }
}

TEST(ImageEditorModel, TheCropTurnsAndMirrorsWithThePicture) {
    auto m = model(40, 20, Mode::crop);
    m->setCropFrame(QRectF(0, 0, 0.5, 0.5));
    m->commitCrop();
    ASSERT_EQ(m->crop(), QRectF(0, 0, 0.5, 0.5));
    m->rotate(1);
    // The crop is held in fractions of the picture as shown. Clockwise, the new x is 1 − y −
    // height = 1 − 0 − 0.5 = 0.5 and the new y is the old x, 0.
    EXPECT_TRUE(near(m->crop(), QRectF(0.5, 0, 0.5, 0.5)));
    m->flip(true);
    EXPECT_TRUE(near(m->crop(), QRectF(0, 0, 0.5, 0.5)));
    m->rotate(-1);
    // Counter-clockwise, the new x is the old y, 0, and the new y is 1 − x − width = 0.5.
    EXPECT_TRUE(near(m->crop(), QRectF(0, 0.5, 0.5, 0.5)));
    // The red quadrant stays what is cut out, whatever the turns.
    const QImage shown = m->render(m->original(), true);
    EXPECT_EQ(at(shown, 0.5, 0.5), rgb(255, 0, 0));
}

TEST(ImageEditorModel, TheRatioLocks) {
    auto wide = model(400, 300, Mode::crop);
    wide->setAspect(AspectChoice::r16x9);
    EXPECT_FALSE(wide->portrait());
    EXPECT_DOUBLE_EQ(*wide->lockedRatio(), 16.0 / 9.0);
    wide->rotate(1);
    // Turning the picture swaps a fixed ratio with it, so the same part stays framed.
    EXPECT_TRUE(wide->portrait());
    EXPECT_DOUBLE_EQ(*wide->lockedRatio(), 9.0 / 16.0);

    auto original = model(400, 300, Mode::crop);
    original->setAspect(AspectChoice::original);
    original->rotate(1);
    // The original ratio follows the picture as shown: 400 × 300 turned is 300 × 400, which is
    // 0.75. The portrait flag stays unset, because the ratio is already that of the turned
    // picture.
    EXPECT_DOUBLE_EQ(*original->lockedRatio(), 0.75);
    EXPECT_FALSE(original->portrait());

    auto tall = model(300, 400, Mode::crop);
    tall->setAspect(AspectChoice::r4x3);
    EXPECT_TRUE(tall->portrait());
    EXPECT_DOUBLE_EQ(*tall->lockedRatio(), 0.75);
    // The frame was fitted: 300 × 400 pixels at 3:4 is the whole picture.
    EXPECT_TRUE(near(tall->cropFrame(), QRectF(0, 0, 1, 1)));
    tall->setAspect(AspectChoice::square);
    // A square in 300 × 400 pixels is 300 on each side: the full width and 300 / 400 = 0.75 of the
    // height, centred by (1 − 0.75) / 2 = 0.125.
    EXPECT_TRUE(near(tall->cropFrame(), QRectF(0, 0.125, 1, 0.75)));
    EXPECT_FALSE(tall->lockedRatio() == std::nullopt);
    tall->setAspect(AspectChoice::free);
    EXPECT_EQ(tall->lockedRatio(), std::nullopt);
}

TEST(ImageEditorModel, SwappingTheRatio) {
    // A free frame has no ratio to swap and a square is its own swap, so neither the frame nor the
    // portrait flag may change.
    for (AspectChoice unswappable : {AspectChoice::free, AspectChoice::square}) {
        auto m = model(400, 300, Mode::crop);
        m->setAspect(unswappable);
        const QRectF before = m->cropFrame();
        m->swapAspect();
        EXPECT_EQ(m->cropFrame(), before);
        EXPECT_FALSE(m->portrait());
    }
    auto m = model(400, 300, Mode::crop);
    m->setAspect(AspectChoice::r4x3);
    m->swapAspect();
    EXPECT_TRUE(m->portrait());
    // 400 × 300 turned into 300 × 400 does not fit: shrunk to 225 × 300, centred.
    const QRectF frame = m->cropFrame();
    // The frame is in fractions, so it is multiplied back into pixels: 0.5625 × 400 = 225. Both
    // sides shrink by the same 0.75, which keeps the ratio 3:4.
    EXPECT_NEAR(frame.width() * 400, 225, 1e-9);
    EXPECT_NEAR(frame.height() * 300, 300, 1e-9);
    EXPECT_NEAR(frame.center().x(), 0.5, 1e-9);
    // The frame has the full height, so a rounding error in the centring could otherwise push it
    // above the picture.
    EXPECT_GE(frame.y(), 0);
}

TEST(ImageEditorModel, CommittingTheCrop) {
    struct Case {
        const char* name;
        // Frames are fractions of a 400 × 300 picture, so 1 / 400 is one pixel across and 1 / 300
        // one pixel down.
        QRectF frame;
        QRectF crop;
        // A refused frame leaves the model in crop mode with the old crop, so the user can correct
        // it. An accepted one leaves crop mode, even if it turns out to be the whole picture.
        bool stays;
        // A step is recorded when the crop really changes. Snapping a 1-pixel border to the whole
        // picture changes nothing, so there is nothing to undo.
        std::size_t history;
    } cases[] = {
        {"a 1-pixel border is the whole picture", QRectF(1 / 400.0, 1 / 300.0, 398 / 400.0, 298 / 300.0),
         QRectF(0, 0, 1, 1), false, 0},
        {"a 2-pixel border is kept", QRectF(2 / 400.0, 0, 396 / 400.0, 1), QRectF(2 / 400.0, 0, 396 / 400.0, 1), false,
         1},
        {"1 pixel wide is not committed", QRectF(0.5, 0, 1 / 400.0, 1), QRectF(0, 0, 1, 1), true, 0},
        {"outside the picture is not committed", QRectF(1.2, 0, 0.5, 0.5), QRectF(0, 0, 1, 1), true, 0},
        {"a frame beyond an edge is cut at it", QRectF(0.5, 0.5, 1, 1), QRectF(0.5, 0.5, 0.5, 0.5), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model(400, 300, Mode::crop);
        m->setCropFrame(c.frame);
        m->commitCrop();
        EXPECT_TRUE(near(m->crop(), c.crop)) << m->crop().x() << " " << m->crop().width();
        EXPECT_EQ(m->mode(), c.stays ? Mode::crop : Mode::adjust);
        EXPECT_EQ(m->historySize(), c.history);
    }
}

TEST(ImageEditorModel, CropModeComesBackToTheModeItWasEnteredFrom) {
    auto m = model(400, 300, Mode::markup);
    m->setMode(Mode::crop);
    m->setCropFrame(QRectF(0, 0, 0.5, 0.5));
    // Leaving without a commit returns to markup, the mode before, and the crop stays the whole
    // picture.
    m->leaveCrop();
    EXPECT_EQ(m->mode(), Mode::markup);
    EXPECT_EQ(m->crop(), QRectF(0, 0, 1, 1));
    m->setMode(Mode::crop);
    EXPECT_EQ(m->cropFrame(), QRectF(0, 0, 1, 1)) << "the unapplied frame is dropped";
    EXPECT_EQ(m->outputPixels(), QSize(400, 300));
    m->setCropFrame(QRectF(0, 0, 0.5, 0.5));
    // In crop mode the size follows the frame before any commit: half of 400 × 300 is 200 × 150.
    EXPECT_EQ(m->outputPixels(), QSize(200, 150));
    m->commitCrop();
    EXPECT_EQ(m->mode(), Mode::markup);
    EXPECT_EQ(m->outputPixels(), QSize(200, 150));
    EXPECT_EQ(m->preview().size(), QSize(200, 150));
    // The reset touches the frame being edited, not the crop already committed.
    m->resetFrame();
    EXPECT_EQ(m->outputPixels(), QSize(200, 150)) << "outside crop mode the committed crop counts";
}

TEST(ImageEditorModel, TheColourControls) {
    const QImage picture = quadrants(20, 20);
    // Neutral settings must return the same pixels exactly, without rounding drift from a pass
    // through the colour arithmetic.
    EXPECT_EQ(ImageEditorModel::adjusted(picture, 0, 1, 1), picture) << "0, 1, 1 leave every pixel";
    struct Case {
        const char* name;
        double b, c, s;
        // Brightness adds 0.2 × 255 = 51 to every channel, and red stays capped at 255. Without
        // colour each channel becomes the pixel's luminance, of which pure red gives about 0.21,
        // or 54. Without contrast everything falls to the middle, 127.5, rounded to 128.
        QRgb red;
    } cases[] = {
        {"brighter", 0.2, 1, 1, rgb(255, 51, 51)},
        {"no colour", 0, 1, 0, rgb(54, 54, 54)},
        {"no contrast", 0, 0, 1, rgb(128, 128, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = ImageEditorModel::adjusted(picture, c.b, c.c, c.s);
        EXPECT_EQ(out.pixel(0, 0) & 0xFFFFFF, c.red);
    }
}

TEST(ImageEditorModel, MarksAreDrawnAtTheirLineWidth) {
    // The width is the shorter side divided by 220, so marks look alike on pictures of different
    // sizes. It never goes below 2: for 200 the division would give 0.9.
    EXPECT_NEAR(ImageEditorModel::lineWidth(QSizeF(3000, 2000)), 2000 / 220.0, 1e-9);
    EXPECT_NEAR(6 * ImageEditorModel::lineWidth(QSizeF(3000, 2000)), 54.545, 1e-3);
    EXPECT_EQ(ImageEditorModel::lineWidth(QSizeF(300, 200)), 2);

    auto m = std::make_unique<ImageEditorModel>(testpictures::filled(300, 200, Qt::white), ImageFormat::png,
                                                ImageMetadata(), Mode::markup);
    m->setColor(Qt::black);
    // Mark positions are fractions too. On 300 × 200 this rectangle covers x 30 to 180 and y 20 to
    // 120, so (30, 60) lies on its left edge and (90, 60) inside it.
    m->addMark({QUuid::createUuid(), ImageMark::Rect{QRectF(0.1, 0.1, 0.5, 0.5)}, m->color()});
    m->addMark({QUuid::createUuid(), ImageMark::Arrow{{0.2, 0.9}, {0.9, 0.9}}, Qt::blue});
    m->addMark({QUuid::createUuid(), ImageMark::Text{QStringLiteral("注意"), {0.7, 0.1}, 0.2}, Qt::red});
    EXPECT_EQ(m->historySize(), 3u);
    const QImage shown = m->render(m->original(), true);
    EXPECT_EQ(shown.pixel(30, 60) & 0xFFFFFF, 0u) << "the rectangle's left edge";
    EXPECT_EQ(shown.pixel(90, 60) & 0xFFFFFF, 0xFFFFFFu) << "not filled";
    // The arrow runs along y = 0.9 × 200 = 180 from x = 60 to 270, so x = 200 is on its shaft.
    EXPECT_EQ(qBlue(shown.pixel(200, 180)), 255);
    EXPECT_LT(qRed(shown.pixel(200, 180)), 60);
    // The arrow's head is wider than its shaft.
    EXPECT_LT(qRed(shown.pixel(262, 180 - 4)), 128);
    // Red pixels are counted over the area right of and below the text's start at (210, 20), since
    // the exact glyph shapes depend on the installed fonts.
    int redPixels = 0;
    for (int y = 20; y < 70; ++y)
        for (int x = 210; x < 300; ++x)
            if (qRed(shown.pixel(x, y)) > 200 && qGreen(shown.pixel(x, y)) < 80) ++redPixels;
    EXPECT_GT(redPixels, 100) << "the text";
    // Each mark was a step of its own, so one undo removes just the text.
    m->undo();
    EXPECT_EQ(m->marks().size(), 2u);
}

TEST(ImageEditorModel, ThePreviewIsSmallAndTheOutputFullSize) {
    auto m = model(4000, 1000);
    // The preview's longer side is limited to 1600: 4000 × 0.4 = 1600 and 1000 × 0.4 = 400. The
    // output size is counted from the original instead, so saving loses no resolution.
    EXPECT_EQ(m->previewBase().size(), QSize(1600, 400));
    m->rotate(1);
    EXPECT_EQ(m->preview().size(), QSize(400, 1600));
    EXPECT_EQ(m->outputPixels(), QSize(1000, 4000));
}

// ---- files

struct Written {
    QImage image;
    ImageMetadata metadata;
    QByteArray format;
};

Written decodeWritten(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // With Qt's automatic turning off, the pixels come back as stored, so a wrong orientation tag
    // cannot hide wrongly turned pixels.
    reader.setAutoTransform(false);
    Written out;
    out.format = reader.format();
    out.image = reader.read();
    out.metadata = ImageMetadata::read(bytes);
    return out;
}

TEST(ImageEditorModel, APortraitJpegIsSavedUprightWithoutItsOldThumbnail) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("photo.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fixture("orientation6-gps.jpg"));
    // Closing flushes the bytes to disk before the model opens the same path.
    file.close();
    const ImageMetadata source = ImageMetadata::read(fixture("orientation6-gps.jpg"));
    // Checks on the fixture itself: if it had no thumbnail or were already upright, the
    // expectations on the saved file would prove nothing.
    ASSERT_EQ(source.orientation(), 6);
    ASSERT_TRUE(source.hasThumbnail());

    auto m = ImageEditorModel::open(path, Mode::adjust);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->original().size(), QSize(48, 64)) << "shown upright";
    EXPECT_TRUE(m->keepsFormat());
    m->setMode(Mode::crop);
    // The upper half of the upright 48 × 64 picture is 48 × 32, the size expected of both the
    // pixels and the Exif dimensions.
    m->setCropFrame(QRectF(0, 0, 1, 0.5));
    m->commitCrop();
    const Written out = decodeWritten(m->encoded());
    EXPECT_EQ(out.format, "jpeg");
    EXPECT_EQ(out.image.size(), QSize(48, 32));
    // The fixture's red quadrant is at the top left as stored: at the top right once shown.
    const QRgb right = out.image.pixel(40, 8);
    EXPECT_GT(qRed(right), 180);
    EXPECT_LT(qGreen(right), 80);
    // The saved pixels are already upright; keeping orientation 6 would make viewers turn them a
    // second time.
    EXPECT_EQ(out.metadata.orientation(), 1);
    EXPECT_FALSE(out.metadata.hasThumbnail());
    EXPECT_EQ(out.metadata.pixelDimensions(), std::optional<QSize>(QSize(48, 32)));
    // The rewrite changes the tags that describe the pixels and carries the others over, here the
    // location and the camera make.
    EXPECT_TRUE(out.metadata.hasLocation());
    EXPECT_EQ(out.metadata.value("Exif.Image.Make"), "TestCam");
}

TEST(ImageEditorModel, WhatEachFileIsSavedAs) {
    struct Case {
        const char* name;
        // The two header rows pass a length because they contain zero bytes, at which a plain C
        // string would end.
        QByteArray bytes;
        bool opens;
        bool keepsFormat;
        // The HEIC row asks at run time whether the encoder is there, as that depends on the
        // machine. Without one it is expected to become a PNG copy like the other formats that are
        // not kept.
        ImageFormat output;
    } cases[] = {
        {"a JPEG stays JPEG", fixture("orientation6-gps.jpg"), true, true, ImageFormat::jpeg},
        {"a PNG stays PNG", testpictures::encoded(testpictures::filled(8, 6, Qt::red), "PNG"), true, true,
         ImageFormat::png},
        {"a TIFF stays TIFF", testpictures::encoded(testpictures::filled(8, 6, Qt::red), "TIFF"), true, true,
         ImageFormat::tiff},
        {"a HEIC stays HEIC", fixture("photo.heic"), true, ImageFile::canEncode(ImageFormat::heif),
         ImageFile::canEncode(ImageFormat::heif) ? ImageFormat::heif : ImageFormat::png},
        {"a GIF becomes a PNG copy", ImageFile::encode(testpictures::filled(8, 6, Qt::red), ImageFormat::gif), true, false,
         ImageFormat::png},
        {"an animated GIF becomes a PNG copy", fixture("anim.gif"), true, false, ImageFormat::png},
        {"a TIFF of pages becomes a PNG copy", fixture("pages.tiff"), true, false, ImageFormat::png},
        {"a WebP becomes a PNG copy", fixture("photo.webp"), true, false, ImageFormat::png},
        {"a BMP becomes a PNG copy", testpictures::encoded(testpictures::filled(8, 6, Qt::red), "BMP"), true, false,
         ImageFormat::png},
        {"text is not a picture", QByteArray("hello, this is not a picture\n"), false, false, ImageFormat::png},
        // A GIF header of 0 × 0: no size to check the guard with.
        {"a picture without a size", QByteArray("GIF89a\0\0\0\0\0\0\0;", 14), false, false, ImageFormat::png},
        // A PNG header declaring 100000 × 100000 pixels.
        {"a picture past the guard",
         QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0\0\0\0\0", 33), false,
         false, ImageFormat::png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // The name has no extension, so the format has to be found from the bytes.
        const QString path = folder.filePath(QStringLiteral("picture"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        auto m = ImageEditorModel::open(path, Mode::adjust);
        ASSERT_EQ(bool(m), c.opens);
        // Rows that must not open end here; their remaining columns are not checked.
        if (!m) continue;
        EXPECT_EQ(m->keepsFormat(), c.keepsFormat);
        EXPECT_EQ(m->outputFormat(), c.output);
        // The turn makes sure that what is written is an edited picture and not the bytes that
        // were read.
        m->rotate(1);
        const QByteArray written = m->encoded();
        EXPECT_EQ(ImageFile::probe(written)->format, c.output);
        // Files with several frames or pages also come out as a single picture, which is why they
        // are saved as copies.
        EXPECT_EQ(ImageFile::probe(written)->imageCount, 1);
    }
}

}  // namespace
}  // namespace zelk
