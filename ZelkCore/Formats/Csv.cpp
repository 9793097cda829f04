// CSV and TSV files: read as a one-sheet workbook, a table where the target is a document;
// workbooks written as CSV, one file per sheet when there are several.
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Formats/Internal/SheetDocument.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/Csv/CSVCodec.h"

namespace zelk {

namespace {

// The sheet is named after the file, as the codec names it.
QString sheetName(const QString& path) {
    QString name = Files::stemOf(Files::nameOf(path));
    if (name.isEmpty()) name = QStringLiteral("Sheet1");
    return name;
}

// Wraps the codec's single sheet as a workbook; the document and workbook readers below both go
// through here.
Workbook readDelimited(const QString& path, const QByteArray& bytes, std::optional<char32_t> delimiter) {
    return Workbook{{CSVCodec::read(bytes, delimiter, sheetName(path))}};
}

// Builds one entry with three ways to read the same bytes. The lambdas capture the delimiter by
// copy because the entry outlives this call.
ReaderEntry delimitedReader(std::string format, std::string extension, std::optional<char32_t> delimiter) {
    return ReaderEntry{
        .format = std::move(format),
        .kind = FileKind::csv,
        .extensions = {std::move(extension)},
        .document =
            [delimiter](const QString& path, const QByteArray& bytes, const StepContext&) {
                // The title is the bare stem, without the Sheet1 fallback; when it is empty, the
                // model gets no title. With one sheet, no heading is added either.
                return SheetDocument::model(readDelimited(path, bytes, delimiter), Files::stemOf(Files::nameOf(path)));
            },
        .workbook = [delimiter](const QString& path, const QByteArray& bytes,
                                const StepContext&) { return readDelimited(path, bytes, delimiter); },
        .rows =
            [delimiter](const QString& path, const QByteArray& bytes, const StepContext&, const SheetRowSink& sink) {
                // The sheet is announced before its first row, under the same name the workbook
                // reader gives it. Rows then go straight to the sink, and no Workbook is built
                // here.
                sink.sheet(sheetName(path));
                CSVCodec::readRows(bytes, delimiter, sink.row);
            },
    };
}

}  // namespace

void registerCsv(Registry& registry) {
    registry.add(delimitedReader("csv", "csv", std::nullopt));
    // Tab is fixed for tsv, while csv passes no delimiter to the codec.
    registry.add(delimitedReader("tsv", "tsv", U'\t'));
    registry.add(WriterEntry{
        .target = "csv",
        .extension = QStringLiteral("csv"),
        .formatName = QStringLiteral("CSV"),
        .workbook =
            [](const Workbook& workbook, const QString&, const StepContext& step) {
                RenderedDocument rendered;
                // A workbook without sheets is encoded as one empty sheet, so front() below is
                // never reached on an empty list.
                if (workbook.sheets.empty()) {
                    rendered.bytes = CSVCodec::encode(Sheet{}, U',', true);
                    return rendered;
                }
                if (workbook.sheets.size() == 1) {
                    rendered.bytes = CSVCodec::encode(workbook.sheets.front(), U',', true);
                    return rendered;
                }
                // With several sheets, bytes stays empty and the output is in taggedFiles, in
                // workbook order: three sheets give three entries. Equal sheet names are not told
                // apart here.
                for (const Sheet& sheet : workbook.sheets) {
                    step.poll();
                    rendered.taggedFiles.emplace_back(sheet.name, CSVCodec::encode(sheet, U',', true));
                }
                return rendered;
            },
    });
}

}  // namespace zelk
