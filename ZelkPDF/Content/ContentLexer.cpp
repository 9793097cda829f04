// Content-stream tokens by hand. The rules are qpdf's tokenizer's, the one that read these
// streams before and still finds the end of inline images: white space is NUL, space, tab,
// LF, VT, FF and CR; a delimiter is white space or one of ()<>[]{}/%; a run of regular
// characters is a number only when the whole of it reads as one, else a word.

#include "ZelkPDF/Content/Internal/ContentLexer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace zelk::ContentLexer {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

bool isDelimiter(char c) {
    switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
            return true;
        default:
            return isSpace(c);
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hex digit; -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Type Lexer::next() {
    value_ = {};
    const std::size_t n = data_.size();
    for (;;) {
        while (at_ < n && isSpace(data_[at_])) ++at_;
        if (at_ >= n) return Type::eof;
        if (data_[at_] != '%') break;
        // A comment runs to the end of its line; one that the stream ends in is unreadable.
        while (at_ < n && data_[at_] != '\r' && data_[at_] != '\n') ++at_;
        if (at_ >= n) return Type::other;
    }
    const char c = data_[at_];
    switch (c) {
        case '(':
            ++at_;
            return literalString();
        case '<':
            if (at_ + 1 < n && data_[at_ + 1] == '<') {
                at_ += 2;
                return Type::dictOpen;
            }
            ++at_;
            return hexString();
        case '>':
            // A lone ">" is unreadable; the character after it starts the next token.
            if (at_ + 1 < n && data_[at_ + 1] == '>') {
                at_ += 2;
                return Type::dictClose;
            }
            ++at_;
            return Type::other;
        case ')':
        case '{':
        case '}':
            ++at_;
            return Type::other;
        case '[':
            ++at_;
            return Type::arrayOpen;
        case ']':
            ++at_;
            return Type::arrayClose;
        case '/':
            ++at_;
            return name();
        default:
            return regular();
    }
}

Type Lexer::regular() {
    enum class State { sign, decimal, number, real, literal };
    const std::size_t start = at_;
    const std::size_t n = data_.size();
    const char first = data_[at_];
    State state = isDigit(first)                    ? State::number
                  : first == '+' || first == '-' ? State::sign
                  : first == '.'                 ? State::decimal
                                                 : State::literal;
    for (++at_; at_ < n && !isDelimiter(data_[at_]); ++at_) {
        const char c = data_[at_];
        switch (state) {
            case State::sign:
                state = isDigit(c) ? State::number : c == '.' ? State::decimal : State::literal;
                break;
            case State::decimal:
                state = isDigit(c) ? State::real : State::literal;
                break;
            case State::number:
                state = isDigit(c) ? State::number : c == '.' ? State::real : State::literal;
                break;
            case State::real:
                state = isDigit(c) ? State::real : State::literal;
                break;
            case State::literal:
                break;
        }
    }
    value_ = data_.substr(start, at_ - start);
    if (state == State::number) return Type::integer;
    if (state == State::real) return Type::real;
    if (value_ == "true" || value_ == "false" || value_ == "null") return Type::other;
    return Type::word;
}

Type Lexer::name() {
    const std::size_t n = data_.size();
    const std::size_t start = at_;
    while (at_ < n && !isDelimiter(data_[at_]) && data_[at_] != '#') ++at_;
    if (at_ >= n || data_[at_] != '#') {
        value_ = data_.substr(start, at_ - start);
        return Type::name;
    }
    // Escapes: the name is decoded into a string of its own.
    decoded_.assign(data_.substr(start, at_ - start));
    bool bad = false;
    while (at_ < n && !isDelimiter(data_[at_])) {
        const char c = data_[at_++];
        if (c != '#') {
            decoded_ += c;
            continue;
        }
        // "#" and two hex digits stand for the byte they give. A "#" without them is kept as
        // a NUL byte followed by what came after it; #00 makes the name unreadable.
        const int high = at_ < n ? hexValue(data_[at_]) : -1;
        if (high < 0) {
            decoded_ += '\0';
            continue;
        }
        const char highDigit = data_[at_++];
        const int low = at_ < n ? hexValue(data_[at_]) : -1;
        if (low < 0) {
            decoded_ += '\0';
            decoded_ += highDigit;
            continue;
        }
        ++at_;
        const int code = (high << 4) | low;
        if (code == 0) {
            decoded_ += "#00";
            bad = true;
        } else {
            decoded_ += static_cast<char>(code);
        }
    }
    value_ = decoded_;
    return bad ? Type::other : Type::name;
}

Type Lexer::literalString() {
    const std::size_t n = data_.size();
    decoded_.clear();
    int depth = 1;
    while (at_ < n) {
        const char c = data_[at_++];
        switch (c) {
            case '\\': {
                if (at_ >= n) return Type::other;
                const char e = data_[at_++];
                switch (e) {
                    case 'n':
                        decoded_ += '\n';
                        break;
                    case 'r':
                        decoded_ += '\r';
                        break;
                    case 't':
                        decoded_ += '\t';
                        break;
                    case 'b':
                        decoded_ += '\b';
                        break;
                    case 'f':
                        decoded_ += '\f';
                        break;
                    case '\n':
                        break;
                    case '\r':
                        // A line end after a backslash is no character, CR LF included.
                        if (at_ < n && data_[at_] == '\n') ++at_;
                        break;
                    default:
                        if (e >= '0' && e <= '7') {
                            // Up to three octal digits; overflow past a byte is dropped.
                            int code = e - '0';
                            for (int digits = 1; digits < 3 && at_ < n && data_[at_] >= '0' && data_[at_] <= '7';
                                 ++digits)
                                code = 8 * code + (data_[at_++] - '0');
                            decoded_ += static_cast<char>(code % 256);
                        } else {
                            // A backslash before anything else stands for nothing.
                            decoded_ += e;
                        }
                        break;
                }
                break;
            }
            case '(':
                ++depth;
                decoded_ += c;
                break;
            case ')':
                if (--depth == 0) {
                    value_ = decoded_;
                    return Type::string;
                }
                decoded_ += c;
                break;
            case '\r':
                // A line end in the string is LF, whichever it was.
                decoded_ += '\n';
                if (at_ < n && data_[at_] == '\n') ++at_;
                break;
            default:
                decoded_ += c;
                break;
        }
    }
    // Not closed before the stream ends.
    return Type::other;
}

Type Lexer::hexString() {
    const std::size_t n = data_.size();
    decoded_.clear();
    int high = -1;
    while (at_ < n) {
        const char c = data_[at_++];
        if (const int v = hexValue(c); v >= 0) {
            if (high < 0) {
                high = v;
            } else {
                decoded_ += static_cast<char>((high << 4) | v);
                high = -1;
            }
        } else if (c == '>') {
            // An odd last digit has an implicit 0 after it.
            if (high >= 0) decoded_ += static_cast<char>(high << 4);
            value_ = decoded_;
            return Type::string;
        } else if (!isSpace(c)) {
            // The character that cannot stand in a hex string goes with it.
            return Type::other;
        }
    }
    return Type::other;
}

void Lexer::skipInlineImage() {
    value_ = {};
    if (at_ >= data_.size()) return;
    // qpdf looks for an EI that is followed by what reads as content, and reads the image
    // data up to it: the whole stream is its input, so that offsets are the stream's own.
    Buffer borrowed(reinterpret_cast<unsigned char*>(const_cast<char*>(data_.data())), data_.size());
    auto input = std::make_shared<BufferInputSource>("content stream", &borrowed, false);
    input->seek(static_cast<qpdf_offset_t>(at_), SEEK_SET);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    tokenizer.expectInlineImage(input);
    (void)tokenizer.readToken(input, "content stream", true);
    const qpdf_offset_t after = input->tell();
    at_ = after < 0 ? at_ : std::min(data_.size(), static_cast<std::size_t>(after));
}

}  // namespace zelk::ContentLexer
