/*
 * Charges a part's elements and text to a tally while XNode parses it, and turns the first refused
 * charge into a tooLarge error that ends the parse.
 */
#include "ZelkOffice/Package/PartTally.h"

#include "ZelkOffice/Package/OfficeError.h"

namespace zelk::PartTally {

void refuse(const QString& part) {
    throw OfficeError::tooLarge(part + QStringLiteral(" holds more paragraphs or text than a document may"));
}

XNode::Watch watch(DocLimits::Tally& tally, const Names& names, const QString& part) {
    XNode::Watch watch;
    // The tally is held by reference so that counts run on from part to part; names and part are
    // copied because the callbacks outlive this call.
    watch.element = [&tally, names, part](const QString& tag) {
        if (tag == names.paragraph && !tally.addParagraphs()) refuse(part);
        if (tag == names.cell && !tally.addCells()) refuse(part);
    };
    watch.text = [&tally, names, part](const QString& tag, const QString& chunk) {
        if (tag == names.text && !tally.addCharacters(chunk.size())) refuse(part);
    };
    return watch;
}

}  // namespace zelk::PartTally
