/*
 * Guards both ends of a reader call: a path that is no folder fails before a folder reader gets
 * its empty bytes, and an oversized model fails once it is made.
 */
#include "ZelkCore/Registry/ReaderInput.h"

#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/SourceFile.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/Model/DocLimits.h"

#include <QFileInfo>

namespace zelk {

QByteArray readerBytes(const QString& path, bool readsFolder) {
    if (!readsFolder) return SourceFile::read(path);
    if (!QFileInfo(path).isDir()) throw DocIOError::unreadable(Files::nameOf(path));
    return {};
}

DocModel withinLimits(DocModel model) {
    if (!DocLimits::withinLimits(model)) throw DocIOError::tooLarge();
    return model;
}

}  // namespace zelk
