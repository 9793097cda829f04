// The rich-text family: RTF and RTFD packages, OpenDocument text and DOC read as attributed
// text and then as a model titled after the file; any model written as RTF, or as an RTFD
// package when it holds pictures.
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/RichText/RichTextIO.h"

namespace zelk {

namespace {

DocModel readRichText(const QString& path, const QByteArray& bytes, const StepContext&) {
    return RichTextIO::readModel(path, bytes);
}

RenderedDocument writeRTF(const DocModel& model, const QString&, const StepContext&) {
    RichTextIO::RichText written = RichTextIO::richText(model);
    RenderedDocument rendered;
    if (!written.package) {
        rendered.bytes = std::move(written.rtf);
        return rendered;
    }
    rendered.packageExtension = QStringLiteral("rtfd");
    rendered.folderFiles.emplace_back(QStringLiteral("TXT.rtf"), std::move(written.rtf));
    for (auto& file : written.attachments) rendered.folderFiles.push_back(std::move(file));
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
