/*
 * Reads RTF, RTFD, ODT and DOC input into QTextDocument and writes documents and models out again
 * by extension. Reading ends in RTFReader or OdtReader; DOC first passes through LibreOffice and
 * comes back as ODT, and writing DOC takes the reverse way through Qt's ODF writer. Single files
 * are built in memory and then go through saveAtomically(), while an RTFD package is filled under
 * a hidden name and renamed into place. Small helpers translate the failures of other components
 * into DocIOError.
 */
#include "ZelkOffice/RichText/RichTextIO.h"

#include "ZelkOffice/RichText/Internal/RichTextFiles.h"

#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Files/AtomicFile.h"
#include "ZelkDoc/Files/SourceFile.h"
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/RTF/RTFReader.h"
#include "ZelkDoc/RTF/RTFWriter.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "ZelkOffice/Odf/OdtReader.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QUrl>
#include <QUuid>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::RichTextIO {

namespace {

// A package's files and the pictures in it stay within the limit of a local picture.
constexpr qint64 kMaxPackageFileBytes = 100'000'000;

QString extensionOf(const QString& path) { return QFileInfo(path).suffix().toLower(); }
QString nameOf(const QString& path) { return QFileInfo(path).fileName(); }

// Cuts at the last dot, but not when it is the first character: report.v2.docx gives report.v2,
// and .profile stays whole.
QString stemOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A regular file of the folder `dir`, not through a link, within the limit.
std::optional<QByteArray> readIn(int dir, const QString& name) {
    // A file that cannot be read counts as absent, and the caller decides: package() gives up
    // without TXT.rtf, while for an attachment the RTF reader gets an empty result.
    try {
        return SourceFile::readAt(dir, name, kMaxPackageFileBytes);
    } catch (const DocIOError&) {
        return std::nullopt;
    }
}

std::unique_ptr<QTextDocument> package(const QString& path) {
    // Opening the folder once and reading by descriptor keeps the reads in the same folder even if
    // the path is renamed or replaced meanwhile. O_DIRECTORY makes a plain file fail here.
    const SourceFile::Descriptor dir(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) throw DocIOError::unreadable(nameOf(path));
    const std::optional<QByteArray> rtf = readIn(dir.get(), QStringLiteral("TXT.rtf"));
    if (!rtf) throw DocIOError::unreadable(nameOf(path));
    RTFReader::Options options;
    options.fileName = nameOf(path);
    const int folder = dir.get();
    // The callback carries the bare descriptor number, not its ownership, so it must not be called
    // after `dir` goes out of scope.
    options.attachment = [folder](const QString& name) { return readIn(folder, name); };
    return RTFReader::attributed(*rtf, options);
}

AttributedConverter::Style style(double body, double width, double height) {
    AttributedConverter::Style s;
    s.bodySize = body;
    s.contentWidth = width;
    s.contentHeight = height;
    return s;
}

std::unique_ptr<QTextDocument> odt(const QByteArray& bytes, const QString& name) {
    try {
        return OdtReader::attributed(bytes);
    } catch (const OfficeError& e) {
        // Size errors keep their meaning; the other OfficeError kinds become unreadable with the
        // caller's name.
        if (e.kind() == OfficeError::Kind::tooLarge) throw DocIOError::tooLarge();
        throw DocIOError::unreadable(name);
    }
}

void saveAtomically(const QString& path, const QByteArray& bytes) {
    // AtomicFile::write answers with a true value on failure, not on success.
    if (AtomicFile::write(path, bytes)) throw DocIOError::writeFailed(nameOf(path));
}

// Writes a package under a hidden name beside `target` and moves it to `target`; an existing
// package there is swapped out and removed.
void writePackage(const QString& target, const RTFWriter::Package& package) {
    // The hidden folder has to be on the target's file system, since a rename cannot cross from
    // one to another; the UUID keeps parallel writers apart.
    const QString folder = QFileInfo(target).absolutePath();
    const QString hidden = folder + QStringLiteral("/.vantrel-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                           QStringLiteral(".rtfd");
    if (!QDir().mkdir(hidden)) throw DocIOError::writeFailed(nameOf(target));
    try {
        saveAtomically(hidden + QStringLiteral("/TXT.rtf"), package.rtf);
        for (const auto& [name, bytes] : package.attachments) saveAtomically(hidden + u'/' + name, bytes);
    } catch (...) {
        QDir(hidden).removeRecursively();
        throw;
    }
    const QByteArray from = QFile::encodeName(hidden), to = QFile::encodeName(target);
    // RENAME_NOREPLACE fails with EEXIST when something is already at the target. A plain rename
    // cannot replace a folder that has content, so the second call swaps the two names in one
    // step; after it the hidden name holds the old package, which is what gets removed.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return;
    if (errno == EEXIST && ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        QDir(hidden).removeRecursively();
        return;
    }
    QDir(hidden).removeRecursively();
    throw DocIOError::writeFailed(nameOf(target));
}

}  // namespace

std::unique_ptr<QTextDocument> readRTF(const QByteArray& bytes, const QString& name) {
    RTFReader::Options options;
    options.fileName = name;
    return RTFReader::attributed(bytes, options);
}

std::unique_ptr<QTextDocument> readPackage(const QString& path) { return package(path); }

std::unique_ptr<QTextDocument> readODT(const QByteArray& bytes, const QString& name) { return odt(bytes, name); }

std::unique_ptr<QTextDocument> readDOC(const QByteArray& bytes, const QString& name) {
    // A Word 97-2003 file is a compound file of 512-byte sectors; anything else named .doc
    // would be taken by LibreOffice as text and converted as such.
    if (bytes.size() < 1536 || !bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        throw DocIOError::unreadable(name);
    // The result is read by the same odt() as ODT input. An empty optional means no LibreOffice
    // was found; a failed conversion throws instead.
    const std::optional<QByteArray> converted =
        convertWithLibreOffice(bytes, QStringLiteral("input.doc"), QStringLiteral("odt"));
    if (!converted) throw DocIOError::unsupported(QStringLiteral("DOC"));
    return odt(*converted, name);
}

DocModel model(const QTextDocument& text, const QString& fileName) {
    return AttributedConverter::model(text, stemOf(fileName));
}

QByteArray richText(const DocModel& model) {
    return RTFWriter::rtf(*AttributedConverter::attributedString(model, style(model.bodyFontSize, 480, 720)));
}

QString writeRTF(const DocModel& model, const QString& path) {
    saveAtomically(path, richText(model));
    return path;
}

void write(const QTextDocument& text, const QString& path) {
    // In the branches below the converted bytes are made before anything is saved, so a conversion
    // that throws leaves the existing file alone. A path without an extension gives an empty
    // string and falls through to unsupported.
    const QString ext = extensionOf(path);
    if (ext == u"rtf") return saveAtomically(path, RTFWriter::rtf(text));
    if (ext == u"rtfd") return writePackage(path, RTFWriter::rtfd(text));
    if (ext == u"docx" || ext == u"docm")
        return saveAtomically(path, DocxWriter::data(AttributedConverter::model(text, stemOf(nameOf(path)))));
    if (ext == u"html" || ext == u"htm")
        return saveAtomically(path,
                              HTMLWriter::string(AttributedConverter::model(text, stemOf(nameOf(path)))).toUtf8());
    static const QStringList plain = {QStringLiteral("txt"),      QStringLiteral("text"), QStringLiteral("md"),
                                      QStringLiteral("markdown"), QStringLiteral("csv"),  QStringLiteral("log")};
    if (plain.contains(ext)) return saveAtomically(path, text.toPlainText().toUtf8());
    if (ext == u"odt" || ext == u"doc") {
        QByteArray odf;
        // Qt writes ODF into memory; for .odt those bytes are the file, for .doc they are the
        // input of a second conversion.
        QBuffer buffer(&odf);
        buffer.open(QIODevice::WriteOnly);
        QTextDocumentWriter writer(&buffer, "odf");
        if (!writer.write(&text)) throw DocIOError::writeFailed(nameOf(path));
        if (ext == u"odt") return saveAtomically(path, odf);
        const std::optional<QByteArray> doc =
            convertWithLibreOffice(odf, QStringLiteral("input.odt"), QStringLiteral("doc"));
        if (!doc) throw DocIOError::unsupported(QStringLiteral("doc"));
        return saveAtomically(path, *doc);
    }
    throw DocIOError::unsupported(ext);
}

std::optional<QByteArray> convertWithLibreOffice(const QByteArray& bytes, const QString& inputName,
                                                 const QString& format, std::chrono::milliseconds limit) {
    QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (program.isEmpty()) program = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (program.isEmpty()) return std::nullopt;

    // Everything LibreOffice sees is ours: the input under a fixed name, its profile and its
    // output in a private folder; the user's file and profile are never touched.
    QTemporaryDir work;
    if (!work.isValid()) throw DocIOError::unreadable(inputName);
    const QString input = work.filePath(QStringLiteral("in/") + inputName);
    const QString output = work.filePath(QStringLiteral("out"));
    QDir().mkpath(work.filePath(QStringLiteral("in")));
    QDir().mkpath(output);
    saveAtomically(input, bytes);

    QProcess office;
    office.setProgram(program);
    // The profile option takes a file URL, hence fromLocalFile. With the usual profile, a
    // LibreOffice already open on the desktop could take over the request and this process would
    // end without converting.
    office.setArguments({QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                         QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
                         QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), output, input});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), work.path());
    environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));
    office.setProcessEnvironment(environment);
    office.setStandardOutputFile(QProcess::nullDevice());
    office.setStandardErrorFile(QProcess::nullDevice());
    office.start();
    if (!office.waitForStarted(10'000)) throw DocIOError::unreadable(inputName);
    // After a kill the process is waited for, so that it can be gone before `work` deletes its
    // folder.
    if (!office.waitForFinished(static_cast<int>(limit.count()))) {
        office.kill();
        office.waitForFinished(5'000);
        throw DocIOError::unreadable(inputName);
    }
    // LibreOffice keeps the stem and changes the extension: input.doc converted to odt arrives as
    // out/input.odt.
    const QString converted = output + u'/' + stemOf(inputName) + u'.' + format;
    QFile file(converted);
    // Exit code 0 alone proves little, as soffice can report success without writing a file;
    // opening the output is the real test.
    if (office.exitStatus() != QProcess::NormalExit || office.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        throw DocIOError::unreadable(inputName);
    // The bytes are read before the return destroys `work` and with it the output file.
    return file.readAll();
}

}  // namespace zelk::RichTextIO
