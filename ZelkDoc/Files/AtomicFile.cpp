/*
 * Saves through QSaveFile and turns its three failure points, open, a short write and commit, into
 * one error text.
 */
#include "ZelkDoc/Files/AtomicFile.h"

#include <QSaveFile>

namespace zelk::AtomicFile {

std::optional<QString> write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return std::nullopt;
    QString reason = file.errorString();
    file.cancelWriting();
    return reason;
}

}  // namespace zelk::AtomicFile
