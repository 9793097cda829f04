// The RTF reader into attributed text and on into the model.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/RTF/RTFReader.h"

#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!bytes.startsWith("{\\rtf")) bytes.prepend("{\\rtf1 ");
    try {
        const auto text = zelk::RTFReader::attributed(bytes, {});
        (void)zelk::AttributedConverter::model(*text, std::nullopt);
    } catch (const zelk::DocIOError&) {}
    return 0;
}
