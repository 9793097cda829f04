// The Markdown reader: decoded like plain text, then the model.
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/PlainText/PlainTextReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)zelk::MarkdownReader::model(zelk::PlainTextReader::decode(bytes), std::nullopt).plainText();
    } catch (const zelk::DocIOError&) {}
    return 0;
}
