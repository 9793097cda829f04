/*
 * Builds one-page PDF documents from pictures and decodes image files into upright pictures. A
 * path is read and handed to loadUpright(), and the result goes to the QImage overload of page(),
 * which turns it into an image object, sizes the page with pageSize() and gives the finished QPDF
 * to a PdfDocument. The two loaders report failure by throwing ImageError, while both page()
 * overloads return null for it. Each picture's declared size is checked before its pixels are
 * decoded.
 */
#include "ZelkPDF/Operations/PDFPageFactory.h"

#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkDoc/Image/Orientation.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Operations/Internal/PdfText.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>

namespace zelk::PDFPageFactory {

namespace {

constexpr double kJpegQuality = 0.9;

// An alpha channel alone does not count as transparency: the pixels decide, so an ARGB picture
// whose alpha is 255 throughout still takes the JPEG path. The scan stops at the first pixel below
// 255.
bool isOpaque(const QImage& image) {
    if (!image.hasAlphaChannel()) return true;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255) return false;
    }
    return true;
}

// The size is passed explicitly because binary data may contain zero bytes, which would end a
// string built from the pointer alone.
std::string bytesOf(const QByteArray& data) { return std::string(data.constData(), static_cast<size_t>(data.size())); }

// The picture as an image XObject of `qpdf`.
std::optional<QPDFObjectHandle> imageObject(QPDF& qpdf, const QImage& image) {
    const std::string size = "/Width " + std::to_string(image.width()) + " /Height " + std::to_string(image.height());
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&qpdf);
    if (isOpaque(image)) {
        const bool gray = image.isGrayscale();
        // The pixel format and the /ColorSpace written below follow the same flag and have to
        // change together.
        const QImage pixels = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        const std::optional<QByteArray> jpeg = ImageCodec::encode(pixels, DocImageFormat::jpeg, kJpegQuality);
        if (!jpeg) return std::nullopt;
        // The dictionary goes in before the data: replaceStreamData() records the filter in it,
        // and replacing it afterwards would lose /DCTDecode.
        stream.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " + size + " /ColorSpace " +
                                                   (gray ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent 8 >>"));
        stream.replaceStreamData(bytesOf(*jpeg), QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
        return stream;
    }
    // ARGB32 holds colours not multiplied by alpha, which is what an image with a plain soft mask
    // expects.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::string rgb, alpha;
    rgb.reserve(static_cast<size_t>(argb.width()) * static_cast<size_t>(argb.height()) * 3);
    alpha.reserve(static_cast<size_t>(argb.width()) * static_cast<size_t>(argb.height()));
    for (int y = 0; y < argb.height(); ++y) {
        // Rows are read one by one and packed without padding, as PDF samples need: a 2 x 1
        // picture gives 6 bytes of rgb and 2 of alpha.
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            rgb += static_cast<char>(qRed(row[x]));
            rgb += static_cast<char>(qGreen(row[x]));
            rgb += static_cast<char>(qBlue(row[x]));
            alpha += static_cast<char>(qAlpha(row[x]));
        }
    }
    QPDFObjectHandle mask = QPDFObjectHandle::newStream(&qpdf);
    mask.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " + size +
                                             " /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
    mask.replaceStreamData(alpha, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    stream.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image " + size +
                                               " /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
    stream.getDict().replaceKey("/SMask", mask);
    stream.replaceStreamData(rgb, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return stream;
}

}  // namespace

Size pageSize(double pixelWidth, double pixelHeight) {
    const double longPixels = std::max(pixelWidth, pixelHeight);
    // Written as a negation so that a NaN long side is caught along with zero and negative ones.
    if (!(longPixels > 0)) return {1, 1};
    // For example, 3000 x 2000 pixels would give 1500, is held to 842 and becomes about 842 x
    // 561.33 points; 600 x 400 is raised from 300 to 420 and becomes 420 x 280.
    const double longSide = std::clamp(longPixels / 2, 420.0, 842.0);
    const double scale = longSide / longPixels;
    // The floor matters for extreme strips: 10000 x 5 pixels scales to 842 x 0.421, and the short
    // side becomes 1.
    return {std::max(1.0, pixelWidth * scale), std::max(1.0, pixelHeight * scale)};
}

std::unique_ptr<PdfDocument> page(const QImage& image) {
    if (image.isNull() || !SafeInt::isReasonablePixelSize(image.width(), image.height(), SafeInt::maxImagePixels))
        return nullptr;
    try {
        auto qpdf = std::make_shared<QPDF>();
        qpdf->emptyPDF();
        const std::optional<QPDFObjectHandle> picture = imageObject(*qpdf, image);
        if (!picture) return nullptr;
        const Size size = pageSize(image.width(), image.height());
        const std::string w = PdfText::number(size.width), h = PdfText::number(size.height);
        // An image is drawn into the unit square, so this matrix stretches it to w by h. The same
        // strings form the media box, so picture and page agree to the last decimal.
        QPDFObjectHandle content =
            QPDFObjectHandle::newStream(qpdf.get(), "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n");
        QPDFObjectHandle pageObject =
            qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + w + " " + h + "] >>"));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", qpdf->makeIndirectObject(*picture));
        resources.replaceKey("/XObject", xobjects);
        pageObject.replaceKey("/Resources", resources);
        pageObject.replaceKey("/Contents", content);
        QPDFPageDocumentHelper(*qpdf).addPage(QPDFPageObjectHelper(pageObject), false);
        // This comes last because the pointer is given away here and must not be used afterwards.
        return PdfNative::adopt(std::move(qpdf));
    } catch (const std::exception&) {
        return nullptr;
    }
}

QImage loadUpright(const QByteArray& bytes) {
    const std::optional<ImageProbe> probe = ImageFile::probe(bytes);
    if (!probe) throw ImageError(ImageError::Kind::unreadable);
    ImageFile::checkSize(*probe);
    ImageFile::Decoded decoded = ImageFile::decode(bytes, *probe);
    // Applying the Exif orientation as well would turn such a picture twice.
    if (decoded.containerOriented) return std::move(decoded.image);
    // A HEIF container turns its picture itself; every other format says so in its Exif.
    return Orientation::fromExif(ImageMetadata::read(bytes).orientation()).apply(decoded.image);
}

std::vector<QImage> loadUprightPages(const QByteArray& bytes) {
    std::vector<QImage> pages;
    pages.push_back(loadUpright(bytes));
    const std::optional<ImageProbe> probe = ImageFile::probe(bytes);
    if (!probe || probe->format != ImageFormat::tiff) return pages;
    for (int i = 1; i < probe->imageCount; ++i) {
        // A fresh reader for each page: Qt's TIFF reader loses count of its pages otherwise.
        QBuffer buffer;
        buffer.setData(bytes);
        if (!buffer.open(QIODevice::ReadOnly)) throw ImageError(ImageError::Kind::unreadable);
        QImageReader reader(&buffer, "tiff");
        if (!reader.jumpToImage(i)) throw ImageError(ImageError::Kind::unreadable);
        const QSize size = reader.size();
        // A size the reader cannot tell is passed as 0 x 0. The size is taken before orientation,
        // which does not matter to the guard, as a quarter turn keeps the number of pixels.
        ImageFile::checkSize(
            ImageProbe{ImageFormat::tiff, size.isValid() ? size.width() : 0, size.isValid() ? size.height() : 0, 1});
        // Called for its effect on the reader, so it has to precede read(); the answer is not
        // needed after the check above.
        ImageCodec::isWithinLimits(reader);  // lifts Qt's own allocation limit
        reader.setAutoTransform(true);       // the page's own orientation tag
        QImage page = reader.read();
        // One bad page fails the whole call, and the pages already decoded are dropped with it.
        if (page.isNull()) throw ImageError(ImageError::Kind::unreadable);
        pages.push_back(std::move(page));
    }
    return pages;
}

std::unique_ptr<PdfDocument> page(const QString& imagePath) {
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    try {
        return page(loadUpright(file.readAll()));
    } catch (const ImageError&) {
        return nullptr;
    }
}

}  // namespace zelk::PDFPageFactory
