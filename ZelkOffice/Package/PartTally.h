#pragma once
// The paragraphs and characters that the parts of one document unfold into, counted while
// each part is parsed against the document's bounds (DocLimits), so that a small package
// that would unfold into millions of paragraphs is refused before it is built.

#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Package/XNode.h"

#include <QString>

namespace zelk::PartTally {

// The element names a format counts.
struct Names {
    QString paragraph;  // "w:p"
    QString text;       // "w:t": its characters are counted
    QString cell;       // "w:tc"
};

// A watch that adds every paragraph and cell element and the characters of every text element
// to `tally`, and throws OfficeError::tooLarge naming `part` once the document passes a bound.
// The tally must outlive the parse.
XNode::Watch watch(DocLimits::Tally& tally, const Names& names, const QString& part);

// The error of a document beyond the bounds, for a reader that counts itself.
[[noreturn]] void refuse(const QString& part);

}  // namespace zelk::PartTally
