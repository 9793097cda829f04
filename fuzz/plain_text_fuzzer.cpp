// The plain-text decoder (byte-order marks, strict UTF-8, Shift-JIS, EUC-JP, the lenient
// fallback) and the text into paragraphs.
#include "ZelkDoc/PlainText/PlainTextReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)zelk::PlainTextReader::model(zelk::PlainTextReader::decode(bytes)).plainText();
    return 0;
}
