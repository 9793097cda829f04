#include "ZelkOffice/Text/TextWidth.h"

#include <array>

namespace zelk::TextWidth {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Inclusive, ascending.
constexpr std::array<Range, 12> wideRanges = {{
    {0x1100, 0x115F},    // Hangul Jamo leading consonants
    {0x2E80, 0x303E},    // CJK radicals ... CJK symbols and punctuation
    {0x3041, 0x4DBF},    // kana, bopomofo, compatibility Jamo ... CJK extension A
    {0x4E00, 0xA4CF},    // CJK unified ideographs, Yi
    {0xAC00, 0xD7A3},    // Hangul syllables
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFE30, 0xFE4F},    // CJK compatibility forms
    {0xFF00, 0xFF60},    // fullwidth forms
    {0xFFE0, 0xFFE6},    // fullwidth signs
    {0x1F300, 0x1F64F},  // pictographs and emoticons
    {0x1F900, 0x1F9FF},  // supplemental symbols and pictographs
    {0x20000, 0x3FFFD},  // supplementary ideographic planes
}};

}  // namespace

bool isWide(char32_t scalar) {
    if (scalar < wideRanges.front().first) return false;
    for (const Range& range : wideRanges) {
        if (scalar < range.first) return false;
        if (scalar <= range.last) return true;
    }
    return false;
}

std::int64_t columns(QStringView text) {
    std::int64_t width = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t scalar = text[i].unicode();
        if (QChar::isHighSurrogate(scalar) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        // A lone surrogate counts as one narrow scalar.
        width += isWide(scalar) ? 2 : 1;
    }
    return width;
}

}  // namespace zelk::TextWidth
