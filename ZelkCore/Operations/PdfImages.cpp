// "pdf.extractimages" of a PDF: its distinct images, decoded into pictures, written into a new
// folder beside it and named in page order ("ページ 03-2.png": the second picture first
// drawn on page 3).
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Operations/Internal/PdfFiles.h"
#include "ZelkCore/Operations/Internal/PictureFolder.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkPDF/Images/PDFImageExtractor.h"
#include "ZelkShared/Catalog/Act.h"

#include <map>

namespace zelk {

namespace {

// Pads to the digits of `last`: 3 of 12 gives "03", 3 of 9 gives "3".
QString padded(int number, int last) {
    const int width = static_cast<int>(QString::number(std::max(last, 1)).size());
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

FileOutcome extract(const QString& path, const StepContext& step) {
    const std::unique_ptr<PdfDocument> document = PdfFiles::open(path, step.options.password);
    const int pages = document->pageCount();
    const std::vector<PDFImageExtractor::PageImage> images = PDFImageExtractor::images(*document, [&](int page) {
        step.poll();
        // Finding the images takes the first 0.8 of the progress and writing them the rest, which
        // is why 0.8 is also passed to PictureFolder::write. A call with page 5 of 10 reports 0.4;
        // the max keeps a document without pages from dividing by zero.
        step.report(0.8 * static_cast<double>(page) / static_cast<double>(std::max(pages, 1)));
    });
    step.poll();
    std::map<int, int> perPage, written;
    // Counted before any name is made, because the padding of a page's first picture depends on
    // how many that page has.
    for (const PDFImageExtractor::PageImage& p : images) ++perPage[p.pageIndex];
    return PictureFolder::write(
        path, step, images.size(),
        [&](std::size_t i) {
            const PDFImageExtractor::PageImage& p = images[i];
            // Counts up with each call, so the names are right only if the pictures are asked for
            // once each and in order. The second of 12 pictures at page index 2, in a PDF of 40
            // pages, becomes "ページ 03-02".
            const int k = ++written[p.pageIndex];
            return std::pair(
                PdfFiles::pageTag(p.pageIndex + 1, pages) + QLatin1Char('-') + padded(k, perPage[p.pageIndex]) +
                    (p.image.format == DocImageFormat::jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png")),
                p.image.data);
        },
        0.8);
}

}  // namespace

void registerPdfImages(Registry& registry) {
    registry.add(OperationEntry{
        .action = std::string(Act::pdfExtractImages),
        .kinds = {FileKind::pdf},
        .eachFile = extract,
        .message = [] { return tr("画像を取り出しました"); },
    });
}

}  // namespace zelk
