// PDF read as a document and as a workbook: the page content analysed and rebuilt into
// headings, paragraphs, lists, tables and pictures, so that a PDF converts to every document
// format by the writers' composition, and to spreadsheets through its tables and columns.
// The analysis runs on the engine's worker that calls the reader; text recognition, the
// drawing of figures and, for text alone, the pages of a long document move to threads of
// their own.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkPDF/Operations/PdfPageOps.h"
#include "ZelkPDF/Reconstruction/PDFReconstructor.h"
#include "ZelkPDF/Reconstruction/PDFTableExtractor.h"

#include <algorithm>

namespace zelk {

namespace {

// What a conversion of a PDF into a document does. For text alone, no pictures: the figures
// are neither found nor drawn and the images not decoded, and the text of figures stays text.
PDFReconstructionOptions documentOptions(bool textOnly) {
    return PDFReconstructionOptions(!textOnly, true, true, false, {QStringLiteral("ja-JP"), QStringLiteral("en-US")},
                                    !textOnly);
}

DocModel readDocument(const QString& path, const QByteArray& bytes, const StepContext& step) {
    const std::unique_ptr<PdfDocument> document = PdfPageOps::open(bytes, Files::nameOf(path));
    DocModel model = PDFReconstructor::model(*document, documentOptions(step.textOnly), step.progress, step.cancelled);
    step.poll();
    return model;
}

Workbook readWorkbook(const QString& path, const QByteArray& bytes, const StepContext& step) {
    const std::unique_ptr<PdfDocument> document = PdfPageOps::open(bytes, Files::nameOf(path));
    QStringList languages;
    for (const QString& tag : step.options.ocrLanguages) languages.push_back(tag);
    Workbook workbook = PDFTableExtractor::workbook(*document, true, languages, step.progress, step.cancelled);
    step.poll();
    // The sheets hold the pages' tables and their other text alike: no rows means neither.
    const bool anything = std::any_of(workbook.sheets.begin(), workbook.sheets.end(),
                                      [](const Sheet& sheet) { return !sheet.rows.empty(); });
    if (!anything) throw EngineError::failed(tr("表や文字が見つかりませんでした"));
    return workbook;
}

}  // namespace

void registerPdf(Registry& registry) {
    registry.add(ReaderEntry{
        .format = "pdf",
        .kind = FileKind::pdf,
        .document = readDocument,
        .workbook = readWorkbook,
    });
}

}  // namespace zelk
