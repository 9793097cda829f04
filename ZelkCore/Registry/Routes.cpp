/*
 * Fills the routing table with a row for each supported pair of file kind and action, and finds
 * the row that fits an action and a file name. A row's reader turns the file's bytes into a
 * DocModel and its writer turns that model into output bytes, so readers and writers meet only in
 * the model and can be paired freely. standardRows() does the pairing with short-lived local
 * descriptors and copies what it needs into self-contained Route values. The table is built on the
 * first call of standard(), and find() hands out pointers into it.
 */
#include "ZelkCore/Registry/Routes.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/EngineOptions.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkDoc/Markdown/MarkdownWriter.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/PlainText/PlainTextReader.h"
#include "ZelkDoc/PlainText/PlainTextWriter.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "ZelkShared/Catalog/Act.h"

#include <QFile>

#include <algorithm>

namespace zelk {

namespace {

// Readers -----------------------------------------------------------------------------

DocModel readPlainText(const QString&, const QByteArray& bytes, const EngineOptions&) {
    return PlainTextReader::model(PlainTextReader::decode(bytes));
}

DocModel readHTML(const QString& path, const QByteArray& bytes, const EngineOptions&) {
    // This reader takes the raw bytes, where the plain text and Markdown readers take text that
    // PlainTextReader::decode() has already produced.
    return HTMLReader::model(bytes, Files::folderOf(path));
}

// Decoded like plain text; pictures may come from the file's own folder.
DocModel readMarkdown(const QString& path, const QByteArray& bytes, const EngineOptions&) {
    return MarkdownReader::model(PlainTextReader::decode(bytes), Files::folderOf(path));
}

DocModel readDocx(const QString&, const QByteArray& bytes, const EngineOptions&) {
    return DocxReader::modelFromData(bytes);
}

// Writers -----------------------------------------------------------------------------

RenderedDocument writePlainText(const DocModel& model, const QString&, const EngineOptions&, const RenderCancelled&) {
    return {PlainTextWriter::string(model).toUtf8(), {}, {}, {}};
}

RenderedDocument writeHTML(const DocModel& model, const QString&, const EngineOptions&, const RenderCancelled&) {
    return {HTMLWriter::string(model).toUtf8(), {}, {}, {}};
}

// The pictures go to "<output stem>_images" beside the text.
RenderedDocument writeMarkdown(const DocModel& model, const QString& outputStem, const EngineOptions&,
                               const RenderCancelled&) {
    // The same name goes to the Markdown writer and into folderName, so the text and the folder
    // agree: the stem "notes" gives "notes_images".
    const QString folder = outputStem + QStringLiteral("_images");
    MarkdownWriter::Result markdown = MarkdownWriter::string(model, folder);
    RenderedDocument rendered{markdown.text.toUtf8(), {}, {}, {}};
    // Without pictures both folder members stay empty, which asks for no folder at all.
    if (!markdown.images.empty()) {
        rendered.folderName = folder;
        // A non-const reference, so that names and picture data are moved out of the result
        // instead of copied.
        for (MarkdownWriter::Image& image : markdown.images)
            rendered.folderFiles.emplace_back(std::move(image.name), std::move(image.data));
    }
    return rendered;
}

RenderedDocument writeDocx(const DocModel& model, const QString&, const EngineOptions&, const RenderCancelled&) {
    return {DocxWriter::data(model), {}, {}, {}};
}

// The model's own page when it has one, else A4; no page numbers. Cancellable between pages.
RenderedDocument writePDF(const DocModel& model, const QString& outputStem, const EngineOptions&,
                          const RenderCancelled& cancelled) {
    PDFRenderer::Report report;
    QByteArray pdf = PDFRenderer::pdfData(model, std::nullopt, false, &report, cancelled);
    // Tested before the empty check: a cancelled run that left no bytes must be reported as
    // cancelled, not as a failed write.
    if (report.cancelled) throw EngineError::cancelled();
    // No bytes means the PDF could not be made; never write an empty file for it.
    if (pdf.isEmpty()) throw DocIOError::writeFailed(outputStem + QStringLiteral(".pdf"));
    RenderedDocument rendered{std::move(pdf), {}, {}, {}};
    // A truncated rendering still counts as a success: its bytes are kept and the note tells the
    // number of pages.
    if (report.truncated) rendered.note = trf("長すぎるため %d ページで打ち切りました", report.pageCount);
    return rendered;
}

// The table ---------------------------------------------------------------------------

struct Reader {
    FileKind kind;
    std::vector<std::string> extensions;
    DocReader read;
};

// A writer together with the extension of the files it makes, given without a dot.
struct Writer {
    DocWriter write;
    const char* extension;
};

// Borrows its reader and writer from the locals of standardRows(), so a Row must not outlive that
// call.
struct Row {
    const Reader& reader;
    std::string_view action;
    // Nothing for actions that only read.
    const Writer* writer;
};

std::vector<Route> standardRows() {
    // Word is the one kind narrowed by extension: another file of that kind finds no row. The
    // entries must be lower case because find() lowers the file's extension before comparing.
    const Reader word{FileKind::word, {"docx", "docm", "dotx"}, readDocx};
    const Reader markdown{FileKind::markdown, {}, readMarkdown};
    const Reader text{FileKind::text, {}, readPlainText};
    const Reader html{FileKind::html, {}, readHTML};

    const Writer pdf{writePDF, "pdf"};
    const Writer md{writeMarkdown, "md"};
    const Writer txt{writePlainText, "txt"};
    const Writer htm{writeHTML, "html"};
    const Writer docx{writeDocx, "docx"};

    // A file is never converted into its own format: those rows are left out.
    const Row table[] = {
        {word, Act::toPDF, &pdf},
        {word, Act::toMD, &md},
        {word, Act::toTXT, &txt},
        {word, Act::toHTML, &htm},
        {word, Act::copyText, nullptr},

        {markdown, Act::toPDF, &pdf},
        {markdown, Act::toDOCX, &docx},
        {markdown, Act::toTXT, &txt},
        {markdown, Act::toHTML, &htm},
        {markdown, Act::copyText, nullptr},

        {text, Act::toPDF, &pdf},
        {text, Act::toDOCX, &docx},
        {text, Act::toMD, &md},
        {text, Act::toHTML, &htm},
        {text, Act::copyText, nullptr},

        {html, Act::toPDF, &pdf},
        {html, Act::toDOCX, &docx},
        {html, Act::toMD, &md},
        {html, Act::toTXT, &txt},
        {html, Act::copyText, nullptr},
    };

    std::vector<Route> rows;
    for (const Row& row : table) {
        // The two empty members are the writer and the output extension. They stay empty for
        // copyText, and calling an empty std::function throws, so a caller has to test `write`
        // first.
        Route route{row.reader.kind, row.reader.extensions, std::string(row.action), row.reader.read, {}, {}};
        if (row.writer) {
            route.write = row.writer->write;
            route.outputExtension = QString::fromLatin1(row.writer->extension);
        }
        rows.push_back(std::move(route));
    }
    return rows;
}

}  // namespace

const RouteTable& RouteTable::standard() {
    // A function-local static is built once, even when several threads arrive together, and it
    // keeps its address, so pointers from find() stay valid while the program runs.
    static const RouteTable table(standardRows());
    return table;
}

// Returns the first row that matches the action, the kind and, where the row lists some, the
// extension. The pointer belongs to the table and is null when no row fits.
const Route* RouteTable::find(std::string_view action, const QString& path) const {
    const std::string name = QFile::encodeName(path).toStdString();
    const FileKind kind = FileKind::of(name);
    std::string ext(pathExtension(name));
    // Taking unsigned char matters: std::tolower is undefined for negative values, which the bytes
    // of a non-ASCII name can have as plain char. "DOCX" becomes "docx" here.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const Route& row : rows_) {
        if (row.action != action || row.kind != kind) continue;
        // An empty list means no restriction, so the search is skipped; otherwise a miss moves on
        // to the next row rather than ending the lookup.
        if (!row.extensions.empty() &&
            std::find(row.extensions.begin(), row.extensions.end(), ext) == row.extensions.end())
            continue;
        return &row;
    }
    return nullptr;
}

}  // namespace zelk
