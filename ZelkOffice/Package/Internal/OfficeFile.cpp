/*
 * Thin wrappers over the application's file helpers that turn their failures into OfficeError.
 * Messages carry the bare file name, not the full path.
 */
#include "ZelkOffice/Package/Internal/OfficeFile.h"

#include "ZelkDoc/Files/AtomicFile.h"
#include "ZelkDoc/Files/SourceFile.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <QFileInfo>

namespace zelk::OfficeFile {

QByteArray read(const QString& path) {
    try {
        return SourceFile::read(path);
    } catch (const DocIOError& e) {
        // Kept apart from the I/O case below so callers can still tell an oversized file from an
        // unreadable one.
        if (e.kind() == DocIOError::Kind::tooLarge) throw OfficeError::tooLarge(QFileInfo(path).fileName());
        throw OfficeError::io(QFileInfo(path).fileName() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

void write(const QString& path, const QByteArray& bytes) {
    if (const auto reason = AtomicFile::write(path, bytes))
        throw OfficeError::io(QFileInfo(path).fileName() + QStringLiteral(": ") + *reason);
}

}  // namespace zelk::OfficeFile
