// Re-encoding one picture of a PDF at a compression level: the JPEG kept at its size comes out
// as the picture codec would write it, keeps its colour profile, and is dropped when it would
// not be smaller or cannot be read. The document written keeps its encryption.
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkPDF/Operations/PdfCompress.h"
#include "ZelkPDF/Operations/PdfPageOps.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>

#include <cstdint>

namespace zelk {
namespace {

// Smooth ramps with fine noise, the same every run.
QImage photo(int width, int height, QImage::Format format) {
    // Built in colour whatever format is asked for, so a grey picture is the grey conversion of
    // the same ramps and noise.
    QImage image(width, height, QImage::Format_RGB888);
    std::uint32_t seed = 777;
    for (int y = 0; y < height; ++y) {
        // Each row is fetched by scanLine because QImage pads rows to four bytes: a width of 333
        // gives 999 bytes of samples in a row of 1000.
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits are used since the low bits of such a generator repeat after a few
            // steps; the noise lies between 0 and 19.
            const int noise = static_cast<int>((seed >> 16) % 20);
            row[3 * x] = static_cast<uchar>((x * 220 / width + noise) % 256);
            row[3 * x + 1] = static_cast<uchar>((y * 220 / height + noise) % 256);
            // Red and green stay below 256 (at most 219 + 19), but blue starts at 255 and can
            // wrap: at x = 0, noise of 5 gives 260, stored as 4.
            row[3 * x + 2] = static_cast<uchar>((255 - x * 120 / width + noise) % 256);
        }
    }
    return image.convertToFormat(format);
}

// Qt's own JPEG writer makes the sources, so the quality passed here sets how much room a job has
// to shrink them.
QByteArray jpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// The target size equals the stated size, so a job only re-encodes and never scales. Size and
// components come from the caller rather than from the bytes, which lets a test state a size the
// JPEG does not have.
PdfCompress::ImageJob jobOf(const QByteArray& stored, int width, int height, int components) {
    PdfCompress::ImageJob job;
    job.stored = stored;
    job.storedSize = stored.size();
    job.jpeg = true;
    job.width = job.targetWidth = width;
    job.height = job.targetHeight = height;
    job.components = components;
    job.quality = PdfCompress::kLight.quality;
    return job;
}

// The largest difference of one sample between two pictures of the same size and format.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    // Bytes that hold samples, leaving out the row padding: 640 pixels are 640 bytes in grey and
    // 1920 in colour. Any format but Grayscale8 is taken as three bytes a pixel, so callers
    // convert to RGB888 first.
    const auto row = static_cast<qsizetype>(a.width()) * (a.format() == QImage::Format_Grayscale8 ? 1 : 3);
    for (int y = 0; y < a.height(); ++y)
        for (qsizetype i = 0; i < row; ++i)
            largest = std::max(largest, std::abs(int(a.constScanLine(y)[i]) - int(b.constScanLine(y)[i])));
    return largest;
}

TEST(PdfCompressJob, AJpegKeptAtItsSizeComesOutAsThePictureCodecWritesIt) {
    struct Case {
        const char* name;
        QImage::Format format;
        int components;
        int width, height;
    };
    const Case cases[] = {
        {"colour", QImage::Format_RGB888, 3, 640, 480},
        {"grey", QImage::Format_Grayscale8, 1, 480, 640},
        // Sides that are no multiple of the blocks, and a last band shorter than the others.
        {"odd sides", QImage::Format_RGB888, 3, 333, 217},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Quality 97 makes the source large enough for the light level to come out smaller; a
        // result that did not shrink would be dropped and leave nothing to compare.
        const QByteArray source = jpeg(photo(c.width, c.height, c.format), 97);
        const std::optional<QByteArray> out = jobOf(source, c.width, c.height, c.components).run();
        ASSERT_TRUE(out);
        EXPECT_LT(out->size(), source.size());

        // What decoding with the picture codec and encoding that at the level's quality gives.
        const QImage decoded = ImageCodec::decode(source)->convertToFormat(c.format);
        // The expected picture is decoded again from its encoding, so both sides have gone through
        // the same loss and can be compared sample by sample.
        const QImage expected =
            *ImageCodec::decode(*ImageCodec::encode(decoded, DocImageFormat::jpeg, PdfCompress::kLight.quality));
        const std::optional<QImage> got = ImageCodec::decode(*out);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), QSize(c.width, c.height));
        // Compares two truths, so it checks both ways: grey must stay grey, and colour must not
        // turn grey.
        EXPECT_EQ(got->format() == QImage::Format_Grayscale8, c.components == 1);
        // No tolerance: a single sample off by one fails, and the next check wants the same number
        // of bytes as well.
        EXPECT_EQ(largestDifference(got->convertToFormat(c.format), expected.convertToFormat(c.format)), 0);
        EXPECT_EQ(out->size(), ImageCodec::encode(decoded, DocImageFormat::jpeg, PdfCompress::kLight.quality)->size());
    }
}

TEST(PdfCompressJob, ARecodedJpegKeepsItsColourProfile) {
    QImage picture = photo(400, 300, QImage::Format_RGB888);
    // Only tags the picture with the profile; the samples stay as they are.
    picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray source = jpeg(picture, 97);
    // Makes sure the source really carries the profile, without which the last check would say
    // nothing about the job.
    ASSERT_EQ(ImageCodec::decode(source)->colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    const std::optional<QByteArray> out = jobOf(source, 400, 300, 3).run();
    ASSERT_TRUE(out);
    EXPECT_EQ(ImageCodec::decode(*out)->colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
}

TEST(PdfCompressJob, AJpegThatWouldNotShrinkOrCannotBeReadStaysAsItIs) {
    // Encoded like the sources that do shrink, so the cases built on it are refused for the cut or
    // for the width of 321 against 320, not for their quality.
    const QByteArray good = jpeg(photo(320, 240, QImage::Format_RGB888), 97);
    struct Case {
        const char* name;
        QByteArray stored;
        int width, height, components;
    };
    const Case cases[] = {
        {"already small", jpeg(photo(320, 240, QImage::Format_RGB888), 20), 320, 240, 3},
        {"not a JPEG", QByteArray(5000, 'x'), 320, 240, 3},
        {"cut short in its header", good.left(100), 320, 240, 3},
        {"size other than the dictionary's", good, 321, 240, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty result means that the stored picture is to be kept.
        EXPECT_FALSE(jobOf(c.stored, c.width, c.height, c.components).run());
    }
}

// A one-page document, encrypted with AES-128 under an owner password only (opens without a
// password, printing and copying refused) or with AES-256 under a user password.
QByteArray encryptedPdf(bool ownerOnly) {
    QPDF qpdf;
    qpdf.emptyPDF();
    // The page dictionary is made an indirect object because the page tree refers to its pages by
    // reference.
    QPDFObjectHandle page = qpdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 200 200] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1"
        " /BaseFont /Helvetica >> >> >> >>"));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&qpdf, "BT /F1 12 Tf 20 100 Td (Kept words) Tj ET"));
    QPDFPageDocumentHelper(qpdf).addPage(page, false);
    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // The two kinds differ in revision (4 or 6) and in permissions, so the tests can tell whether
    // the original protection was kept or replaced by another. The empty user password is what
    // lets the first kind open without one; its last two flags turn on encryption of the metadata
    // and AES.
    if (ownerOnly)
        writer.setR4EncryptionParametersInsecure("", "owner", false, false, false, false, false, false, qpdf_r3p_none,
                                                 true, true);
    else
        writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    // The output target and the encryption have to be set before this call, and the buffer can be
    // fetched only after it.
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    // Copies the bytes, so the result outlives the writer and its buffer.
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

TEST(PdfCompressDocument, AnEncryptedDocumentStaysEncryptedAsItWas) {
    for (const bool ownerOnly : {true, false}) {
        SCOPED_TRACE(ownerOnly ? "owner password only" : "user password");
        // No password at all is passed for the first kind, rather than an empty one.
        const std::optional<QString> password =
            ownerOnly ? std::nullopt : std::optional<QString>(QStringLiteral("user"));
        std::unique_ptr<PdfDocument> document = PdfDocument::open(encryptedPdf(ownerOnly), password);
        ASSERT_TRUE(document && !document->isLocked());
        const PdfCompress::Plan plan = PdfCompress::plan(*document, PdfCompress::kStrong);
        // One empty result per planned job, so no picture is replaced and the test looks only at
        // how the document is written.
        const QByteArray out =
            PdfCompress::apply(*document, plan, std::vector<std::optional<QByteArray>>(plan.jobs.size()));
        ASSERT_FALSE(out.isEmpty());
        QPDF written;
        // qpdf reads from these bytes without copying them, so they must outlive the QPDF object.
        // A password that does not fit makes this call throw.
        written.processMemoryFile("out", out.constData(), static_cast<size_t>(out.size()), ownerOnly ? "" : "user");
        int revision = 0, permissions = 0;
        EXPECT_TRUE(written.isEncrypted(revision, permissions));
        EXPECT_EQ(revision, ownerOnly ? 4 : 6);
        // Printing and copying were refused only in the owner password kind, so both permissions
        // must be the opposite of ownerOnly.
        EXPECT_EQ(written.allowPrintHighRes(), !ownerOnly);
        EXPECT_EQ(written.allowExtractAll(), !ownerOnly);
        std::unique_ptr<PdfDocument> reopened = PdfDocument::open(out, password);
        ASSERT_TRUE(reopened && !reopened->isLocked());
        // Finding the words shows that the content still decrypts with the same password, which
        // the encryption entries alone would not prove.
        EXPECT_TRUE(reopened->page(0)->text().contains(QStringLiteral("Kept words")));
    }
}

// A page taken out of a protected document is protected as the document was, as a
// compressed one is.
TEST(PdfSplitDocument, EachPageKeepsTheEncryptionOfItsDocument) {
    for (const bool ownerOnly : {true, false}) {
        SCOPED_TRACE(ownerOnly ? "owner password only" : "user password");
        const std::optional<QString> password =
            ownerOnly ? std::nullopt : std::optional<QString>(QStringLiteral("user"));
        std::unique_ptr<PdfDocument> document = PdfDocument::open(encryptedPdf(ownerOnly), password);
        ASSERT_TRUE(document && !document->isLocked());
        std::vector<QByteArray> pages;
        // The pages arrive one by one through the callback, which takes over each page's bytes;
        // the document has one page, so exactly one file is expected.
        ASSERT_TRUE(PdfPageOps::split(*document, [&](QByteArray page) { pages.push_back(std::move(page)); }));
        ASSERT_EQ(pages.size(), 1u);
        QPDF written;
        // The single page must open with the password of the whole document: an empty one for the
        // first kind, the user password for the second.
        written.processMemoryFile("page", pages[0].constData(), static_cast<size_t>(pages[0].size()),
                                  ownerOnly ? "" : "user");
        int revision = 0, permissions = 0;
        EXPECT_TRUE(written.isEncrypted(revision, permissions));
        EXPECT_EQ(revision, ownerOnly ? 4 : 6);
        EXPECT_EQ(written.allowPrintHighRes(), !ownerOnly);
        EXPECT_EQ(written.allowExtractAll(), !ownerOnly);
        std::unique_ptr<PdfDocument> reopened = PdfDocument::open(pages[0], password);
        ASSERT_TRUE(reopened && !reopened->isLocked());
        // Reads the text back through PdfDocument as well, so the page must have kept its content
        // and not just its protection.
        EXPECT_TRUE(reopened->page(0)->text().contains(QStringLiteral("Kept words")));
    }
}

}  // namespace
}  // namespace zelk
