#pragma once
// Numbers and strings as they are written into PDF objects and content streams: numbers in
// the C locale without exponents, strings as hexadecimal literals.

#include <QString>

#include <charconv>
#include <cmath>
#include <string>

namespace zelk::PdfText {

// At most four decimals, trailing zeros dropped; a value that is not finite is 0.
inline std::string number(double value) {
    if (!std::isfinite(value) || std::fabs(value) < 5e-5) return "0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string text(buffer, result.ptr);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// A text string in UTF-16BE with a byte-order mark, as a hexadecimal literal.
inline std::string utf16Hex(const QString& text) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        for (int shift : {12, 8, 4, 0}) out += digits[(u >> shift) & 0xF];
    }
    return out + ">";
}

}  // namespace zelk::PdfText
