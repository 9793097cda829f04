// Word documents: DOCX and its macro and template variants read; any model written as DOCX.
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/DocxWriter.h"

namespace zelk {

void registerDocx(Registry& registry) {
    // All three extensions share one reader, which works from the bytes alone and ignores the
    // path.
    registry.add(ReaderEntry{
        .format = "docx",
        .kind = FileKind::word,
        .extensions = {"docx", "docm", "dotx"},
        .document = [](const QString&, const QByteArray& bytes,
                       const StepContext&) { return DocxReader::modelFromData(bytes); },
    });
    registry.add(WriterEntry{
        .target = "docx",
        .extension = QStringLiteral("docx"),
        .formatName = QStringLiteral("Word"),
        .document =
            [](const DocModel& model, const QString&, const StepContext&) {
                // The fields are set by position, bytes first; the other three stay empty because
                // the whole document is in that one file.
                return RenderedDocument{DocxWriter::data(model), {}, {}, {}};
            },
    });
}

}  // namespace zelk
