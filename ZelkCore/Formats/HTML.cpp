// HTML and XHTML pages: pictures from data URIs or the page's own folder; written as one
// self-contained page.
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/HTML/HTMLWriter.h"

namespace zelk {

void registerHTML(Registry& registry) {
    registry.add(ReaderEntry{
        .format = "html",
        .kind = FileKind::html,
        .document = [](const QString& path, const QByteArray& bytes,
                       const StepContext&) { return HTMLReader::model(bytes, Files::folderOf(path)); },
    });
    registry.add(WriterEntry{
        .target = "html",
        .extension = QStringLiteral("html"),
        .formatName = QStringLiteral("HTML"),
        .document =
            [](const DocModel& model, const QString&, const StepContext&) {
                return RenderedDocument{HTMLWriter::string(model).toUtf8(), {}, {}, {}};
            },
    });
}

}  // namespace zelk
