/*
 * Turns an exception into one line of user text. describe() finds the error's type by dynamic_cast
 * and passes it to a helper that switches on its kind; types without a helper get a fixed line.
 * english() serves the constant table above the helpers as a LocalizationTable. Its keys are the
 * Japanese literals themselves, so rewording one in a helper means rewording its key too.
 */
#include "ZelkCore/Engine/ErrorText.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkDoc/Image/ImageError.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <string_view>
#include <system_error>
#include <utility>

namespace zelk::ErrorText {

namespace {

// The English of every text below, keyed by the Japanese exactly as written here.
constexpr std::pair<std::string_view, std::string_view> kEnglish[] = {
    // The engine's own errors.
    {"この組み合わせには対応していません", "This conversion isn't supported"},
    {"キャンセルしました", "Cancelled"},
    {"これ以上小さくできませんでした", "Couldn't make it any smaller"},
    // Documents that cannot be read or written.
    {"「%@」を読み込めませんでした", "Couldn't read \u201C%@\u201D"},
    {"この形式には対応していません (%@)", "This format isn't supported (%@)"},
    {"「%@」を書き出せませんでした", "Couldn't write \u201C%@\u201D"},
    {"パスワードで保護されています", "The file is password protected"},
    {"ファイルが大きすぎます", "The file is too large"},
    // Office packages.
    {"ファイルが壊れているか、対応していない形式です", "The file is damaged or in an unsupported format"},
    {"このファイルの圧縮形式には対応していません", "This file uses an unsupported compression method"},
    {"書き出す内容に誤りがあります", "The content to write is invalid"},
    {"ファイルを読み書きできませんでした", "Couldn't read or write the file"},
    {"パスワード付き、または古い形式 (.doc / .xls / .ppt) の Office ファイルです",
     "This Office file is password protected or in an old format (.doc / .xls / .ppt)"},
    // Pictures.
    {"画像を開けませんでした", "Couldn't open the image"},
    {"画像を作れませんでした", "Couldn't create the image"},
    // Files changed behind the engine's back.
    {"ファイルが別のものに置き換えられたため、書き込みませんでした",
     "The file was replaced by something else, so nothing was written to it."},
};

// An unsupported error with the message "word → Excel に変換" reads "この組み合わせには対応していません (word → Excel
// に変換)"; with an empty message the brackets are left out.
QString engineText(const EngineError& error) {
    switch (error.kind()) {
        case EngineError::Kind::unsupported: {
            QString text = tr("この組み合わせには対応していません");
            if (!error.message().isEmpty()) text += QStringLiteral(" (") + error.message() + QLatin1Char(')');
            return text;
        }
        case EngineError::Kind::failed:
            return error.message();
        case EngineError::Kind::nothingToDo:
            return tr("対象のファイルがありません");
        case EngineError::Kind::cancelled:
            return tr("キャンセルしました");
        case EngineError::Kind::noGain:
            return tr("これ以上小さくできませんでした");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new kind is not handled.
    return error.message();
}

// The payload takes the place of %@ in three of the texts; for encrypted and tooLarge it is not
// shown.
QString documentText(const DocIOError& error) {
    switch (error.kind()) {
        case DocIOError::Kind::unreadable:
            return trf("「%@」を読み込めませんでした", error.payload());
        case DocIOError::Kind::unsupported:
            return trf("この形式には対応していません (%@)", error.payload());
        case DocIOError::Kind::writeFailed:
            return trf("「%@」を書き出せませんでした", error.payload());
        case DocIOError::Kind::encrypted:
            return tr("パスワードで保護されています");
        case DocIOError::Kind::tooLarge:
            return tr("ファイルが大きすぎます");
    }
    return tr("できませんでした");
}

// Only the kind is read. Five kinds of damage share one text, so the line shown does not tell a
// broken archive from malformed XML.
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

// A picture without a size is reported like one that can't be opened.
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

// The first match wins, so a type derived from another in this list must be tested before its
// base. The casts need the object's real type: an error copied into a plain std::exception would
// fall through to the last line.
QString describe(const std::exception& error) {
    if (auto* e = dynamic_cast<const EngineError*>(&error)) return engineText(*e);
    if (auto* e = dynamic_cast<const DocIOError*>(&error)) return documentText(*e);
    if (auto* e = dynamic_cast<const OfficeError*>(&error)) return officeText(*e);
    if (auto* e = dynamic_cast<const ImageError*>(&error)) return imageText(*e);
    if (dynamic_cast<const SafeWrite::FileReplaced*>(&error))
        return tr("ファイルが別のものに置き換えられたため、書き込みませんでした");
    // The error code is not shown: a full disk and a missing permission give the same line.
    if (dynamic_cast<const std::system_error*>(&error)) return tr("ファイルを読み書きできませんでした");
    return tr("できませんでした");
}

const LocalizationTable& english() {
    // Built on the first call, which the language makes thread-safe for a local static; later
    // calls return the same table. The rows own their strings, while kEnglish holds only views.
    static const LocalizationTable table = [] {
        LocalizationTable rows;
        for (const auto& [japanese, text] : kEnglish) rows.emplace(std::string(japanese), std::string(text));
        return rows;
    }();
    return table;
}

QString describe(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, so it is answered before the try.
    if (!error) return tr("できませんでした");
    try {
        // Rethrowing is the way to reach the object behind an exception_ptr. Something thrown that
        // is not a std::exception, such as an int, ends in the catch-all with the generic line.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return tr("できませんでした");
    }
}

}  // namespace zelk::ErrorText
