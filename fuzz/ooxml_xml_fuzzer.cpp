// The Office XML layer: the streaming parser with every callback set, and the element tree.
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/XNode.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString part = QStringLiteral("word/document.xml");
    // Both parsers read the same bytes under one part name, each in a try block of its own.
    try {
        // The callbacks need some body to run; the count is not read afterwards.
        std::size_t events = 0;
        zelk::OOXMLSAX::run(bytes, part, [&](zelk::OOXMLSAX& sax) {
            sax.onStart = [&](const QString&, const zelk::XAttributes&) { ++events; };
            sax.onEnd = [&](const QString&) { ++events; };
            sax.onText = [&](const QString&) { ++events; };
        });
    } catch (const zelk::OfficeError&) {}
    // Input that the streaming parser refuses with an OfficeError still reaches the tree parser
    // this way.
    try {
        (void)zelk::XNode::parse(bytes, part);
    } catch (const zelk::OfficeError&) {}
    return 0;
}
