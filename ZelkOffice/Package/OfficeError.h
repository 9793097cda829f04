#pragma once
// The one failure type of the Office package code: ten kinds, each with a text payload
// (malformedXML names the part and the reason; encryptedOrLegacyOffice has none).

#include <QString>

#include <exception>
#include <string>

namespace zelk {

class OfficeError : public std::exception {
public:
    // In this order; callers may rely on it.
    enum class Kind {
        notAZip,
        corruptZip,
        unsupportedZipFeature,
        missingPart,
        malformedXML,
        invalidDocument,
        tooLarge,
        invalidArgument,
        io,
        encryptedOrLegacyOffice,
    };

    static OfficeError notAZip(QString detail) { return {Kind::notAZip, {}, std::move(detail)}; }
    static OfficeError corruptZip(QString detail) { return {Kind::corruptZip, {}, std::move(detail)}; }
    static OfficeError unsupportedZipFeature(QString detail) {
        return {Kind::unsupportedZipFeature, {}, std::move(detail)};
    }
    static OfficeError missingPart(QString part) { return {Kind::missingPart, part, part}; }
    static OfficeError malformedXML(QString part, QString detail) {
        return {Kind::malformedXML, std::move(part), std::move(detail)};
    }
    static OfficeError invalidDocument(QString detail) { return {Kind::invalidDocument, {}, std::move(detail)}; }
    static OfficeError tooLarge(QString detail) { return {Kind::tooLarge, {}, std::move(detail)}; }
    static OfficeError invalidArgument(QString detail) { return {Kind::invalidArgument, {}, std::move(detail)}; }
    static OfficeError io(QString detail) { return {Kind::io, {}, std::move(detail)}; }
    static OfficeError encryptedOrLegacyOffice() { return {Kind::encryptedOrLegacyOffice, {}, {}}; }

    Kind kind() const { return kind_; }
    // The part a missingPart or malformedXML error names; empty for the other kinds.
    const QString& part() const { return part_; }
    // The text payload: the part name for missingPart, the reason for malformedXML.
    const QString& detail() const { return detail_; }

    // "kind: payload", for logs and test failures.
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const OfficeError& other) const {
        return kind_ == other.kind_ && part_ == other.part_ && detail_ == other.detail_;
    }

private:
    OfficeError(Kind kind, QString part, QString detail);

    Kind kind_;
    QString part_;
    QString detail_;
    std::string what_;
};

// The case name as written in code ("malformedXML").
const char* kindName(OfficeError::Kind kind);

}  // namespace zelk
