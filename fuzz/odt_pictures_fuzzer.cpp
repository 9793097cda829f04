// The pictures of an OpenDocument text: the bytes as the file of a frame that the text shows
// twice at two sizes and once without a size, read into the model through the document's
// pictures and laid out. Inputs that are packages already are read as they are.
#include "PictureLayout.h"
#include "ReaderBound.h"
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkOffice/Odf/OdtReader.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>
#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzzing::boundReaders(4'000'000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!bytes.startsWith("PK")) {
        zelk::ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
        zip.add("mimetype", "application/vnd.oasis.opendocument.text", false);
        zip.add(
            "content.xml",
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
            "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text><text:p>"
            "<draw:frame svg:width=\"1in\" svg:height=\"0.5in\"><draw:image xlink:href=\"Pictures/p\"/></draw:frame>"
            "<draw:frame svg:width=\"3cm\" svg:height=\"3cm\"><draw:image xlink:href=\"Pictures/p\"/></draw:frame>"
            "<draw:frame><draw:image xlink:href=\"Pictures/p\"/></draw:frame>"
            "</text:p></office:text></office:body></office:document-content>",
            true);
        zip.add("Pictures/p", bytes, true);
        bytes = zip.finalize();
    }
    try {
        const auto text = zelk::OdtReader::attributed(bytes);
        zelk::fuzzing::layOut(zelk::AttributedConverter::model(*text, std::nullopt));
    } catch (const zelk::OfficeError&) {}
    return 0;
}
