#pragma once
// The engine's three registries, each entry declared once beside its format or operation:
//
//   readers     a file format into a DocModel (and, for tabular formats, a Workbook)
//   writers     a target ("pdf" for "to.pdf") out of a DocModel or a Workbook
//   operations  the "pdf.", "img.", "multi." and "util." actions and the conversions that
//               are no reader-writer pair (an image to PNG, a PDF's pages to pictures):
//               files in, files out, optionally in place through SafeWrite
//
// A conversion "to.<target>" of a file is an operation when one is registered for the action
// and the file's kind; otherwise it is the composition of the file's reader and the target's
// writer. resolve() says which, or that nothing is built for the pair.

#include "ZelkCore/Engine/EngineOptions.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkDoc/Model/DocModel.h"
#include "ZelkDoc/Model/Workbook.h"
#include "ZelkShared/Catalog/FileKind.h"

#include <QByteArray>
#include <QString>

class QTextDocument;

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zelk {

// What a step of a run may ask while it works.
struct StepContext {
    const EngineOptions& options;
    // Fraction (0...1) of this step done; may be empty.
    std::function<void(double)> progress;
    // True means the run was cancelled; may be empty.
    std::function<bool()> cancelled;
    // Pages done of the pages this step works through, for long work on one file; may be
    // empty.
    std::function<void(int done, int total)> pages;
    // What is read is only wanted for its text (a plain-text output, copying text): a reader
    // may leave out pictures and the work of finding and decoding them.
    bool textOnly = false;

    // Throws EngineError::cancelled when the run was cancelled.
    void poll() const;
    void report(double fraction) const {
        if (progress) progress(fraction);
    }
    void reportPages(int done, int total) const {
        if (pages) pages(done, total);
    }
};

// ---- readers

using DocReader = std::function<DocModel(const QString& path, const QByteArray& bytes, const StepContext&)>;
using WorkbookReader = std::function<Workbook(const QString& path, const QByteArray& bytes, const StepContext&)>;
// The text of a file for the clipboard, where it is not simply the model's plain text.
using TextReader = std::function<QString(const QString& path, const QByteArray& bytes, const StepContext&)>;
// The file as attributed text, for formats that are read that way before they become a model
// (the rich-text family); the text editor opens them so. Runs on the thread of the caller.
using AttributedReader = std::function<std::unique_ptr<QTextDocument>(const QString& path, const QByteArray& bytes)>;
struct RenderedDocument;
// CSV straight from a file's bytes, a row at a time, without the whole workbook in memory.
using CsvReader = std::function<RenderedDocument(const QString& path, const QByteArray& bytes, const StepContext&)>;

// The rows of a workbook as they are read: each sheet's name, then its rows from the first,
// empty rows keeping their place.
struct SheetRowSink {
    std::function<void(const QString& name)> sheet;
    std::function<void(const std::vector<CellValue>& cells)> row;
};
// The workbook readData would give, handed to the sink a row at a time instead.
using RowReader =
    std::function<void(const QString& path, const QByteArray& bytes, const StepContext&, const SheetRowSink&)>;

struct ReaderEntry {
    // The format's own target, when the system also writes it ("docx", "md"): converting a
    // file to it answers "already in this format".
    std::string format;
    FileKind kind;
    // Lower-case extensions the reader takes; empty: every file of the kind.
    std::vector<std::string> extensions;
    DocReader document;
    // Set for tabular formats; a document writer then gets the sheets as tables.
    WorkbookReader workbook;
    // Set where copying text is not the document's plain text.
    TextReader text;
    // Set where the format is read as attributed text first; `document` is then its model.
    AttributedReader attributed;
    // The "file" is a folder (an RTFD package) that the reader opens itself from its path;
    // it gets no bytes.
    bool readsFolder = false;
    // Set where the reader writes the CSV writer's very bytes itself, a row at a time (a
    // workbook whose cells lie far apart would otherwise be made whole in memory first).
    CsvReader csv;
    // Set where the reader can hand the workbook's rows one at a time, for a writer that
    // takes them so (WriterEntry::rows).
    RowReader rows;
};

// ---- writers

// A document output built in memory, before anything is written.
struct RenderedDocument {
    QByteArray bytes;
    // Files for a folder beside the output (the pictures of a Markdown file), named by the
    // writer from the output's stem as its entry's `folderFor` names it; only written when
    // `folderFiles` is not empty.
    std::optional<QString> folderName;
    std::vector<std::pair<QString, QByteArray>> folderFiles;
    // A remark for the result's detail (a pagination that stopped early).
    std::optional<QString> note;
    // Set instead of `bytes` where one source becomes several files (each sheet of a workbook
    // as its own CSV file): each is written as a new file beside the source, its tag in the
    // name ("book (Sales).csv"). The engine makes every tag fit for a file name.
    std::vector<std::pair<QString, QByteArray>> taggedFiles;
};

// Renders for an output whose name without extension is `outputStem`. A writer that can stop
// part-way polls the context and so throws EngineError::cancelled.
using DocWriter = std::function<RenderedDocument(const DocModel& model, const QString& outputStem, const StepContext&)>;
using WorkbookWriter =
    std::function<RenderedDocument(const Workbook& workbook, const QString& outputStem, const StepContext&)>;
// Renders what `feed` hands to the sink it is given, a row at a time, as the source is read.
using RowWriter = std::function<RenderedDocument(const std::function<void(const SheetRowSink&)>& feed,
                                                 const QString& outputStem, const StepContext&)>;

struct WriterEntry {
    // The text after "to." of the action.
    std::string target;
    // Extension of the output file.
    QString extension;
    // The format's name in "%@ に変換しました".
    QString formatName;
    DocWriter document;
    // Set for tabular targets; such a target takes no document.
    WorkbookWriter workbook;
    // Set where the writer also takes a workbook a row at a time; it is used with a reader
    // that hands rows (ReaderEntry::rows), so the workbook never stands whole in memory.
    RowWriter rows;
    // The output holds text only: it is read with StepContext::textOnly.
    bool textOnly = false;
    // The folder beside the output that the writer names after the output's stem, where it may
    // write one (RenderedDocument::folderName, the pictures of a Markdown file): the engine
    // picks a name whose folder is free too before anything is rendered.
    std::function<QString(const QString& outputStem)> folderFor;
};

// ---- operations

// What an operation did with one file.
struct FileOutcome {
    // Files and folders written, or the file itself when it was replaced in place.
    std::vector<QString> outputs;
    // One per file replaced in place, for Undo.
    std::vector<SafeWrite::Backup> backups;
    // A remark for the result's detail.
    std::optional<QString> note;
    // Replaces the operation's message when this file's outcome needs another.
    std::optional<QString> message;
    // Text for the clipboard.
    std::optional<QString> clipboardText;
};

struct OperationEntry {
    std::string action;
    // The kinds of the files it takes.
    std::vector<FileKind> kinds;
    // Lower-case extensions it takes among them; empty: every file of those kinds.
    std::vector<std::string> extensions;
    // Runs on one file; the engine loops over the selection, keeps each file's failure and
    // goes on with the next.
    std::function<FileOutcome(const QString& path, const StepContext&)> eachFile;
    // Runs once on the whole selection (combining into one PDF); set instead of eachFile.
    std::function<FileOutcome(const std::vector<QString>& files, const StepContext&)> selection;
    // The result's message when every file succeeded.
    std::function<QString()> message;

    bool takes(const QString& path) const;
};

// ---- the registry

class Registry {
public:
    // Every reader, writer and operation the system has.
    static const Registry& standard();

    void add(ReaderEntry entry) { readers_.push_back(std::move(entry)); }
    void add(WriterEntry entry) { writers_.push_back(std::move(entry)); }
    void add(OperationEntry entry) { operations_.push_back(std::move(entry)); }

    // The reader of the file at `path`, judged by its name.
    const ReaderEntry* reader(const QString& path) const;
    const WriterEntry* writer(std::string_view target) const;
    // The operation for the action that takes the file at `path`.
    const OperationEntry* operation(std::string_view action, const QString& path) const;
    // The operation that works on the whole selection for the action, if there is one.
    const OperationEntry* selectionOperation(std::string_view action) const;

    // A file converted by a reader and a writer.
    struct Conversion {
        const ReaderEntry* reader;
        const WriterEntry* writer;
    };
    // The target is the file's own format.
    struct SameFormat {};
    struct Unsupported {};
    using Resolution = std::variant<const OperationEntry*, Conversion, SameFormat, Unsupported>;

    // What the action does with the file at `path`.
    Resolution resolve(std::string_view action, const QString& path) const;

    const std::vector<ReaderEntry>& readers() const { return readers_; }
    const std::vector<WriterEntry>& writers() const { return writers_; }
    const std::vector<OperationEntry>& operations() const { return operations_; }

private:
    std::vector<ReaderEntry> readers_;
    std::vector<WriterEntry> writers_;
    std::vector<OperationEntry> operations_;
};

// Lower-case extension of the file name, as the registries match it.
std::string registryExtension(const QString& path);

}  // namespace zelk
