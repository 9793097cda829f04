/*
 * Decides whether a link target may be written: the scheme is judged on a copy without blanks,
 * control and format characters, while the text returned is the original with only its ends
 * trimmed.
 */
#include "ZelkDoc/HTMLWriter.h"

#include <QList>

#include <string>

namespace zelk::HTMLWriter {

namespace {

bool isBlankOrBreak(char32_t u) { return QChar::isSpace(u) || u == 0x2028 || u == 0x2029 || u == 0x85; }

bool isFiltered(char32_t u) {
    if (isBlankOrBreak(u)) return true;
    const QChar::Category cat = QChar::category(u);
    return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

bool isAsciiLetter(char32_t u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }

}  // namespace

std::optional<QString> safeHref(const QString& link) {
    const QList<uint> scalars = link.toUcs4();
    std::u32string filtered;
    for (uint u : scalars)
        if (!isFiltered(u)) filtered.push_back(u);
    if (filtered.empty()) return std::nullopt;

    // A scheme is a letter, then letters, digits, "+", "." or "-", up to a colon. "java", a tab
    // and "script:x" filter to "javascript:x" and are refused; "page/a:b" stops at the slash and
    // passes as scheme-less.
    if (isAsciiLetter(filtered[0])) {
        std::size_t i = 1;
        while (i < filtered.size()) {
            const char32_t u = filtered[i];
            if (isAsciiLetter(u) || (u >= '0' && u <= '9') || u == '+' || u == '.' || u == '-') ++i;
            else break;
        }
        if (i < filtered.size() && filtered[i] == ':') {
            QString scheme = QString::fromUcs4(filtered.data(), static_cast<qsizetype>(i + 1)).toLower();
            if (scheme != u"http:" && scheme != u"https:" && scheme != u"mailto:") return std::nullopt;
        }
    }

    // Only the ends are trimmed; what stands inside is written escaped.
    qsizetype begin = 0;
    // Something survived the filter, which drops every blank, so the two trims cannot meet.
    qsizetype end = scalars.size();
    while (begin < end && isBlankOrBreak(scalars[begin])) ++begin;
    while (end > begin && isBlankOrBreak(scalars[end - 1])) --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + begin, end - begin);
}

}  // namespace zelk::HTMLWriter
