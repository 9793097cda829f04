/*
 * Builds the message of an error once, when it is constructed, so that what() can hand out a
 * pointer into a stored string without allocating.
 */
#include "ZelkOffice/Package/OfficeError.h"

namespace zelk {

OfficeError::OfficeError(Kind kind, QString part, QString detail)
    : kind_(kind), part_(std::move(part)), detail_(std::move(detail)) {
    // Made from the members, because the part and detail parameters have been moved from. A
    // missingPart error holds the same name in both, so printing the detail alone avoids saying it
    // twice.
    what_ = kindName(kind_);
    if (kind_ == Kind::malformedXML) {
        what_ += ": " + part_.toStdString() + ": " + detail_.toStdString();
    } else if (!detail_.isEmpty()) {
        what_ += ": " + detail_.toStdString();
    }
}

const char* kindName(OfficeError::Kind kind) {
    switch (kind) {
        case OfficeError::Kind::notAZip:
            return "notAZip";
        case OfficeError::Kind::corruptZip:
            return "corruptZip";
        case OfficeError::Kind::unsupportedZipFeature:
            return "unsupportedZipFeature";
        case OfficeError::Kind::missingPart:
            return "missingPart";
        case OfficeError::Kind::malformedXML:
            return "malformedXML";
        case OfficeError::Kind::invalidDocument:
            return "invalidDocument";
        case OfficeError::Kind::tooLarge:
            return "tooLarge";
        case OfficeError::Kind::invalidArgument:
            return "invalidArgument";
        case OfficeError::Kind::io:
            return "io";
        case OfficeError::Kind::encryptedOrLegacyOffice:
            return "encryptedOrLegacyOffice";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new kind is not handled.
    return "unknown";
}

}  // namespace zelk
