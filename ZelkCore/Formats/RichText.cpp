// The rich-text family: RTF and RTFD packages, OpenDocument text and DOC read as attributed
// text and then as a model titled after the file; any model written as one RTF file, its
// pictures embedded.
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/RichText/RichTextIO.h"

namespace zelk {

namespace {

DocModel readRichText(const QString& path, const QByteArray& bytes, const StepContext&) {
    return RichTextIO::readModel(path, bytes);
}

RenderedDocument writeRTF(const DocModel& model, const QString&, const StepContext&) {
    RenderedDocument rendered;
    rendered.bytes = RichTextIO::richText(model);
    return rendered;
}

}  // namespace

void registerRichText(Registry& registry) {
    registry.add(ReaderEntry{.format = "rtf", .kind = FileKind::rtf, .extensions = {"rtf"}, .document = readRichText});
    registry.add(
        ReaderEntry{.kind = FileKind::rtf, .extensions = {"rtfd"}, .document = readRichText, .readsFolder = true});
    registry.add(ReaderEntry{.format = "odt", .kind = FileKind::word, .extensions = {"odt"}, .document = readRichText});
    registry.add(ReaderEntry{.format = "doc", .kind = FileKind::word, .extensions = {"doc"}, .document = readRichText});
    registry.add(WriterEntry{.target = "rtf",
                             .extension = QStringLiteral("rtf"),
                             .formatName = QStringLiteral("RTF"),
                             .document = writeRTF});
}

}  // namespace zelk
