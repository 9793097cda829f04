#include "ZelkCore/Engine/ErrorText.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkDoc/Image/ImageError.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <system_error>

namespace zelk::ErrorText {

namespace {

QString officeText(const OfficeError& error) {
    switch (error.kind()) {
        case OfficeError::Kind::notAZip:
        case OfficeError::Kind::corruptZip:
        case OfficeError::Kind::missingPart:
        case OfficeError::Kind::malformedXML:
        case OfficeError::Kind::invalidDocument:
            return tr("ファイルが壊れているか、対応していない形式です");
        case OfficeError::Kind::unsupportedZipFeature:
            return tr("このファイルの圧縮形式には対応していません");
        case OfficeError::Kind::tooLarge:
            return tr("ファイルが大きすぎます");
        case OfficeError::Kind::invalidArgument:
            return tr("書き出す内容に誤りがあります");
        case OfficeError::Kind::io:
            return tr("ファイルを読み書きできませんでした");
        case OfficeError::Kind::encryptedOrLegacyOffice:
            return tr("パスワード付き、または古い形式 (.doc / .xls / .ppt) の Office ファイルです");
    }
    return tr("ファイルが壊れているか、対応していない形式です");
}

QString imageText(const ImageError& error) {
    switch (error.kind()) {
        case ImageError::Kind::unreadable:
        case ImageError::Kind::noSize:
            return tr("画像を開けませんでした");
        case ImageError::Kind::tooLarge:
            return tr("ファイルが大きすぎます");
        case ImageError::Kind::unwritable:
            return tr("画像を作れませんでした");
    }
    return tr("画像を開けませんでした");
}

}  // namespace

QString describe(const std::exception& error) {
    if (auto* e = dynamic_cast<const EngineError*>(&error)) return e->localizedDescription();
    if (auto* e = dynamic_cast<const DocIOError*>(&error)) return e->errorDescription();
    if (auto* e = dynamic_cast<const OfficeError*>(&error)) return officeText(*e);
    if (auto* e = dynamic_cast<const ImageError*>(&error)) return imageText(*e);
    if (dynamic_cast<const SafeWrite::FileReplaced*>(&error))
        return tr("ファイルが別のものに置き換えられたため、書き込みませんでした");
    if (dynamic_cast<const std::system_error*>(&error)) return tr("ファイルを読み書きできませんでした");
    return tr("できませんでした");
}

QString describe(const std::exception_ptr& error) {
    if (!error) return tr("できませんでした");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return tr("できませんでした");
    }
}

}  // namespace zelk::ErrorText
