// SVG pictures draw nothing from outside themselves: a picture file they name by its path, a
// style sheet a processing instruction names, a FIFO that would block the reader for good.
// Pictures of their own (data: URLs of PNG and JPEG) and references to their own elements
// stay.

#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Image/SvgGuard.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace zelk {
namespace {

// How many pixels of the picture are mostly red.
int redPixels(const QImage& image) {
    int n = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return n;
}

QByteArray svg(const QByteArray& inside, const QByteArray& before = {}) {
    return before +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
           "height=\"40\"><rect width=\"40\" height=\"40\" fill=\"white\"/>" +
           inside + "</svg>";
}

class SvgGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QFile file(path("secret.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testpictures::encoded(testpictures::filled(40, 40, Qt::red)));
        file.close();
        QFile css(path("style.css"));
        ASSERT_TRUE(css.open(QIODevice::WriteOnly));
        css.write(".c { fill: #ff0000 }");
    }
    QByteArray path(const char* name) const { return QFile::encodeName(dir_.filePath(QString::fromLatin1(name))); }

    QTemporaryDir dir_;
};

TEST_F(SvgGuardTest, NothingOutsideThePictureIsDrawn) {
    const QByteArray red = testpictures::encoded(testpictures::filled(40, 40, Qt::red)).toBase64();
    struct Case {
        const char* name;
        QByteArray svg;
        bool redInside;  // what the picture draws of its own
    };
    const Case cases[] = {
        {"a picture file by its path",
         svg("<image width=\"40\" height=\"40\" xlink:href=\"" + path("secret.png") + "\"/>"), false},
        {"a style sheet a processing instruction names",
         svg("<rect class=\"c\" width=\"40\" height=\"40\"/>",
             "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/css\" href=\"" + path("style.css") + "\"?>"),
         false},
        {"an SVG picture of its own naming the file",
         svg("<image width=\"40\" height=\"40\" xlink:href=\"data:image/svg+xml;base64," +
             svg("<image width=\"40\" height=\"40\" xlink:href=\"" + path("secret.png") + "\"/>").toBase64() + "\"/>"),
         false},
        {"a PNG picture of its own",
         svg("<image width=\"40\" height=\"40\" xlink:href=\"data:image/png;base64," + red + "\"/>"), true},
        {"its own element used again",
         svg("<defs><rect id=\"r\" width=\"40\" height=\"40\" fill=\"#ff0000\"/></defs><use xlink:href=\"#r\"/>"),
         true},
        {"a document type naming the definitions only",
         svg("<rect width=\"40\" height=\"40\" fill=\"#ff0000\"/>",
             "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
             "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = ImageCodec::decode(c.svg);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(40, 40));
        if (c.redInside)
            EXPECT_GT(redPixels(*image), 1000);
        else
            EXPECT_EQ(redPixels(*image), 0);
        // Drawn at another size, the same.
        const std::optional<QImage> fitted = PictureDecoder::decodeToFit(c.svg, QSize(20, 20));
        ASSERT_TRUE(fitted.has_value());
        EXPECT_EQ(redPixels(*fitted) > 0, c.redInside);
    }

    // Entities could stand for anything: a picture that declares them is not drawn.
    EXPECT_FALSE(ImageCodec::decode(svg("<text>&e;</text>", "<!DOCTYPE svg [<!ENTITY e \"x\">]>")).has_value());
    EXPECT_FALSE(SvgGuard::readable(QByteArray("\x1f\x8b\x08\x00", 4)).has_value());
    // Anything but SVG is handed over as it is.
    const QByteArray png = testpictures::encoded(testpictures::filled(4, 4, Qt::red));
    EXPECT_EQ(SvgGuard::readable(png), png);
}

// A page's data: URL is read as any picture of a document: its SVG draws nothing from the
// files around it, whatever the page's own rule for local pictures.
TEST_F(SvgGuardTest, SvgOfAPagesDataUrlDrawsNoLocalFile) {
    const QByteArray picture =
        svg("<image width=\"40\" height=\"40\" xlink:href=\"" + path("secret.png") + "\"/>").toBase64();
    const DocModel model = HTMLReader::model(
        "<html><body><img src=\"data:image/svg+xml;base64," + picture + "\"></body></html>", std::nullopt);
    const DocImage* image = nullptr;
    for (const DocBlock& block : model.blocks)
        if (const auto* found = block.as<DocImage>()) image = found;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(redPixels(QImage::fromData(image->data)), 0);
}

// A FIFO named by a picture would hold the reader until someone writes to it.
TEST_F(SvgGuardTest, AFifoItNamesIsNeverOpened) {
    const QByteArray fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray picture = svg("<image width=\"40\" height=\"40\" xlink:href=\"" + fifo + "\"/>");
    std::future<bool> read = std::async(std::launch::async, [&] { return ImageCodec::decode(picture).has_value(); });
    const bool finished = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        // Let the blocked reader go, so that the test ends.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(read.get());
}

}  // namespace
}  // namespace zelk
