// The XLSX reader: the bytes as a workbook package, and as the one sheet of a package around
// them, so that the sheet's XML is reached as well.
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"

#include <QDateTime>

#include <cstdint>

namespace {

// Builds a short chain of parts that leads to the sheet: the root relationships name the workbook,
// the workbook lists sheet S as rId1, and the workbook's own relationships turn rId1 into the
// sheet part, where the given bytes go unchanged.
QByteArray packageAround(const QByteArray& sheet) {
    // A fixed timestamp keeps the clock out of the package, so the same input gives the same dates
    // on each run.
    zelk::ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    zip.add("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
</Types>)",
            true);
    zip.add("_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)",
            true);
    zip.add("xl/workbook.xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)",
            true);
    // The target is relative to the workbook's folder: worksheets/sheet1.xml means
    // xl/worksheets/sheet1.xml, the name used in the content types and for the sheet below.
    zip.add("xl/_rels/workbook.xml.rels",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
</Relationships>)",
            true);
    zip.add("xl/worksheets/sheet1.xml", sheet, true);
    return zip.finalize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Bytes starting with PK, as ZIP files do, are read as they are. The wrapping happens inside
    // the try too, so an OfficeError thrown there is swallowed as well.
    try {
        (void)zelk::XlsxReader::readData(bytes.startsWith("PK") ? bytes : packageAround(bytes));
    } catch (const zelk::OfficeError&) {
    } catch (const zelk::DocIOError&) {}
    return 0;
}
