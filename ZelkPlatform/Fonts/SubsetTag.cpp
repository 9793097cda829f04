/*
 * The strict test compares UTF-16 units while the loose one counts graphemes, so "abcdef+Arial"
 * fails the first yet strips to "Arial".
 */
#include "ZelkPlatform/Fonts/SubsetTag.h"

#include "ZelkPlatform/Text/Graphemes.h"

namespace zelk::SubsetTag {

bool startsWithStrictTag(const QString& name) {
    // Checking the size first keeps at(6) in range.
    if (name.size() < 8 || name.at(6) != u'+') return false;
    for (int i = 0; i < 6; ++i) {
        const char16_t c = name.at(i).unicode();
        if (c < u'A' || c > u'Z') return false;
    }
    return true;
}

QString withoutLooseTag(const QString& name) {
    // Only the first "+" counts: "A+BCDEF+X" stays whole.
    if (const qsizetype plus = name.indexOf(u'+'); plus >= 0 && graphemeCount(name.left(plus)) == 6)
        return name.mid(plus + 1);
    return name;
}

}  // namespace zelk::SubsetTag
