#pragma once
// The tokens of a content stream, read straight from its bytes: what the content interpreter
// needs of each token, the same as qpdf's tokenizer gives it, without a stream object or a
// string made for every token. Inline image data is found with qpdf's own rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::ContentLexer {

enum class Type : std::uint8_t {
    eof,
    integer,
    real,
    // value(): the name without its "/", #xx escapes decoded.
    name,
    // value(): the bytes of a literal or hex string.
    string,
    arrayOpen,
    arrayClose,
    dictOpen,
    dictClose,
    // An operator, or any other run of regular characters that is no number.
    word,
    // true, false, null, braces, and what cannot be read (a stray ")" or ">", an unclosed
    // string, a name holding #00).
    other,
};

class Lexer {
public:
    // `data` must outlive the lexer.
    explicit Lexer(std::string_view data) : data_(data) {}

    // The next token; eof at the end and ever after.
    Type next();
    // The text of the last token: as written for numbers and words, decoded for names and
    // strings; empty for the others.
    std::string_view value() const { return value_; }

    // After the word ID and the byte that follows it: the inline image data up to its EI,
    // found as qpdf finds it; the next token read is the one after the image.
    void skipInlineImage();
    // Passes over one byte (the white space after ID).
    void skipByte() {
        if (at_ < data_.size()) ++at_;
    }

private:
    Type name();
    Type literalString();
    Type hexString();
    Type regular();

    std::string_view data_;
    std::size_t at_ = 0;
    std::string_view value_;
    // Decoded text of names and strings.
    std::string decoded_;
};

}  // namespace zelk::ContentLexer
