// The RTF reader into attributed text, on into the model, and written back as RTF.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/RTF/RTFReader.h"
#include "ZelkDoc/RTF/RTFWriter.h"

#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (!bytes.startsWith("{\\rtf")) bytes.prepend("{\\rtf1 ");
    try {
        const auto text = zelk::RTFReader::attributed(bytes, {});
        (void)zelk::AttributedConverter::model(*text, std::nullopt);
        (void)zelk::RTFWriter::rtf(*text);
    } catch (const zelk::DocIOError&) {}
    return 0;
}
