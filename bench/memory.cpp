// Memory that comes back: N whole jobs in one process, as the tray application runs them,
// with the resident size printed before the first, after each and at the peak. Every job
// gives back what it freed when it ends (Memory::GiveBackAtEnd in Engine::run), so the size
// after each job stays near the size before the first instead of the peak of the largest.
// For contrast the same conversion is first run once through its stages directly, without
// giving back, and the size printed before and after Memory::giveBack().
//
//   bench_memory [N]        (default 5) jobs of each kind on a generated 1 MB Markdown file
// The jobs are Markdown to PDF, to Word and to HTML; pandoc's peak for the HTML one is
// printed beside when it is installed.

#include "ZelkCore/Engine/Engine.h"
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkPlatform/Base/Memory.h"
#include "ZelkShared/Catalog/Act.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using namespace zelk;

double mb(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The highest resident size so far, from the kernel's own mark.
double peakMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

QByteArray markdown(qsizetype bytes) {
    QByteArray out;
    for (int n = 1; out.size() < bytes; ++n) {
        const QByteArray k = QByteArray::number(n);
        out += "# Chapter " + k + "\n\nParagraph " + k +
               " with **bold**, *emphasis*, `code` and a [link](https://example.com/" + k +
               "). 日本語の段落です。**太字**と*斜体*を含みます。\n\n- one\n- two\n  - nested\n\n"
               "| a | b |\n|---|---|\n| " + k + " | 表 |\n\n```\ncode " + k + "\n```\n\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("note.md"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(markdown(1 << 20));
    }

    std::printf("resident at start: %.1f MB\n", mb(Memory::residentBytes()));
    {
        const QByteArray bytes = [&] {
            QFile file(source);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        const QString html = HTMLWriter::string(MarkdownReader::model(QString::fromUtf8(bytes), std::nullopt));
        std::printf("Markdown to HTML by its stages: %zu characters\n", static_cast<std::size_t>(html.size()));
    }
    const std::int64_t kept = Memory::residentBytes();
    Memory::giveBack();
    const std::int64_t back = Memory::residentBytes();
    std::printf("  after the stages, freed but kept: %.1f MB; after giving back: %.1f MB (%.1f MB returned)\n\n",
                mb(kept), mb(back), mb(kept - back));

    const std::int64_t before = Memory::residentBytes();
    std::printf("resident before %d jobs of each kind: %.1f MB\n", jobs, mb(before));
    std::int64_t highest = before;
    for (const std::string_view action : {Act::toPDF, Act::toDOCX, Act::toHTML}) {
        std::int64_t last = 0;
        for (int i = 0; i < jobs; ++i) {
            const EngineResult result = Engine().run(action, {source});
            for (const QString& output : result.outputs) QFile::remove(output);
            last = Memory::residentBytes();
            highest = std::max(highest, last);
        }
        std::printf("  %-8s resident after the last job: %6.1f MB (peak so far %.1f MB)\n",
                    std::string(action).c_str(), mb(last), peakMB());
    }
    const std::int64_t after = Memory::residentBytes();
    std::printf("resident after all jobs: %.1f MB, %+.1f MB against before; highest after a job %.1f MB; peak %.1f MB\n",
                mb(after), mb(after - before), mb(highest), peakMB());

    const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
    if (!pandoc.isEmpty()) {
        const QByteArray in = QFile::encodeName(source);
        const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("pandoc.html")));
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(pandoc.toLocal8Bit().constData(), "pandoc", "-f", "gfm", "-t", "html", "-o", out.constData(),
                    in.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        std::printf("pandoc Markdown to HTML of the same file: peak %.1f MB\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
    } else {
        std::printf("pandoc not installed: no comparison\n");
    }
    return 0;
}
