#include "ZelkCore/Engine/Engine.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Registry/Routes.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkPlatform/Text/Graphemes.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"

#include <QFile>

#include <sys/stat.h>
#include <cerrno>
#include <map>

namespace zelk {

namespace {

// Format names in the completion message ("PDF に変換しました").
QString formatName(std::string_view target) {
    static const std::map<std::string_view, const char*> names = {
        {"pdf", "PDF"},   {"docx", "Word"}, {"xlsx", "Excel"}, {"pptx", "PowerPoint"}, {"png", "PNG"},
        {"jpeg", "JPEG"}, {"heic", "HEIC"}, {"tiff", "TIFF"},  {"md", "Markdown"},     {"txt", "TXT"},
        {"html", "HTML"}, {"rtf", "RTF"},   {"csv", "CSV"},
    };
    auto it = names.find(target);
    return it != names.end() ? QString::fromLatin1(it->second)
                             : QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())).toUpper();
}

QString actionTitle(std::string_view action) { return QString::fromStdString(ActionCatalog::title(action)); }

std::string nativeName(const QString& path) { return QFile::encodeName(path).toStdString(); }

EngineError unsupportedFor(std::string_view action, const QString& path) {
    const std::string_view kind = FileKind::of(nativeName(path)).rawValue();
    return EngineError::unsupported(QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size())) + QStringLiteral(" → ") +
                                    actionTitle(action));
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw DocIOError::unreadable(Files::nameOf(path));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw DocIOError::unreadable(Files::nameOf(path));
    return bytes;
}

struct Failure {
    QString file;
    std::exception_ptr error;
};

// One file's progress reporting and cancellation polls.
class Steps {
public:
    Steps(const Engine::Progress& progress, const Engine::Cancelled& cancelled, std::size_t files)
        : progress_(progress), cancelled_(cancelled), files_(files == 0 ? 1 : files) {}

    void poll() const {
        if (cancelled_ && cancelled_()) throw EngineError::cancelled();
    }
    // Fraction `part` (0...1) of file `index` is done.
    void report(std::size_t index, double part) const {
        if (progress_) progress_((static_cast<double>(index) + part) / static_cast<double>(files_));
    }

private:
    const Engine::Progress& progress_;
    const Engine::Cancelled& cancelled_;
    std::size_t files_;
};

// Writes a rendered document beside `source` under a new name: its picture folder first
// (claimed with mkdir), then the file itself.
QString publish(const Route& route, const QString& source, const DocModel& model, RenderedDocument rendered,
                const EngineOptions& options, const Engine::Cancelled& cancelled) {
    QString renderedFor = Files::stemOf(Files::nameOf(OutputNamer::file(source, route.outputExtension)));
    OutputNamer::NewFile file;
    std::optional<QString> madeFolder;
    file.write = [&](const QString& temporary, const QString& target) {
        const QString stem = Files::stemOf(Files::nameOf(target));
        // A writer that names its companions after the output renders again for another name.
        if (rendered.folderName && stem != renderedFor) {
            rendered = route.write(model, stem, options, cancelled);
            renderedFor = stem;
        }
        if (rendered.folderName && !rendered.folderFiles.empty()) {
            const QString folder = Files::folderOf(target) + QLatin1Char('/') + *rendered.folderName;
            if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0) {
                if (errno == EEXIST) throw OutputNamer::NameTaken{};
                Files::throwErrno("mkdir", folder);
            }
            madeFolder = folder;
            for (const auto& [name, bytes] : rendered.folderFiles)
                Files::writeNew(folder + QLatin1Char('/') + Files::nameOf(name), bytes);
        }
        Files::writeNew(temporary, rendered.bytes);
    };
    file.discard = [&](const QString&) {
        if (madeFolder) Files::removeAll(*madeFolder);
        madeFolder.reset();
    };
    return OutputNamer::create(source, route.outputExtension, std::nullopt, file);
}

// One file's work: its failure is kept for the message and the run goes on with the next
// file; a cancellation ends the run.
template <class Work>
void attempt(const QString& path, std::vector<Failure>& failures, Work&& work) {
    try {
        work();
    } catch (const EngineError& e) {
        if (e.kind() == EngineError::Kind::cancelled) throw;
        failures.push_back({Files::nameOf(path), std::current_exception()});
    } catch (...) {
        failures.push_back({Files::nameOf(path), std::current_exception()});
    }
}

QString failureDetail(const std::vector<Failure>& failures) {
    QString detail = failures.front().file + QStringLiteral(": ") + ErrorText::describe(failures.front().error);
    if (failures.size() > 1) detail += QLatin1Char(' ') + trf("ほか %d 件", failures.size() - 1);
    return detail;
}

QString partialMessage(std::size_t total, std::size_t done) { return trf("%d 件中 %d 件できました", total, done); }

}  // namespace

const RouteTable& Engine::routes() const { return routes_ ? *routes_ : RouteTable::standard(); }

EngineResult Engine::run(std::string_view action, const std::vector<QString>& files, const Progress& progress,
                         const Cancelled& cancelled) const {
    if (files.empty()) throw EngineError::nothingToDo();
    const Steps steps(progress, cancelled, files.size());
    steps.poll();
    steps.report(0, 0);

    std::vector<Failure> failures;
    EngineResult result;

    if (action == Act::combineToPDF || action == Act::pdfMerge) {
        // Combining works on the whole selection; no combination is routable yet.
        throw EngineError::unsupported(actionTitle(action));
    }

    if (action == Act::copyText) {
        QStringList texts;
        for (std::size_t i = 0; i < files.size(); ++i) {
            steps.poll();
            const QString& path = files[i];
            attempt(path, failures, [&] {
                const Route* route = routes().find(action, path);
                if (!route) throw unsupportedFor(action, path);
                const QByteArray bytes = readWhole(path);
                steps.poll();
                texts << route->read(path, bytes, options).plainText();
            });
            steps.report(i, 1);
        }
        if (texts.isEmpty()) std::rethrow_exception(failures.front().error);
        result.clipboardText = texts.join(QStringLiteral("\n\n"));
        if (failures.empty()) {
            result.message = tr("テキストをコピーしました");
            result.detail = trf("%d 文字", graphemeCount(*result.clipboardText));
        } else {
            result.message = partialMessage(files.size(), static_cast<std::size_t>(texts.size()));
            result.detail = failureDetail(failures);
        }
        return result;
    }

    std::vector<QString> notes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        steps.poll();
        const QString& path = files[i];
        attempt(path, failures, [&] {
            const Route* route = routes().find(action, path);
            if (!route || !route->write) throw unsupportedFor(action, path);
            const QByteArray bytes = readWhole(path);
            steps.poll();
            const DocModel model = route->read(path, bytes, options);
            steps.report(i, 0.4);
            steps.poll();
            const QString stem = Files::stemOf(Files::nameOf(OutputNamer::file(path, route->outputExtension)));
            RenderedDocument rendered = route->write(model, stem, options, cancelled);
            steps.report(i, 0.8);
            steps.poll();
            const std::optional<QString> note = rendered.note;
            const QString output = publish(*route, path, model, std::move(rendered), options, cancelled);
            result.outputs.push_back(output);
            if (note) notes.push_back(Files::nameOf(output) + QStringLiteral(": ") + *note);
        });
        steps.report(i, 1);
    }

    if (result.outputs.empty()) std::rethrow_exception(failures.front().error);

    QStringList detail;
    if (failures.empty()) {
        const std::string_view target = action.starts_with("to.") ? action.substr(3) : std::string_view(action);
        result.message = action.starts_with("to.") ? trf("%@ に変換しました", formatName(target)) : actionTitle(action);
        detail << (result.outputs.size() == 1 ? Files::nameOf(result.outputs.front())
                                              : trf("%d 個のファイル", result.outputs.size()));
    } else {
        result.message = partialMessage(files.size(), result.outputs.size());
        detail << failureDetail(failures);
    }
    for (const QString& note : notes) detail << note;
    result.detail = detail.join(QLatin1Char('\n'));
    return result;
}

}  // namespace zelk
