/*
 * Turns namespace URIs into short prefixes so that element and attribute names compare as plain
 * strings. A constant table is flattened once into a hash keyed by URI, and prefix() looks there
 * first, computing a hashed prefix only on a miss. canonicalName() builds on prefix() to join the
 * two parts of a name, and localName() takes such a name apart again.
 */
#include "ZelkOffice/Package/NS.h"

#include <cstdint>

namespace zelk::NS {
namespace {

// One namespace with its one or two URIs. Readers match on the prefix text, so changing it here
// breaks comparisons elsewhere, and giving two rows the same prefix would make their names
// indistinguishable.
struct Row {
    const char* prefix;
    const char* transitional;
    const char* strict;  // nullptr when both forms use one URI
};

// clang-format off
constexpr Row rows[] = {
    {"w",       "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                "http://purl.oclc.org/ooxml/wordprocessingml/main"},
    {"x",       "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                "http://purl.oclc.org/ooxml/spreadsheetml/main"},
    {"p",       "http://schemas.openxmlformats.org/presentationml/2006/main",
                "http://purl.oclc.org/ooxml/presentationml/main"},
    {"a",       "http://schemas.openxmlformats.org/drawingml/2006/main",
                "http://purl.oclc.org/ooxml/drawingml/main"},
    {"r",       "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                "http://purl.oclc.org/ooxml/officeDocument/relationships"},
    {"m",       "http://schemas.openxmlformats.org/officeDocument/2006/math",
                "http://purl.oclc.org/ooxml/officeDocument/math"},
    {"wp",      "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
                "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing"},
    {"pic",     "http://schemas.openxmlformats.org/drawingml/2006/picture",
                "http://purl.oclc.org/ooxml/drawingml/picture"},
    {"xdr",     "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
                "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing"},
    {"c",       "http://schemas.openxmlformats.org/drawingml/2006/chart",
                "http://purl.oclc.org/ooxml/drawingml/chart"},
    {"ep",      "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
                "http://purl.oclc.org/ooxml/officeDocument/extendedProperties"},
    {"vt",      "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes",
                "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes"},
    {"mc",      "http://schemas.openxmlformats.org/markup-compatibility/2006", nullptr},
    {"pr",      "http://schemas.openxmlformats.org/package/2006/relationships", nullptr},
    {"ct",      "http://schemas.openxmlformats.org/package/2006/content-types", nullptr},
    {"cp",      "http://schemas.openxmlformats.org/package/2006/metadata/core-properties", nullptr},
    {"dc",      "http://purl.org/dc/elements/1.1/", nullptr},
    {"dcterms", "http://purl.org/dc/terms/", nullptr},
    {"xsi",     "http://www.w3.org/2001/XMLSchema-instance", nullptr},
    {"xml",     "http://www.w3.org/XML/1998/namespace", nullptr},
    {"v",       "urn:schemas-microsoft-com:vml", nullptr},
    {"o",       "urn:schemas-microsoft-com:office:office", nullptr},
    {"w10",     "urn:schemas-microsoft-com:office:word", nullptr},
    {"w14",     "http://schemas.microsoft.com/office/word/2010/wordml", nullptr},
    {"w15",     "http://schemas.microsoft.com/office/word/2012/wordml", nullptr},
    {"wp14",    "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing", nullptr},
    {"wps",     "http://schemas.microsoft.com/office/word/2010/wordprocessingShape", nullptr},
    {"wpg",     "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup", nullptr},
    {"a14",     "http://schemas.microsoft.com/office/drawing/2010/main", nullptr},
    {"p14",     "http://schemas.microsoft.com/office/powerpoint/2010/main", nullptr},
    {"x14ac",   "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac", nullptr},
    // OpenDocument
    {"office",  "urn:oasis:names:tc:opendocument:xmlns:office:1.0", nullptr},
    {"style",   "urn:oasis:names:tc:opendocument:xmlns:style:1.0", nullptr},
    {"text",    "urn:oasis:names:tc:opendocument:xmlns:text:1.0", nullptr},
    {"table",   "urn:oasis:names:tc:opendocument:xmlns:table:1.0", nullptr},
    {"draw",    "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0", nullptr},
    {"fo",      "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0", nullptr},
    {"svg",     "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0", nullptr},
    {"xlink",   "http://www.w3.org/1999/xlink", nullptr},
};
// clang-format on

QHash<QString, QString> buildKeys() {
    QHash<QString, QString> out;
    for (const Row& row : rows) {
        out.insert(QString::fromLatin1(row.transitional), QString::fromLatin1(row.prefix));
        // Without this test a null strict URI would become an empty string and enter the table as
        // a key.
        if (row.strict) out.insert(QString::fromLatin1(row.strict), QString::fromLatin1(row.prefix));
    }
    return out;
}

}  // namespace

const QHash<QString, QString>& keys() {
    // Built on the first call; C++ makes that initialisation happen once even with several
    // threads. The table is not changed afterwards, so the returned reference can be shared for
    // the life of the program.
    static const QHash<QString, QString> table = buildKeys();
    return table;
}

QString prefix(const QString& uri) {
    if (uri.isEmpty()) return {};
    if (auto it = keys().constFind(uri); it != keys().constEnd()) return *it;
    // FNV-1a over the UTF-8 bytes: fixed, so the same URI always gets the same prefix.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // For the one-byte URI "a" the loop runs once and leaves af63dc4c8601ec8c, so the result is
    // "ns-af63dc4c8601ec8c".
    for (char c : uri.toUtf8()) {
        // The cast matters where char is signed: a byte above 0x7F would be sign-extended and flip
        // the upper bits too, giving a different prefix on such platforms.
        hash ^= static_cast<unsigned char>(c);
        // Overflow is intended; unsigned arithmetic wraps modulo 2^64.
        hash *= 0x100000001b3ull;
    }
    // Padded with zeros to a fixed width, so a hash of 0x1f would give "ns-000000000000001f".
    return QStringLiteral("ns-") + QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

QString canonicalName(const QString& uri, const QString& local) {
    // Returning early keeps a leading ":" off names without a namespace.
    if (uri.isEmpty()) return local;
    return prefix(uri) + QLatin1Char(':') + local;
}

QString localName(const QString& name) {
    // For "w:p" the colon is at 1 and "p" is returned; a name without a colon comes back whole,
    // and one ending in a colon gives an empty string.
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

}  // namespace zelk::NS
