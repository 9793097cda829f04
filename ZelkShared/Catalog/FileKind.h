#pragma once
// What sort of document a file is, judged from its name alone: the file need not exist
// and is never touched. The kind picks the action menu, the editor and the converter.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zelk {

struct FileKind {
    // In declaration order, which is also the order of allCases().
    enum Value : std::uint8_t {
        pdf,
        image,
        word,  // DOCX and its macro and template variants, DOC, ODT
        rtf,   // RTF and RTFD packages
        markdown,
        text,
        html,
        spreadsheet,   // XLSX and its macro variant
        csv,           // comma- and tab-separated
        presentation,  // PPTX
        other,
    };

    Value value = other;

    constexpr FileKind() = default;
    constexpr FileKind(Value v) : value(v) {}  // NOLINT: a kind is its case

    // The kind of the file at `path`: the extension table first, then the content type
    // that GIO's shared MIME database gives for the extension. Never fails; other when
    // nothing matches. Safe from any thread.
    static FileKind of(std::string_view path);
    // The kind that the extension table alone gives an extension (without its dot, any
    // case): nothing for one outside the table, which of() would go on to judge by content
    // type. For choices that the table's extensions decide, such as an editor's layout.
    static std::optional<FileKind> ofExtension(std::string_view extension);
    // The table's extensions of this kind, lower case, in the table's order; none for other.
    std::vector<std::string_view> extensions() const;

    // The kind whose raw value is exactly `raw` (case-sensitive).
    static std::optional<FileKind> fromRawValue(std::string_view raw);
    static const std::array<FileKind, 11>& allCases();

    // The case name ("pdf", "presentation" ...), used in messages and log lines.
    std::string_view rawValue() const;
    // True from word to presentation; false for pdf, image and other.
    bool isDocumentLike() const;

    auto operator<=>(const FileKind&) const = default;
};

// The extension of the last path component as a URL gives it: the text after its last
// ".", empty when there is none or when the only dot starts the name.
std::string_view pathExtension(std::string_view path);

}  // namespace zelk
