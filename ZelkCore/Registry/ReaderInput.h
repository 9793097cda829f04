#pragma once
// What a reader of the registry is handed for a file, the same for a conversion, an operation
// built on the readers and copying text.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QString>

namespace zelk {

// The bytes a reader takes: the file's, read through SourceFile, or none for a reader of
// folders (an RTFD package), which opens the folder itself; a folder reader's path that is
// no folder is unreadable.
QByteArray readerBytes(const QString& path, bool readsFolder);

// Whatever reader made it, a document beyond the bounds on its tables goes no further:
// throws DocIOError::tooLarge.
DocModel withinLimits(DocModel model);

}  // namespace zelk
