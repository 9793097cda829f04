/*
 * Reads and writes whole files, turning a failed Qt call into an OfficeError that gives the file's
 * name without its directory, followed by Qt's own reason.
 */
#include "ZelkOffice/Package/OfficeFile.h"

#include "ZelkOffice/Package/OfficeError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zelk::OfficeFile {

QByteArray read(const QString& path) {
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) throw OfficeError::io(name + QStringLiteral(": ") + file.errorString());
    QByteArray data = file.readAll();
    // readAll returns what it got even when reading stopped early, so only error() tells a partial
    // read from a complete one.
    if (file.error() != QFileDevice::NoError) throw OfficeError::io(name + QStringLiteral(": ") + file.errorString());
    return data;
}

void write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile fills a temporary file and replaces the target in commit(), so a failed or short
    // write leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw OfficeError::io(QFileInfo(path).fileName() + QStringLiteral(": ") + reason);
    }
}

}  // namespace zelk::OfficeFile
