// The rich-text family: RTF and RTFD packages, OpenDocument text and DOC read as attributed
// text and then as a model titled after the file; any model written as one RTF file, its
// pictures embedded.
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/RichText/RichTextIO.h"

#include <QFileInfo>
#include <QTextDocument>

namespace zelk {

namespace {

QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Whatever the name says, a file that starts as RTF is read as RTF.
bool looksLikeRTF(const QByteArray& bytes) { return bytes.startsWith("{\\rtf"); }

std::unique_ptr<QTextDocument> rtf(const QString& path, const QByteArray& bytes) {
    return RichTextIO::readRTF(bytes, nameOf(path));
}

std::unique_ptr<QTextDocument> package(const QString& path, const QByteArray&) { return RichTextIO::readPackage(path); }

std::unique_ptr<QTextDocument> odt(const QString& path, const QByteArray& bytes) {
    if (looksLikeRTF(bytes)) return rtf(path, bytes);
    return RichTextIO::readODT(bytes, nameOf(path));
}

std::unique_ptr<QTextDocument> doc(const QString& path, const QByteArray& bytes) {
    if (looksLikeRTF(bytes)) return rtf(path, bytes);
    return RichTextIO::readDOC(bytes, nameOf(path));
}

DocReader modelOf(AttributedReader read) {
    return [read](const QString& path, const QByteArray& bytes, const StepContext&) {
        return RichTextIO::model(*read(path, bytes), nameOf(path));
    };
}

RenderedDocument writeRTF(const DocModel& model, const QString&, const StepContext&) {
    RenderedDocument rendered;
    rendered.bytes = RichTextIO::richText(model);
    return rendered;
}

}  // namespace

void registerRichText(Registry& registry) {
    registry.add(ReaderEntry{
        .format = "rtf", .kind = FileKind::rtf, .extensions = {"rtf"}, .document = modelOf(rtf), .attributed = rtf});
    registry.add(ReaderEntry{.kind = FileKind::rtf,
                             .extensions = {"rtfd"},
                             .document = modelOf(package),
                             .attributed = package,
                             .readsFolder = true});
    registry.add(ReaderEntry{
        .format = "odt", .kind = FileKind::word, .extensions = {"odt"}, .document = modelOf(odt), .attributed = odt});
    registry.add(ReaderEntry{
        .format = "doc", .kind = FileKind::word, .extensions = {"doc"}, .document = modelOf(doc), .attributed = doc});
    registry.add(WriterEntry{.target = "rtf",
                             .extension = QStringLiteral("rtf"),
                             .formatName = QStringLiteral("RTF"),
                             .document = writeRTF});
}

}  // namespace zelk
