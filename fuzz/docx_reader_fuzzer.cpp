// The Word reader over a package: the bytes as a DOCX, and as the document part of a
// package around them, so that the XML of the body is reached as well.
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>

#include <cstdint>

namespace {

void read(const QByteArray& package) {
    try {
        (void)zelk::DocxReader::modelFromData(package);
    } catch (const zelk::OfficeError&) {
    } catch (const zelk::DocIOError&) {}
}

QByteArray packageAround(const QByteArray& document) {
    zelk::ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    zip.add("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>)",
            true);
    zip.add("_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>)",
            true);
    zip.add("word/document.xml", document, true);
    return zip.finalize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (bytes.startsWith("PK")) {
        read(bytes);
    } else {
        read(packageAround(bytes));
    }
    return 0;
}
