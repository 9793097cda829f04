#pragma once
// Finding and loading the auxiliary parts of a Word package (styles, numbering, theme,
// settings, notes), the same way for every Word reader: a part that is missing, unreadable,
// declares a document type or does not parse is simply not there.

#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <QString>

#include <optional>

namespace zelk::DocxParts {

// The part of that name in the main part's folder ("word/styles.xml"); the name alone for a
// main part at the package root.
QString beside(const QString& mainPart, const QString& name);

// The part's element tree, or nothing when it cannot be used.
std::optional<XNode> load(const ZipReader& zip, const QString& path);

}  // namespace zelk::DocxParts
