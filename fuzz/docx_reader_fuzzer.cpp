// The Word reader over a package: the bytes as a DOCX, and as the document part of a
// package around them, so that the XML of the body is reached as well.
#include "WordPackage.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)zelk::DocxReader::modelFromData(zelk::fuzzing::wordPackage(bytes));
    } catch (const zelk::OfficeError&) {
    } catch (const zelk::DocIOError&) {}
    return 0;
}
