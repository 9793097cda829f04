#pragma once
// A Word document inspected by path, for tests; the system inspects the bytes it has read.

#include "ZelkOffice/DocxInspect/DocxInspector.h"

#include <QString>

namespace zelk::DocxInspector {

// Throws OfficeError: io ("name: reason") when the file cannot be read, then as inspect().
DocxComplexity inspectFile(const QString& path);

}  // namespace zelk::DocxInspector
