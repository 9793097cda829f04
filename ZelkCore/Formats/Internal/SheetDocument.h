#pragma once
// A workbook as a document, for every document writer of a tabular source: each sheet one
// table of the cells' texts as the sheet shows them, the first row a header row when it
// looks like one, and, when the workbook has several sheets, the sheet's name as a heading
// before its table. A workbook with a sheet of many columns is set on A4 pages lying across.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkDoc/Model/Workbook.h"

#include <QString>

namespace zelk::SheetDocument {

// Rows and columns after the last filled cell are left out; leading empty ones stay, so
// positions match the sheet. Throws OfficeError::tooLarge when the tables would hold more
// cells than a workbook may.
DocModel model(const Workbook& workbook, const QString& title);

}  // namespace zelk::SheetDocument
