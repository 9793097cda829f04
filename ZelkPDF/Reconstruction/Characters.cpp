/*
 * Answers questions about text by decoding its UTF-16 into Unicode scalars and looking up their
 * properties, with ICU for white space and letters and CharClass for CJK. Some functions judge by
 * the first scalar alone; others walk the whole text with forEachScalar(). No state is kept
 * between calls.
 */
#include "ZelkPDF/Reconstruction/Characters.h"

#include "ZelkPDF/Content/TextModel.h"

#include <unicode/uchar.h>

namespace zelk::Characters {

namespace {

// Calls f(scalar, start, length) for each scalar; a lone surrogate stands for itself.
template <class F>
void forEachScalar(QStringView text, F&& f) {
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        // A pair is consumed as two units and anything else as one, so the reported slices cover
        // the text without gaps or overlaps.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            f(static_cast<char32_t>(QChar::surrogateToUcs4(c, text[i + 1])), i, 2);
            i += 2;
        } else {
            f(static_cast<char32_t>(c.unicode()), i, 1);
            ++i;
        }
    }
}

}  // namespace

char32_t firstScalar(QStringView text) {
    // 0 is neither white space nor a letter, so callers need no separate test for empty text.
    if (text.isEmpty()) return 0;
    const QChar c = text[0];
    if (c.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return static_cast<char32_t>(QChar::surrogateToUcs4(c, text[1]));
    return c.unicode();
}

bool isWhiteSpace(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE); }

bool isLetter(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC); }

bool startsCJK(QStringView text) { return !text.isEmpty() && CharClass::isCJK(firstScalar(text)); }

bool hasLetter(QStringView text) {
    bool found = false;
    forEachScalar(text, [&](char32_t c, qsizetype, qsizetype) { found = found || isLetter(c); });
    return found;
}

QString withoutWhiteSpace(QStringView text) {
    QString out;
    out.reserve(text.size());
    // Copies by position and length, which keeps surrogate pairs whole.
    forEachScalar(text, [&](char32_t c, qsizetype start, qsizetype length) {
        if (!isWhiteSpace(c)) out.append(text.sliced(start, length));
    });
    return out;
}

}  // namespace zelk::Characters
