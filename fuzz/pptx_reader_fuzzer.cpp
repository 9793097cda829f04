// The PPTX reader over a package, notes included.
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Pptx/PptxReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Refused input is a normal outcome, so these two error types are swallowed; an exception of
    // another type would leave the function and stop the fuzzer.
    try {
        (void)zelk::PptxReader::readData(bytes, true).plainText();
    } catch (const zelk::OfficeError&) {
    } catch (const zelk::DocIOError&) {}
    return 0;
}
