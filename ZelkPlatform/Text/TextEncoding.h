#pragma once
// Byte-to-text decoding through ICU converters with an explicit policy for bytes that do
// not decode. Qt's own decoders are not used for files: they lack the Japanese codecs,
// turn bad bytes into U+001A and drop a truncated final byte without a word.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zelk::TextEncoding {

enum class OnError {
    fail,     // any ill-formed, unmapped or truncated sequence gives no text
    replace,  // each such sequence becomes U+FFFD and decoding goes on
};

// ICU converter names for the encodings the readers fall back through.
inline constexpr const char* utf8 = "UTF-8";
// Detects a byte-order mark and drops it; big-endian without one.
inline constexpr const char* utf16 = "UTF-16";
// Shift-JIS as Windows writes it (code page 932): NEC and IBM extensions, 0x5C a backslash.
inline constexpr const char* shiftJIS = "ibm-943_P15A-2003";
inline constexpr const char* eucJP = "EUC-JP";

// The byte-order mark a text begins with: its Unicode form, the converter of that form
// ("UTF-8", "UTF-16LE" or "UTF-16BE") and the mark's length in bytes.
struct ByteOrderMark {
    enum class Form { utf8, utf16LE, utf16BE } form;
    const char* converter;
    qsizetype length;
};
std::optional<ByteOrderMark> byteOrderMark(QByteArrayView bytes);

// Decodes all of `bytes` with the converter `converterName`. Gives no text when ICU
// knows no such converter, or when `policy` is `fail` and a sequence does not decode.
std::optional<QString> decode(const QByteArray& bytes, const char* converterName, OnError policy);

// Encodes all of `text` with the converter `converterName`, strictly: no text when ICU knows
// no such converter or when a character has no mapping in it (nothing is substituted). A
// converter that writes a byte-order mark of its own ("UTF-16") writes it; "UTF-16LE" and
// "UTF-16BE" write none.
std::optional<QByteArray> encode(const QString& text, const char* converterName);

// The ICU converter behind a character-set name as pages declare it ("Shift_JIS",
// "euc-jp", "utf-8" and every alias ICU knows), or nothing for an unknown name.
std::optional<QByteArray> converterForCharset(const QByteArray& name);

}  // namespace zelk::TextEncoding
