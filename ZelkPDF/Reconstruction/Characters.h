#pragma once
// Character properties the block builder judges text by: white space and letters by their
// Unicode properties, CJK by the first scalar of a character.

#include <QString>
#include <QStringView>

namespace zelk::Characters {

// The first Unicode scalar of the text; 0 for an empty text.
char32_t firstScalar(QStringView text);
// The White_Space property (U+3000 included).
bool isWhiteSpace(char32_t scalar);
// The Alphabetic property (CJK ideographs and kana included).
bool isLetter(char32_t scalar);
// The text's first scalar lies in a CJK block; an empty text is not CJK.
bool startsCJK(QStringView text);
// Some scalar of the text is a letter.
bool hasLetter(QStringView text);
// The text without its white-space scalars.
QString withoutWhiteSpace(QStringView text);

}  // namespace zelk::Characters
