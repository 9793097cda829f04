// Markdown: decoded like plain text, pictures from the file's own folder; written with its
// pictures in "<output stem>_images" beside the text.
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkDoc/Markdown/MarkdownWriter.h"
#include "ZelkDoc/PlainText/PlainTextReader.h"

namespace zelk {

namespace {

// The writer and folderFor both take the name from here, so they cannot disagree: "report" gives
// "report_images".
QString picturesFolder(const QString& outputStem) { return outputStem + QStringLiteral("_images"); }

RenderedDocument writeMarkdown(const DocModel& model, const QString& outputStem, const StepContext&) {
    const QString folder = picturesFolder(outputStem);
    // The text is made with the same folder name that is put in the result below; a change to only
    // one would part the text from its pictures.
    MarkdownWriter::Result markdown = MarkdownWriter::string(model, folder);
    RenderedDocument rendered{markdown.text.toUtf8(), {}, {}, {}};
    // A document without pictures leaves folderName unset and adds no folder files. Otherwise each
    // image's name and data are moved out, so markdown.images is spent afterwards.
    if (!markdown.images.empty()) {
        rendered.folderName = folder;
        for (MarkdownWriter::Image& image : markdown.images)
            rendered.folderFiles.emplace_back(std::move(image.name), std::move(image.data));
    }
    return rendered;
}

}  // namespace

void registerMarkdown(Registry& registry) {
    registry.add(ReaderEntry{
        .format = "md",
        .kind = FileKind::markdown,
        .document =
            [](const QString& path, const QByteArray& bytes, const StepContext&) {
                return MarkdownReader::model(PlainTextReader::decode(bytes), Files::folderOf(path));
            },
    });
    // folderFor works from the stem alone, before any model is rendered, so it gives a name even
    // when the document turns out to have no pictures.
    registry.add(WriterEntry{
        .target = "md",
        .extension = QStringLiteral("md"),
        .formatName = QStringLiteral("Markdown"),
        .document = writeMarkdown,
        .folderFor = picturesFolder,
    });
}

}  // namespace zelk
