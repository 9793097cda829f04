#pragma once
// Comma- and tab-separated files read and written by path, for tests and benchmarks; the
// system reads and writes their bytes through the registry's entries.

#include "ZelkDoc/Model/Workbook.h"

#include <QString>

#include <optional>

namespace zelk::CSVCodec {

// The whole file. The extension "tsv" or "tab" (any case) gives the tab as delimiter; the
// sheet is named after the file without its last extension ("Sheet1" when that is empty).
// Throws OfficeError::io ("name: reason") when the file cannot be read, and what the
// reading of the bytes throws.
Sheet read(const QString& path);

// Written atomically. Without a delimiter, the tab for the extension "tsv" (any case) and a
// comma for every other one. Throws OfficeError::io ("name: reason") when writing fails.
void write(const Sheet& sheet, const QString& path, std::optional<char32_t> delimiter, bool bom);

}  // namespace zelk::CSVCodec
