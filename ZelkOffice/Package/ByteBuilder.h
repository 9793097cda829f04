#pragma once
// A byte string built by appending, written through a pointer into spare room that grows by
// doubling: the writers of large parts (worksheets, CSV) append millions of short pieces, and
// QByteArray's own append pays a capacity check and a call for each.

#include <QByteArray>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zelk {

class ByteBuilder {
public:
    explicit ByteBuilder(qsizetype capacity = 0) { reserve(capacity); }

    qsizetype size() const { return size_; }

    // Room for `n` more bytes.
    void reserve(qsizetype n) {
        if (bytes_.size() - size_ < n) grow(n);
    }

    void append(const char* data, qsizetype n) {
        reserve(n);
        std::memcpy(bytes_.data() + size_, data, std::size_t(n));
        size_ += n;
    }
    template <std::size_t N>
    void append(const char (&literal)[N]) {
        append(literal, qsizetype(N - 1));
    }
    void append(QByteArrayView bytes) { append(bytes.data(), bytes.size()); }
    void append(char c) {
        reserve(1);
        bytes_.data()[size_++] = c;
    }

    // UTF-16 as UTF-8; a lone surrogate becomes U+FFFD, as Qt's encoder writes it.
    void appendUtf8(QStringView text) { appendUtf8(text, nullptr); }

    // The same, telling whether the text held one of the ASCII characters `flagged` marks
    // (128 entries), so that a writer learns it in the pass that copies the text.
    bool appendUtf8(QStringView text, const bool* flagged) {
        const qsizetype n = text.size();
        reserve(3 * n);
        char* out = bytes_.data() + size_;
        const char16_t* units = text.utf16();
        bool seen = false;
        for (qsizetype i = 0; i < n; ++i) {
            char32_t c = units[i];
            if (c < 0x80) {
                if (flagged && flagged[c]) seen = true;
                *out++ = char(c);
                continue;
            }
            if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                    ++i;
                    // Four bytes for two units: within the room of three bytes a unit.
                    *out++ = char(0xF0 | (c >> 18));
                    *out++ = char(0x80 | ((c >> 12) & 0x3F));
                    *out++ = char(0x80 | ((c >> 6) & 0x3F));
                    *out++ = char(0x80 | (c & 0x3F));
                    continue;
                }
                c = 0xFFFD;
            }
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
        size_ = out - bytes_.data();
        return seen;
    }

    // Back to an earlier size, dropping what was appended since.
    void truncate(qsizetype size) { size_ = size; }

    // The bytes written; the builder is empty afterwards.
    QByteArray take() {
        bytes_.resize(size_);
        size_ = 0;
        return std::move(bytes_);
    }

private:
    void grow(qsizetype n) {
        const qsizetype capacity = std::max({size_ + n, bytes_.size() * 2, qsizetype(4096)});
        // Exactly this much; the new bytes are left uninitialised.
        bytes_.reserve(capacity);
        bytes_.resize(capacity);
    }

    QByteArray bytes_;
    qsizetype size_ = 0;
};

}  // namespace zelk
