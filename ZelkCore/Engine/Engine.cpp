#include "ZelkCore/Engine/Engine.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Registry/ReaderInput.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkPlatform/Base/Memory.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkPlatform/Text/Graphemes.h"
#include "ZelkShared/Catalog/ActionCatalog.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

namespace zelk {

namespace {

QString actionTitle(std::string_view action) { return QString::fromStdString(ActionCatalog::title(action)); }

std::string nativeName(const QString& path) { return QFile::encodeName(path).toStdString(); }

EngineError unsupportedFor(std::string_view action, const QString& path) {
    const std::string_view kind = FileKind::of(nativeName(path)).rawValue();
    return EngineError::unsupported(QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size())) +
                                    QStringLiteral(" → ") + actionTitle(action));
}

struct Failure {
    QString file;
    std::exception_ptr error;
    // The error says why the folder refused the output, without the file's name.
    bool folderRefused = false;
};

// The run's progress reporting and cancellation polls, and the context each file's step gets.
class Steps {
public:
    Steps(const EngineOptions& options, const Engine::Progress& progress, const Engine::Cancelled& cancelled,
          const Engine::Pages& pages, std::size_t files)
        : options_(options),
          progress_(progress),
          cancelled_(cancelled),
          pages_(files == 1 ? pages : Engine::Pages{}),
          files_(files == 0 ? 1 : files) {}

    void poll() const {
        if (cancelled_ && cancelled_()) throw EngineError::cancelled();
    }
    // Fraction `part` (0...1) of file `index` is done.
    void report(std::size_t index, double part) const {
        if (progress_) progress_((static_cast<double>(index) + part) / static_cast<double>(files_));
    }
    // The context of file `index`, whose own fractions cover [from, to] of that file.
    StepContext context(std::size_t index, double from = 0, double to = 1) const {
        StepContext step{options_, {}, cancelled_, pages_};
        if (progress_) step.progress = [this, index, from, to](double f) { report(index, from + (to - from) * f); };
        return step;
    }
    // The context of a step over the whole selection.
    StepContext wholeRun() const {
        StepContext step{options_, {}, cancelled_};
        if (progress_) step.progress = [this](double f) { progress_(f); };
        return step;
    }

private:
    const EngineOptions& options_;
    const Engine::Progress& progress_;
    const Engine::Cancelled& cancelled_;
    Engine::Pages pages_;
    std::size_t files_;
};

// Writes a rendered document under the name claimed for it: its picture folder first, then
// the file itself.
QString publish(const OutputNamer::Claim& claim, const QString& source, const RenderedDocument& rendered) {
    OutputNamer::NewFile file;
    std::optional<QString> madeFolder;
    file.write = [&](const QString& temporary, const QString& target) {
        if (rendered.folderName && !rendered.folderFiles.empty()) {
            const QString folder = Files::folderOf(target) + QLatin1Char('/') + *rendered.folderName;
            const bool made = Files::newFolderWith(folder, Files::outputMode(source), [&](const Files::AddFile& add) {
                for (const auto& [name, bytes] : rendered.folderFiles) add(Files::nameOf(name), bytes);
            });
            if (!made) {
                errno = EEXIST;
                Files::throwErrno("mkdir", folder);
            }
            madeFolder = folder;
        }
        Files::writeNew(temporary, rendered.bytes);
    };
    file.discard = [&](const QString&) {
        if (madeFolder) Files::removeAll(*madeFolder);
        madeFolder.reset();
    };
    return OutputNamer::create(claim, file);
}

// Writes each tagged file beside `source` under a new name; when one fails, the files
// already written go again, so the source gives all of its files or none.
std::vector<QString> publishTagged(const Registry::Conversion& route, const QString& source,
                                   const std::vector<std::pair<QString, QByteArray>>& files) {
    std::vector<QString> written;
    try {
        for (std::size_t i = 0; i < files.size(); ++i) {
            QString tag = OutputNamer::fileTag(files[i].first);
            if (tag.isEmpty()) tag = QString::number(i + 1);
            written.push_back(OutputNamer::create(source, route.writer->extension, tag, files[i].second));
        }
    } catch (...) {
        for (const QString& file : written) Files::removeAll(file);
        throw;
    }
    return written;
}

// Reads, renders and writes one file through its reader and writer.
FileOutcome convert(const Registry::Conversion& route, const QString& path, const Steps& steps, std::size_t index) {
    // Let go once read: the source's bytes need not stay while the result is rendered.
    QByteArray bytes = readerBytes(path, route.reader->readsFolder);
    steps.poll();
    StepContext reading = steps.context(index, 0, 0.4);
    reading.textOnly = route.writer->textOnly;
    const StepContext writing = steps.context(index, 0.4, 0.8);
    std::optional<DocModel> model;
    std::optional<Workbook> workbook;
    // CSV is written a row at a time as the workbook is read, where the reader can.
    const bool streamed = route.writer->workbook && route.reader->csv && route.writer->target == "csv";
    // Other workbook writers that take rows get them as the source is read.
    const bool rowStreamed = !streamed && route.writer->rows && route.reader->rows;
    if (streamed || rowStreamed) {
        // Read below, once the output's name is held.
    } else if (route.writer->workbook) {
        workbook = route.reader->workbook(path, bytes, reading);
    } else {
        model = withinLimits(route.reader->document(path, bytes, reading));
    }
    if (!streamed && !rowStreamed) bytes = QByteArray();
    steps.report(index, 0.4);
    steps.poll();
    // The output's name is worked out once and held before the writer runs, so the writer
    // renders for the name the file gets, and only once.
    const OutputNamer::Claim claim(path, route.writer->extension, std::nullopt, route.writer->folderFor);
    const auto feed = [&](const SheetRowSink& sink) { route.reader->rows(path, bytes, reading, sink); };
    const RenderedDocument rendered = streamed      ? route.reader->csv(path, bytes, writing)
                                      : rowStreamed ? route.writer->rows(feed, claim.stem(), writing)
                                      : workbook ? route.writer->workbook(*workbook, claim.stem(), writing)
                                                 : route.writer->document(*model, claim.stem(), writing);
    bytes = QByteArray();
    steps.report(index, 0.8);
    steps.poll();
    FileOutcome outcome;
    outcome.note = rendered.note;
    if (!rendered.taggedFiles.empty()) {
        outcome.outputs = publishTagged(route, path, rendered.taggedFiles);
        return outcome;
    }
    outcome.outputs.push_back(publish(claim, path, rendered));
    return outcome;
}

// A write that the folder refused, told as that: the folder that cannot be written. None
// for any other error.
std::optional<EngineError> folderRefusal(const QString& source, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Files::PathError& e) {
        const int code = e.code().value();
        if (code != EACCES && code != EPERM && code != EROFS) return std::nullopt;
        // A name without a folder was made inside the source's folder, opened once.
        const QString folder =
            e.path().startsWith(QLatin1Char('/')) ? Files::folderOf(e.path()) : Files::folderOf(source);
        if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) return std::nullopt;
        return EngineError::failed(
            trf("フォルダ「%@」に書き込めないため、保存できませんでした", Files::nameOf(folder)));
    } catch (...) {
        return std::nullopt;
    }
}

Failure failureOf(const QString& path, std::exception_ptr error) {
    if (std::optional<EngineError> refusal = folderRefusal(path, error))
        return {Files::nameOf(path), std::make_exception_ptr(*refusal), true};
    return {Files::nameOf(path), std::move(error)};
}

// When no file succeeded: the first failure, naming its file where its text does not.
[[noreturn]] void throwFirst(const std::vector<Failure>& failures) {
    const Failure& first = failures.front();
    if (first.folderRefused) {
        try {
            std::rethrow_exception(first.error);
        } catch (const EngineError& e) {
            throw EngineError::failed(first.file + QStringLiteral(": ") + e.message());
        }
    }
    std::rethrow_exception(first.error);
}

// One file's work: its failure is kept for the message and the run goes on with the next
// file; a cancellation ends the run. A failure of a cancelled run is the cancellation's
// doing (a page whose drawing stopped for it), so the run ends as cancelled.
template <class Work>
void attempt(const Steps& steps, const QString& path, std::vector<Failure>& failures, Work&& work) {
    try {
        work();
    } catch (const EngineError& e) {
        if (e.kind() == EngineError::Kind::cancelled) throw;
        steps.poll();
        failures.push_back({Files::nameOf(path), std::current_exception()});
    } catch (...) {
        steps.poll();
        failures.push_back(failureOf(path, std::current_exception()));
    }
}

std::vector<EngineResult::Failure> described(const std::vector<Failure>& failures) {
    std::vector<EngineResult::Failure> out;
    out.reserve(failures.size());
    for (const Failure& f : failures) out.push_back({f.file, ErrorText::describe(f.error)});
    return out;
}

QString failureDetail(const std::vector<Failure>& failures) {
    QString detail = failures.front().file + QStringLiteral(": ") + ErrorText::describe(failures.front().error);
    if (failures.size() > 1) detail += QLatin1Char(' ') + trf("ほか %d 件", failures.size() - 1);
    return detail;
}

QString partialMessage(std::size_t total, std::size_t done) { return trf("%d 件中 %d 件できました", total, done); }

// The message of a file that succeeded: its own, its operation's, or its writer's format.
QString successMessage(std::string_view action, const Registry::Resolution& how, const FileOutcome& outcome) {
    if (outcome.message) return *outcome.message;
    if (const auto* op = std::get_if<const OperationEntry*>(&how); op && (*op)->message) return (*op)->message();
    if (const auto* route = std::get_if<Registry::Conversion>(&how); route && route->writer)
        return trf("%@ に変換しました", route->writer->formatName);
    return actionTitle(action);
}

}  // namespace

const Registry& Engine::registry() const { return registry_ ? *registry_ : Registry::standard(); }

EngineResult Engine::run(std::string_view action, const std::vector<QString>& files, const Progress& progress,
                         const Cancelled& cancelled, const Pages& pages) const {
    // What the job freed goes back to the system once it ends, however it ends.
    const Memory::GiveBackAtEnd giveBack;
    if (files.empty()) throw EngineError::nothingToDo();
    // A page poppler is drawing stops as soon as the run is cancelled.
    const PdfInterruption interruption(cancelled);
    const Steps steps(options, progress, cancelled, pages, files.size());
    steps.poll();
    steps.report(0, 0);

    std::vector<Failure> failures;
    EngineResult result;

    if (const OperationEntry* op = registry().selectionOperation(action)) {
        std::vector<QString> taken;
        for (const QString& path : files) {
            if (op->takes(path))
                taken.push_back(path);
            else
                failures.push_back({Files::nameOf(path), std::make_exception_ptr(unsupportedFor(action, path))});
        }
        if (taken.empty()) throwFirst(failures);
        FileOutcome outcome;
        try {
            outcome = op->selection(taken, steps.wholeRun());
        } catch (const EngineError& e) {
            if (e.kind() != EngineError::Kind::cancelled) steps.poll();
            throw;
        } catch (...) {
            steps.poll();
            throwFirst({failureOf(taken.front(), std::current_exception())});
        }
        result.outputs = std::move(outcome.outputs);
        result.backups = std::move(outcome.backups);
        result.clipboardText = std::move(outcome.clipboardText);
        QStringList detail;
        if (failures.empty()) {
            result.message = outcome.message ? *outcome.message : op->message ? op->message() : actionTitle(action);
            if (!result.outputs.empty()) detail << Files::nameOf(result.outputs.front());
        } else {
            result.message = partialMessage(files.size(), taken.size());
            detail << failureDetail(failures);
            result.failures = described(failures);
        }
        if (outcome.note) detail << *outcome.note;
        if (!detail.isEmpty()) result.detail = detail.join(QLatin1Char('\n'));
        steps.report(files.size() - 1, 1);
        return result;
    }

    std::vector<QString> notes;
    QStringList texts;
    std::optional<QString> message;
    std::size_t succeeded = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        steps.poll();
        const QString& path = files[i];
        attempt(steps, path, failures, [&] {
            const Registry::Resolution how = registry().resolve(action, path);
            FileOutcome outcome;
            if (const auto* op = std::get_if<const OperationEntry*>(&how)) {
                outcome = (*op)->eachFile(path, steps.context(i));
            } else if (const auto* route = std::get_if<Registry::Conversion>(&how)) {
                outcome = convert(*route, path, steps, i);
            } else if (std::holds_alternative<Registry::SameFormat>(how)) {
                throw EngineError::failed(tr("すでにこの形式です"));
            } else {
                throw unsupportedFor(action, path);
            }
            ++succeeded;
            if (!message) message = successMessage(action, how, outcome);
            if (outcome.note) {
                const QString about =
                    outcome.outputs.empty() ? Files::nameOf(path) : Files::nameOf(outcome.outputs.front());
                notes.push_back(about + QStringLiteral(": ") + *outcome.note);
            }
            if (outcome.clipboardText) texts << std::move(*outcome.clipboardText);
            for (QString& output : outcome.outputs) result.outputs.push_back(std::move(output));
            for (SafeWrite::Backup& backup : outcome.backups) result.backups.push_back(std::move(backup));
        });
        steps.report(i, 1);
    }

    if (succeeded == 0) throwFirst(failures);
    // The texts of the files go to the clipboard together, a blank line between two.
    if (!texts.isEmpty()) result.clipboardText = texts.join(QStringLiteral("\n\n"));

    QStringList detail;
    if (failures.empty()) {
        result.message = *message;
        if (result.clipboardText) detail << trf("%d 文字", graphemeCount(*result.clipboardText));
        if (!result.outputs.empty())
            detail << (result.outputs.size() == 1 ? Files::nameOf(result.outputs.front())
                                                  : trf("%d 個のファイル", result.outputs.size()));
    } else {
        result.message = partialMessage(files.size(), succeeded);
        detail << failureDetail(failures);
        result.failures = described(failures);
    }
    for (const QString& note : notes) detail << note;
    if (!detail.isEmpty()) result.detail = detail.join(QLatin1Char('\n'));
    return result;
}

}  // namespace zelk
