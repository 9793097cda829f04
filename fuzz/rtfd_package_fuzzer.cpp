// The pictures of an RTF package: its text names files of the package, read through the
// document's pictures and laid out. An input holding "\0FILE\0" is the text before it and the
// file after it; any other input is the file, named three times by a text of its own.
#include "PictureLayout.h"
#include "ReaderBound.h"
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/RTF/RTFReader.h"

#include <QTextDocument>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzzing::boundReaders(4'000'000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray separator("\0FILE\0", 6);
    QByteArray text;
    QByteArray file;
    if (const qsizetype at = bytes.indexOf(separator); at >= 0) {
        text = bytes.left(at);
        file = bytes.mid(at + separator.size());
        if (!text.startsWith("{\\rtf")) text.prepend("{\\rtf1 ");
    } else {
        file = bytes;
        text =
            "{\\rtf1 {{\\NeXTGraphic p.png \\width720 \\height360}\\u-4?}\\par "
            "{{\\NeXTGraphic p.png \\width1440 \\height1440}\\u-4?}\\par {{\\NeXTGraphic p.png}\\u-4?}}";
    }
    zelk::RTFReader::Options options;
    options.fileName = QStringLiteral("fuzz.rtfd");
    options.attachment = [&file](const QString&) { return std::optional(file); };
    try {
        const auto attributed = zelk::RTFReader::attributed(text, options);
        zelk::fuzzing::layOut(zelk::AttributedConverter::model(*attributed, std::nullopt));
    } catch (const zelk::DocIOError&) {}
    return 0;
}
