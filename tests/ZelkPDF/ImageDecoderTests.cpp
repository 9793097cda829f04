// Image XObjects decoded into pictures: colour spaces, bit depths, decode arrays, masks, the
// codecs, and the limits; checked by decoding the pictures again and reading pixels.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPDF/Content/Internal/ScanQpdf.h"
#include "ZelkPDF/Images/PDFImageDecoder.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "QpdfPages.h"

#include <gtest/gtest.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <lcms2.h>

#include <sys/resource.h>

namespace zelk {
namespace {

using testing::QpdfPages;

// Takes int so that values above 127 can stand in the braces without a narrowing error. Zero bytes
// are kept too, where a string built from a plain literal would end at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A file that cannot be opened comes back as an empty array, not as an error. Callers therefore
// have to check it, or a test that expects no picture would pass on a missing fixture.
QByteArray fixture(const char* path) {
    QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/") + QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The length is passed along because image data holds zero bytes, at which a copy from the bare
// pointer would stop.
std::string str(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

// A page drawing `image` as /Im (with `colorSpaces` as the page's colour-space resources) and
// the placement the scan records for it.
std::optional<ImagePlacement> place(QpdfPages& pages, QPDFObjectHandle image,
                                    QPDFObjectHandle colorSpaces = QPDFObjectHandle::newNull()) {
    QPDFObjectHandle res = QpdfPages::dict({{"XObject", QpdfPages::dict({{"Im", image}})}});
    if (colorSpaces.isDictionary()) res.replaceKey("/ColorSpace", colorSpaces);
    QPDFObjectHandle page = pages.addPage({"q 100 0 0 100 50 50 cm /Im Do Q", res});
    // Vectors are off, as only the image record is wanted. Going through the scan gives the
    // decoder the placement it would get from a real page, with the colour space already looked
    // up.
    const PageGraphics g = GraphicsScannerQpdf::scan(page, QpdfPages::geometry(page), false);
    if (g.images.empty()) return std::nullopt;
    // The placement refers to the stream inside `pages`, so the tests keep that document alive
    // until they have decoded it.
    return g.images[0];
}

QPDFObjectHandle image(QpdfPages& pages, const std::string& data, const std::string& dict) {
    return pages.stream(data, "<< /Type /XObject /Subtype /Image " + dict + " >>");
}

// The usual route of these tests: wrap the data in an image stream, draw it on a page, scan the
// page and decode the placement. An empty result can come from the scan or from the decoder; tests
// that have to tell the two apart call `place` and `decode` themselves.
std::optional<PDFImageDecoder::Decoded> decodeImage(QpdfPages& pages, const std::string& data, const std::string& dict,
                                                    QPDFObjectHandle colorSpaces = QPDFObjectHandle::newNull()) {
    const std::optional<ImagePlacement> p = place(pages, image(pages, data, dict), colorSpaces);
    if (!p) return std::nullopt;
    return PDFImageDecoder::decode(*p);
}

// Reads the encoded file back, so the checks cover what a consumer of the data would see. It
// decodes on every call, and so does `pixel`; a test that reads several pixels keeps the QImage.
QImage picture(const PDFImageDecoder::Decoded& d) { return QImage::fromData(d.data); }

QRgb pixel(const PDFImageDecoder::Decoded& d, int x, int y) { return picture(d).pixel(x, y); }

// Position first, then the expected colour in 0 to 255.
struct Pixel {
    int x, y;
    int r, g, b;
};

struct SampleCase {
    const char* name;
    std::string data;
    std::string dict;
    std::vector<Pixel> pixels;  // empty: no picture expected
};

// Runs each case in a document of its own. A failed ASSERT leaves this function, so the cases
// after it are not run.
void checkSamples(const std::vector<SampleCase>& cases) {
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        const std::optional<PDFImageDecoder::Decoded> d = decodeImage(pages, c.data, c.dict);
        if (c.pixels.empty()) {
            EXPECT_FALSE(d);
            continue;
        }
        ASSERT_TRUE(d);
        // The raw pictures in these tables are tiny and none counts as photographic, so PNG is
        // expected for all of them and the pixel values are not blurred by compression.
        EXPECT_EQ(d->format, DocImageFormat::png);
        const QImage img = picture(*d);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), d->width);
        EXPECT_EQ(img.height(), d->height);
        for (const Pixel& p : c.pixels) {
            SCOPED_TRACE(::testing::Message() << "pixel " << p.x << "," << p.y);
            const QRgb v = img.pixel(p.x, p.y);
            // One step of tolerance allows for either way of rounding when samples are scaled or
            // converted.
            EXPECT_NEAR(qRed(v), p.r, 1);
            EXPECT_NEAR(qGreen(v), p.g, 1);
            EXPECT_NEAR(qBlue(v), p.b, 1);
        }
    }
}

// Raw samples in the device colour spaces. Cases without pixels are those the decoder has to turn
// down: bit depths such as 3, 5 and 12, a missing or zero dimension, and data that does not fill
// even one row.
TEST(ImageDecoder, DeviceSpacesDepthsAndShortData) {
    // Each row starts on a new byte: three 1-bit RGB pixels need 9 bits and so take 2 bytes, and
    // 0b10101111 0b1... reads as 101, 011, 111. Samples are scaled by their largest value, so a
    // 4-bit 8 becomes 8 * 255 / 15 = 136. Missing rows are filled so that they look white, which
    // is 255 for RGB but 0, no ink, for CMYK.
    checkSamples({
        {"8-bit grey",
         bytes({0, 128, 255, 64}),
         "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
         {{0, 0, 0, 0, 0}, {1, 0, 128, 128, 128}, {0, 1, 255, 255, 255}}},
        {"bits per component absent means 8",
         bytes({0, 255}),
         "/Width 2 /Height 1 /ColorSpace /DeviceGray",
         {{1, 0, 255, 255, 255}}},
        {"RGB missing its last row comes out white there",
         bytes({255, 0, 0, 0, 0, 255}),
         "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         {{0, 0, 255, 0, 0}, {1, 0, 0, 0, 255}, {0, 1, 255, 255, 255}}},
        {"CMYK missing its last row: no ink there",
         bytes({0, 255, 255, 0}),
         "/Width 1 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
         {{0, 0, 255, 0, 0}, {0, 1, 255, 255, 255}}},
        {"1-bit RGB of width 3: rows of 2 bytes",
         bytes({0b10101111, 0b10000000, 0b01011000, 0}),
         "/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 1",
         {{0, 0, 255, 0, 255}, {1, 0, 0, 255, 255}, {2, 0, 255, 255, 255}, {0, 1, 0, 255, 0}, {1, 1, 255, 255, 0}}},
        {"16-bit grey 0x8000 is 128",
         bytes({0x80, 0x00}),
         "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16",
         {{0, 0, 128, 128, 128}}},
        {"4-bit grey",
         bytes({0x0F, 0x80}),
         "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4",
         {{0, 0, 0, 0, 0}, {1, 0, 255, 255, 255}, {2, 0, 136, 136, 136}}},
        {"Decode [1 0] on 1-bit grey swaps black and white",
         bytes({0b10000000}),
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
         {{0, 0, 0, 0, 0}, {1, 0, 255, 255, 255}}},
        {"a Decode shorter than two numbers a component is ignored",
         bytes({0, 255, 0}),
         "/Width 1 /Height 1 /ColorSpace /DeviceRGB /Decode [1 0]",
         {{0, 0, 0, 255, 0}}},
        {"a colour space that cannot be resolved is grey at 1 bit",
         bytes({0b01000000}),
         "/Width 2 /Height 1 /ColorSpace /Nonsense /BitsPerComponent 1",
         {{0, 0, 0, 0, 0}, {1, 0, 255, 255, 255}}},
        {"... and nothing at 8 bits",
         bytes({0, 0}),
         "/Width 2 /Height 1 /ColorSpace /Nonsense /BitsPerComponent 8",
         {}},
        {"3 bits per component", bytes({0, 0}), "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3", {}},
        {"5 bits per component", bytes({0, 0}), "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 5", {}},
        {"12 bits per component", bytes({0, 0}), "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 12", {}},
        {"width 0", bytes({0}), "/Width 0 /Height 1 /ColorSpace /DeviceGray", {}},
        {"height missing", bytes({0}), "/Width 1 /ColorSpace /DeviceGray", {}},
        {"6001 x 10000 pixels",
         bytes({0}),
         "/Width 6001 /Height 10000 /ColorSpace /DeviceGray /BitsPerComponent 1",
         {}},
        {"data shorter than one row", bytes({0, 0}), "/Width 3 /Height 1 /ColorSpace /DeviceRGB", {}},
    });
}

// Colour spaces that need a step before RGB. Tints run against light, so a full tint is black and
// the expected grey is 255 minus the sample: 128 gives 127, and an Indexed entry of 40 over
// Separation gives 215.
TEST(ImageDecoder, SeparationDeviceNLabAndIndexed) {
    // A Lab triple of (255, 128, 128) reads as L* 100, a* and b* 0.39.
    const std::string lab = "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]";
    // With the Decode array given, a Lab sample of 50 is L* 50 and 128 is a* or b* 0, which is the
    // grey 119. For Indexed, the sample picks an entry of the base space's component count: in the
    // table FFFFFF80, entry 1 has one byte of its three and becomes (128, 0, 0). At 2 bits
    // 0b00011011 holds the indices 0, 1, 2, 3. The DeviceN cases choose their reading by the
    // number of colorants: one is a tint, two use the first, three are RGB, and five take the
    // first four as CMYK.
    checkSamples({
        {"Separation: none, full and half tint",
         bytes({0, 255, 128}),
         "/Width 3 /Height 1 /ColorSpace [/Separation /Spot /DeviceCMYK 1 0 R] /BitsPerComponent 8",
         {{0, 0, 255, 255, 255}, {1, 0, 0, 0, 0}, {2, 0, 127, 127, 127}}},
        {"DeviceN of 5 colorants as CMYK of the first four",
         bytes({0, 255, 255, 0, 255}),
         "/Width 1 /Height 1 /ColorSpace [/DeviceN [/C /M /Y /K /Spot] /DeviceCMYK 1 0 R] /BitsPerComponent 8",
         {{0, 0, 255, 0, 0}}},
        {"DeviceN of 2 colorants as the inverted first in grey",
         bytes({64, 255}),
         "/Width 1 /Height 1 /ColorSpace [/DeviceN [/A /B] /DeviceGray 1 0 R] /BitsPerComponent 8",
         {{0, 0, 191, 191, 191}}},
        {"DeviceN of 3 colorants as RGB",
         bytes({255, 0, 255}),
         "/Width 1 /Height 1 /ColorSpace [/DeviceN [/R /G /B] /DeviceRGB 1 0 R] /BitsPerComponent 8",
         {{0, 0, 255, 0, 255}}},
        {"DeviceN of one colorant is a tint",
         bytes({255}),
         "/Width 1 /Height 1 /ColorSpace [/DeviceN [/A] /DeviceGray 1 0 R] /BitsPerComponent 8",
         {{0, 0, 0, 0, 0}}},
        {"Lab white, mid grey and black",
         bytes({100, 128, 128, 50, 128, 128, 0, 128, 128}),
         "/Width 3 /Height 1 /ColorSpace " + lab + " /BitsPerComponent 8 /Decode [0 255 -128 127 -128 127]",
         {{0, 0, 255, 255, 255}, {1, 0, 119, 119, 119}, {2, 0, 0, 0, 0}}},
        {"Lab under the default ranges",
         bytes({255, 128, 128}),
         "/Width 1 /Height 1 /ColorSpace " + lab,
         {{0, 0, 255, 255, 254}}},
        {"Indexed over RGB",
         bytes({0, 1, 2}),
         "/Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8",
         // An index above hival takes entry hival.
         {{0, 0, 255, 0, 0}, {1, 0, 0, 255, 0}, {2, 0, 0, 255, 0}}},
        {"Indexed with a short table: missing bytes read 0",
         bytes({0, 1}),
         "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FFFFFF80>] /BitsPerComponent 8",
         {{0, 0, 255, 255, 255}, {1, 0, 128, 0, 0}}},
        {"Indexed over Separation: entry 40 shows grey 215",
         bytes({0}),
         "/Width 1 /Height 1 /ColorSpace [/Indexed [/Separation /S /DeviceGray 1 0 R] 0 <28>] /BitsPerComponent 8",
         {{0, 0, 215, 215, 215}}},
        {"Indexed at 2 bits",
         bytes({0b00011011}),
         "/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceGray 3 <00408 0FF>] /BitsPerComponent 2",
         {{0, 0, 0, 0, 0}, {1, 0, 64, 64, 64}, {3, 0, 255, 255, 255}}},
        {"Indexed with hival 256", bytes({0}), "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 256 <00>]", {}},
        {"Indexed with hival -1", bytes({0}), "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray -1 <00>]", {}},
        {"Indexed with an empty table", bytes({0}), "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 0 ()]", {}},
        {"a device name in an array", bytes({0}), "/Width 1 /Height 1 /ColorSpace [/DeviceRGB]", {}},
    });
}

TEST(ImageDecoder, IndexedChainsResolveFiveLevelsDeep) {
    // Wraps /DeviceRGB once per level, so chain(2) is "[/Indexed [/Indexed /DeviceRGB 0 <FF0000>]
    // 0 <FF0000>]".
    auto chain = [](int levels) {
        std::string cs = "/DeviceRGB";
        for (int i = 0; i < levels; ++i) cs = "[/Indexed " + cs + " 0 <FF0000>]";
        return cs;
    };
    // Both sides of the limit: with five arrays around the device space the chain still resolves,
    // with six it gives nothing. The bound also keeps a colour space that refers to itself from
    // recursing without end.
    for (int levels : {5, 6}) {
        SCOPED_TRACE(levels);
        QpdfPages pages;
        const std::optional<PDFColorSpace> cs = PDFColorSpace::resolve(PdfObjects::ref(pages.direct(chain(levels))), 0);
        EXPECT_EQ(cs.has_value(), levels == 5);
    }
}

// An sRGB profile from lcms2, as an ICC stream.
std::string srgbProfile() {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size; the second writes the profile into
    // the string made to that size.
    cmsSaveProfileToMem(p, nullptr, &size);
    std::string out(size, '\0');
    cmsSaveProfileToMem(p, out.data(), &size);
    cmsCloseProfile(p);
    return out;
}

// The three outcomes for an ICC stream: the profile is used, or the component count N picks a
// device space because the profile does not fit or cannot be read.
TEST(ImageDecoder, IccBasedColourSpaces) {
    struct Case {
        const char* name;
        // Written as /N of the stream. In the second case it says 1 while the sRGB profile has
        // three components; N wins, so the single byte 128 is one grey sample.
        int n;
        bool profile;
        std::string data;
        int r, g, b;
    };
    const Case cases[] = {
        {"an RGB profile", 3, true, bytes({255, 0, 0}), 255, 0, 0},
        {"a profile whose components differ from N: device grey", 1, true, bytes({128}), 128, 128, 128},
        {"no readable profile: device RGB", 3, false, bytes({0, 0, 255}), 0, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        QPDFObjectHandle icc =
            pages.stream(c.profile ? srgbProfile() : "not a profile", "<< /N " + std::to_string(c.n) + " >>");
        // The array is put together from handles because its second item must refer to the stream
        // just made, whose object number is not known in advance.
        QPDFObjectHandle cs = QPDFObjectHandle::newArray();
        cs.appendItem(QPDFObjectHandle::newName("/ICCBased"));
        cs.appendItem(icc);
        // The image names /CS0, which only the page's resources define. The space therefore
        // reaches the decoder through the placement's colorSpace, not through the image
        // dictionary.
        const std::optional<ImagePlacement> p =
            place(pages, image(pages, c.data, "/Width 1 /Height 1 /ColorSpace /CS0 /BitsPerComponent 8"),
                  QpdfPages::dict({{"CS0", cs}}));
        ASSERT_TRUE(p);
        ASSERT_FALSE(p->colorSpace.isNull());
        const std::optional<PDFImageDecoder::Decoded> d = PDFImageDecoder::decode(*p);
        ASSERT_TRUE(d);
        const QRgb v = pixel(*d, 0, 0);
        // Slightly wider than the tolerance for raw samples, to leave room for the rounding of a
        // conversion through the profile.
        EXPECT_NEAR(qRed(v), c.r, 2);
        EXPECT_NEAR(qGreen(v), c.g, 2);
        EXPECT_NEAR(qBlue(v), c.b, 2);
    }
}

// Both kinds of mask end up in the alpha channel, with opposite meanings: a soft mask gives the
// alpha itself, while in a stencil mask a 0 sample marks what is painted and so becomes 255.
TEST(ImageDecoder, MasksBecomeAlpha) {
    struct Case {
        const char* name;
        std::string mask;  // the image dictionary's mask entry, with object 1 0 R as the mask stream
        std::string maskData;
        std::string maskDict;
        // Pixel 2 is left out of the checks: together with pixel 1 it borders the seam of the
        // stretched mask.
        std::vector<int> alphas;  // at x 0, 1 and 3 of the 4 x 1 image
    };
    // The two soft samples 0 and 255 cover two pixels each, so x 0 and 1 are clear and x 3 is
    // opaque. The stencil 0b0110 reads 0, 1, 1, 0 and gives alpha 255, 0, 0, 255; Decode [1 0]
    // turns that round.
    const Case cases[] = {
        {"a soft mask of half the size stretched over the image",
         "/SMask",
         bytes({0, 255}),
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
         {0, 0, 255}},
        {"a stencil mask: painted samples are opaque",
         "/Mask",
         bytes({0b01100000}),
         "/Width 4 /Height 1 /ImageMask true",
         {255, 0, 255}},
        {"a stencil mask under a descending Decode",
         "/Mask",
         bytes({0b01100000}),
         "/Width 4 /Height 1 /ImageMask true /Decode [1 0]",
         {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        QPDFObjectHandle mask = pages.stream(c.maskData, "<< /Type /XObject /Subtype /Image " + c.maskDict + " >>");
        // Four equal red pixels, so that differences between the pixels of the result can come
        // only from the mask.
        QPDFObjectHandle img = image(pages, bytes({255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}),
                                     "/Width 4 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8");
        img.getDict().replaceKey(c.mask, mask);
        const std::optional<ImagePlacement> p = place(pages, img);
        ASSERT_TRUE(p);
        const std::optional<PDFImageDecoder::Decoded> d = PDFImageDecoder::decode(*p);
        ASSERT_TRUE(d);
        // A mask forces PNG, as JPEG cannot hold an alpha channel.
        EXPECT_EQ(d->format, DocImageFormat::png);
        const QImage out = picture(*d);
        // A stretched soft mask may blend at the seam; a stencil of the image's size does not.
        EXPECT_NEAR(qAlpha(out.pixel(0, 0)), c.alphas[0], 64);
        EXPECT_NEAR(qAlpha(out.pixel(1, 0)), c.alphas[1], 64);
        EXPECT_NEAR(qAlpha(out.pixel(3, 0)), c.alphas[2], 64);
    }
    QpdfPages pages;
    // Here /Mask is an array of colour ranges instead of a stream. The ranges 0 to 255, 0 to 0 and
    // 0 to 0 include the pixel (255, 0, 0), yet it is expected to stay opaque: ranges do not
    // become alpha.
    const std::optional<PDFImageDecoder::Decoded> ranges =
        decodeImage(pages, bytes({255, 0, 0}), "/Width 1 /Height 1 /ColorSpace /DeviceRGB /Mask [0 255 0 0 0 0]");
    ASSERT_TRUE(ranges);
    EXPECT_EQ(qAlpha(pixel(*ranges, 0, 0)), 255);
}

// The writer fills `out` through the buffer, which has to be open for writing first.
QByteArray jpeg(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Not the decoder's own quality, so that a re-encoding shows in the bytes.
    writer.setQuality(75);
    writer.write(image);
    return out;
}

// Checks when the JPEG's own bytes are handed on untouched and when the picture is decoded and
// written anew. Passing through avoids a second lossy compression, but it is possible only if
// nothing in the dictionary or the colour space changes how the picture looks.
TEST(ImageDecoder, JpegPassesThroughOrIsRedrawn) {
    // Flat colours come through JPEG compression nearly unchanged, so single pixels can be
    // compared afterwards.
    QImage rgb(16, 8, QImage::Format_RGB888);
    rgb.fill(QColor(200, 30, 30));
    QImage gray(16, 8, QImage::Format_Grayscale8);
    gray.fill(200);
    const QByteArray rgbJpeg = jpeg(rgb), grayJpeg = jpeg(gray), cmykJpeg = fixture("images/cmyk.jpg");
    ASSERT_FALSE(cmykJpeg.isEmpty());
    struct Case {
        const char* name;
        QByteArray data;
        std::string dict;
        // Whether the output must equal the input byte for byte. Such a case needs no pixel check,
        // and its `red` is not read.
        bool identical;
        DocImageFormat format;
        int width;
        int red;  // of the first pixel, when not identical
    };
    // Every dictionary declares 99 x 99: the JPEG's own size is what counts.
    const Case cases[] = {
        {"RGB JPEG without mask or Decode", rgbJpeg, "/ColorSpace /DeviceRGB", true, DocImageFormat::jpeg, 16, 0},
        {"grey JPEG", grayJpeg, "/ColorSpace /DeviceGray", true, DocImageFormat::jpeg, 16, 0},
        {"grey JPEG with Decode [1 0] is re-encoded, not inverted", grayJpeg, "/ColorSpace /DeviceGray /Decode [1 0]",
         false, DocImageFormat::jpeg, 16, 200},
        {"CMYK JPEG (Adobe) is never passed through", cmykJpeg, "/ColorSpace /DeviceCMYK", false, DocImageFormat::jpeg,
         32, 239},
        {"CMYK JPEG with Decode [1 0 1 0 1 0 1 0] comes back inverted", cmykJpeg,
         "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]", false, DocImageFormat::jpeg, 32, 16},
    };
    // The two CMYK cases differ in Decode alone, and their expected reds mirror each other: 239
    // and 255 - 239 = 16. For grey the same kind of array leaves the value at 200 but still leads
    // to a new encoding.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        const std::optional<PDFImageDecoder::Decoded> d =
            decodeImage(pages, str(c.data), "/Width 99 /Height 99 /BitsPerComponent 8 /Filter /DCTDecode " + c.dict);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->format, c.format);
        // 16 or 32 comes from the JPEG's header; 99 here would mean that the size in the
        // dictionary had been believed.
        EXPECT_EQ(d->width, c.width);
        EXPECT_EQ(d->data == c.data, c.identical);
        if (!c.identical) {
            // Wider than for PNG because these pictures have been through lossy compression twice.
            EXPECT_NEAR(qRed(pixel(*d, 2, 2)), c.red, 4);
        }
    }
    {
        SCOPED_TRACE("JPEG behind a Flate filter is decoded to its bytes and passed through");
        QpdfPages pages;
        Pl_Buffer buffer("deflated");
        Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<const unsigned char*>(rgbJpeg.constData()),
                    static_cast<std::size_t>(rgbJpeg.size()));
        flate.finish();
        std::unique_ptr<Buffer> deflated(buffer.getBuffer());
        // Filters are undone in the order of the array, so /FlateDecode comes first and leaves the
        // JPEG bytes. /DCTDecode must then be left alone, or there would be no JPEG to pass on.
        const std::optional<PDFImageDecoder::Decoded> d = decodeImage(
            pages, std::string(reinterpret_cast<const char*>(deflated->getBuffer()), deflated->getSize()),
            "/Width 16 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter [/FlateDecode /DCTDecode]");
        ASSERT_TRUE(d);
        EXPECT_EQ(d->data, rgbJpeg);
    }
    {
        SCOPED_TRACE("a JPEG with a soft mask becomes PNG");
        QpdfPages pages;
        // The same JPEG without a mask is passed through above. Here every mask sample is 0x80, so
        // the alpha has to be 128 all over, and PNG keeps it to within one step.
        QPDFObjectHandle img = image(
            pages, str(rgbJpeg), "/Width 16 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode");
        img.getDict().replaceKey(
            "/SMask",
            pages.stream(std::string(16 * 8, '\x80'),
                         "<< /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
        const std::optional<ImagePlacement> p = place(pages, img);
        ASSERT_TRUE(p);
        const std::optional<PDFImageDecoder::Decoded> d = PDFImageDecoder::decode(*p);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->format, DocImageFormat::png);
        EXPECT_NEAR(qAlpha(pixel(*d, 3, 3)), 128, 1);
    }
}

// JPEG 2000 data is not handed on as it is; the mask alone decides whether the result is JPEG or
// PNG.
TEST(ImageDecoder, Jpeg2000IsAlwaysReencoded) {
    const QByteArray jp2 = fixture("pdf/picture.jp2");
    ASSERT_FALSE(jp2.isEmpty());
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "with a mask" : "without a mask");
        QpdfPages pages;
        // The dictionary names no colour space, which /JPXDecode allows because the JPEG 2000 data
        // can carry its own.
        QPDFObjectHandle img = image(pages, str(jp2), "/Width 48 /Height 32 /Filter /JPXDecode");
        // All four mask samples are 0xFF, so nothing becomes transparent. The result is PNG all
        // the same: the presence of a mask counts, not its values.
        if (masked)
            img.getDict().replaceKey(
                "/SMask",
                pages.stream(std::string(4, '\xFF'),
                             "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
        const std::optional<ImagePlacement> p = place(pages, img);
        ASSERT_TRUE(p);
        const std::optional<PDFImageDecoder::Decoded> d = PDFImageDecoder::decode(*p);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->format, masked ? DocImageFormat::png : DocImageFormat::jpeg);
        EXPECT_EQ(d->width, 48);
        EXPECT_EQ(d->height, 32);
        // The gradient runs from orange at the top to purple at the bottom.
        const QImage out = picture(*d);
        // Loose bounds on the top and bottom rows: they hold in spite of the new JPEG compression,
        // but fail if the picture is upside down or its channels are exchanged.
        EXPECT_GT(qRed(out.pixel(24, 0)), 200);
        EXPECT_LT(qGreen(out.pixel(24, 31)), 60);
        EXPECT_GT(qBlue(out.pixel(24, 31)), 90);
    }
}

// The bitmap of the two scan fixtures.
void expectScanBitmap(const PDFImageDecoder::Decoded& d) {
    EXPECT_EQ(d.format, DocImageFormat::png);
    EXPECT_EQ(d.width, 200);
    EXPECT_EQ(d.height, 100);
    const QImage img = picture(d);
    // Black and white points lie close together, so an inverted bitmap fails at once. The last
    // point is on row 99 of 100, which makes sure the codec got to the end of its data.
    EXPECT_EQ(qGray(img.pixel(20, 20)), 0);
    EXPECT_EQ(qGray(img.pixel(5, 5)), 255);
    EXPECT_EQ(qGray(img.pixel(150, 50)), 0);
    EXPECT_EQ(qGray(img.pixel(150, 5)), 255);
    EXPECT_EQ(qGray(img.pixel(100, 99)), 0);
}

// Fax and JBIG2 data come from complete PDF files opened through PdfDocument, unlike most tests
// here, which build the image stream themselves.
TEST(ImageDecoder, FaxAndJbig2Scans) {
    for (const char* name : {"pdf/ccitt-g4.pdf", "pdf/jbig2.pdf"}) {
        SCOPED_TRACE(name);
        // A missing fixture gives empty bytes, and the ASSERT below reports that no document came
        // of them.
        const std::unique_ptr<PdfDocument> doc = PdfDocument::open(fixture(name));
        ASSERT_TRUE(doc);
        const PdfPage page = *doc->page(0);
        const PageGraphics g = GraphicsScanner::scan(page, PageGeometry::of(page), false);
        ASSERT_EQ(g.images.size(), 1u);
        const std::optional<PDFImageDecoder::Decoded> d = PDFImageDecoder::decode(g.images[0]);
        ASSERT_TRUE(d);
        expectScanBitmap(*d);
    }
}

// A stencil has no colours of its own; it is painted in the fill colour current at the Do. The
// scan records it, marked as a mask, and the decoder gives no picture for it.
TEST(ImageDecoder, StencilMasksAreNoPictures) {
    QpdfPages pages;
    std::optional<ImagePlacement> p = place(pages, image(pages, bytes({0}), "/Width 8 /Height 1 /ImageMask true"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isMask);
    EXPECT_FALSE(PDFImageDecoder::decode(*p));
}

// A small real JPEG whose frame header is made to declare `width` × `height`: its data then
// ends early, which libjpeg makes up for, so only the size check keeps it from decoding.
std::string jpegDeclaring(int width, int height) {
    QImage small(16, 8, QImage::Format_Grayscale8);
    small.fill(100);
    std::string s = str(jpeg(small));
    // FF C0 opens the baseline frame header. After the marker come two bytes of length and one of
    // precision, so the height starts at offset 5 and the width at 7, each with the high byte
    // first: 10,000 is stored as 27 10.
    const std::size_t sof = s.find("\xFF\xC0");
    // Without the marker the JPEG comes back as it was, at 16 x 8. It would then decode, and the
    // checks that expect a refusal would fail visibly.
    if (sof == std::string::npos) return s;
    s[sof + 5] = static_cast<char>(height >> 8);
    s[sof + 6] = static_cast<char>(height & 0xFF);
    s[sof + 7] = static_cast<char>(width >> 8);
    s[sof + 8] = static_cast<char>(width & 0xFF);
    return s;
}

// Each block gives data that claims or expands to far more than its dictionary says. The refusals
// alone do not show that no memory was spent on the way, which is why the peak is checked at the
// end.
TEST(ImageDecoder, HostileSizesAndBombsStayBounded) {
    {
        SCOPED_TRACE("a flate bomb behind a small image is read no further than the image needs");
        QpdfPages pages;
        // The image needs 10 x 10 samples of one byte, 100 bytes out of the 2 GB the stream would
        // inflate to.
        const std::optional<PDFImageDecoder::Decoded> d = decodeImage(
            pages, testing::flateBomb("", 2048), "/Width 10 /Height 10 /ColorSpace /DeviceGray /Filter /FlateDecode");
        ASSERT_TRUE(d);
        // The bomb is blanks: samples of 32.
        EXPECT_EQ(qGray(pixel(*d, 9, 9)), 32);
    }
    {
        SCOPED_TRACE("a JPEG declaring 10,000 x 7,000 pixels is refused from its header");
        QpdfPages pages;
        const std::string huge = jpegDeclaring(10000, 7000);
        // 70,000,000 pixels. Without Decode this grey JPEG would qualify to be passed through, so
        // the size has to be checked on that path as well and not just before decoding.
        EXPECT_FALSE(decodeImage(pages, huge, "/Width 10 /Height 10 /Filter /DCTDecode /ColorSpace /DeviceGray"));
        // Redrawn (a descending Decode) it would be decoded, were it not refused first.
        EXPECT_FALSE(
            decodeImage(pages, huge, "/Width 10 /Height 10 /Filter /DCTDecode /ColorSpace /DeviceGray /Decode [1 0]"));
        // The counterpart to the refusals: a header patched in the same way but declaring 700,000
        // pixels is decoded. So it is the size that is turned down above, not the patched header
        // or the data that ends early.
        EXPECT_TRUE(decodeImage(pages, jpegDeclaring(1000, 700),
                                "/Width 10 /Height 10 /Filter /DCTDecode /ColorSpace /DeviceGray /Decode [1 0]"));
    }
    {
        // A real picture of that size, grey and flat, which would decode into 280 MB.
        SCOPED_TRACE("a JPEG 2000 picture of 10,000 x 7,000 pixels is refused from its header");
        QpdfPages pages;
        const QByteArray huge = fixture("pdf/huge.jp2");
        // An empty fixture would give no picture either, and the check below would pass without
        // testing anything.
        ASSERT_FALSE(huge.isEmpty());
        EXPECT_FALSE(decodeImage(pages, str(huge), "/Width 10 /Height 10 /Filter /JPXDecode"));
    }
    {
        SCOPED_TRACE("a JBIG2 page declaring 2,000,000,000 pixels is refused");
        std::string j;
        // Appends a 32-bit number with its highest byte first, as JBIG2 stores them: 19 becomes 00
        // 00 00 13.
        auto be32 = [&](std::uint32_t v) {
            for (int i = 3; i >= 0; --i) j += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        // A single page information segment: its number, then the type 48, no referred segments
        // and page 1, then a data length of 19. Those 19 bytes are width, height and two
        // resolutions of 4 bytes each, and 3 bytes of flags and striping. 40,000 x 50,000 makes
        // the 2,000,000,000 pixels, while the dictionary claims 100 x 100.
        be32(0);
        j += bytes({48, 0, 1});
        be32(19);
        be32(40000);
        be32(50000);
        be32(0);
        be32(0);
        j += bytes({0, 0, 0});
        QpdfPages pages;
        EXPECT_FALSE(decodeImage(
            pages, j, "/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode"));
    }
    // Measured after all blocks, as the peak of the whole process in kilobytes on Linux. One block
    // that unpacked its data in full would show here, even if its result was right.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 600L * 1024);
}

TEST(ImageDecoder, PhotographsAndTheChoiceOfFormat) {
    // A picture with many colours whose neighbouring pixels differ: the products run past 255 and
    // are cut to eight bits, so each channel keeps jumping. It is the same on every run, which
    // keeps the results repeatable.
    auto noisy = [](int w, int h) {
        QImage img(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 29) & 255, (x * y) & 255));
        return img;
    };
    // 200 x 200 is 40,000 pixels and not enough; one more column makes 40,200 and the same pattern
    // counts as a photograph.
    EXPECT_FALSE(PDFImageDecoder::looksPhotographic(noisy(200, 200)));
    EXPECT_TRUE(PDFImageDecoder::looksPhotographic(noisy(201, 200)));
    // 90,000 pixels are well above that size, but they are all one colour, so size alone does not
    // make a photograph.
    QImage flat(300, 300, QImage::Format_RGB888);
    flat.fill(Qt::red);
    EXPECT_FALSE(PDFImageDecoder::looksPhotographic(flat));

    struct Case {
        bool photo, alpha;
        DocImageFormat format;
    };
    // JPEG needs both a photograph and no alpha. The picture is far below the photographic size,
    // which shows that `encode` goes by the flag it is given and does not judge the picture again.
    for (const Case c : {Case{true, false, DocImageFormat::jpeg}, Case{true, true, DocImageFormat::png},
                         Case{false, false, DocImageFormat::png}}) {
        const std::optional<PDFImageDecoder::Decoded> d = PDFImageDecoder::encode(noisy(20, 10), c.photo, c.alpha);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->format, c.format);
        EXPECT_EQ(d->width, 20);
        EXPECT_EQ(d->height, 10);
    }
    // A photographic raw RGB image comes out as JPEG; the same picture indexed stays PNG.
    QpdfPages pages;
    std::string data;
    const QImage n = noisy(201, 200);
    // Copied row by row because QImage pads its scan lines to a multiple of four bytes: a row has
    // 201 * 3 = 603 bytes of pixels but takes 604. Copying the buffer in one piece would shift
    // each row by one more byte.
    for (int y = 0; y < 200; ++y) data.append(reinterpret_cast<const char*>(n.constScanLine(y)), 201 * 3);
    const std::optional<PDFImageDecoder::Decoded> d =
        decodeImage(pages, data, "/Width 201 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->format, DocImageFormat::jpeg);
}

}  // namespace
}  // namespace zelk
