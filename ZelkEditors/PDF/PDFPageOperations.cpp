/*
 * Wraps each page edit in the model's undo protocol: check the page where one is named, take the
 * snapshot, edit the document through PdfPages, then call pagesChanged(). The snapshot must come
 * before the edit, since undo restores exactly what it recorded.
 */
#include "ZelkEditors/PDF/PDFPageOperations.h"

#include "ZelkCore/Files/SourceFile.h"
#include "ZelkPDF/Editing/PdfPages.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkShared/Catalog/FileKind.h"

#include <memory>
#include <vector>

namespace zelk::PDFPageOperations {

namespace {

// Keeps the documents pages were copied from for as long as the model lives: their streams
// are read from them until the document is written.
class Sources : public QObject {
public:
    explicit Sources(QObject* parent) : QObject(parent) {}
    std::vector<std::unique_ptr<PdfDocument>> documents;
};

Sources& sourcesOf(PDFEditorModel& model) {
    if (auto* s = model.findChild<Sources*>(QString(), Qt::FindDirectChildrenOnly)) return *s;
    return *new Sources(&model);
}

}  // namespace

// The page is tested before the snapshot, so a bad index leaves no empty undo step.
void rotate(PDFEditorModel& model, int page, int degrees) {
    if (!model.document().page(page)) return;
    model.snapshot();
    PdfPages::rotate(model.document(), page, degrees);
    model.pagesChanged();
}

void remove(PDFEditorModel& model, int page) {
    PdfDocument& document = model.document();
    if (document.pageCount() < 2 || !document.page(page)) return;
    model.snapshot();
    PdfPages::remove(document, page);
    // Removing the last of five pages while it is selected gives min(3, 4) = 3, the new last page.
    model.setSelectedPage(std::min(document.pageCount() - 1, model.selectedPage()));
    model.pagesChanged();
}

void move(PDFEditorModel& model, const std::set<int>& sources, int destination) {
    model.snapshot();
    PdfPages::move(model.document(), sources, destination);
    model.pagesChanged();
}

void insertBlank(PDFEditorModel& model, int index) {
    model.snapshot();
    PdfDocument& document = model.document();
    Size size = PdfPages::kDefaultBlankSize;
    // Index 3 takes the size of page 2, and index 0 that of page 0. An empty document has no such
    // page and keeps the default size.
    if (const std::optional<PdfPage> neighbour = document.page(index <= 0 ? 0 : index - 1))
        size = neighbour->mediaBox().size;
    PdfPages::insertBlank(document, index, size);
    model.pagesChanged();
}

void duplicate(PDFEditorModel& model, int page) {
    if (!model.document().page(page)) return;
    model.snapshot();
    PdfPages::duplicate(model.document(), page);
    model.pagesChanged();
}

void insertFiles(PDFEditorModel& model, const QStringList& files, int index) {
    // One snapshot covers the whole batch, so a single undo takes back all the files.
    model.snapshot();
    PdfDocument& document = model.document();
    // An index past the end means appending: 9 in a document of five pages becomes 5.
    int at = std::min(index, document.pageCount());
    for (const QString& file : files) {
        std::unique_ptr<PdfDocument> source;
        const FileKind kind = FileKind::of(file.toStdString());
        if (kind == FileKind::pdf) {
            // A file that cannot be read or parsed throws; it is skipped and the remaining files
            // are still inserted.
            try {
                source = PdfDocument::open(SourceFile::read(file));
            } catch (const std::exception&) {
                source.reset();
            }
            if (source && source->isLocked()) source.reset();
        } else if (kind == FileKind::image) {
            source = PDFPageFactory::page(file);
        }
        if (!source) continue;
        // The position advances by the number of pages copied: from 2, a PDF of three pages takes
        // 2 to 4 and the next file starts at 5. The source is handed over only afterwards, because
        // the move leaves the pointer empty.
        at += PdfPages::copyPages(document, *source, at);
        sourcesOf(model).documents.push_back(std::move(source));
    }
    model.pagesChanged();
}

}  // namespace zelk::PDFPageOperations
