#include "ZelkOffice/Package/XMLEsc.h"

namespace zelk::XMLEsc {
namespace {

bool forbidden(char16_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

bool needsWork(const QString& value, bool attribute) {
    for (QChar qc : value) {
        char16_t c = qc.unicode();
        if (forbidden(c) || c == u'&' || c == u'<' || c == u'>') return true;
        if (attribute && (c == u'"' || c == u'\t' || c == u'\n' || c == u'\r')) return true;
    }
    return false;
}

QString escape(const QString& value, bool attribute) {
    if (!needsWork(value, attribute)) return value;
    QString out;
    out.reserve(value.size() + value.size() / 8 + 8);
    for (QChar qc : value) {
        char16_t c = qc.unicode();
        switch (c) {
            case u'&':
                out += QLatin1String("&amp;");
                continue;
            case u'<':
                out += QLatin1String("&lt;");
                continue;
            case u'>':
                out += QLatin1String("&gt;");
                continue;
            default:
                break;
        }
        if (attribute) {
            switch (c) {
                case u'"':
                    out += QLatin1String("&quot;");
                    continue;
                case u'\t':
                    out += QLatin1String("&#9;");
                    continue;
                case u'\n':
                    out += QLatin1String("&#10;");
                    continue;
                case u'\r':
                    out += QLatin1String("&#13;");
                    continue;
                default:
                    break;
            }
        }
        if (forbidden(c)) continue;
        out += qc;
    }
    return out;
}

}  // namespace

QString text(const QString& value) { return escape(value, false); }

QString attr(const QString& value) { return escape(value, true); }

QString sanitized(const QString& value) {
    bool any = false;
    for (QChar qc : value) {
        if (forbidden(qc.unicode())) {
            any = true;
            break;
        }
    }
    if (!any) return value;
    QString out;
    out.reserve(value.size());
    for (QChar qc : value) {
        if (!forbidden(qc.unicode())) out += qc;
    }
    return out;
}

}  // namespace zelk::XMLEsc
