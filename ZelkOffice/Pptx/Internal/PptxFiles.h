#pragma once
// Presentations read and written by path, for tests; the system reads and writes their bytes
// through the registry's entries.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkOffice/Pptx/PptxWriter.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace zelk::PptxReader {

// Reads the file whole and continues as readData. A file that cannot be read throws
// OfficeError::io with the file name, ": " and the system's reason.
DocModel read(const QString& path, bool includeNotes);

// mediaImagesFromData() of the file; throws as read() for the file.
std::vector<std::pair<QString, QByteArray>> mediaImages(const QString& path);

}  // namespace zelk::PptxReader

namespace zelk::PptxWriter {

// The package written atomically to `path`; an existing file stays as it was when anything
// fails. Errors of data() pass through; a failed write throws OfficeError::io with the file
// name, ": " and the reason.
void write(const std::vector<DocImage>& slides, const Size& slideSize, const std::vector<QString>& notes,
           const std::optional<QString>& title, const QString& path);

}  // namespace zelk::PptxWriter
