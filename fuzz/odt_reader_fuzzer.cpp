// The ODT reader: the bytes as a package, and as the content part of a package around them.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkOffice/Odf/OdtReader.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>
#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!bytes.startsWith("PK")) {
        zelk::ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
        zip.add("mimetype", "application/vnd.oasis.opendocument.text", false);
        zip.add("content.xml", bytes, true);
        bytes = zip.finalize();
    }
    try {
        const auto text = zelk::OdtReader::attributed(bytes);
        (void)zelk::AttributedConverter::model(*text, std::nullopt);
    } catch (const zelk::OfficeError&) {}
    return 0;
}
