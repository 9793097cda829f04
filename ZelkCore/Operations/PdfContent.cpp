// The PDF operations on page content: page numbers and a watermark stamped on every page.
// Each writes a copy beside the file, encrypted as the original was.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Operations/Internal/PdfFiles.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkPDF/Operations/PdfStamp.h"
#include "ZelkShared/Catalog/Act.h"

namespace zelk {

namespace {

// The file's document, opened for a copy that keeps its encryption.
std::unique_ptr<PdfDocument> openForCopy(const QString& path, const StepContext& step) {
    std::unique_ptr<PdfDocument> document = PdfFiles::open(path);
    step.poll();
    return document;
}

FileOutcome pageNumbers(const QString& path, const StepContext& step) {
    std::unique_ptr<PdfDocument> document = openForCopy(path, step);
    FileOutcome outcome;
    outcome.outputs.push_back(
        PdfFiles::writeBeside(path, QStringLiteral("pdf"), tr("ページ番号"), PdfStamp::pageNumbers(*document)));
    return outcome;
}

FileOutcome watermark(const QString& path, const StepContext& step) {
    const std::optional<QString>& text = step.options.watermarkText;
    if (!text || text->isEmpty()) throw EngineError::failed(tr("透かしの文字が空です"));
    std::unique_ptr<PdfDocument> document = openForCopy(path, step);
    FileOutcome outcome;
    outcome.outputs.push_back(
        PdfFiles::writeBeside(path, QStringLiteral("pdf"), tr("透かし"), PdfStamp::watermark(*document, *text)));
    return outcome;
}

void add(Registry& registry, std::string_view action, std::function<FileOutcome(const QString&, const StepContext&)> work,
         const char* message) {
    registry.add(OperationEntry{.action = std::string(action),
                                .kinds = {FileKind::pdf},
                                .eachFile = std::move(work),
                                .message = [message] { return tr(message); }});
}

}  // namespace

void registerPdfContent(Registry& registry) {
    add(registry, Act::pdfPageNumbers, pageNumbers, "ページ番号を付けました");
    add(registry, Act::pdfWatermark, watermark, "透かしを入れました");
}

}  // namespace zelk
