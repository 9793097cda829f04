// The HTML reader: decoding and the page into the model (no folder, so no local pictures).
#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/Model/DocIOError.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)zelk::HTMLReader::model(bytes, std::nullopt).plainText();
    } catch (const zelk::DocIOError&) {}
    return 0;
}
