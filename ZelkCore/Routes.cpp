/*
 * Routes HTML and plain text files to a reader and, for HTML to text, to a writer. standardRows()
 * builds three rows from local descriptors, standard() keeps them in one table for the whole run,
 * and find() picks a row by action and file name. Reader and writer share nothing but the DocModel
 * passed between them.
 */
#include "ZelkCore/Routes.h"

#include "ZelkCore/EngineOptions.h"
#include "ZelkCore/Internal/Files.h"
#include "ZelkDoc/HTMLReader.h"
#include "ZelkDoc/PlainTextReader.h"
#include "ZelkDoc/PlainTextWriter.h"
#include "ZelkShared/Act.h"

#include <QFile>

#include <algorithm>

namespace zelk {

namespace {

// Readers -----------------------------------------------------------------------------

DocModel readPlainText(const QString&, const QByteArray& bytes, const EngineOptions&) {
    return PlainTextReader::model(PlainTextReader::decode(bytes));
}

DocModel readHTML(const QString& path, const QByteArray& bytes, const EngineOptions&) {
    return HTMLReader::model(bytes, Files::folderOf(path));
}

// Writers -----------------------------------------------------------------------------

RenderedDocument writePlainText(const DocModel& model, const QString&, const EngineOptions&) {
    return {PlainTextWriter::string(model).toUtf8(), {}, {}, {}};
}

// The table ---------------------------------------------------------------------------

struct Reader {
    FileKind kind;
    std::vector<std::string> extensions;
    DocReader read;
};

struct Writer {
    DocWriter write;
    const char* extension;
};

// Points at locals of standardRows(); the loop there copies everything into a Route before they go
// out of scope.
struct Row {
    const Reader& reader;
    std::string_view action;
    // Nothing for actions that only read.
    const Writer* writer;
};

std::vector<Route> standardRows() {
    const Reader text{FileKind::text, {}, readPlainText};
    const Reader html{FileKind::html, {}, readHTML};

    const Writer txt{writePlainText, "txt"};

    // HTML to text is the one conversion here. The copyText rows have a null writer because that
    // action ends with the model.
    const Row table[] = {
        {html, Act::toTXT, &txt},
        {text, Act::copyText, nullptr},
        {html, Act::copyText, nullptr},
    };

    std::vector<Route> rows;
    for (const Row& row : table) {
        // Writer and output extension start empty and are filled in only for rows that have a
        // writer.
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
    // Built at the first call and kept, so the row pointers that find() returns do not dangle.
    static const RouteTable table(standardRows());
    return table;
}

const Route* RouteTable::find(std::string_view action, const QString& path) const {
    const std::string name = QFile::encodeName(path).toStdString();
    const FileKind kind = FileKind::of(name);
    std::string ext(pathExtension(name));
    // The cast to unsigned char keeps bytes above 127 within the range std::tolower accepts.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const Route& row : rows_) {
        if (row.action != action || row.kind != kind) continue;
        // Both readers here have an empty list, so with the standard table the kind and the action
        // alone decide.
        if (!row.extensions.empty() &&
            std::find(row.extensions.begin(), row.extensions.end(), ext) == row.extensions.end())
            continue;
        return &row;
    }
    return nullptr;
}

}  // namespace zelk
