#include "ZelkShared/Internal/NoQt.h"

#include "ZelkShared/Catalog/FileKind.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelk {

namespace {

struct Extensions {
    FileKind kind;
    std::vector<std::string_view> names;
};

// The one list of the extensions the system knows, by kind. Made on first use, so that
// callers from other files' static initialisers find it filled.
const std::vector<Extensions>& groups() {
    static const std::vector<Extensions> list = {
        {FileKind::pdf, {"pdf"}},
        {FileKind::image,
         {"png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "gif", "bmp", "webp", "avif", "jp2", "psd", "tga"}},
        {FileKind::word, {"docx", "doc", "odt", "docm", "dotx"}},
        {FileKind::rtf, {"rtf", "rtfd"}},
        {FileKind::markdown, {"md", "markdown", "mdown", "mkd"}},
        {FileKind::text, {"txt", "text", "log"}},
        {FileKind::html, {"html", "htm", "xhtml"}},
        {FileKind::spreadsheet, {"xlsx", "xlsm"}},
        {FileKind::csv, {"csv", "tsv"}},
        {FileKind::presentation, {"pptx"}},
    };
    return list;
}

const std::unordered_map<std::string_view, FileKind>& extensionTable() {
    static const auto* table = [] {
        auto* map = new std::unordered_map<std::string_view, FileKind>;
        for (const Extensions& group : groups())
            for (std::string_view name : group.names) map->emplace(name, group.kind);
        return map;
    }();
    return *table;
}

std::string lowerCased(std::string_view text) {
    // An empty view may have no characters at all behind it, which GLib refuses.
    if (text.empty()) return {};
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        std::unique_ptr<gchar, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())),
                                                          g_free);
        return lowered ? std::string(lowered.get()) : std::string();
    }
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// The fallback for extensions outside the table: the content type of a name with that
// extension in the shared MIME database, tested against the supertypes in a fixed order.
// Source-code types there derive from text/plain, so the plain-text test covers them.
FileKind kindFromContentType(const std::string& extension) {
    if (extension.empty()) return FileKind::other;
    // Guess from a synthetic name so that only the extension counts, never the rest of
    // the file's name (GIO also knows whole names such as "Makefile").
    const std::string name = "file." + extension;
    gboolean uncertain = FALSE;
    std::unique_ptr<gchar, decltype(&g_free)> type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain), g_free);
    if (!type || g_content_type_is_unknown(type.get())) return FileKind::other;
    struct Conformance {
        const char* supertype;
        FileKind kind;
    };
    static constexpr Conformance order[] = {
        {"application/pdf", FileKind::pdf}, {"image/*", FileKind::image},   {"text/html", FileKind::html},
        {"application/rtf", FileKind::rtf}, {"text/plain", FileKind::text},
    };
    for (const Conformance& c : order)
        if (g_content_type_is_a(type.get(), c.supertype)) return c.kind;
    return FileKind::other;
}

}  // namespace

std::string_view pathExtension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

FileKind FileKind::of(std::string_view path) {
    const std::string extension = lowerCased(pathExtension(path));
    const auto& table = extensionTable();
    if (const auto it = table.find(extension); it != table.end()) return it->second;
    return kindFromContentType(extension);
}

std::optional<FileKind> FileKind::ofExtension(std::string_view extension) {
    const auto& table = extensionTable();
    if (const auto it = table.find(lowerCased(extension)); it != table.end()) return it->second;
    return std::nullopt;
}

std::vector<std::string_view> FileKind::extensions() const {
    for (const Extensions& group : groups())
        if (group.kind == *this) return group.names;
    return {};
}

const std::array<FileKind, 11>& FileKind::allCases() {
    static constexpr std::array<FileKind, 11> cases = {
        pdf, image, word, rtf, markdown, text, html, spreadsheet, csv, presentation, other,
    };
    return cases;
}

std::string_view FileKind::rawValue() const {
    static constexpr std::string_view names[] = {
        "pdf", "image", "word", "rtf", "markdown", "text", "html", "spreadsheet", "csv", "presentation", "other",
    };
    return value <= other ? names[value] : names[other];
}

std::optional<FileKind> FileKind::fromRawValue(std::string_view raw) {
    for (FileKind kind : allCases())
        if (kind.rawValue() == raw) return kind;
    return std::nullopt;
}

bool FileKind::isDocumentLike() const { return value >= word && value <= presentation; }

}  // namespace zelk
