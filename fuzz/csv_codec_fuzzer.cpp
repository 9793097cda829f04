// The CSV and TSV codec: encoding and delimiter detection, the quote state machine, and
// writing back what it read.
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Csv/CSVCodec.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const zelk::Sheet sheet = zelk::CSVCodec::read(bytes, std::nullopt, QStringLiteral("s"));
        (void)zelk::CSVCodec::encode(sheet, U',', false);
    } catch (const zelk::OfficeError&) {
    } catch (const zelk::DocIOError&) {}
    return 0;
}
