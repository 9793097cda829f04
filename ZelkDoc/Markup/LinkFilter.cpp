/*
 * Decides which links may be written and which may be opened, judging the scheme by what is left
 * once characters that could hide it are dropped. writableTarget() and openableURL() both rest on
 * schemeOf() and allowsScheme(): the first lets a link without a scheme pass, the second insists
 * on an allowed one in a valid URL.
 */
#include "ZelkDoc/Markup/LinkFilter.h"

#include <QList>

#include <string>

namespace zelk::LinkFilter {

namespace {

bool isBlankOrBreak(char32_t u) { return QChar::isSpace(u) || u == 0x2028 || u == 0x2029 || u == 0x85; }

// What a scheme may hide behind: blanks, line breaks, controls and format characters.
bool isIgnored(char32_t u) {
    if (isBlankOrBreak(u)) return true;
    const QChar::Category cat = QChar::category(u);
    return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

bool isAsciiLetter(char32_t u) { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }

}  // namespace

bool allowsScheme(const QString& scheme) { return scheme == u"http" || scheme == u"https" || scheme == u"mailto"; }

std::optional<QString> schemeOf(const QString& link) {
    std::u32string seen;
    for (uint u : link.toUcs4())
        if (!isIgnored(u)) seen.push_back(u);
    // A scheme starts with a letter; "ht tp:x" is seen as "http:x", while "/a" and "#a" have none.
    if (seen.empty() || !isAsciiLetter(seen[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < seen.size()) {
        const char32_t u = seen[i];
        if (!(isAsciiLetter(u) || (u >= '0' && u <= '9') || u == '+' || u == '.' || u == '-')) break;
        ++i;
    }
    // The scan must stop exactly at the colon: in "docs/a:b" it stops at "/", so that is a
    // relative path.
    if (i >= seen.size() || seen[i] != ':') return std::nullopt;
    return QString::fromUcs4(seen.data(), static_cast<qsizetype>(i)).toLower();
}

std::optional<QString> writableTarget(const QString& link) {
    const QList<uint> scalars = link.toUcs4();
    bool anything = false;
    for (uint u : scalars) anything = anything || !isIgnored(u);
    if (!anything) return std::nullopt;
    if (const auto scheme = schemeOf(link); scheme && !allowsScheme(*scheme)) return std::nullopt;

    // Only the ends are trimmed; what stands inside is written escaped.
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    while (begin < end && isBlankOrBreak(scalars[begin])) ++begin;
    while (end > begin && isBlankOrBreak(scalars[end - 1])) --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + begin, end - begin);
}

std::optional<QUrl> openableURL(const QString& target) {
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty() || !writableTarget(trimmed)) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    // Tests the scheme again as QUrl parsed it. A relative link has an empty scheme there and is
    // refused.
    if (!url.isValid() || !allowsScheme(url.scheme().toLower())) return std::nullopt;
    return url;
}

}  // namespace zelk::LinkFilter
