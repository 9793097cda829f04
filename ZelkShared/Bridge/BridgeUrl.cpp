/*
 * Writes a request as a URL and reads one back, without judging its token. url() percent-encodes
 * each value and joins the items with "&". request() splits the query while it is still encoded
 * and decodes each name and value afterwards, so an encoded "&" or "=" stays inside its value.
 * Both use the same range test for coordinates, so a position that url() writes is one that
 * request() accepts.
 */
#include "ZelkShared/Internal/NoQt.h"

#include "ZelkShared/Bridge/Bridge.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace zelk::Bridge {

namespace {

// Percent-encodes everything outside the unreserved set (and "/"), so that "&", "=", "+",
// "#", "%" and blanks in names and values never change how the query splits.
void appendEncoded(std::string& out, std::string_view text) {
    const std::string plain(text);
    gchar* escaped = g_uri_escape_string(plain.c_str(), "/", FALSE);
    out += escaped;
    g_free(escaped);
}

// nullopt for a malformed escape: such a URL is not read at all. "+" stays a plus sign.
std::optional<std::string> decoded(std::string_view text) {
    // The size is taken from GLib and not from a terminator, because "%00" decodes to a NUL that
    // has to reach the path check in request().
    GBytes* bytes = g_uri_unescape_bytes(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

// The lower bound is included and the upper is not: -2^63 fits std::int64_t, 2^63 does not, and
// the cast in url() is undefined outside that range.
bool isWritableCoordinate(double v) { return std::isfinite(v) && v >= -kInt64Limit && v < kInt64Limit; }

// from_chars takes no leading plus sign, so one is removed here: "+5" gives 5, while "+", "+-5"
// and "12px" give nothing. "inf" and "nan" do parse and are then refused by the range test.
std::optional<double> coordinate(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    if (!isWritableCoordinate(value)) return std::nullopt;
    return value;
}

struct QueryItem {
    std::string name;
    // Absent for an item without "=": "a" has no value, "a=" has an empty one.
    std::optional<std::string> value;
};

// The first item of that name decides, even when it has no value. The result points into items,
// which must not grow while it is in use.
const QueryItem* firstNamed(const std::vector<QueryItem>& items, std::string_view name) {
    for (const QueryItem& item : items)
        if (item.name == name) return &item;
    return nullptr;
}

}  // namespace

std::string url(const Request& request) {
    std::string out(scheme);
    out += "://run?a=";
    appendEncoded(out, request.action);
    for (const std::string& path : request.files) {
        out += "&f=";
        appendEncoded(out, path);
    }
    if (request.mouse && isWritableCoordinate(request.mouse->x) && isWritableCoordinate(request.mouse->y)) {
        char buffer[32];
        for (const auto& [name, value] : {std::pair{"&x=", request.mouse->x}, std::pair{"&y=", request.mouse->y}}) {
            const auto truncated = static_cast<std::int64_t>(value);
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, truncated);
            out += name;
            out.append(buffer, result.ptr);
        }
    }
    if (request.token) {
        out += "&t=";
        appendEncoded(out, *request.token);
    }
    return out;
}

std::optional<Request> request(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(0, colon) != scheme) return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;  // no host
    rest.remove_prefix(2);

    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view host = rest.substr(0, authorityEnd);
    // User information and a numeric port are allowed and ignored: "me@run:80" and "run:" both
    // leave "run".
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    if (const auto portColon = host.rfind(':'); portColon != std::string_view::npos) {
        const std::string_view port = host.substr(portColon + 1);
        if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        host = host.substr(0, portColon);
    }
    if (host != "run") return std::nullopt;
    if (authorityEnd == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(authorityEnd);

    // The fragment is cut off first, so a "?" behind "#" does not start a query. A path in front
    // of the "?" is skipped.
    const auto fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    const auto question = rest.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = rest.substr(question + 1);

    std::vector<QueryItem> items;
    // Runs at least once; an empty query or a doubled "&" yields an item with an empty name, which
    // nothing looks up. The first "=" splits, so "t=a=b" has the value "a=b". One malformed escape
    // rejects the whole URL, even in an item of an unknown name.
    while (true) {
        const auto amp = query.find('&');
        const std::string_view itemText = query.substr(0, amp);
        QueryItem item;
        const auto eq = itemText.find('=');
        auto name = decoded(itemText.substr(0, eq));
        if (!name) return std::nullopt;
        item.name = std::move(*name);
        if (eq != std::string_view::npos) {
            item.value = decoded(itemText.substr(eq + 1));
            if (!item.value) return std::nullopt;
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }

    const QueryItem* action = firstNamed(items, "a");
    if (!action || !action->value) return std::nullopt;

    Request result;
    result.action = *action->value;
    for (const QueryItem& item : items) {
        if (item.name != "f" || !item.value) continue;
        const std::string& path = *item.value;
        // Only absolute paths: a relative one would resolve against whatever folder the
        // application runs in, and a NUL would cut the path short in the system calls.
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) continue;
        result.files.push_back(path);
    }
    const QueryItem* x = firstNamed(items, "x");
    const QueryItem* y = firstNamed(items, "y");
    if (x && y && x->value && y->value) {
        const auto px = coordinate(*x->value);
        const auto py = coordinate(*y->value);
        if (px && py) result.mouse = Point{*px, *py};
    }
    if (const QueryItem* t = firstNamed(items, "t"); t && t->value) result.token = *t->value;
    return result;
}

}  // namespace zelk::Bridge
