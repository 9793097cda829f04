// Excel workbooks: XLSX and XLSM read, each sheet a table where the target is a document;
// any workbook written as XLSX.
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Formats/Internal/SheetDocument.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"

namespace zelk {

namespace {

ReaderEntry workbookReader(std::string format, std::vector<std::string> extensions) {
    return ReaderEntry{
        .format = std::move(format),
        .kind = FileKind::spreadsheet,
        .extensions = std::move(extensions),
        .document =
            [](const QString& path, const QByteArray& bytes, const StepContext&) {
                return SheetDocument::model(XlsxReader::readData(bytes, XlsxReader::Purpose::document),
                                            Files::stemOf(Files::nameOf(path)));
            },
        .workbook = [](const QString&, const QByteArray& bytes,
                       const StepContext&) { return XlsxReader::readData(bytes); },
    };
}

}  // namespace

void registerXlsx(Registry& registry) {
    registry.add(workbookReader("xlsx", {"xlsx"}));
    // A macro workbook is not the plain workbook that "to.xlsx" writes.
    registry.add(workbookReader("", {"xlsm"}));
    registry.add(WriterEntry{
        .target = "xlsx",
        .extension = QStringLiteral("xlsx"),
        .formatName = QStringLiteral("Excel"),
        .workbook =
            [](const Workbook& workbook, const QString&, const StepContext&) {
                RenderedDocument rendered;
                rendered.bytes = XlsxWriter::data(workbook);
                return rendered;
            },
    });
}

}  // namespace zelk
