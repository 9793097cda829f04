/*
 * Escapes strings for XML text, XML attributes and HTML through one routine, escape(), whose Form
 * decides what is changed besides "&", "<" and ">". needsWork() looks first, so that a value
 * needing no change is returned as it is. sanitized() drops forbidden characters but escapes
 * nothing.
 */
#include "ZelkDoc/Markup/XMLEsc.h"

namespace zelk::XMLEsc {
namespace {

// The control characters and noncharacters that XML 1.0 does not allow; surrogates are not
// examined.
bool forbidden(char16_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

enum class Form { text, attribute, html };

// Must name every character that escape() changes or drops; if one is missing here, a value
// holding no other special comes back untouched.
bool needsWork(const QString& value, Form form) {
    for (QChar qc : value) {
        char16_t c = qc.unicode();
        if (c == u'&' || c == u'<' || c == u'>') return true;
        if (form != Form::text && c == u'"') return true;
        if (form == Form::html) continue;
        if (forbidden(c)) return true;
        if (form == Form::attribute && (c == u'\t' || c == u'\n' || c == u'\r')) return true;
    }
    return false;
}

// One UTF-16 unit at a time: every special is ASCII and never part of a surrogate pair.
QString escape(const QString& value, Form form) {
    if (!needsWork(value, form)) return value;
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
        if (form != Form::text && c == u'"') {
            out += QLatin1String("&quot;");
            continue;
        }
        // The HTML form keeps control characters, tabs and line breaks as they are.
        if (form == Form::html) {
            out += qc;
            continue;
        }
        // An XML parser turns a raw tab or line break in an attribute into a blank; as character
        // references they survive.
        if (form == Form::attribute) {
            switch (c) {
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
        // Dropped, because XML 1.0 does not accept them even as references.
        if (forbidden(c)) continue;
        out += qc;
    }
    return out;
}

}  // namespace

QString text(const QString& value) { return escape(value, Form::text); }

QString attr(const QString& value) { return escape(value, Form::attribute); }

QString html(const QString& value) { return escape(value, Form::html); }

QString sanitized(const QString& value) {
    // Looks before copying, so the usual value is returned without building a new string.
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
