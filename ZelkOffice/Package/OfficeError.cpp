#include "ZelkOffice/Package/OfficeError.h"

#include "ZelkPlatform/Base/PreferredLanguage.h"

namespace zelk {

OfficeError::OfficeError(Kind kind, QString part, QString detail)
    : kind_(kind), part_(std::move(part)), detail_(std::move(detail)) {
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
    return "unknown";
}

QString OfficeError::localizedDescription(bool japanese) const {
    switch (kind_) {
        case Kind::notAZip:
        case Kind::corruptZip:
        case Kind::missingPart:
        case Kind::malformedXML:
        case Kind::invalidDocument:
            return japanese ? QStringLiteral("ファイルが壊れているか、対応していない形式です")
                            : QStringLiteral("The file is damaged or in an unsupported format");
        case Kind::unsupportedZipFeature:
            return japanese ? QStringLiteral("このファイルの圧縮形式には対応していません")
                            : QStringLiteral("This file uses an unsupported compression method");
        case Kind::tooLarge:
            return japanese ? QStringLiteral("ファイルが大きすぎます") : QStringLiteral("The file is too large");
        case Kind::invalidArgument:
            return japanese ? QStringLiteral("書き出す内容に誤りがあります")
                            : QStringLiteral("The content to write is not valid");
        case Kind::io:
            return japanese ? QStringLiteral("ファイルを読み書きできませんでした")
                            : QStringLiteral("Couldn't read or write the file");
        case Kind::encryptedOrLegacyOffice:
            return japanese
                       ? QStringLiteral("パスワード付き、または古い形式 (.doc / .xls / .ppt) の Office ファイルです")
                       : QStringLiteral(
                             "This Office file is password protected or in an old format (.doc / .xls / .ppt)");
    }
    return {};
}

QString OfficeError::localizedDescription() const { return localizedDescription(prefersJapanese()); }

}  // namespace zelk
