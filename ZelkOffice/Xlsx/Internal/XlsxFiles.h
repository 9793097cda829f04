#pragma once
// Workbooks read and written by path, for tests and benchmarks; the system reads and writes
// their bytes through the registry's entries.

#include "ZelkDoc/Model/Workbook.h"

#include <QString>

namespace zelk::XlsxReader {

// The whole file. Throws OfficeError::io ("name: reason") when it cannot be read, and what
// readData() throws.
Workbook read(const QString& path);

}  // namespace zelk::XlsxReader

namespace zelk::XlsxWriter {

// Written atomically; an existing file stays as it was when anything fails. A failed write
// throws OfficeError::io with the file name, ": " and the reason.
void write(const Workbook& workbook, const QString& path);

}  // namespace zelk::XlsxWriter
