// The pages of a PDF as pictures ("to.png", "to.jpeg", "to.heic", "to.tiff" of a PDF), and of
// a document through our own PDF of it ("to.png" and "to.jpeg" of Word, RTF, Markdown, text
// and HTML files). Each page is drawn at the "imageDPI" setting; one page becomes a file
// beside the source, several become a folder beside it with one file per page. Pages render
// on the engine's workers, each with its own copy of the document.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/Workers.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Operations/Internal/PdfFiles.h"
#include "ZelkCore/Registry/ReaderInput.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "ZelkShared/Catalog/Act.h"

#include <QFileInfo>

#include <cmath>

namespace zelk {

namespace {

struct PictureFormat {
    std::string_view action;
    QString extension;
    QString name;
    std::function<std::optional<QByteArray>(const QImage&)> encode;
    // The encoder takes the page as drawn (32 bits a pixel, opaque) without a copy.
    bool takesDrawnPixels = false;
};

// Each page in flight is poppler's bitmap and the picture made of it, 4 bytes a pixel each,
// and for an encoder that needs 24 bits a copy of 3 more: eight workers draw A4 pages as PNG
// at 200 dpi (3.9 million pixels), three at 300 dpi and one at 600, where eight took 1.5 GB.
std::size_t workersFor(const PdfDocument& document, double dpi, const PictureFormat& format) {
    return Workers::withinMemory(PdfFiles::largestPagePixels(document, dpi) * (format.takesDrawnPixels ? 8 : 11));
}

// Through the image layer's encoder, whose ImageError (no HEVC encoder here) ends the file.
std::function<std::optional<QByteArray>(const QImage&)> encoderFor(ImageFormat format) {
    return [format](const QImage& image) -> std::optional<QByteArray> { return ImageFile::encode(image, format); };
}

const std::vector<PictureFormat>& formats() {
    static const std::vector<PictureFormat> all = {
        {Act::toPNG, QStringLiteral("png"), QStringLiteral("PNG"),
         [](const QImage& image) { return ImageCodec::encode(image, DocImageFormat::png, 1); }, true},
        {Act::toJPEG, QStringLiteral("jpeg"), QStringLiteral("JPEG"),
         [](const QImage& image) { return ImageCodec::encode(image, DocImageFormat::jpeg, 0.9); }},
        {Act::toHEIC, QStringLiteral("heic"), QStringLiteral("HEIC"), encoderFor(ImageFormat::heif)},
        {Act::toTIFF, QStringLiteral("tiff"), QStringLiteral("TIFF"), encoderFor(ImageFormat::tiff)},
    };
    return all;
}

// Page `index` drawn and encoded; throws the page's failure.
QByteArray pagePicture(const PdfDocument& document, int index, double dpi, const PictureFormat& format) {
    const auto fail = [index] { return EngineError::failed(trf("%d ページ目を画像にできませんでした", index + 1)); };
    const std::optional<PdfPage> page = document.page(index);
    if (!page) throw fail();
    std::optional<QImage> image = page->render(dpi);
    if (!image) throw fail();
    QImage pixels = format.takesDrawnPixels ? std::move(*image) : image->convertToFormat(QImage::Format_RGB888);
    image.reset();
    const int dotsPerMeter = static_cast<int>(std::lround(std::clamp(dpi, 1.0, 100000.0) / 0.0254));
    pixels.setDotsPerMeterX(dotsPerMeter);
    pixels.setDotsPerMeterY(dotsPerMeter);
    std::optional<QByteArray> bytes = format.encode(pixels);
    if (!bytes || bytes->isEmpty()) throw fail();
    return std::move(*bytes);
}

// The pages of the PDF `pdf` (made from or read at `source`) as pictures beside `source`.
FileOutcome pagesAsPictures(const QString& source, const QByteArray& pdf, const PictureFormat& format,
                            const StepContext& step) {
    const std::unique_ptr<PdfDocument> document = PdfPageOps::open(pdf, Files::nameOf(source));
    const int count = document->pageCount();
    const double dpi = static_cast<double>(step.options.imageDPI);
    FileOutcome outcome;
    if (count == 1) {
        step.poll();
        outcome.outputs.push_back(
            PdfFiles::writeBeside(source, format.extension, std::nullopt, pagePicture(*document, 0, dpi, format)));
        return outcome;
    }

    // Names and texts are made here, so that the workers only draw, encode and write.
    std::vector<QString> names;
    for (int i = 0; i < count; ++i)
        names.push_back(PdfFiles::pageTag(i + 1, count) + QLatin1Char('.') + format.extension);
    const QString folder = OutputNamer::createFolder(source);
    try {
        Workers::forEach(
            static_cast<std::size_t>(count),
            [&]() -> Workers::ItemWork {
                // Each worker reads its own copy: one document per thread.
                std::shared_ptr<PdfDocument> own = PdfPageOps::open(pdf, Files::nameOf(source));
                return [own, &folder, &format, &names, dpi](std::size_t item) {
                    const QByteArray bytes = pagePicture(*own, static_cast<int>(item), dpi, format);
                    Files::writeNew(folder + QLatin1Char('/') + names[item], bytes);
                };
            },
            step, workersFor(*document, dpi, format));
    } catch (...) {
        Files::removeAll(folder);
        throw;
    }
    outcome.outputs.push_back(folder);
    return outcome;
}

QString convertedMessage(const PictureFormat& format) { return trf("%@ に変換しました", format.name); }

}  // namespace

void registerPdfPictures(Registry& registry) {
    for (const PictureFormat& format : formats())
        registry.add(OperationEntry{.action = std::string(format.action),
                                    .kinds = {FileKind::pdf},
                                    .eachFile =
                                        [&format](const QString& path, const StepContext& step) {
                                            return pagesAsPictures(path, PdfFiles::read(path), format, step);
                                        },
                                    .message = [&format] { return convertedMessage(format); }});

    // Documents become our own PDF first: every reader of the kinds whose menus offer pictures.
    const std::vector<FileKind> documentKinds = {FileKind::word, FileKind::rtf, FileKind::markdown, FileKind::text,
                                                 FileKind::html};
    std::vector<ReaderEntry> readers;
    for (const ReaderEntry& reader : registry.readers())
        if (reader.document &&
            std::find(documentKinds.begin(), documentKinds.end(), reader.kind) != documentKinds.end())
            readers.push_back(reader);
    for (const PictureFormat& format : formats()) {
        if (format.action != Act::toPNG && format.action != Act::toJPEG) continue;
        for (const ReaderEntry& reader : readers) {
            registry.add(OperationEntry{.action = std::string(format.action),
                                        .kinds = {reader.kind},
                                        .extensions = reader.extensions,
                                        .eachFile =
                                            [read = reader.document, folder = reader.readsFolder, &format](
                                                const QString& path, const StepContext& step) {
                                                const DocModel model = read(path, readerBytes(path, folder), step);
                                                step.poll();
                                                PDFRenderer::Report report;
                                                const QByteArray pdf = PDFRenderer::pdfData(model, std::nullopt, false,
                                                                                            &report, step.cancelled);
                                                if (report.cancelled) throw EngineError::cancelled();
                                                if (pdf.isEmpty()) throw DocIOError::writeFailed(Files::nameOf(path));
                                                return pagesAsPictures(path, pdf, format, step);
                                            },
                                        .message = [&format] { return convertedMessage(format); }});
        }
    }
}

}  // namespace zelk
