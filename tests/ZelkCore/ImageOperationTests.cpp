// The image actions of the engine on real files: the fixtures under tests/fixtures/images
// were made by ImageMagick, exiftool, heif-enc and cwebp; the rest is drawn here.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/EngineFixture.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkDoc/Image/ImageMetadata.h"
#include "ZelkDoc/Image/Orientation.h"
#include "ZelkShared/Localization/Localization.h"
#include "support/Cost.h"
#include "support/PictureBombs.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <functional>

using namespace zelk;
using zelk::test::TempFolder;
namespace cost = zelk::cost;

#if defined(__SANITIZE_ADDRESS__)
// The HEVC encoder keeps one allocation it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif

namespace {

// Messages are compared in the language of the process.
QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

// The path starts at the source folder fixed at compile time, so the tests do not depend on the
// working directory. ZELK_SOURCE_DIR has to be a string literal, because it is joined to the rest
// by the compiler.
QByteArray fixture(const char* name) {
    return TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/images/") + QLatin1String(name));
}

// Backups go to a private cache folder.
class ImageOperations : public zelk::test::EngineFixture {};

// The picture of a file as a viewer shows it: decoded, orientation applied.
QImage shown(const QString& path) {
    const QByteArray bytes = TempFolder::read(path);
    const std::optional<ImageProbe> probe = ImageFile::probe(bytes);
    // Unrecognized bytes give a null image, whose size then fails the caller's comparison.
    if (!probe) return {};
    ImageFile::Decoded decoded = ImageFile::decode(bytes, *probe);
    // Some decoders hand over the picture already turned. Applying the orientation again would
    // turn it twice, so the tag is read only when the decoder left it alone.
    if (decoded.containerOriented) return decoded.image;
    const int orientation = ImageMetadata::read(bytes).orientation();
    return Orientation::fromExif(orientation).apply(decoded.image);
}

// The limits are wide because lossy formats shift colours: (224, 32, 32) still passes after some
// drift, while the blue (32, 96, 192) stays well outside.
bool reddish(QRgb c) { return qRed(c) > 160 && qGreen(c) < 100 && qBlue(c) < 100; }
bool bluish(QRgb c) { return qBlue(c) > 140 && qRed(c) < 100; }

// Where the red quadrant of the 64 × 48 fixture lies once shown.
enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

// Samples one eighth in from the edges, away from the seams between the quadrants where
// compression blurs: at 64 × 48 these are (8, 6), (55, 6) and (8, 41). Bottom right is the answer
// when none of the three is red, so a picture without any red gives it too.
Corner redCorner(const QImage& image) {
    const int w = image.width(), h = image.height();
    if (reddish(image.pixel(w / 8, h / 8))) return Corner::topLeft;
    if (reddish(image.pixel(w - 1 - w / 8, h / 8))) return Corner::topRight;
    if (reddish(image.pixel(w / 8, h - 1 - h / 8))) return Corner::bottomLeft;
    return Corner::bottomRight;
}

// A format that Qt has no writer for gives an empty array. The test of formats that cannot be
// written checks for that before it uses the bytes.
QByteArray encoded(const QImage& image, const char* format, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QImage filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    // A new QImage has undefined contents, so it has to be filled before use.
    image.fill(colour);
    return image;
}

// PNG signature and IHDR claiming any size, with no pixel data behind it.
QByteArray pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The checksum of a PNG chunk covers its type and data but not its length, so those two are
    // gathered first and the length is put in front later.
    QByteArray chunk("IHDR", 4);
    // PNG numbers are big-endian: 100000 is 0x000186A0 and goes out as 00 01 86 A0.
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) chunk.append(static_cast<char>((v >> shift) & 0xFF));
    // The bytes include zeros, so the length of 5 has to be given; otherwise the text would end at
    // the first zero. They declare eight bits a channel and RGB.
    chunk.append("\x08\x02\x00\x00\x00", 5);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char ch : chunk) {
        // The cast keeps a byte above 0x7F from being sign-extended, which would flip the upper
        // bits of the checksum.
        crc ^= static_cast<std::uint8_t>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    // The checksum has to be right, or a reader could reject the header as damaged before it looks
    // at the size, and the tests would see the wrong refusal.
    crc ^= 0xFFFFFFFFu;
    // Thirteen bytes of data: four for the width, four for the height and the five above. The type
    // does not count.
    png.append("\x00\x00\x00\x0d", 4);  // the chunk's length
    png += chunk;
    for (int shift = 24; shift >= 0; shift -= 8) png.append(static_cast<char>((crc >> shift) & 0xFF));
    return png;
}

}  // namespace

// ---- the camera JPEG: orientation 6, GPS, a thumbnail, 64 × 48 stored with red top left

TEST_F(ImageOperations, CopiesOfTheCameraJpegAreUprightWithCorrectedMetadata) {
    struct Case {
        const char* action;
        const char* output;
        QSize size;
        bool keepsLocation;
    } cases[] = {
        {"to.png", "photo.png", {48, 64}, true},
        {"to.tiff", "photo.tiff", {48, 64}, true},
        {"to.heic", "photo.heic", {48, 64}, true},
        {"img.resize.50", "photo (24×32).jpg", {24, 32}, true},
        {"img.resize.25", "photo (12×16).jpg", {12, 16}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A folder for each case keeps the plain names free, so no output is moved on to a
        // numbered one.
        TempFolder folder;
        const QString source = folder.put("photo.jpg", fixture("orientation6-gps.jpg"));
        const EngineResult result = run(c.action, {source});
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_EQ(QFileInfo(result.outputs[0]).fileName(), QString::fromUtf8(c.output));
        EXPECT_TRUE(result.backups.empty());
        const QImage image = shown(result.outputs[0]);
        // Orientation 6 turns the stored 64 × 48 into 48 × 64 as shown. Sizes and names follow the
        // shown picture: half of it is 24 × 32, not 32 × 24.
        EXPECT_EQ(image.size(), c.size);
        // Stored at the top left, the red lies at the top right after one quarter turn. A turn
        // left out would leave it at the top left.
        EXPECT_EQ(redCorner(image), Corner::topRight);
        const ImageMetadata metadata = ImageMetadata::read(TempFolder::read(result.outputs[0]));
        // The pixels are already upright, so the tag has to say 1. Keeping the 6 would make a
        // viewer turn the copy again.
        EXPECT_EQ(metadata.orientation(), 1);
        EXPECT_FALSE(metadata.hasThumbnail());
        if (c.keepsLocation) {
            EXPECT_TRUE(metadata.hasLocation());
            EXPECT_EQ(metadata.value("Exif.Image.Make"), "TestCam");
            // The dimensions recorded in the metadata have to follow the new pixels, also after a
            // resize.
            EXPECT_EQ(metadata.pixelDimensions(), c.size);
        }
        EXPECT_EQ(TempFolder::read(source), fixture("orientation6-gps.jpg"));  // the original untouched
    }
}

TEST_F(ImageOperations, TurnsAreLosslessInPlaceAndUndoRestoresTheBytes) {
    struct Case {
        const char* action;
        Corner red;
        QSize size;
        const char* message;
    } cases[] = {
        // Shown, the fixture is 48 × 64 with red top right.
        {"img.rotate.right", Corner::bottomRight, {64, 48}, "回転しました"},
        {"img.rotate.left", Corner::topLeft, {64, 48}, "回転しました"},
        {"img.flip.h", Corner::topLeft, {48, 64}, "反転しました"},
        {"img.flip.v", Corner::bottomRight, {48, 64}, "反転しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        TempFolder folder;
        const QString path = folder.put("photo.jpg", fixture("orientation6-gps.jpg"));
        const EngineResult result = run(c.action, {path});
        EXPECT_EQ(result.message, text(c.message));
        ASSERT_EQ(result.backups.size(), 1u);
        // The action works in place: the output is the source path itself, and the one backup
        // holds the earlier bytes.
        EXPECT_EQ(result.outputs, std::vector<QString>{path});
        const QImage image = shown(path);
        EXPECT_EQ(image.size(), c.size);
        // From the top right, a right turn takes the red to the bottom right and a left turn to
        // the top left. The flips take it to the top left across and to the bottom right down.
        EXPECT_EQ(redCorner(image), c.red);
        const ImageMetadata metadata = ImageMetadata::read(TempFolder::read(path));
        EXPECT_EQ(metadata.orientation(), 1);
        EXPECT_FALSE(metadata.hasThumbnail());
        EXPECT_TRUE(metadata.hasLocation());  // turning removes nothing else
        // The backup lies in the private cache, so nothing may appear beside the picture.
        EXPECT_EQ(folder.entries(), QStringList{"photo.jpg"});
        SafeWrite::restore(result.backups[0]);
        // Undo is compared byte by byte, which also covers the old orientation tag and the
        // thumbnail.
        EXPECT_EQ(TempFolder::read(path), fixture("orientation6-gps.jpg"));
    }
}

TEST_F(ImageOperations, SeveralImagesInOneRunAreEachTurned) {
    const QString a = dir.put("a.jpg", fixture("orientation6-gps.jpg"));
    const QString b = dir.put("b.png", encoded(filled(30, 10, Qt::red), "png"));
    const EngineResult result = run("img.rotate.left", {a, b});
    // One backup for each file, so each can be undone by itself.
    EXPECT_EQ(result.backups.size(), 2u);
    // Shown as 48 × 64 before the turn, because of its tag, and as 64 × 48 after it. The PNG has
    // no tag and goes from 30 × 10 to 10 × 30.
    EXPECT_EQ(shown(a).size(), QSize(64, 48));
    EXPECT_EQ(shown(b).size(), QSize(10, 30));
}

TEST_F(ImageOperations, JpegWithPartialBlocksIsTurnedThroughItsPixels) {
    // JPEG stores blocks of at least 8 × 8 pixels, and 61 × 45 does not divide into them: 5 pixels
    // are left over on each side. Moving whole blocks cannot turn such a picture exactly.
    QImage picture = filled(61, 45, QColor(0x20, 0x60, 0xc0));
    // The temporary painter ends with this statement, so the drawing is finished before the
    // picture is encoded.
    QPainter(&picture).fillRect(0, 0, 30, 22, QColor(0xe0, 0x20, 0x20));
    const QString path = dir.put("odd.jpg", encoded(picture, "jpeg", 95));
    run("img.rotate.right", {path});
    const QImage image = shown(path);
    // The exact size shows that no partial block was cut off: trimming to whole blocks of 8 would
    // give 40 × 56.
    EXPECT_EQ(image.size(), QSize(45, 61));
    EXPECT_EQ(redCorner(image), Corner::topRight);
}

TEST_F(ImageOperations, StripMetadataRemovesLocationAndAppliesTheOrientation) {
    const QString path = dir.put("photo.jpg", fixture("orientation6-gps.jpg"));
    const EngineResult result = run("img.stripmeta", {path});
    EXPECT_EQ(result.message, text("位置情報などを削除しました"));
    ASSERT_EQ(result.backups.size(), 1u);
    const QByteArray bytes = TempFolder::read(path);
    const ImageMetadata metadata = ImageMetadata::read(bytes);
    EXPECT_FALSE(metadata.hasLocation());
    EXPECT_FALSE(metadata.hasThumbnail());
    // A missing key reads as an empty string, so this says that the tag is gone.
    EXPECT_EQ(metadata.value("Exif.Image.Make"), "");
    EXPECT_EQ(metadata.value("Xmp.dc.creator"), "");
    const QImage image = shown(path);
    // The orientation tag goes with the rest, so the turn has to be put into the pixels first.
    // Otherwise the picture would lie on its side from now on.
    EXPECT_EQ(image.size(), QSize(48, 64));
    EXPECT_EQ(redCorner(image), Corner::topRight);
    SafeWrite::restore(result.backups[0]);
    EXPECT_EQ(TempFolder::read(path), fixture("orientation6-gps.jpg"));
}

TEST_F(ImageOperations, StripMetadataOfAHeicWritesANewFileWithoutLocation) {
    const QString jpeg = dir.put("photo.jpg", fixture("orientation6-gps.jpg"));
    const QString heic = run("to.heic", {jpeg}).outputs.at(0);
    // Makes sure there is a location to remove. Without this, the check after the run could pass
    // on a file that never had one.
    ASSERT_TRUE(ImageMetadata::read(TempFolder::read(heic)).hasLocation());
    const EngineResult result = run("img.stripmeta", {heic});
    ASSERT_EQ(result.backups.size(), 1u);
    // Read back from the same path: the new contents take the place of the old, which the backup
    // keeps.
    const QByteArray bytes = TempFolder::read(heic);
    EXPECT_FALSE(ImageMetadata::read(bytes).hasLocation());
    EXPECT_EQ(ImageMetadata::read(bytes).value("Exif.Image.Make"), "");
    const QImage image = shown(heic);
    EXPECT_EQ(image.size(), QSize(48, 64));
    EXPECT_EQ(redCorner(image), Corner::topRight);
}

TEST_F(ImageOperations, StripMetadataKeepsTheColourProfile) {
    QImage picture = filled(32, 32, QColor(200, 40, 40));
    // The colour values mean something else under another profile, so removing it together with
    // the metadata would change how the picture looks. Qt names the primaries of Display P3
    // DciP3D65, which is what the check below compares.
    picture.setColorSpace(QColorSpace::DisplayP3);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"p3.jpg", encoded(picture, "jpeg")}, {"p3.png", encoded(picture, "png")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.put(c.name, c.bytes);
        run("img.stripmeta", {path});
        EXPECT_EQ(shown(path).colorSpace().primaries(), QColorSpace::Primaries::DciP3D65);
    }
}

// ---- other formats

TEST_F(ImageOperations, ConversionsOfEachFormat) {
    QImage p3 = filled(32, 32, QColor(200, 40, 40));
    p3.setColorSpace(QColorSpace::DisplayP3);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* action;
        const char* output;
        QSize size;
        std::function<void(const QImage&)> check;
    } cases[] = {
        {"cmyk.jpg",
         fixture("cmyk.jpg"),
         "to.png",
         "cmyk.png",
         {32, 32},
         [](const QImage& i) {
             // Orange at the top, blue at the bottom, as ImageMagick drew it before CMYK.
             EXPECT_GT(qRed(i.pixel(16, 0)), 200);
             // Rows 0 and 31 are the first and the last of 32. The limits are loose because the
             // way through CMYK does not keep colours exactly.
             EXPECT_LT(qBlue(i.pixel(16, 0)), 80);
             EXPECT_GT(qBlue(i.pixel(16, 31)), 180);
         }},
        {"p3.jpg",
         encoded(p3, "jpeg"),
         "to.png",
         "p3.png",
         {32, 32},
         [](const QImage& i) { EXPECT_EQ(i.colorSpace().primaries(), QColorSpace::Primaries::DciP3D65); }},
        {"p3.png",
         encoded(p3, "png"),
         "to.heic",
         "p3.heic",
         {32, 32},
         [](const QImage& i) { EXPECT_EQ(i.colorSpace().primaries(), QColorSpace::Primaries::DciP3D65); }},
        {"alpha.png",
         fixture("rgba16.png"),
         "to.jpeg",
         "alpha.jpeg",
         {40, 30},
         [](const QImage& i) {
             // JPEG has no alpha channel, so the transparent picture has to be laid on a
             // background first.
             EXPECT_FALSE(i.hasAlphaChannel());
             // Half-transparent red on white at the top.
             EXPECT_GT(qRed(i.pixel(20, 0)), 240);
             // Half red over white leaves green at about 127 and red near 255. Over black, green
             // would be 0 and red about half, and both checks would fail.
             EXPECT_GT(qGreen(i.pixel(20, 0)), 100);
         }},
        {"photo.heic",
         fixture("photo.heic"),
         "to.jpeg",
         "photo.jpeg",
         {64, 48},
         [](const QImage& i) { EXPECT_EQ(redCorner(i), Corner::topLeft); }},
        {"photo.webp",
         fixture("photo.webp"),
         "to.png",
         "photo.png",
         {64, 48},
         [](const QImage& i) { EXPECT_EQ(redCorner(i), Corner::topLeft); }},
        {"pages.tiff",
         fixture("pages.tiff"),
         "to.png",
         "pages.png",
         {24, 16},
         [](const QImage& i) { EXPECT_TRUE(reddish(i.pixel(3, 3))); }},  // the first page
        {"anim.gif",
         fixture("anim.gif"),
         "to.png",
         "anim.png",
         {20, 20},
         [](const QImage& i) { EXPECT_TRUE(reddish(i.pixel(3, 3))); }},
        {"dot.png",
         encoded(filled(1, 1, Qt::blue), "png"),
         "to.jpeg",
         "dot.jpeg",
         {1, 1},
         [](const QImage& i) { EXPECT_TRUE(bluish(i.pixel(0, 0))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.put(c.name, c.bytes);
        const EngineResult result = run(c.action, {path});
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_EQ(QFileInfo(result.outputs[0]).fileName(), QString::fromUtf8(c.output));
        const QImage image = shown(result.outputs[0]);
        EXPECT_EQ(image.size(), c.size);
        // Each check looks at what its format puts at risk: colours, profile, transparency, or
        // which picture of several is taken.
        c.check(image);
    }
}

TEST_F(ImageOperations, ConvertingToTheFilesOwnFormatIsRefused) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* action;
    } cases[] = {
        {"a.jpg", fixture("orientation6-gps.jpg"), "to.jpeg"},
        {"a.heic", fixture("photo.heic"), "to.heic"},
        {"a.tif", fixture("pages.tiff"), "to.tiff"},
        {"a.png", fixture("rgba16.png"), "to.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.put(c.name, c.bytes);
        // The spelling does not matter: a.jpg is refused for to.jpeg and a.tif for to.tiff, though
        // neither extension matches the name of the target.
        EXPECT_EQ(failure(c.action, path), text("すでにこの形式です"));
        EXPECT_EQ(folder.entries(), QStringList{c.name});
    }
}

TEST_F(ImageOperations, TurnsOfOtherFormatsKeepTheirFormat) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {"photo.heic", fixture("photo.heic"), {48, 64}},
        {"photo.webp", fixture("photo.webp"), {48, 64}},
        {"alpha.png", fixture("rgba16.png"), {30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.put(c.name, c.bytes);
        // Taken from the contents before the run, since the name stays the same and would not show
        // a change of format.
        const ImageProbe before = *ImageFile::probe(c.bytes);
        const EngineResult result = run("img.rotate.right", {path});
        ASSERT_EQ(result.backups.size(), 1u);
        const QByteArray after = TempFolder::read(path);
        EXPECT_EQ(ImageFile::probe(after)->format, before.format);
        const QImage image = shown(path);
        EXPECT_EQ(image.size(), c.size);
        // The names that start with p are the two photos with the red quadrant, which goes from
        // the top left to the top right. A new case whose name starts with p is held to the same
        // check.
        if (c.name[0] == 'p') {
            EXPECT_EQ(redCorner(image), Corner::topRight);
        } else {
            // Four channels of 16 bits make 64. Passing through an ordinary 8-bit image would give
            // 32.
            EXPECT_EQ(image.depth(), 64);  // still 16 bits a channel
        }
        SafeWrite::restore(result.backups[0]);
        EXPECT_EQ(TempFolder::read(path), c.bytes);
    }
}

TEST_F(ImageOperations, FilesOfSeveralImagesAreNeverRewrittenInPlace) {
    struct Case {
        const char* name;
        const char* fixture;
    } cases[] = {{"pages.tiff", "pages.tiff"}, {"anim.gif", "anim.gif"}};
    for (const Case& c : cases) {
        // All three actions write over the source. Here they are refused, so the further pages or
        // frames cannot be lost.
        for (const char* action : {"img.rotate.right", "img.flip.h", "img.stripmeta"}) {
            SCOPED_TRACE(std::string(c.name) + " " + action);
            TempFolder folder;
            const QString path = folder.put(c.name, fixture(c.fixture));
            // Just the start is compared, because the kind and the action follow in brackets.
            EXPECT_TRUE(failure(action, path).startsWith(text("この組み合わせには対応していません")));
            EXPECT_EQ(TempFolder::read(path), fixture(c.fixture));
            EXPECT_EQ(folder.entries(), QStringList{c.name});
        }
    }
}

// A picture in a format we cannot write is never rewritten in place, and the refusal names its
// own format, not the one its copies would take.
TEST_F(ImageOperations, TurnsOfFormatsWeCannotWriteNameTheFilesOwnFormat) {
    // One bit a pixel, the depth that PBM and XBM store.
    const QImage picture = filled(16, 8, Qt::black, QImage::Format_Mono);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* format;
    } cases[] = {{"mark.pbm", encoded(picture, "pbm"), "PBM"},
                 {"mark.xbm", encoded(picture, "xbm"), "XBM"},
                 {"gray.pgm", encoded(filled(16, 8, Qt::gray), "pgm"), "PGM"},
                 // The contents decide, not the name.
                 {"named.png", encoded(picture, "xbm"), "XBM"}};
    for (const auto& c : cases) {
        for (const char* action : {"img.rotate.right", "img.flip.v"}) {
            SCOPED_TRACE(std::string(c.name) + " " + action);
            // An encoder that gave nothing would lead to a refusal for another reason, so the
            // bytes are checked first.
            ASSERT_FALSE(c.bytes.isEmpty());
            TempFolder folder;
            const QString path = folder.put(c.name, c.bytes);
            const QString message = failure(action, path);
            EXPECT_TRUE(message.startsWith(text("この組み合わせには対応していません"))) << message.toStdString();
            // The arrow belongs to the search: the format has to stand on the left as the source,
            // not just anywhere in the text.
            EXPECT_TRUE(message.contains(QLatin1String(c.format) + QStringLiteral(" → "))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("PNG"))) << message.toStdString();
            EXPECT_EQ(TempFolder::read(path), c.bytes);
        }
    }
}

// A GIF of one picture (saved by ImageMagick) is turned in place and stays a GIF of the very
// same pixels, moved; Undo gives the file back.
TEST_F(ImageOperations, ASingleGifIsTurnedInPlaceWithItsOwnColours) {
    const QString source = QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/sweep/photo.gif");
    // Kept for the whole test: each case starts from these bytes, and Undo has to give them back.
    const QByteArray original = TempFolder::read(source);
    ASSERT_FALSE(original.isEmpty());
    // Both sides are brought to ARGB32, so colours and alpha are compared whatever palette the
    // file holds.
    const QImage before = shown(source).convertToFormat(QImage::Format_ARGB32);
    // The maps count from 0, hence the minus 1. A right turn sends (0, 0) to (height - 1, 0), the
    // top right corner; a left turn sends it to (0, width - 1), the bottom left.
    struct Case {
        const char* action;
        // Where pixel (x, y) of the original goes, in a picture of the new size.
        std::function<QPoint(int x, int y)> to;
        bool swapsSides;
    } cases[] = {
        {"img.rotate.right", [&](int x, int y) { return QPoint(before.height() - 1 - y, x); }, true},
        {"img.rotate.left", [&](int x, int y) { return QPoint(y, before.width() - 1 - x); }, true},
        {"img.flip.h", [&](int x, int y) { return QPoint(before.width() - 1 - x, y); }, false},
        {"img.flip.v", [&](int x, int y) { return QPoint(x, before.height() - 1 - y); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        TempFolder folder;
        const QString path = folder.put("photo.gif", original);
        const EngineResult result = run(c.action, {path});
        ASSERT_EQ(result.backups.size(), 1u);
        EXPECT_EQ(result.outputs, std::vector<QString>{path});
        const QByteArray after = TempFolder::read(path);
        EXPECT_EQ(ImageFile::probe(after)->format, ImageFormat::gif);
        const QImage turned = shown(path).convertToFormat(QImage::Format_ARGB32);
        // Has to stop the test on a mismatch, because the maps would then point outside the turned
        // picture.
        ASSERT_EQ(turned.size(), c.swapsSides ? before.size().transposed() : before.size());
        // Counting the matches gives one failure with a number instead of one for each wrong
        // pixel.
        int moved = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (turned.pixel(c.to(x, y)) == before.pixel(x, y)) ++moved;
        // Without any tolerance: choosing a new palette or dithering would change some pixels and
        // show here.
        EXPECT_EQ(moved, before.width() * before.height());
        EXPECT_EQ(folder.entries(), QStringList{QStringLiteral("photo.gif")});
        SafeWrite::restore(result.backups[0]);
        EXPECT_EQ(TempFolder::read(path), original);
    }
}

// ---- sizes and the guard

TEST_F(ImageOperations, ResizeNeverEnlargesAndTakesTheCustomEdge) {
    QImage big = filled(300, 200, Qt::darkGreen);
    struct Case {
        const char* action;
        // Wider than an int and optional, so the table can tell a size that was not given from
        // zero, and can ask for one that no int holds.
        std::optional<std::int64_t> edge;
        const char* output;  // nullptr: fails with "サイズを指定してください"
        QSize size;
    } cases[] = {
        {"img.resize.custom", 120, "big (120×80).png", {120, 80}},
        {"img.resize.custom", std::nullopt, nullptr, {}},
        {"img.resize.custom", 0, nullptr, {}},
        {"img.resize.custom", -5, nullptr, {}},
        // Far beyond the image (and any int): the copy keeps the size.
        {"img.resize.custom", std::int64_t{1} << 60, "big (300×200).png", {300, 200}},
        {"img.resize.1080", std::nullopt, "big (300×200).png", {300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output ? c.output : "fails");
        TempFolder folder;
        const QString path = folder.put("big.png", encoded(big, "png"));
        EngineOptions options;
        options.resizeLongEdge = c.edge;
        // A missing, zero or negative edge is an error for the custom action. The fixed 1080 needs
        // no edge and works without one.
        if (!c.output) {
            EXPECT_EQ(failure(c.action, path, options), text("サイズを指定してください"));
            continue;
        }
        const EngineResult result = run(c.action, {path}, options);
        EXPECT_EQ(result.message, text("サイズを変更しました"));
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_EQ(QFileInfo(result.outputs[0]).fileName(), QString::fromUtf8(c.output));
        // The long edge becomes 120 and the other follows in proportion: 200 × 120 / 300 = 80. An
        // edge above 300 leaves both sides alone, and the name states the size that resulted, not
        // the one asked for.
        EXPECT_EQ(shown(result.outputs[0]).size(), c.size);
    }
}

TEST_F(ImageOperations, ResizedSixteenBitAlphaStaysSixteenBitWithAlpha) {
    const QString path = dir.put("alpha.png", fixture("rgba16.png"));
    const EngineResult result = run("img.resize.50", {path});
    const QImage image = shown(result.outputs.at(0));
    EXPECT_EQ(image.size(), QSize(20, 15));
    EXPECT_TRUE(image.hasAlphaChannel());
    // Four channels of 16 bits. The size alone would not show a loss of depth during scaling.
    EXPECT_EQ(image.depth(), 64);
    const QImage source = shown(path);
    // Three points down the middle column, each compared with the source at twice its position:
    // (10, 7) with (20, 14). Scaling mixes neighbouring pixels, hence the tolerance of 8 out of
    // 255.
    for (QPoint at : {QPoint(10, 0), QPoint(10, 7), QPoint(10, 14)})
        EXPECT_NEAR(qAlpha(image.pixel(at)), qAlpha(source.pixel(at * 2)), 8) << at.y();
}

TEST_F(ImageOperations, HeadersBeyondTheGuardOrWithoutSizeAreRefusedForEveryAction) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"bomb.png", pngHeaderOnly(100000, 100000), "ファイルが大きすぎます"},
        {"nosize.png", pngHeaderOnly(0, 0), "画像を開けませんでした"},
        {"junk.png", QByteArray("not an image at all"), "画像を開けませんでした"},
    };
    for (const Case& c : cases) {
        // Copies, changes in place and background removal all have to give the same answer for the
        // same bytes.
        for (const char* action : {"to.jpeg", "img.resize.50", "img.rotate.right", "img.compress.standard",
                                   "img.removebg", "img.stripmeta"}) {
            SCOPED_TRACE(std::string(c.name) + " " + action);
            TempFolder folder;
            const QString path = folder.put(c.name, c.bytes);
            // There is no pixel data behind the two headers, so "too large" for 100,000 × 100,000
            // has to come from the declared size, before any decoding.
            EXPECT_EQ(failure(action, path), text(c.message));
            EXPECT_EQ(folder.entries(), QStringList{c.name});
        }
    }
}

// ---- compression

TEST_F(ImageOperations, CompressionLevelsShrinkAPhotoAndTagTheCopy) {
    // A noisy picture that the encoder cannot squeeze for free.
    QImage photo(800, 600, QImage::Format_RGB32);
    // A fixed seed gives the same noise in each run, so the sizes compared below do not vary by
    // chance.
    QRandomGenerator random(7);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y,
                           qRgb((x / 3 + static_cast<int>(random.bounded(40))) % 256,
                                (y / 3 + static_cast<int>(random.bounded(40))) % 256, (x + y) % 256));
    // A high quality leaves the encoder something to take away even at the light level.
    const QByteArray original = encoded(photo, "jpeg", 97);
    struct Case {
        const char* action;
        const char* tag;
    } cases[] = {
        {"img.compress.light", "軽め"},
        {"img.compress.standard", "標準"},
        {"img.compress.strong", "強め"},
    };
    // Starts with the original, so the light level already has to be smaller than the source. From
    // there each level must beat the one before, which makes the order of the table part of the
    // test.
    qint64 previous = original.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Puts the same original in place for each level. The copies can share the folder because
        // their tags differ.
        const QString path = dir.put("photo.jpg", original);
        const EngineResult result = run(c.action, {path});
        EXPECT_EQ(result.message, text("圧縮しました"));
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_EQ(QFileInfo(result.outputs[0]).fileName(), QString("photo (%1).jpg").arg(text(c.tag)));
        const qint64 size = QFileInfo(result.outputs[0]).size();
        EXPECT_LT(size, previous);
        previous = size;
        // The saving has to come from the encoding and not from fewer pixels.
        EXPECT_EQ(shown(result.outputs[0]).size(), QSize(800, 600));
    }
}

TEST_F(ImageOperations, CompressionWithoutGainWritesNothing) {
    // One pixel at zlib's highest level: nothing left to take away.
    const QString path = dir.put("dot.png", ImageFile::encode(filled(1, 1, Qt::gray), ImageFormat::png, {0.9, true}));
    EXPECT_EQ(failure("img.compress.strong", path), text("これ以上小さくできませんでした"));
    // The attempt that brought no gain must not stay behind as a file.
    EXPECT_EQ(dir.entries(), QStringList{"dot.png"});
}

// ---- background removal

TEST_F(ImageOperations, RemoveBackgroundCutsOutTheSubject) {
    QImage scene(240, 180, QImage::Format_RGB32);
    scene.fill(QColor(235, 235, 230));
    {
        // The painter lives in a block of its own, so it has finished with the picture before the
        // picture is encoded.
        QPainter painter(&scene);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(180, 40, 30));
        // Centre (120, 90) with radii 55 and 50: the subject reaches from 65 to 175 across and
        // from 40 to 140 down, well away from the edges.
        painter.drawEllipse(QPointF(120, 90), 55, 50);
        painter.setBrush(QColor(40, 60, 150));
        painter.drawEllipse(QPointF(120, 90), 20, 20);
    }
    const QString path = dir.put("subject.jpg", encoded(scene, "jpeg", 95));
    const EngineResult result = run("img.removebg", {path});
    EXPECT_EQ(result.message, text("背景を削除しました"));
    ASSERT_EQ(result.outputs.size(), 1u);
    // The source is a JPEG, but the result needs transparency and so becomes a PNG.
    EXPECT_EQ(QFileInfo(result.outputs[0]).fileName(), QString("subject (%1).png").arg(text("背景なし")));
    const QImage cut = shown(result.outputs[0]);
    ASSERT_EQ(cut.size(), scene.size());
    // Each point lies two pixels in from its corner and must be fully transparent, not just faint.
    for (QPoint corner : {QPoint(2, 2), QPoint(237, 2), QPoint(2, 177), QPoint(237, 177)})
        EXPECT_EQ(qAlpha(cut.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // The blue disc inside the red one belongs to the subject and must not become a hole.
    EXPECT_EQ(qAlpha(cut.pixel(120, 90)), 255);
    // Thirty pixels above the centre: outside the blue disc of radius 20, inside the red one,
    // which is 50 high there.
    EXPECT_EQ(qAlpha(cut.pixel(120, 60)), 255);
}

TEST_F(ImageOperations, RemoveBackgroundOfAPlainPictureFindsNoSubject) {
    const QString path = dir.put("plain.png", encoded(filled(200, 150, QColor(90, 120, 200)), "png"));
    // One flat colour has nothing that stands out, so the action fails instead of writing a copy
    // that is all transparent or unchanged.
    EXPECT_EQ(failure("img.removebg", path), text("被写体が見つかりませんでした"));
    EXPECT_EQ(dir.entries(), QStringList{"plain.png"});
}

// A PNG of a few megabytes at the pixel guard would take gigabytes decoded and turned: the
// operation weighs what it holds before it decodes, and a copy smaller than the picture is
// read at the size it needs.
TEST_F(ImageOperations, AnOperationIsBoundedInTheMemoryItTakesWhole) {
    // 288 million pixels: at four bytes each, some 1,150 MB for one decoded copy.
    const QByteArray huge = picturebombs::blackRgbPng(18000, 16000);
    // Keeps the point of the test: the file itself is small, so its size on disk gives no warning.
    ASSERT_LT(huge.size(), 8'000'000);
    for (const char* action : {"to.jpeg", "img.rotate.right", "img.removebg"}) {
        SCOPED_TRACE(action);
        TempFolder folder;
        const QString path = folder.put("huge.png", huge);
        QString message;
        // The failure is caught inside the measured call, so the cost covers the whole attempt, up
        // to the message.
        const cost::Spent spent = cost::of([&] { message = failure(action, path); });
        EXPECT_EQ(message, text("ファイルが大きすぎます"));
        // Far below one decoded copy, so the refusal has to come before the pixels are unpacked.
        EXPECT_LT(spent.memoryMB, 150);
        EXPECT_LT(spent.seconds, 10);
        EXPECT_EQ(folder.entries(), QStringList{"huge.png"});
    }

    // 48 million pixels, some 190 MB decoded whole, read row by row (a PNG) or decoded at a
    // reduced size (a WebP) for a copy 1,000 wide.
    QByteArray webp;
    {
        // Four bytes a pixel for 8000 × 6000 makes 192 MB.
        QImage black(8000, 6000, QImage::Format_RGB32);
        black.fill(Qt::black);
        QBuffer buffer(&webp);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QImageWriter(&buffer, "webp").write(black));
    }
    const std::pair<const char*, QByteArray> pictures[] = {{"large.png", picturebombs::blackRgbPng(8000, 6000)},
                                                           {"large.webp", webp}};
    for (const auto& [name, bytes] : pictures) {
        SCOPED_TRACE(name);
        const QString path = dir.put(name, bytes);
        EngineOptions options;
        // One eighth of the width: 8000 becomes 1000 and 6000 becomes 750.
        options.resizeLongEdge = 1000;
        EngineResult result;
        const cost::Spent spent = cost::of([&] { result = run("img.resize.custom", {path}, options); });
        // Less than the whole picture decoded, so reading it in full and then scaling would fail
        // here.
        EXPECT_LT(spent.memoryMB, 150);
        ASSERT_EQ(result.outputs.size(), 1u);
        const QImage copy = shown(result.outputs[0]);
        EXPECT_EQ(copy.size(), QSize(1000, 750));
        // The sources have no transparency, and the way through a reduced read must not add an
        // alpha channel.
        EXPECT_FALSE(copy.hasAlphaChannel());
        EXPECT_EQ(qGray(copy.pixel(500, 300)), 0);
    }
}
