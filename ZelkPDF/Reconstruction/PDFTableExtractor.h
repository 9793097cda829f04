#pragma once
// A PDF turned into a workbook for the spreadsheet exports: one sheet per analysed page,
// holding the page's tables cell by cell and its other lines split into columns where the
// page's text stands in columns.

#include "ZelkDoc/Model/Workbook.h"
#include "ZelkPDF/Reconstruction/BlockBuilder.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPDF/Reconstruction/Records.h"

#include <QStringList>

#include <vector>

namespace zelk {

class PdfDocument;

namespace PDFTableExtractor {

// Sheets "ページ1", "ページ2", ... (or "Page 1", ... when the user's language is not
// Japanese), named after the page numbers of the pages that could be read; one sheet
// without rows when there are none. Never fails. Progress runs from 0 to 0.95 through the
// analysis and ends at 1.0. When `cancelled` answers true the analysis stops early and the
// workbook is incomplete: the caller discards it.
Workbook workbook(const PdfDocument& document, bool ocrWhenNeeded, const QStringList& languages,
                  const DocumentAnalyzer::Progress& progress = {}, const DocumentAnalyzer::Cancelled& cancelled = {});

// The rows of one page flow: a line is one row (split into the page's columns when it has
// several segments), a table its rows with an empty row before (after content) and after it;
// trailing empty cells and rows are dropped.
std::vector<std::vector<CellValue>> rows(const Flow& flow, const BlockBuilder& builder, const StyleTable& styles);

// The positions, ascending, grouped while within `tol` of their group's first member; each
// group's mean, ascending.
std::vector<double> cluster(std::vector<double> positions, double tol);

// The name of the sheet of page `number` (from 1).
QString sheetName(std::int64_t number, bool japanese);

}  // namespace PDFTableExtractor

}  // namespace zelk
