// "util.copytext" of every file a reader takes: the reader's own text where it has one (a
// spreadsheet's cells, a PDF's text layer), else the plain text of the document, read
// without its pictures. Pictures themselves are recognised by the text recognition's entry,
// registered before this one.

#include "ZelkCore/Operations/Internal/CopiedText.h"
#include "ZelkCore/Registry/ReaderInput.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkShared/Catalog/Act.h"

#include <vector>

namespace zelk {

namespace {

QString textOf(const ReaderEntry& reader, const QString& path, const StepContext& step) {
    const QByteArray bytes = readerBytes(path, reader.readsFolder);
    step.poll();
    if (reader.text) return reader.text(path, bytes, step);
    StepContext reading = step;
    reading.textOnly = true;
    return withinLimits(reader.document(path, bytes, reading)).plainText();
}

}  // namespace

void registerCopyText(Registry& registry) {
    std::vector<OperationEntry> entries;
    for (const ReaderEntry& reader : registry.readers()) {
        if (!reader.text && !reader.document) continue;
        entries.push_back(OperationEntry{
            .action = std::string(Act::copyText),
            .kinds = {reader.kind},
            .extensions = reader.extensions,
            .eachFile = [reader](const QString& path,
                                 const StepContext& step) { return CopiedText::outcome(textOf(reader, path, step)); },
            .message = CopiedText::message});
    }
    for (OperationEntry& entry : entries) registry.add(std::move(entry));
}

}  // namespace zelk
