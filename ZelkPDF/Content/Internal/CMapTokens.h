#pragma once
// The tokens of a CMap stream that matter to its bfchar and bfrange sections, shared by the
// readers of ToUnicode maps (the text scanner's white-space codes, the fix-up of our own PDFs).

#include <optional>
#include <string>
#include <vector>

namespace zelk::CMapTokens {

struct Token {
    enum Kind { hex, open, close, word } kind;
    std::string text;
};

// Hex strings (their digits only), brackets and bare words; comments and dictionaries are
// passed over.
std::vector<Token> tokenize(const std::string& s);

// The value of up to eight hex digits; nullopt for none, more, or anything else.
std::optional<unsigned> hexNumber(const std::string& digits);

}  // namespace zelk::CMapTokens
