// Any document as our own PDF: the model's page when it has one, else A4; no page numbers.
// Cancellable between pages.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"

namespace zelk {

namespace {

RenderedDocument writePDF(const DocModel& model, const QString& outputStem, const StepContext& step) {
    PDFRenderer::Report report;
    QByteArray pdf = PDFRenderer::pdfData(model, std::nullopt, false, &report, step.cancelled);
    if (report.cancelled) throw EngineError::cancelled();
    // No bytes means the PDF could not be made; never write an empty file for it.
    if (pdf.isEmpty()) throw DocIOError::writeFailed(outputStem + QStringLiteral(".pdf"));
    RenderedDocument rendered{std::move(pdf), {}, {}, {}};
    if (report.truncated) rendered.note = trf("長すぎるため %d ページで打ち切りました", report.pageCount);
    return rendered;
}

}  // namespace

void registerPDFWriter(Registry& registry) {
    registry.add(WriterEntry{
        .target = "pdf",
        .extension = QStringLiteral("pdf"),
        .formatName = QStringLiteral("PDF"),
        .document = writePDF,
    });
}

}  // namespace zelk
