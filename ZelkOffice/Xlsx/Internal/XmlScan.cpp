#include "ZelkOffice/Xlsx/Internal/XmlScan.h"

#include "ZelkOffice/Package/NS.h"
#include "ZelkOffice/Package/OfficeLimits.h"

#include <QString>

#include <libxml/uri.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace zelk::XmlScan {

namespace {

enum Class : std::uint8_t {
    plain = 0,    // an ordinary byte of text
    special = 1,  // needs a look: '&', '\r', ']', a byte of a multi-byte sequence
    bad = 2,      // a control character XML does not allow
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[std::size_t(c)] = bad;
    t['\t'] = t['\n'] = plain;
    t['\r'] = t['&'] = t[']'] = special;
    for (int c = 0x80; c < 0x100; ++c) t[std::size_t(c)] = special;
    return t;
}
constexpr std::array<std::uint8_t, 256> classes = makeClasses();

// In attribute values '<' is not allowed, and a tab or line feed would be normalised to a
// blank: all three leave the fast loop.
constexpr std::array<std::uint8_t, 256> makeValueClasses() {
    std::array<std::uint8_t, 256> t = makeClasses();
    t['<'] = t['\t'] = t['\n'] = special;
    return t;
}
constexpr std::array<std::uint8_t, 256> valueClasses = makeValueClasses();

// The fast loops: text runs up to '<', attribute values up to either quote.
constexpr std::array<std::uint8_t, 256> makeTextRunClasses() {
    std::array<std::uint8_t, 256> t = makeClasses();
    t['<'] = special;
    return t;
}
constexpr std::array<std::uint8_t, 256> textRunClasses = makeTextRunClasses();
constexpr std::array<std::uint8_t, 256> makeQuotedClasses() {
    std::array<std::uint8_t, 256> t = makeValueClasses();
    t['"'] = t['\''] = special;
    return t;
}
constexpr std::array<std::uint8_t, 256> quotedClasses = makeQuotedClasses();

// What the full parser takes without its "huge" option: longer names and texts are its errors.
constexpr std::ptrdiff_t maxNameLength = 50'000;
constexpr std::ptrdiff_t maxTextLength = 10'000'000;

constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

constexpr std::array<bool, 256> makeNameChars() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 128; ++c)
        t[std::size_t(c)] = isNameStart(char(c)) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    return t;
}
constexpr std::array<bool, 256> nameChars = makeNameChars();
constexpr bool isNameChar(char c) { return nameChars[std::uint8_t(c)]; }

// Name characters as bits: 1 for any, 2 more for the colon.
constexpr std::array<std::uint8_t, 256> makeNameBits() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[std::size_t(c)] = nameChars[std::size_t(c)] ? 1 : 0;
    t[':'] = 3;
    return t;
}
constexpr std::array<std::uint8_t, 256> nameBits = makeNameBits();

// XML 1.0 characters.
constexpr bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One UTF-8 sequence at p (before end) as a scalar; its length in `n`, 0 when ill-formed.
std::uint32_t decodeUtf8(const unsigned char* p, const unsigned char* end, int& n) {
    const unsigned char b = p[0];
    std::uint32_t c = 0;
    std::uint32_t min = 0;
    if (b < 0x80) {
        n = 1;
        return b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07, min = 0x10000;
    } else {
        n = 0;
        return 0;
    }
    if (end - p < n) {
        n = 0;
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            n = 0;
            return 0;
        }
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) n = 0;
    return c;
}

// An entity reference at p ('&'); the scalar, and p moved past the ';'. False when it is not
// a predefined or character reference of an XML character.
bool reference(const char*& p, const char* end, std::uint32_t& out) {
    const char* semi = static_cast<const char*>(std::memchr(p, ';', std::size_t(end - p)));
    if (!semi) return false;
    const std::string_view name(p + 1, std::size_t(semi - p - 1));
    if (name == "lt") {
        out = '<';
    } else if (name == "gt") {
        out = '>';
    } else if (name == "amp") {
        out = '&';
    } else if (name == "quot") {
        out = '"';
    } else if (name == "apos") {
        out = '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        std::size_t i = hex ? 2 : 1;
        if (i >= name.size() || name.size() - i > 8) return false;
        std::uint32_t v = 0;
        for (; i < name.size(); ++i) {
            const char c = name[i];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return false;
            v = v * (hex ? 16u : 10u) + std::uint32_t(d);
        }
        if (!isXmlChar(v)) return false;
        out = v;
    } else {
        return false;
    }
    p = semi + 1;
    return true;
}

}  // namespace

struct Scanner::State {
    explicit State(Handler& h) : handler(h) {}

    struct Name {
        std::string qname;
        Tag tag;
    };

    Handler& handler;
    std::string carry;
    bool atStart = true;  // nothing read yet (a byte-order mark and the declaration may come)
    bool started = false;
    bool rootClosed = false;
    bool failed = false;

    std::string defaultUri;
    bool hasDefault = false;
    std::unordered_map<std::string, std::string> prefixes;

    // Interned element names; a deque keeps their addresses while it grows.
    std::deque<Name> names;
    std::unordered_map<std::string_view, const Name*> nameIndex;
    std::vector<const Name*> stack;

    // The attributes of the tag being read: all of them while it is read, then only the
    // unprefixed ones when it had others.
    std::vector<Attribute> attributes;
    std::vector<std::pair<std::string_view, std::string_view>> prefixed;      // (name, value)
    std::vector<std::pair<std::string_view, std::string_view>> declarations;  // (name, value)
    std::vector<std::pair<std::string_view, std::string_view>> expanded;      // (uri, local)
    std::deque<std::string> decoded;
    std::size_t decodedUsed = 0;
    std::string textBuffer;

    // ---- names

    bool resolve(std::string_view prefix, std::string_view& uri) const {
        if (prefix == "xml") {
            uri = "http://www.w3.org/XML/1998/namespace";
            return true;
        }
        const auto found = prefixes.find(std::string(prefix));
        if (found == prefixes.end()) return false;
        uri = found->second;
        return true;
    }

    // A direct-mapped cache in front of the name index, by length and first letters: a part
    // uses a handful of names over and over.
    std::array<const Name*, 256> cache{};

    static std::size_t slotOf(std::string_view qname) {
        const auto a = std::uint8_t(qname[0]);
        const auto b = std::uint8_t(qname.size() > 1 ? qname[1] : 0);
        return (a * 7u + b * 3u + qname.size() * 31u) & 0xFFu;
    }

    static bool same(const std::string& a, std::string_view b) {
        if (a.size() != b.size()) return false;
        // Element names are short: a loop beats a call.
        for (std::size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    // The interned element name, or null when its prefix is not bound.
    const Name* intern(std::string_view qname) {
        const Name*& cached = cache[slotOf(qname)];
        if (cached && same(cached->qname, qname)) return cached;
        const Name* name = lookUp(qname);
        if (name) cached = name;
        return name;
    }

    const Name* lookUp(std::string_view qname) {
        if (const auto found = nameIndex.find(qname); found != nameIndex.end()) return found->second;
        const std::size_t colon = qname.find(':');
        std::string_view local = qname;
        std::string_view uri;
        if (colon != std::string_view::npos) {
            if (!resolve(qname.substr(0, colon), uri)) return nullptr;
            local = qname.substr(colon + 1);
        } else if (hasDefault) {
            uri = defaultUri;
        }
        const QString canonical = NS::canonicalName(QString::fromUtf8(uri.data(), qsizetype(uri.size())),
                                                    QString::fromUtf8(local.data(), qsizetype(local.size())));
        Tag tag = Tag::other;
        if (canonical == QLatin1String("x:row")) tag = Tag::row;
        if (canonical == QLatin1String("x:c")) tag = Tag::c;
        if (canonical == QLatin1String("x:v")) tag = Tag::v;
        if (canonical == QLatin1String("x:is")) tag = Tag::is;
        if (canonical == QLatin1String("x:t")) tag = Tag::t;
        if (canonical == QLatin1String("x:rPh")) tag = Tag::rPh;
        if (canonical == QLatin1String("x:si")) tag = Tag::si;
        if (canonical == QLatin1String("x:col")) tag = Tag::col;
        names.push_back(Name{std::string(qname), tag});
        nameIndex.emplace(names.back().qname, &names.back());
        return &names.back();
    }

    // Name characters from p; the end of the name, or p itself when there is none. A name
    // with a colon at its start or end, or with two colons, is not taken.
    static const char* nameEnd(const char* p, const char* end, bool& ok) {
        int colons = 0;
        return nameEnd(p, end, ok, colons);
    }
    // The same, counting the colons of the name.
    static const char* nameEnd(const char* p, const char* end, bool& ok, int& colons) {
        const char* q = p;
        unsigned seen = 0;
        while (q < end) {
            const unsigned bits = nameBits[std::uint8_t(*q)];
            if (bits == 0) break;
            seen |= bits;
            ++q;
        }
        ok = p < end && isNameStart(*p) && q - p <= maxNameLength;
        colons = 0;
        if (seen & 2) {
            for (const char* c = p; c < q; ++c) {
                if (*c != ':') continue;
                ++colons;
                // The local part starts as a name does.
                if (c + 1 < end && !isNameStart(c[1])) ok = false;
            }
            if (q[-1] == ':' || colons > 1) ok = false;
        }
        return q;
    }

    // ---- character data

    // Checks text (or an attribute value) and resolves its references into `out` when it has
    // any; `view` then points at `out`. False when it is not well-formed.
    bool characters(const char* p, const char* end, bool attribute, std::string& out, std::string_view& view) {
        // The full parser's bound for one text or attribute value.
        if (end - p > maxTextLength) return false;
        const auto& table = attribute ? valueClasses : classes;
        const char* q = p;
        while (q < end && table[std::uint8_t(*q)] == plain) ++q;
        if (q == end) {
            view = std::string_view(p, std::size_t(end - p));
            return true;
        }
        out.assign(p, std::size_t(q - p));
        while (q < end) {
            const auto u = std::uint8_t(*q);
            if (attribute && (*q == '<' || *q == '\t' || *q == '\n')) return false;
            if (classes[u] == plain) {
                out += *q++;
            } else if (classes[u] == bad) {
                return false;
            } else if (*q == '&') {
                std::uint32_t c = 0;
                if (!reference(q, end, c)) return false;
                appendUtf8(out, c);
            } else if (*q == '\r') {
                if (attribute) return false;
                out += '\n';
                ++q;
                if (q < end && *q == '\n') ++q;
            } else if (*q == ']') {
                if (!attribute && end - q >= 3 && q[1] == ']' && q[2] == '>') return false;
                out += *q++;
            } else {
                int n = 0;
                const std::uint32_t c = decodeUtf8(reinterpret_cast<const unsigned char*>(q),
                                                   reinterpret_cast<const unsigned char*>(end), n);
                if (n == 0 || !isXmlChar(c)) return false;
                out.append(q, std::size_t(n));
                q += n;
            }
        }
        view = out;
        return true;
    }

    static bool onlySpace(const char* p, const char* end) {
        for (; p < end; ++p)
            if (!isSpace(*p)) return false;
        return true;
    }

    bool text(const char* p, const char* end) {
        if (stack.empty()) return onlySpace(p, end);
        std::string_view view;
        if (!characters(p, end, false, textBuffer, view)) return false;
        if (!view.empty()) handler.text(view);
        return true;
    }

    // ---- markup

    enum class Result { done, more, bad };

    // Markup at p ('<'); p is moved past it when it is complete.
    Result markup(const char*& p, const char* end, bool final) {
        const Result more = final ? Result::bad : Result::more;
        if (end - p < 2) return more;
        const bool first = atStart;
        Result r = Result::bad;
        if (p[1] == '/')
            r = endTag(p, end, more);
        else if (p[1] == '?')
            r = instruction(p, end, more, first);
        else if (p[1] == '!')
            r = comment(p, end, more);
        else
            r = startTag(p, end, more);
        if (r != Result::more) atStart = false;
        return r;
    }

    Result endTag(const char*& p, const char* end, Result more) {
        if (stack.empty()) return Result::bad;
        const Name& open = *stack.back();
        const std::size_t length = open.qname.size();
        const char* q = p + 2;
        // The open element's name, then no more name characters: the name is the same.
        if (std::size_t(end - q) > length && same(open.qname, std::string_view(q, length)) && !isNameChar(q[length])) {
            q += length;
        } else {
            bool ok = false;
            q = nameEnd(q, end, ok);
            if (q == end) return more;
            return Result::bad;
        }
        while (q < end && isSpace(*q)) ++q;
        if (q == end) return more;
        if (*q != '>') return Result::bad;
        const Tag tag = open.tag;
        stack.pop_back();
        if (stack.empty()) rootClosed = true;
        handler.end(tag);
        p = q + 1;
        return Result::done;
    }

    Result instruction(const char*& p, const char* end, Result more, bool first) {
        const char* close = static_cast<const char*>(memmem(p + 2, std::size_t(end - p - 2), "?>", 2));
        if (!close) return more;
        bool ok = false;
        const char* q = nameEnd(p + 2, close, ok);
        if (!ok) return Result::bad;
        const std::string_view target(p + 2, std::size_t(q - p - 2));
        // With namespaces, a colon is not allowed in the target.
        if (target.find(':') != std::string_view::npos) return Result::bad;
        std::string lower(target);
        for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == "xml") {
            if (!first || target != "xml" || !declaration(std::string_view(q, std::size_t(close - q))))
                return Result::bad;
        } else if (q < close && !isSpace(*q)) {
            return Result::bad;
        }
        if (!checked(q, close)) return Result::bad;
        p = close + 2;
        return Result::done;
    }

    // The XML declaration after "<?xml": version 1.0, an optional encoding that must be
    // UTF-8, an optional standalone, in this order, as the grammar has them.
    static bool declaration(std::string_view d) {
        std::size_t i = 0;
        const auto spaces = [&] {
            const std::size_t from = i;
            while (i < d.size() && isSpace(d[i])) ++i;
            return i > from;
        };
        const auto pseudo = [&](std::string_view name, std::string& value) {
            if (d.substr(i, name.size()) != name) return false;
            i += name.size();
            spaces();
            if (i >= d.size() || d[i] != '=') return false;
            ++i;
            spaces();
            if (i >= d.size() || (d[i] != '"' && d[i] != '\'')) return false;
            const std::size_t close = d.find(d[i], i + 1);
            if (close == std::string_view::npos) return false;
            value = std::string(d.substr(i + 1, close - i - 1));
            i = close + 1;
            return true;
        };
        std::string value;
        if (!spaces() || !pseudo("version", value) || value != "1.0") return false;
        std::size_t mark = i;
        if (spaces() && pseudo("encoding", value)) {
            for (char& c : value) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (value != "utf-8") return false;
            mark = i;
        } else {
            i = mark;
        }
        if (spaces() && pseudo("standalone", value)) {
            if (value != "yes" && value != "no") return false;
        } else {
            i = mark;
        }
        spaces();
        return i == d.size();
    }

    // Characters of a comment or instruction: XML characters in well-formed UTF-8.
    static bool checked(const char* p, const char* end) {
        while (p < end) {
            const auto u = std::uint8_t(*p);
            if (u < 0x80) {
                if (classes[u] == bad) return false;
                ++p;
                continue;
            }
            int n = 0;
            const std::uint32_t c =
                decodeUtf8(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end), n);
            if (n == 0 || !isXmlChar(c)) return false;
            p += n;
        }
        return true;
    }

    Result comment(const char*& p, const char* end, Result more) {
        if (end - p < 4) return more;
        if (std::memcmp(p, "<!--", 4) != 0) return Result::bad;
        const char* dashes = static_cast<const char*>(memmem(p + 4, std::size_t(end - p - 4), "--", 2));
        if (!dashes || end - dashes < 3) return more;
        if (dashes[2] != '>') return Result::bad;
        if (!checked(p + 4, dashes)) return Result::bad;
        p = dashes + 3;
        return Result::done;
    }

    std::string& nextDecoded() {
        if (decodedUsed == decoded.size()) decoded.emplace_back();
        return decoded[decodedUsed++];
    }

    Result startTag(const char*& p, const char* end, Result more) {
        bool ok = false;
        const char* q = nameEnd(p + 1, end, ok);
        if (q == end) return more;
        if (!ok) return Result::bad;
        const std::string_view qname(p + 1, std::size_t(q - p - 1));
        attributes.clear();
        decodedUsed = 0;
        // Whether a prefixed attribute or a namespace declaration came.
        bool qualified = false;
        bool empty = false;
        for (;;) {
            const char* before = q;
            while (q < end && isSpace(*q)) ++q;
            if (q == end) return more;
            if (*q == '>') {
                ++q;
                break;
            }
            if (*q == '/') {
                if (q + 1 == end) return more;
                if (q[1] != '>') return Result::bad;
                empty = true;
                q += 2;
                break;
            }
            if (q == before) return Result::bad;
            const char* nameStart = q;
            int colons = 0;
            q = nameEnd(q, end, ok, colons);
            if (q == end) return more;
            if (!ok) return Result::bad;
            const std::string_view name(nameStart, std::size_t(q - nameStart));
            if (*q != '=') {
                while (q < end && isSpace(*q)) ++q;
                if (q == end) return more;
                if (*q != '=') return Result::bad;
            }
            ++q;
            while (q < end && isSpace(*q)) ++q;
            if (q == end) return more;
            const char quote = *q;
            if (quote != '"' && quote != '\'') return Result::bad;
            const char* valueStart = ++q;
            while (q < end && quotedClasses[std::uint8_t(*q)] == plain) ++q;
            if (q == end) return more;
            std::string_view value;
            if (*q == quote && q - valueStart <= maxTextLength) {
                value = std::string_view(valueStart, std::size_t(q - valueStart));
                ++q;
            } else {
                const char* close = static_cast<const char*>(std::memchr(q, quote, std::size_t(end - q)));
                if (!close) return more;
                if (!characters(valueStart, close, true, nextDecoded(), value)) return Result::bad;
                q = close + 1;
            }
            for (const Attribute& seen : attributes)
                if (seen.name.size() == name.size() && std::memcmp(seen.name.data(), name.data(), name.size()) == 0)
                    return Result::bad;
            if (colons != 0 || (name.size() == 5 && name == "xmlns")) qualified = true;
            attributes.push_back(Attribute{name, value});
        }

        if (rootClosed) return Result::bad;
        if (stack.size() + 1 > std::size_t(OfficeLimits::maxElementDepth)) return Result::bad;
        if (qualified || !started) {
            if (!namespaces()) return Result::bad;
        }
        const Name* element = intern(qname);
        if (!element) return Result::bad;
        const Tag tag = element->tag;
        handler.start(tag, attributes);
        if (empty) {
            handler.end(tag);
            if (stack.empty()) rootClosed = true;
        } else {
            stack.push_back(element);
        }
        p = q;
        return Result::done;
    }

    // The namespace declarations (on the root only) and prefixed attributes among the
    // attributes of a start tag, which then keep only the unprefixed ones.
    bool namespaces() {
        declarations.clear();
        prefixed.clear();
        std::size_t kept = 0;
        for (const Attribute& a : attributes) {
            if (a.name == "xmlns" || a.name.substr(0, 6) == "xmlns:")
                declarations.emplace_back(a.name, a.value);
            else if (a.name.find(':') != std::string_view::npos)
                prefixed.emplace_back(a.name, a.value);
            else
                attributes[kept++] = a;
        }
        attributes.resize(kept);
        if (!started) {
            for (const auto& [name, value] : declarations) {
                // The full parser refuses a declaration whose value is no URI.
                if (!value.empty()) {
                    const std::string uri(value);
                    xmlURIPtr parsedUri = xmlParseURI(uri.c_str());
                    if (!parsedUri) return false;
                    xmlFreeURI(parsedUri);
                }
                if (name == "xmlns") {
                    defaultUri = std::string(value);
                    hasDefault = !value.empty();
                } else {
                    const std::string_view prefix = name.substr(6);
                    if (value.empty() || prefix == "xml" || prefix == "xmlns") return false;
                    prefixes[std::string(prefix)] = std::string(value);
                }
            }
            started = true;
        } else if (!declarations.empty()) {
            return false;
        }
        // Prefixed attributes: bound prefixes, and no two with one namespace and local name.
        expanded.clear();
        for (const auto& [name, value] : prefixed) {
            const std::size_t colon = name.find(':');
            std::string_view uri;
            if (!resolve(name.substr(0, colon), uri)) return false;
            const std::string_view local = name.substr(colon + 1);
            for (const auto& [u, l] : expanded)
                if (u == uri && l == local) return false;
            expanded.emplace_back(uri, local);
        }
        return true;
    }

    // Reads what it can of [p, end); answers where it stopped, or nullptr when the part is
    // not taken.
    const char* run(const char* p, const char* end, bool final) {
        if (atStart && !final && end - p < 3 && std::memcmp(p, "\xEF\xBB\xBF", std::size_t(end - p)) == 0)
            return p;  // perhaps the start of a byte-order mark
        if (atStart && end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        if (atStart && p < end && *p != '<' && !isSpace(*p)) return nullptr;
        while (p < end) {
            if (*p == '<') {
                const Result r = markup(p, end, final);
                if (r == Result::bad) return nullptr;
                if (r == Result::more) return p;
            } else {
                // Plain text inside the root up to the next markup, the common case.
                const char* q = p;
                while (q < end && textRunClasses[std::uint8_t(*q)] == plain) ++q;
                if (q < end && *q == '<' && !stack.empty() && q - p <= maxTextLength) {
                    atStart = false;
                    handler.text(std::string_view(p, std::size_t(q - p)));
                    p = q;
                    continue;
                }
                const char* lt = static_cast<const char*>(std::memchr(q, '<', std::size_t(end - q)));
                if (!lt && !final) return p;
                const char* stop = lt ? lt : end;
                atStart = false;
                if (!text(p, stop)) return nullptr;
                p = stop;
            }
        }
        return p;
    }
};

Scanner::Scanner(Handler& handler) : state_(new State(handler)) {}

Scanner::Scanner(Handler& handler, const Context& from) : state_(new State(handler)) {
    State& s = *state_;
    s.atStart = false;
    s.started = true;
    s.defaultUri = from.defaultUri;
    s.hasDefault = from.hasDefault;
    for (const auto& [prefix, uri] : from.prefixes) s.prefixes[prefix] = uri;
    for (const std::string& name : from.open) {
        const State::Name* element = s.intern(name);
        if (!element) {
            // Not a context a scan gave: nothing is taken.
            s.failed = true;
            return;
        }
        s.stack.push_back(element);
    }
    if (s.stack.empty()) s.failed = true;
}

std::optional<Context> Scanner::context() const {
    const State& s = *state_;
    if (s.failed || !s.carry.empty() || !s.started || s.rootClosed || s.stack.empty()) return std::nullopt;
    Context out;
    for (const State::Name* name : s.stack) out.open.push_back(name->qname);
    out.defaultUri = s.defaultUri;
    out.hasDefault = s.hasDefault;
    out.prefixes.assign(s.prefixes.begin(), s.prefixes.end());
    std::sort(out.prefixes.begin(), out.prefixes.end());
    return out;
}

Scanner::~Scanner() { delete state_; }

bool Scanner::feed(const char* data, std::size_t size) {
    State& s = *state_;
    if (s.failed) return false;
    if (!s.carry.empty()) {
        // The markup or text held over from the last piece is completed with as few of the new
        // bytes as it takes; the rest of the piece is then read where it lies.
        std::size_t held = s.carry.size();
        std::size_t taken = 0;
        for (std::size_t step = 256;; step *= 2) {
            const std::size_t add = std::min(step, size - taken);
            s.carry.append(data + taken, add);
            taken += add;
            const char* stop = s.run(s.carry.data(), s.carry.data() + s.carry.size(), false);
            if (!stop) return !(s.failed = true);
            const auto consumed = std::size_t(stop - s.carry.data());
            if (consumed >= held) {
                const std::size_t rest = s.carry.size() - consumed;
                data += taken - rest;
                size -= taken - rest;
                s.carry.clear();
                break;
            }
            s.carry.erase(0, consumed);
            held -= consumed;
            if (taken == size) return true;
        }
    }
    const char* stop = s.run(data, data + size, false);
    if (!stop) return !(s.failed = true);
    s.carry.assign(stop, std::size_t(data + size - stop));
    return true;
}

bool Scanner::finish() {
    State& s = *state_;
    if (s.failed) return false;
    const char* stop = s.run(s.carry.data(), s.carry.data() + s.carry.size(), true);
    if (!stop || stop != s.carry.data() + s.carry.size()) return false;
    return s.started && s.rootClosed;
}

}  // namespace zelk::XmlScan
