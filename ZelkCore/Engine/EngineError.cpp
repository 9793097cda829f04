#include "ZelkCore/Engine/EngineError.h"

#include "ZelkCore/Internal/Text.h"

namespace zelk {

EngineError::EngineError(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {
    static const char* const names[] = {"unsupported", "failed", "nothingToDo", "cancelled", "noGain"};
    what_ = names[static_cast<int>(kind_)];
    if (!message_.isEmpty()) what_ += ": " + message_.toStdString();
}

QString EngineError::localizedDescription() const {
    switch (kind_) {
        case Kind::unsupported: {
            QString text = tr("この組み合わせには対応していません");
            if (!message_.isEmpty()) text += QStringLiteral(" (") + message_ + QLatin1Char(')');
            return text;
        }
        case Kind::failed:
            return message_;
        case Kind::nothingToDo:
            return tr("対象のファイルがありません");
        case Kind::cancelled:
            return tr("キャンセルしました");
        case Kind::noGain:
            return tr("これ以上小さくできませんでした");
    }
    return message_;
}

}  // namespace zelk
