#pragma once
// The outcome of copying a file's text, shared by the operations of "util.copytext".

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Registry/Registry.h"

#include <QString>

#include <utility>

namespace zelk::CopiedText {

// Nothing to copy is no copy: a file without text fails with its message, and the clipboard
// keeps what it held.
inline FileOutcome outcome(QString text) {
    if (text.trimmed().isEmpty()) throw EngineError::failed(tr("文字が見つかりませんでした"));
    FileOutcome copied;
    copied.clipboardText = std::move(text);
    return copied;
}

inline QString message() { return tr("テキストをコピーしました"); }

}  // namespace zelk::CopiedText
