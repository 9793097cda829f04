/*
 * Checks image decoding, size limits and encoding by feeding them bytes whose right answer is
 * known beforehand. The helpers assemble PNG, JPEG, HEIC and WebP data in memory, sometimes with
 * headers that disagree with the content, and two tests read stored samples instead. Each test
 * passes such bytes to the codec and compares sizes, pixels, formats or the absence of a result
 * with what the fixture was built to give. Where a failure could have an innocent cause, a control
 * step first shows that the fixture is sound. The two memory tests read a figure kept for the
 * whole process, so their readings depend on what ran earlier in it.
 */
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/ImageError.h"
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkDoc/Image/PictureDecoder.h"

#include "ZelkDoc/Model/SafeInt.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <libheif/heif.h>

#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

using namespace zelk;

#if defined(__SANITIZE_ADDRESS__)
// The HEVC encoder behind the HEIC fixture keeps one allocation it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif

namespace {

// --- PNG built by hand, so the header can claim any size -------------------------------

std::uint32_t crc32(const QByteArray& bytes) {
    // Built once, on the first call. Entry n is what eight shifts with the reflected polynomial
    // make of the byte n, so the loop below needs one lookup per byte instead of eight steps.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // PNG's CRC starts from all ones and is inverted at the end. For empty input the two cancel
    // and the result is 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) c = table[(c ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG and zlib both store their numbers with the highest byte first: 20000, or 0x4E20, becomes 00
// 00 4E 20.
void appendBE32(QByteArray& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the CRC covers type and data but not the length. The
// type must have four characters, because exactly four are copied. Empty data still gives a valid
// chunk of 12 bytes.
void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    appendBE32(png, static_cast<std::uint32_t>(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    appendBE32(png, crc32(typed));
}

// Signature and an 8-bit greyscale IHDR; the image data, if any, follows.
QByteArray pngHeader(std::uint32_t width, std::uint32_t height) {
    // The result is 33 bytes long: 8 of signature, then 4 of length, 4 of type, 13 of data and 4
    // of CRC. GuardDecidesAtTheLimit relies on that number when it swaps headers.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBE32(ihdr, width);
    appendBE32(ihdr, height);
    // The count is passed explicitly because the zero bytes would otherwise end the string early.
    ihdr.append("\x08\x00\x00\x00\x00", 5);  // depth 8, greyscale, deflate, no filter, no interlace
    appendChunk(png, "IHDR", ihdr);
    return png;
}

// A zlib stream of `count` zero bytes, written directly in fixed-Huffman DEFLATE: one
// literal zero, then back-references of distance 1. A few megabytes stand for hundreds.
QByteArray zeroStream(std::uint64_t count) {
    // Read as one number these two bytes are 30721, a multiple of 31, which zlib demands of its
    // header.
    QByteArray out("\x78\x01", 2);
    // Bits wait here until they fill a byte. After each put fewer than 8 remain, so a 64-bit store
    // has ample room for the short codes used below.
    std::uint64_t bits = 0;
    int used = 0;
    auto put = [&](std::uint32_t value, int n) {  // LSB first
        bits |= static_cast<std::uint64_t>(value) << used;
        used += n;
        while (used >= 8) {
            out.append(static_cast<char>(bits & 0xFF));
            bits >>= 8;
            used -= 8;
        }
    };
    // The reversal lets put, which sends the lowest bit first, send a code from its top bit. The
    // 8-bit code 0x30 (00110000) is handed over as 0x0C (00001100).
    auto putCode = [&](std::uint32_t code, int n) {  // Huffman codes go MSB first
        std::uint32_t reversed = 0;
        for (int i = 0; i < n; ++i) reversed |= ((code >> i) & 1) << (n - 1 - i);
        put(reversed, n);
    };
    put(1, 1);         // final block
    put(1, 2);         // fixed Huffman
    // A back-reference needs an earlier byte to copy, so the first zero has to be a literal. This
    // also means that count must be at least 1: the unsigned count - 1 below would wrap at 0.
    putCode(0x30, 8);  // literal 0
    std::uint64_t left = count - 1;
    while (left > 0) {
        // Each pair of codes takes 13 bits and stands for 258 bytes. For 20000 x 15001 pixels the
        // stream unpacks to 300,035,001 bytes yet takes about 1.9 MB. The last 92 bytes there are
        // too few for another full match and go out as literals, which spares the code a table of
        // shorter lengths.
        if (left >= 258) {
            putCode(0xC5, 8);  // length 258 (symbol 285)
            putCode(0, 5);     // distance 1
            left -= 258;
        } else {
            putCode(0x30, 8);
            --left;
        }
    }
    putCode(0, 7);  // end of block (symbol 256)
    // The checksum must begin on a whole byte, so a partly filled one is padded with zero bits.
    // Without this the pending bits would never be written out.
    if (used > 0) put(0, 8 - used);
    const std::uint32_t a = 1;
    // Adler-32 starts A at 1 and zero bytes leave it there; B adds A once for each byte, so it
    // ends as the count modulo 65521. For 300,035,001 bytes that is 14342.
    const auto b = static_cast<std::uint32_t>(count % 65521);  // every A equals 1
    appendBE32(out, (b << 16) | a);
    return out;
}

// The header's height and the number of rows stored are separate, so a file can hold more or fewer
// rows than it claims.
QByteArray blackPng(std::uint32_t width, std::uint32_t claimedHeight, std::uint32_t dataRows) {
    QByteArray png = pngHeader(width, claimedHeight);
    // Each row takes width + 1 bytes: one naming the row filter, where 0 means none, and one for
    // each grey pixel, where 0 is black. The cast makes the product 64 bits wide.
    appendChunk(png, "IDAT", zeroStream(static_cast<std::uint64_t>(dataRows) * (width + 1)));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// Red grows with x and green with y, so a shifted, mirrored or rotated result shows up as wrong
// colours. Formats other than RGB32 get an alpha of 128. The format must not be an indexed one,
// since setPixelColor refuses those.
QImage pattern(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(
                x, y, QColor(x * 255 / width, y * 255 / height, 128, format == QImage::Format_RGB32 ? 255 : 128));
    return image;
}

// This goes through Qt's writer directly, so its output can serve as a reference independent of
// the codec under test. A quality of -1 leaves the choice to the format's own default.
QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// No format is given to the reader, so it judges by the content. The name comes back empty when
// nothing recognises the bytes.
QByteArray formatOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).format();
}

// A JPEG whose Exif block says "rotate 90° clockwise to show" (orientation 6).
QByteArray jpegWithOrientation6(const QImage& image) {
    const QByteArray jpeg = encoded(image, "jpeg");
    // "MM" selects big-endian numbers, 0x2A marks TIFF, and the 8 places the first directory right
    // behind this header.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff.append("\x00\x01", 2);                                           // one entry
    tiff.append("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12);  // Orientation, SHORT, 1, 6
    tiff.append("\x00\x00\x00\x00", 4);                                   // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The segment length counts its own two bytes but not the marker. The payload is 6 + 26 = 32
    // bytes, so 34 is stored, as 00 22.
    app1.append(static_cast<char>((payload.size() + 2) >> 8));
    app1.append(static_cast<char>((payload.size() + 2) & 0xFF));
    app1 += payload;
    // The segment goes directly after the two-byte start-of-image marker, ahead of everything the
    // encoder wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A small HEIC made with libheif's own encoder.
QByteArray heic(const QImage& source) {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    // The rows in libheif's plane may be longer than width * 3, and so may QImage's, so the pixels
    // are copied row by row, each side using its own stride.
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + y * stride, rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 3);
    heif_encoder* encoder = nullptr;
    QByteArray out;
    // A libheif built without an HEVC encoder fails here. The result then stays empty, which the
    // calling test takes as a reason to skip.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
            // The 1 is the version of the writer structure. libheif passes the last argument of
            // heif_context_write back as user, and that is how the callback, which captures
            // nothing, reaches out.
            heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                                   static_cast<QByteArray*>(user)->append(static_cast<const char*>(data),
                                                                          static_cast<qsizetype>(size));
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                               }};
            heif_context_write(ctx, &writer, &out);
        }
        heif_encoder_release(encoder);
    }
    heif_image_release(image);
    heif_context_free(ctx);
    return out;
}

}  // namespace

// The reader learns the size at the first IDAT chunk; these files have no pixel data.
// (Sides of more than a million pixels are refused by libpng itself, before any guard.)
TEST(ImageCodec, GuardReadsTheDeclaredSizeOnly) {
    // With no pixel data in the file decoding has to fail, so the differing results below can come
    // only from the declared size.
    auto headerOnly = [](std::uint32_t width, std::uint32_t height) {
        QByteArray png = pngHeader(width, height);
        appendChunk(png, "IDAT", QByteArray());
        appendChunk(png, "IEND", QByteArray());
        return png;
    };
    struct Case {
        const char* name;
        QByteArray data;
        bool within;
        // An Office picture keeps its PNG bytes undecoded, so only its header is checked.
        bool keptAsOfficePicture;
    };
    const Case cases[] = {
        {"exactly 300,000,000 pixels", headerOnly(20000, 15000), true, true},
        {"one row more", headerOnly(20000, 15001), false, false},
        {"small", headerOnly(640, 480), true, true},
        {"not an image: size unknown", QByteArray("plain text, not a picture"), true, false},
        {"no bytes", QByteArray(), true, false},
    };
    // The limit is inclusive: 20000 x 15000 is exactly 300,000,000 and passes, while one more row
    // makes 300,020,000 and fails. Bytes whose size cannot be learned count as within the limits,
    // so that answer alone does not mean an image is present.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ImageCodec::decode(c.data).has_value());
        EXPECT_EQ(ImageCodec::isWithinLimits(c.data), c.within);
        // The overload that takes a reader must agree with the one that takes bytes. It gets a
        // fresh buffer, so nothing read earlier affects it.
        QBuffer buffer;
        buffer.setData(c.data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_EQ(ImageCodec::isWithinLimits(reader), c.within);
        EXPECT_EQ(ImageCodec::picture(c.data, {.displayScale = 0.75, .keepCoded = true}).has_value(),
                  c.keptAsOfficePicture);
        // Without keepCoded even the files within the limits give no picture, since their pixels
        // cannot be decoded.
        EXPECT_FALSE(ImageCodec::picture(c.data, {}).has_value());
    }
}

// 300,000,000 greyscale pixels are 300 MB, above Qt's own default allocation limit, so
// this decodes only when the guard, not Qt, decides. The same pixel data under a header
// one row taller is refused before decoding.
TEST(ImageCodec, GuardDecidesAtTheLimit) {
    // The data holds 15001 rows, one more than the header claims, so the same stream is long
    // enough for both headers tried here.
    const QByteArray png = blackPng(20000, 15000, 15001);
    {
        const std::optional<QImage> image = ImageCodec::decode(png);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(20000, 15000));
        EXPECT_EQ(image->pixel(19999, 14999), qRgb(0, 0, 0));
    }
    // The limit is in megabytes and 0 would switch it off for the whole process, so decoding a
    // large picture must not leave it at 0.
    EXPECT_GT(QImageReader::allocationLimit(), 0) << "a finite backstop stays in place";

    QByteArray taller = png;
    // Signature and IHDR are replaced as a whole, 33 bytes for 33, because the chunk's CRC covers
    // the height. Changing the height alone would make the file fail for a bad checksum instead of
    // its size.
    taller.replace(0, 33, pngHeader(20000, 15001));
    EXPECT_FALSE(ImageCodec::decode(taller).has_value());
}

TEST(ImageCodec, BadBytesDecodeToNothing) {
    const QByteArray png = encoded(pattern(64, 64, QImage::Format_RGB32), "png");
    // The intact file must decode, or the failures below would prove nothing.
    ASSERT_TRUE(ImageCodec::decode(png).has_value());
    QByteArray corrupt = png;
    // Damage starts behind the 33 bytes of signature and IHDR, so the size can still be read. XOR
    // with a nonzero value changes every byte it touches.
    for (qsizetype i = 60; i < corrupt.size() - 20; i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);

    struct Case {
        const char* name;
        QByteArray data;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not an image", QByteArray("hello, world")},
        {"PNG cut in half", png.left(png.size() / 2)},
        {"PNG signature only", png.left(8)},
        {"PNG with damaged data", corrupt},
        {"header claiming pixels it does not hold", pngHeader(64, 64)},
        {"HEIF brand without content", QByteArray("\x00\x00\x00\x18"
                                                  "ftypheic\x00\x00\x00\x00mif1heic",
                                                  24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ImageCodec::decode(c.data).has_value());
    }
    // A cut JPEG may come back partly grey, but never crashes.
    const QByteArray jpeg = encoded(pattern(64, 64, QImage::Format_RGB32), "jpeg");
    // Either result is accepted, so it is discarded; the calls only have to return. Two bytes hold
    // no more than the start-of-image marker.
    for (qsizetype length : {qsizetype(2), qsizetype(20), jpeg.size() / 2}) (void)ImageCodec::decode(jpeg.left(length));
}

namespace {

// A missing file gives an empty array, which the codec would refuse like any bad input. Callers
// therefore assert that the bytes are not empty before they test anything.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/images/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// On Linux this is in kilobytes. It is a high-water mark that does not fall when memory is freed,
// so the difference of two readings shows only growth beyond the highest peak so far.
std::int64_t peakMemoryKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// A PNG of 124 bytes whose tEXt chunk declares 979,595,813 bytes: Qt's reader allocated all
// of them before failing, taking a second and nearly 1 GB for every look at the file.
TEST(ImageCodec, PngChunkDeclaringMoreThanTheDataIsNeverRead) {
    const QByteArray png = encoded(pattern(8, 8, QImage::Format_RGB32), "png");
    const QByteArray found = fixture("text-chunk-beyond-data.png");
    ASSERT_FALSE(found.isEmpty());
    struct Case {
        const char* name;
        QByteArray data;
        bool fits;
    };
    // The last 16 bytes of a PNG are the 12 of IEND and the 4 of the preceding chunk's CRC, so
    // cutting them leaves that chunk short. Data that is no PNG, or has no chunks yet, counts as
    // fitting: the check speaks only about chunks that claim too much.
    const Case cases[] = {
        {"a whole PNG", png, true},
        {"bytes after IEND", png + QByteArray(64, '\xFF'), true},
        {"cut in its last data chunk", png.left(png.size() - 16), false},
        {"the signature only", png.left(8), true},
        {"not a PNG", QByteArray("hello, world"), true},
        {"a text chunk beyond the data", found, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageCodec::chunksWithinData(c.data), c.fits);
    }

    // The reading is taken just before the calls that look into the file, so one comparison at the
    // end covers them all.
    const std::int64_t before = peakMemoryKB();
    EXPECT_FALSE(ImageCodec::decode(found).has_value());
    EXPECT_TRUE(ImageCodec::isWithinLimits(found));
    EXPECT_FALSE(ImageCodec::keepOrReencode(found).has_value());
    EXPECT_FALSE(PictureDecoder::declaredSize(found).has_value());
    EXPECT_FALSE(PictureDecoder::decodeToFit(found, QSize(4, 4)).has_value());
    const std::optional<ImageProbe> probe = ImageFile::probe(found);
    ASSERT_TRUE(probe.has_value()) << "the header alone is judged";
    EXPECT_EQ(probe->width, 70);
    EXPECT_EQ(probe->height, 20);
    try {
        (void)ImageFile::decode(found, *probe);
        // Reached only if decode returns instead of throwing. An exception of another type is not
        // caught here and fails the test as well.
        ADD_FAILURE() << "decoded";
    } catch (const ImageError& e) {
        EXPECT_EQ(e.kind(), ImageError::Kind::unreadable);
    }
    EXPECT_LT(peakMemoryKB() - before, 256 * 1024) << "peak memory grew by more than 256 MB";
}

// A HEIC of 885 bytes whose container declares 64 × 48 while its tile's stream declares
// 14441 × 27759: decoding it once took 4.7 GB. It is refused without that.
TEST(ImageCodec, HeifTileBeyondItsContainerIsRefusedUndecoded) {
    const QByteArray bytes = fixture("tile-beyond-container.heic");
    ASSERT_FALSE(bytes.isEmpty());
    const std::optional<ImageProbe> probe = ImageFile::probe(bytes);
    ASSERT_TRUE(probe.has_value());
    // The probe reports the container's 64 x 48, or 3,072 pixels, far below the limit. The tile's
    // stream claims about 401 million, so a check of the probed size alone would let this file
    // through.
    EXPECT_EQ(probe->width, 64);
    EXPECT_EQ(probe->height, 48);

    const std::int64_t before = peakMemoryKB();
    EXPECT_FALSE(ImageCodec::decode(bytes).has_value());
    try {
        (void)ImageFile::decode(bytes, *probe);
        ADD_FAILURE() << "decoded";
    } catch (const ImageError& e) {
        EXPECT_EQ(e.kind(), ImageError::Kind::unreadable);
    }
    EXPECT_LT(peakMemoryKB() - before, 256 * 1024) << "peak memory grew by more than 256 MB";
}

TEST(ImageCodec, DecodesAsStoredWithoutOrientation) {
    const QByteArray jpeg = jpegWithOrientation6(pattern(40, 20, QImage::Format_RGB32));
    {
        // This is the control: Qt, told to apply the orientation, turns 40 x 20 into 20 x 40.
        // Without it a broken Exif block would also give 40 x 20 below, and the test would pass
        // for the wrong reason.
        QBuffer buffer;
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        QImageReader rotating(&buffer);
        rotating.setAutoTransform(true);
        ASSERT_EQ(rotating.read().size(), QSize(20, 40)) << "the fixture carries the orientation";
    }
    const std::optional<QImage> image = ImageCodec::decode(jpeg);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(40, 20));
}

TEST(ImageCodec, DecodesHeic) {
    const QImage source = pattern(64, 48, QImage::Format_RGB32);
    const QByteArray bytes = heic(source);
    if (bytes.isEmpty()) GTEST_SKIP() << "skipped: libheif has no HEVC encoder here";
    EXPECT_TRUE(ImageCodec::isWithinLimits(bytes));
    const std::optional<QImage> image = ImageCodec::decode(bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(64, 48));
    EXPECT_FALSE(image->hasAlphaChannel());
    // HEVC at quality 90 is lossy, so colours are compared with a tolerance, here at the centre,
    // where the source has red 127, green 127 and blue 128.
    const QColor middle = image->pixelColor(32, 24);
    const QColor expected = source.pixelColor(32, 24);
    EXPECT_NEAR(middle.red(), expected.red(), 16);
    EXPECT_NEAR(middle.green(), expected.green(), 16);
    EXPECT_NEAR(middle.blue(), expected.blue(), 16);
    // Half a file must give nothing, not a partly filled picture.
    EXPECT_FALSE(ImageCodec::decode(bytes.left(bytes.size() / 2)).has_value());
}

TEST(ImageCodec, EncodeWritesOnlyThePixelsAndTheQuality) {
    QImage image = pattern(80, 60, QImage::Format_RGB32);
    // Qt's PNG writer stores such text in the file, so it would leak out if the image were passed
    // on as it is.
    image.setText(QStringLiteral("Comment"), QStringLiteral("private-note"));

    const auto pngLow = ImageCodec::encode(image, DocImageFormat::png, 0.1);
    const auto pngHigh = ImageCodec::encode(image, DocImageFormat::png, 0.95);
    ASSERT_TRUE(pngLow && pngHigh);
    EXPECT_EQ(*pngLow, *pngHigh) << "PNG ignores the quality";
    EXPECT_EQ(formatOf(*pngLow), "png");
    // Both sides are converted because the decoder may return another pixel layout, and QImage
    // treats images of different formats as unequal.
    EXPECT_EQ(ImageCodec::decode(*pngLow)->convertToFormat(QImage::Format_RGB32),
              image.convertToFormat(QImage::Format_RGB32));

    const auto jpegLow = ImageCodec::encode(image, DocImageFormat::jpeg, 0.1);
    const auto jpegHigh = ImageCodec::encode(image, DocImageFormat::jpeg, 0.95);
    ASSERT_TRUE(jpegLow && jpegHigh);
    EXPECT_EQ(formatOf(*jpegLow), "jpeg");
    EXPECT_LT(jpegLow->size(), jpegHigh->size());
    // The reference is drawn anew and carries no text, so equal bytes show both the quality
    // mapping and that the text was dropped.
    EXPECT_EQ(*jpegHigh, encoded(pattern(80, 60, QImage::Format_RGB32), "jpeg", 95))
        << "quality 0.95 is the writer's 95, and nothing but the pixels goes in";

    for (const auto* bytes : {&*pngLow, &*jpegHigh}) EXPECT_FALSE(bytes->contains("private-note"));
    EXPECT_FALSE(ImageCodec::encode(QImage(), DocImageFormat::png, 1).has_value());
}

TEST(ImageCodec, PngKeepsEveryPixelItsAlphaAndItsProfile) {
    struct Case {
        const char* name;
        QImage::Format pixels;
        bool alpha;
    };
    const Case cases[] = {
        {"grey", QImage::Format_Grayscale8, false},
        {"packed RGB", QImage::Format_RGB888, false},
        {"RGB in words", QImage::Format_RGB32, false},
        {"straight alpha", QImage::Format_ARGB32, true},
        {"premultiplied alpha", QImage::Format_ARGB32_Premultiplied, true},
        {"RGBA bytes", QImage::Format_RGBA8888, true},
        {"colour table", QImage::Format_Indexed8, false},
        {"16-bit RGBA", QImage::Format_RGBA64, true},
    };
    // The pattern is drawn in a direct-colour format and then converted, as pixels of an indexed
    // image cannot be set by colour. A width of 37 gives RGB888 rows of 111 bytes, padded to 112;
    // an encoder that ignored the padding would skew the picture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Odd sizes, so that rows are padded in memory.
        QImage image =
            pattern(37, 23, c.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32).convertToFormat(c.pixels);
        // The source's resolution is not the picture's: every file says 96 dpi.
        image.setDotsPerMeterX(5906);
        image.setDotsPerMeterY(2953);
        const std::optional<QByteArray> png = ImageCodec::encode(image, DocImageFormat::png, 1);
        ASSERT_TRUE(png);
        const std::optional<QImage> back = ImageCodec::decode(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->hasAlphaChannel(), c.alpha);
        // Comparing as 8-bit straight alpha puts all the layouts on common ground. For the 16-bit
        // case it means that 8 bits of each channel are checked.
        EXPECT_EQ(back->convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
        // 96 dpi is 96 / 0.0254 = 3779.5 dots per metre, rounded to 3780. The source's 5906 and
        // 2953, about 150 and 75 dpi, differ from it and from each other, so a value carried over
        // or swapped would show.
        EXPECT_EQ(back->dotsPerMeterX(), 3780);
        EXPECT_EQ(back->dotsPerMeterY(), 3780);
    }

    // A picture with a colour profile keeps it.
    QImage wide = pattern(16, 16, QImage::Format_RGB32);
    // This only attaches the profile and leaves the pixel values as they are.
    wide.setColorSpace(QColorSpace::DisplayP3);
    const std::optional<QByteArray> png = ImageCodec::encode(wide, DocImageFormat::png, 1);
    ASSERT_TRUE(png);
    EXPECT_EQ(ImageCodec::decode(*png)->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

TEST(ImageCodec, DocImageChoosesFormatByAlpha) {
    // An empty optional leaves the choice to docImage. Each display side then defaults by itself
    // to half the pixels, 300 x 200 becoming 150 x 100. Giving a height of 12 alone yields 150 x
    // 12, so the width is not adjusted to keep the proportions.
    struct Case {
        const char* name;
        QImage::Format pixels;
        std::optional<bool> preferJPEG;
        std::optional<double> displayWidth, displayHeight;
        DocImageFormat format;
        double expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {"opaque becomes JPEG at half size", QImage::Format_RGB32, {}, {}, {}, DocImageFormat::jpeg, 150, 100},
        {"premultiplied alpha becomes PNG",
         QImage::Format_ARGB32_Premultiplied,
         {},
         {},
         {},
         DocImageFormat::png,
         150,
         100},
        {"straight alpha becomes PNG", QImage::Format_ARGB32, {}, {}, {}, DocImageFormat::png, 150, 100},
        {"JPEG asked for, alpha lost", QImage::Format_ARGB32, true, {}, {}, DocImageFormat::jpeg, 150, 100},
        {"PNG asked for an opaque bitmap", QImage::Format_RGB32, false, {}, {}, DocImageFormat::png, 150, 100},
        {"display sizes given", QImage::Format_RGB32, {}, 30.0, 20.0, DocImageFormat::jpeg, 30, 20},
        {"only the height given", QImage::Format_RGB32, {}, {}, 12.0, DocImageFormat::jpeg, 150, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc =
            ImageCodec::docImage(pattern(300, 200, c.pixels), c.displayWidth, c.displayHeight, c.preferJPEG);
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->format, c.format);
        // The data is inspected as well as the label, since a document whose format field
        // disagrees with its bytes would otherwise pass.
        EXPECT_EQ(formatOf(doc->data), rawValue(c.format).toLatin1());
        EXPECT_EQ(doc->pixelWidth, 300);
        EXPECT_EQ(doc->pixelHeight, 200);
        EXPECT_EQ(doc->displayWidth, c.expectedWidth);
        EXPECT_EQ(doc->displayHeight, c.expectedHeight);
        EXPECT_FALSE(doc->altText.has_value());
    }
    EXPECT_FALSE(ImageCodec::docImage(QImage()).has_value());
}

TEST(ImageCodec, WorksOffTheMainThread) {
    const QByteArray png = encoded(pattern(96, 64, QImage::Format_ARGB32), "png");
    const QByteArray jpeg = encoded(pattern(96, 64, QImage::Format_RGB32), "jpeg");
    // Each worker counts in its own element and the vector is not resized while they run, so no
    // lock is needed. The index is captured by copy because the loop changes it while earlier
    // threads are running.
    std::vector<int> ok(4, 0);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < 4; ++i)
        workers.emplace_back([&, i] {
            for (int round = 0; round < 10; ++round) {
                const auto image = ImageCodec::decode(i % 2 ? png : jpeg);
                if (image && image->size() == QSize(96, 64) && ImageCodec::docImage(*image)) ++ok[i];
            }
        });
    // Joining comes before the counts are read: it makes the workers' writes visible here and
    // keeps the captured locals alive for as long as they are used.
    for (auto& worker : workers) worker.join();
    for (int count : ok) EXPECT_EQ(count, 10);
}

namespace zelk {
namespace {

QByteArray webpOf(const QImage& image, bool lossless) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    // Qt's WebP writer takes quality 100 as lossless. Otherwise its default quality applies.
    if (lossless) writer.setQuality(100);
    writer.write(image);
    return bytes;
}

}  // namespace

// A still WebP larger than its place is decoded at that size, its colours and its alpha kept;
// cut short, it decodes to nothing.
TEST(PictureDecoder, WebpDecodedAtTheSizeItIsDrawn) {
    // The left half is opaque red and the right half fully transparent, so one picture tests both
    // colour and alpha.
    QImage halves(3000, 2000, QImage::Format_ARGB32);
    halves.fill(qRgba(200, 30, 30, 255));
    for (int y = 0; y < 2000; ++y)
        for (int x = 1500; x < 3000; ++x) halves.setPixel(x, y, qRgba(0, 0, 0, 0));
    QImage opaque(3000, 2000, QImage::Format_RGB32);
    opaque.fill(qRgb(20, 120, 220));
    struct Case {
        const char* name;
        QImage image;
        bool alpha;
    };
    for (const Case& c : {Case{"with alpha", halves, true}, Case{"opaque", opaque, false}}) {
        SCOPED_TRACE(c.name);
        const QByteArray webp = webpOf(c.image, true);
        ASSERT_FALSE(webp.isEmpty());
        const std::optional<QImage> small = PictureDecoder::decodeToFit(webp, QSize(300, 300));
        ASSERT_TRUE(small);
        // The box is 300 x 300 but the proportions are kept: 3000 x 2000 shrinks by ten to 300 x
        // 200.
        EXPECT_EQ(small->size(), QSize(300, 200));
        EXPECT_EQ(small->hasAlphaChannel(), c.alpha);
        // At a tenth of the size, pixel (60, 100) stands for (600, 1000) in the source. It and the
        // transparent sample at x = 240 lie well away from the edge at x = 150, where scaling may
        // blend the two halves.
        const QRgb left = small->pixel(60, 100);
        const QRgb source = c.image.pixel(600, 1000);
        EXPECT_NEAR(qRed(left), qRed(source), 8);
        EXPECT_NEAR(qGreen(left), qGreen(source), 8);
        EXPECT_NEAR(qBlue(left), qBlue(source), 8);
        if (c.alpha) {
            EXPECT_EQ(qAlpha(small->pixel(240, 100)), 0);
        }
        EXPECT_FALSE(PictureDecoder::decodeToFit(webp.left(webp.size() / 2), QSize(300, 300)));
    }
}

}  // namespace zelk
