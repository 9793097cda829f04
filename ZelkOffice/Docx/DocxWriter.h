#pragma once
// Any document model as a new Word package: a fixed style set, numbering for ordered and
// bullet lists, runs with hyperlinks, tables with a computed column grid, inline pictures
// and the model's notes as footnotes. Nothing of an existing package is read or kept.

#include "ZelkDoc/Model/DocModel.h"

#include <QByteArray>
#include <QString>

namespace zelk::DocxWriter {

// The whole package. Throws only what the ZIP writer throws (OfficeError tooLarge).
QByteArray data(const DocModel& model);

}  // namespace zelk::DocxWriter
