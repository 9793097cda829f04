/*
 * Trims a link target, parses it strictly and accepts it by a fixed list of schemes. Blank or
 * malformed targets give nothing, and so do relative ones, whose scheme is empty.
 */
#include "ZelkOffice/Package/LinkPolicy.h"

namespace zelk::LinkPolicy {

bool isOpenable(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

std::optional<QUrl> openableURL(const QString& target) {
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!isOpenable(url)) return std::nullopt;
    return url;
}

}  // namespace zelk::LinkPolicy
