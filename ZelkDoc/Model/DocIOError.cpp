#include "ZelkDoc/Model/DocIOError.h"

#include "ZelkPlatform/Base/PreferredLanguage.h"

using namespace Qt::Literals::StringLiterals;

namespace zelk {

DocIOError::DocIOError(Kind kind, QString payload)
    : kind_(kind), payload_(std::move(payload)), what_(englishDescription().toStdString()) {}

QString DocIOError::errorDescription() const {
    return prefersJapanese() ? japaneseDescription() : englishDescription();
}

QString DocIOError::japaneseDescription() const {
    switch (kind_) {
        case Kind::unreadable:
            return u"「"_s + payload_ + u"」を読み込めませんでした"_s;
        case Kind::unsupported:
            return u"この形式には対応していません ("_s + payload_ + u")"_s;
        case Kind::writeFailed:
            return u"「"_s + payload_ + u"」を書き出せませんでした"_s;
        case Kind::encrypted:
            return u"パスワードで保護されています"_s;
        case Kind::tooLarge:
            return u"ファイルが大きすぎます"_s;
    }
    return QString();
}

QString DocIOError::englishDescription() const {
    switch (kind_) {
        case Kind::unreadable:
            return u"Couldn't read \u201C"_s + payload_ + u"\u201D"_s;
        case Kind::unsupported:
            return u"This format isn't supported ("_s + payload_ + u")"_s;
        case Kind::writeFailed:
            return u"Couldn't write \u201C"_s + payload_ + u"\u201D"_s;
        case Kind::encrypted:
            return u"The file is password protected"_s;
        case Kind::tooLarge:
            return u"The file is too large"_s;
    }
    return QString();
}

}  // namespace zelk
