// The content lexer against qpdf's tokenizer, which the content interpreter used before it:
// on any bytes both must give the same tokens with the same values, inline images included.
// A difference aborts.
#include "ZelkPDF/Content/Internal/ContentLexer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using zelk::ContentLexer::Type;

// Booleans, null, braces and bad tokens all fall to other, so for these the comparison covers the
// type alone.
Type typeOf(QPDFTokenizer::token_type_e t) {
    switch (t) {
        case QPDFTokenizer::tt_eof:
            return Type::eof;
        case QPDFTokenizer::tt_integer:
            return Type::integer;
        case QPDFTokenizer::tt_real:
            return Type::real;
        case QPDFTokenizer::tt_name:
            return Type::name;
        case QPDFTokenizer::tt_string:
            return Type::string;
        case QPDFTokenizer::tt_array_open:
            return Type::arrayOpen;
        case QPDFTokenizer::tt_array_close:
            return Type::arrayClose;
        case QPDFTokenizer::tt_dict_open:
            return Type::dictOpen;
        case QPDFTokenizer::tt_dict_close:
            return Type::dictClose;
        case QPDFTokenizer::tt_word:
            return Type::word;
        default:
            return Type::other;
    }
}

// The abort is what makes a fuzzer keep the input. Tokens count from 0, and skipped image data is
// not counted.
[[noreturn]] void differ(int token, const char* what) {
    std::fprintf(stderr, "content lexer and qpdf differ at token %d: %s\n", token, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Buffer borrowed(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
    // false leaves ownership with the local Buffer, which itself only points into bytes; both must
    // outlive the reading.
    auto input = std::make_shared<BufferInputSource>("content stream", &borrowed, false);
    QPDFTokenizer tokenizer;
    // Makes the end of input a token of its own instead of an error, which the loop needs to
    // finish.
    tokenizer.allowEOF();
    zelk::ContentLexer::Lexer lexer(bytes);
    for (int k = 0;; ++k) {
        // The final true has malformed input returned as a bad token rather than thrown.
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "content stream", true);
        const Type expected = typeOf(token.getType());
        const Type got = lexer.next();
        if (got != expected) differ(k, "type");
        if (expected == Type::eof) break;
        std::string value = token.getValue();
        // qpdf keeps a name's slash and the lexer's value has none: "/Im1" is compared as "Im1".
        if (expected == Type::name && !value.empty() && value.front() == '/') value.erase(0, 1);
        const bool valued = expected == Type::integer || expected == Type::real || expected == Type::name ||
                            expected == Type::string || expected == Type::word;
        if (valued && lexer.value() != value) differ(k, "value");
        // Image data follows ID after one separating byte, and tokenizing it as ordinary content
        // would be meaningless. Both sides drop that byte and then the data, in this order. The
        // data itself is not compared; the next round's token shows whether both stopped at the
        // same place.
        if (expected == Type::word && value == "ID") {
            char ch = 0;
            input->read(&ch, 1);
            tokenizer.expectInlineImage(input);
            (void)tokenizer.readToken(input, "content stream", true);
            lexer.skipByte();
            lexer.skipInlineImage();
        }
    }
    return 0;
}
