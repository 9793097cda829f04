// Plain text: read in any of the encodings the decoder knows, written as UTF-8.
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/PlainText/PlainTextReader.h"
#include "ZelkDoc/PlainText/PlainTextWriter.h"

namespace zelk {

// Registers both directions of the format: bytes are decoded to a string and parsed into a model,
// and a model is flattened to a string and encoded.
void registerPlainText(Registry& registry) {
    // Without a `text` function of its own, this reader serves copy-text through `document` and
    // the model's plain text.
    registry.add(ReaderEntry{
        .format = "txt",
        .kind = FileKind::text,
        .document = [](const QString&, const QByteArray& bytes,
                       const StepContext&) { return PlainTextReader::model(PlainTextReader::decode(bytes)); },
    });
    registry.add(WriterEntry{
        .target = "txt",
        .extension = QStringLiteral("txt"),
        .formatName = QStringLiteral("TXT"),
        .document =
            [](const DocModel& model, const QString&, const StepContext&) {
                // Only the first member, the bytes, is filled; toUtf8 adds no byte-order mark.
                return RenderedDocument{PlainTextWriter::string(model).toUtf8(), {}, {}, {}};
            },
        .textOnly = true,
    });
}

}  // namespace zelk
