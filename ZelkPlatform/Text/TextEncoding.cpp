#include "ZelkPlatform/Text/TextEncoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <memory>

namespace zelk::TextEncoding {

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open(const char* name) {
    // An empty name would open ICU's default converter, which is never what a caller means.
    if (!name || !*name) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    return c;
}

// ICU's own substitute callback writes U+001A for code pages whose substitution byte is
// 0x1A; the policy here is always U+FFFD, one per bad sequence.
void replaceWithFFFD(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                     UErrorCode* err) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    static const UChar replacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

}  // namespace

std::optional<ByteOrderMark> byteOrderMark(QByteArrayView bytes) {
    using Form = ByteOrderMark::Form;
    if (bytes.startsWith("\xEF\xBB\xBF")) return ByteOrderMark{Form::utf8, utf8, 3};
    if (bytes.startsWith("\xFF\xFE")) return ByteOrderMark{Form::utf16LE, "UTF-16LE", 2};
    if (bytes.startsWith("\xFE\xFF")) return ByteOrderMark{Form::utf16BE, "UTF-16BE", 2};
    return std::nullopt;
}

std::optional<QString> decode(const QByteArray& bytes, const char* converterName, OnError policy) {
    Converter converter = open(converterName);
    if (!converter) return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    if (policy == OnError::fail) {
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    } else {
        ucnv_setToUCallBack(converter.get(), replaceWithFFFD, nullptr, nullptr, nullptr, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;

    QString out;
    // One byte gives at most two UTF-16 units in every converter used here; grow on demand.
    out.reserve(bytes.size() + 16);
    const char* source = bytes.constData();
    const char* const sourceEnd = source + bytes.size();
    constexpr qsizetype chunk = 64 * 1024;
    for (;;) {
        const qsizetype used = out.size();
        out.resize(used + chunk);
        UChar* target = reinterpret_cast<UChar*>(out.data()) + used;
        UChar* const targetStart = target;
        status = U_ZERO_ERROR;
        // flush = true: a sequence cut off at the end counts as an error, not as silence.
        ucnv_toUnicode(converter.get(), &target, targetStart + chunk, &source, sourceEnd, nullptr, true, &status);
        out.resize(used + (target - targetStart));
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) return std::nullopt;
        break;
    }
    out.squeeze();
    return out;
}

std::optional<QByteArray> encode(const QString& text, const char* converterName) {
    Converter converter = open(converterName);
    if (!converter) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;

    QByteArray out;
    const UChar* source = reinterpret_cast<const UChar*>(text.constData());
    const UChar* const sourceEnd = source + text.size();
    constexpr qsizetype chunk = 64 * 1024;
    for (;;) {
        const qsizetype used = out.size();
        out.resize(used + chunk);
        char* target = out.data() + used;
        char* const targetStart = target;
        status = U_ZERO_ERROR;
        // flush = true: a lone surrogate at the end is an error too.
        ucnv_fromUnicode(converter.get(), &target, targetStart + chunk, &source, sourceEnd, nullptr, true, &status);
        out.resize(used + (target - targetStart));
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) return std::nullopt;
        break;
    }
    return out;
}

std::optional<QByteArray> converterForCharset(const QByteArray& name) {
    const QByteArray terminated(name.constData(), name.size());
    Converter converter = open(terminated.constData());
    if (!converter) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(converter.get(), &status);
    if (U_FAILURE(status) || !canonical) return std::nullopt;
    return QByteArray(canonical);
}

}  // namespace zelk::TextEncoding
