/*
 * Splits CMap text into a flat token list in one forward pass. Hex tokens keep their digits as
 * text, leading zeros included, so the written length of a code survives until hexNumber turns it
 * into a value.
 */
#include "ZelkPDF/Content/Internal/CMapTokens.h"

#include <cctype>
#include <charconv>

namespace zelk::CMapTokens {

std::vector<Token> tokenize(const std::string& s) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            const std::size_t end = s.find('>', i + 1);
            // An unclosed hex string ends the scan; the tokens before it are still returned.
            if (end == std::string::npos) break;
            std::string digits;
            // Keeping only digits joins a string broken by white space: <00 41> gives 0041, and <>
            // gives empty text.
            for (std::size_t k = i + 1; k < end; ++k)
                if (std::isxdigit(static_cast<unsigned char>(s[k]))) digits.push_back(s[k]);
            out.push_back({Token::hex, digits});
            i = end + 1;
        } else if (c == '[' || c == ']') {
            out.push_back({c == '[' ? Token::open : Token::close, {}});
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>') {
            ++i;
        } else {
            std::size_t end = i;
            // The first character is never a stop character, so each word advances the scan.
            while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end])) && s[end] != '<' &&
                   s[end] != '[' && s[end] != ']' && s[end] != '%')
                ++end;
            out.push_back({Token::word, s.substr(i, end - i)});
            i = end;
        }
    }
    return out;
}

std::optional<unsigned> hexNumber(const std::string& digits) {
    unsigned value = 0;
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // from_chars stops at a non-digit without an error, so 4G would pass as 4 without the end
    // check.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace zelk::CMapTokens
