// "to.pptx" of a PDF: a slide deck with one picture slide per page, each page drawn at the
// "imageDPI" setting and fitted into a slide of the first page's size. Pages render on the
// engine's workers, each with its own copy of the document; the deck is built in memory and
// written under a new name beside the PDF.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/Workers.h"
#include "ZelkCore/Files/SourceFile.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Operations/Internal/PdfFiles.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkOffice/Pptx/PptxWriter.h"
#include "ZelkShared/Catalog/Act.h"

#include <memory>

namespace zelk {

namespace {

// Rendering takes this share of the progress; building and writing the deck the rest.
constexpr double renderShare = 0.9;

DocImage slidePicture(const PdfDocument& document, int index, double dpi) {
    const auto fail = [index] { return EngineError::failed(trf("%d ページ目を画像にできませんでした", index + 1)); };
    const std::optional<PdfPage> page = document.page(index);
    if (!page) throw fail();
    std::optional<QImage> image = page->render(dpi);
    if (!image) throw fail();
    const QImage pixels = image->convertToFormat(QImage::Format_RGB888);
    image.reset();
    std::optional<DocImage> picture = ImageCodec::docImage(pixels);
    if (!picture) throw fail();
    return std::move(*picture);
}

FileOutcome pdfToSlides(const QString& path, const StepContext& step) {
    const QByteArray pdf = SourceFile::read(path);
    const QString name = Files::nameOf(path);
    const std::unique_ptr<PdfDocument> document = PdfPageOps::open(pdf, name);
    const int count = document->pageCount();
    const std::optional<PdfPage> first = document->page(0);
    if (count == 0 || !first) throw EngineError::failed(tr("ページを画像にできませんでした"));
    const Size slideSize = first->displaySize();
    const double dpi = static_cast<double>(step.options.imageDPI);

    std::vector<DocImage> slides(static_cast<std::size_t>(count));
    const StepContext rendering{
        step.options,
        step.progress ? [&step](double f) { step.report(renderShare * f); } : std::function<void(double)>(),
        step.cancelled};
    Workers::forEach(
        slides.size(),
        [&]() -> Workers::ItemWork {
            // Each worker reads its own copy: one document per thread.
            std::shared_ptr<PdfDocument> own = PdfPageOps::open(pdf, name);
            return [own, &slides, dpi](std::size_t item) {
                slides[item] = slidePicture(*own, static_cast<int>(item), dpi);
            };
        },
        // Each page drawn is poppler's bitmap, the picture and its 24-bit copy.
        rendering, Workers::withinMemory(PdfFiles::largestPagePixels(*document, dpi) * 11));
    step.poll();
    const QByteArray deck = PptxWriter::data(slides, slideSize, {}, std::nullopt);
    slides.clear();
    step.poll();
    FileOutcome outcome;
    outcome.outputs.push_back(PdfFiles::writeBeside(path, QStringLiteral("pptx"), std::nullopt, deck));
    step.report(1);
    return outcome;
}

}  // namespace

void registerPdfSlides(Registry& registry) {
    registry.add(OperationEntry{
        .action = std::string(Act::toPPTX),
        .kinds = {FileKind::pdf},
        .eachFile = pdfToSlides,
        .message = [] { return trf("%@ に変換しました", QStringLiteral("PowerPoint")); },
    });
}

}  // namespace zelk
