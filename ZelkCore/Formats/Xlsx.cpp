// Excel workbooks: XLSX and XLSM read, each sheet a table where the target is a document;
// any workbook written as XLSX.
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Formats/Internal/SheetDocument.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/Csv/CSVCodec.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"

#include <memory>

namespace zelk {

namespace {

// The bytes that the CSV writer makes of the whole workbook, written a row at a time as the
// sheets are read: a file per sheet where there are several, a byte-order mark alone where
// there is none.
RenderedDocument csvOf(const QByteArray& bytes, const StepContext& step) {
    std::vector<std::pair<QString, QByteArray>> sheets;
    std::unique_ptr<CSVCodec::Encoder> encoder;
    QString name;
    std::uint64_t rows = 0;
    const auto finish = [&] {
        if (encoder) sheets.emplace_back(name, encoder->take());
    };
    XlsxReader::readRows(bytes, {
                                    .sheet =
                                        [&](const QString& sheet) {
                                            step.poll();
                                            finish();
                                            name = sheet;
                                            encoder = std::make_unique<CSVCodec::Encoder>(U',', true);
                                        },
                                    .row =
                                        [&](const std::vector<CellValue>& cells) {
                                            if (++rows % 16 == 0) step.poll();
                                            encoder->row(cells);
                                        },
                                });
    finish();
    RenderedDocument rendered;
    if (sheets.empty()) {
        rendered.bytes = CSVCodec::encode(Sheet{}, U',', true);
    } else if (sheets.size() == 1) {
        rendered.bytes = std::move(sheets.front().second);
    } else {
        rendered.taggedFiles = std::move(sheets);
    }
    return rendered;
}

// The Excel package of the rows that `feed` hands over, written as they come, with Cancel
// heard between sheets and every 16 rows.
RenderedDocument xlsxOf(const std::function<void(const SheetRowSink&)>& feed, const StepContext& step) {
    XlsxWriter::Stream stream;
    std::uint64_t rows = 0;
    feed({
        .sheet =
            [&](const QString& name) {
                step.poll();
                stream.sheet(name);
            },
        .row =
            [&](const std::vector<CellValue>& cells) {
                if (++rows % 16 == 0) step.poll();
                stream.row(cells);
            },
    });
    RenderedDocument rendered;
    rendered.bytes = stream.finish();
    return rendered;
}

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
        .csv = [](const QString&, const QByteArray& bytes, const StepContext& step) { return csvOf(bytes, step); },
        .rows =
            [](const QString&, const QByteArray& bytes, const StepContext&, const SheetRowSink& sink) {
                XlsxReader::readRows(bytes, {.sheet = sink.sheet, .row = sink.row});
            },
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
            [](const Workbook& workbook, const QString&, const StepContext& step) {
                RenderedDocument rendered;
                rendered.bytes = XlsxWriter::data(workbook, [&step] { step.poll(); });
                return rendered;
            },
        .rows = [](const std::function<void(const SheetRowSink&)>& feed, const QString&,
                   const StepContext& step) { return xlsxOf(feed, step); },
    });
}

}  // namespace zelk
