#pragma once
// Word documents read and written by path, for tests, benchmarks and the warm-up; the system
// reads and writes their bytes through the registry's entries.

#include "ZelkDoc/Model/DocModel.h"

#include <QString>

namespace zelk::DocxReader {

// Reads the file whole and continues as modelFromData. A file that cannot be read throws
// OfficeError::io with the file name and the system's reason.
DocModel model(const QString& path);

}  // namespace zelk::DocxReader

namespace zelk::DocxWriter {

// The package written atomically to `path`; an existing file stays as it was when anything
// fails. Errors of data() pass through; a failed write throws OfficeError::io with the
// file name, ": " and the reason.
void write(const DocModel& model, const QString& path);

}  // namespace zelk::DocxWriter
