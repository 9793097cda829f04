// PowerPoint presentations read as documents, so that every document writer takes them;
// the speaker notes are not part of the document.
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/Pptx/PptxReader.h"

namespace zelk {

void registerPptx(Registry& registry) {
    registry.add(ReaderEntry{
        .format = "pptx",
        .kind = FileKind::presentation,
        .extensions = {"pptx"},
        .document = [](const QString&, const QByteArray& bytes,
                       const StepContext&) { return PptxReader::readData(bytes, false); },
    });
}

}  // namespace zelk
