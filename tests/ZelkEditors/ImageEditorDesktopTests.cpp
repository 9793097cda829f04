// The image editor in the running application on a private X11 desktop: a request as the
// file manager sends it opens the window, whose controls are found and pressed through
// accessibility by their names, and the files it writes are read back from disk.
#include "support/DesktopSession.h"
#include "support/DesktopSuite.h"
#include "support/Pictures.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>

#include <memory>

namespace zelk {
namespace {

using testing::Accessible;
using testing::DesktopSession;
using testing::Role;
using testing::u8;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture red on its left half, blue on its right.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

bool reddish(QRgb pixel) { return qRed(pixel) > 180 && qBlue(pixel) < 90; }

// One desktop and one vantrel for every test of this suite.
class ImageEditorDesktop : public testing::DesktopSuite<ImageEditorDesktop> {
protected:
    // The editor window of `name`, opened by `action`; its title carries a "*" once edited.
    Accessible editor(const QString& action, const QString& path) {
        EXPECT_TRUE(session().request(action, {path})) << action.toStdString();
        return session().window(QFileInfo(path).fileName());
    }

    // Whether neither the clean nor the edited title of `name` is shown any more.
    bool gone(const QString& name) {
        return session().windowGone(name) && session().windowGone(name + QLatin1Char('*'));
    }
};

TEST_F(ImageEditorDesktop, APortraitJpegIsTurnedAndSavedInPlace) {
    // Stored 40 × 20, red on the left; orientation 6 shows it 20 × 40, red on top.
    const QString path =
        write(QStringLiteral("portrait.jpg"), testpictures::jpegWithOrientation(halves(40, 20), 6));
    const Accessible window = editor(QStringLiteral("edit.open"), path);
    ASSERT_TRUE(window) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, QStringLiteral("20 × 40 px"), testing::kDesktopWaitMs));
    press(window, Role::pushButton, u8("右に回転"));
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::label, QStringLiteral("40 × 20 px"), testing::kDesktopWaitMs));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+s")));
    EXPECT_TRUE(gone(QStringLiteral("portrait.jpg")));

    // Upright pixels, red now on the right, and orientation 1.
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return QImageReader(path).size() == QSize(40, 20); }));
    QImageReader reader(path);
    reader.setAutoTransform(false);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), QSize(40, 20));
    EXPECT_TRUE(reddish(saved.pixel(32, 10)));
    EXPECT_FALSE(reddish(saved.pixel(8, 10)));
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
}

TEST_F(ImageEditorDesktop, ClosingAnEditedPictureAsksFirst) {
    const QByteArray jpeg = testpictures::encoded(halves(40, 20), "JPEG");
    const QString path = write(QStringLiteral("asked.jpg"), jpeg);
    const Accessible window = editor(QStringLiteral("edit.open"), path);
    ASSERT_TRUE(window) << session().log().toStdString();
    press(window, Role::pushButton, u8("左に回転"));
    ASSERT_TRUE(session().window(QStringLiteral("asked.jpg*")));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+w")));
    const Accessible question = alertWith(u8("保存しない"));
    ASSERT_TRUE(question) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::find(question, Role::pushButton, u8("保存")));
    EXPECT_TRUE(DesktopSession::find(question, Role::pushButton, u8("キャンセル")));
    press(question, Role::pushButton, u8("保存しない"));
    EXPECT_TRUE(gone(QStringLiteral("asked.jpg")));
    EXPECT_EQ(readAll(path), jpeg);
}

TEST_F(ImageEditorDesktop, AGifIsSavedAsAPngCopy) {
    const QByteArray gif = readAll(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/images/anim.gif"));
    ASSERT_FALSE(gif.isEmpty());
    const QString path = write(QStringLiteral("moving.gif"), gif);
    const Accessible window = editor(QStringLiteral("edit.open"), path);
    ASSERT_TRUE(window) << session().log().toStdString();
    press(window, Role::pushButton, u8("右に回転"));
    ASSERT_TRUE(session().window(QStringLiteral("moving.gif*")));
    ASSERT_TRUE(session().key(QStringLiteral("ctrl+s")));
    EXPECT_TRUE(gone(QStringLiteral("moving.gif")));
    const QString copy = session().document(u8("moving (編集済み).png"));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return QFile::exists(copy); }));
    EXPECT_EQ(QImageReader(copy).format(), "png");
    EXPECT_EQ(readAll(path), gif);
}

TEST_F(ImageEditorDesktop, CropOpensInCropModeAndAFileThatIsNotAPictureSaysSo) {
    const QString photo = write(QStringLiteral("framed.png"), testpictures::encoded(halves(60, 40), "PNG"));
    const Accessible window = editor(QStringLiteral("edit.crop"), photo);
    ASSERT_TRUE(window) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::waitFor(window, Role::pushButton, u8("切り取る"), testing::kDesktopWaitMs));
    EXPECT_TRUE(DesktopSession::find(window, Role::pushButton, u8("リセット")));
    ASSERT_TRUE(session().key(QStringLiteral("Escape")));
    EXPECT_TRUE(DesktopSession::waitUntil([&] { return !DesktopSession::find(window, Role::pushButton, u8("切り取る")); }))
        << "Escape leaves crop mode";
    ASSERT_TRUE(session().key(QStringLiteral("Escape")));
    EXPECT_TRUE(gone(QStringLiteral("framed.png")));

    const QString text = write(QStringLiteral("notes.png"), "these are notes, not a picture\n");
    const Accessible message = editor(QStringLiteral("edit.open"), text);
    ASSERT_TRUE(message) << session().log().toStdString();
    EXPECT_TRUE(DesktopSession::waitFor(message, Role::label, u8("画像を開けませんでした"), testing::kDesktopWaitMs));
    ASSERT_TRUE(session().key(QStringLiteral("Escape")));
    EXPECT_TRUE(gone(QStringLiteral("notes.png")));
}

}  // namespace
}  // namespace zelk
