#pragma once
// What one engine action is given besides its files. Passed by value; every field that an
// action does not use keeps its default.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk {

struct EngineOptions {
    // Resolution of PDF pages turned into images; the runner puts the user's setting here.
    std::int64_t imageDPI = 200;
    // BCP-47 tags for text recognition, in order of preference.
    std::vector<QString> ocrLanguages{QStringLiteral("ja-JP"), QStringLiteral("en-US")};
    // User password for "pdf.encrypt", the password tried by "pdf.decrypt".
    std::optional<QString> password;
    // Empty or missing: the user password is the owner password too.
    std::optional<QString> ownerPassword;
    std::optional<QString> watermarkText;
    // Long edge in pixels for "img.resize.custom".
    std::optional<std::int64_t> resizeLongEdge;

    bool operator==(const EngineOptions&) const = default;
};

}  // namespace zelk
